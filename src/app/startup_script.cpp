#include "app/startup_script.hpp"

#include "bridge/page_script.hpp"
#include "common/url.hpp"

namespace nimbra::app {

std::string build_startup_script(std::string_view service_origin, std::string_view version,
                                 bool launch_at_startup, std::string_view device_identifier) {
    // The script runs in every top-level document of the main window, of
    // any origin; only the service's own pages get its effects.
    const auto origin = http_origin(service_origin);
    std::string script = "if(location.origin===";
    script += bridge::quote_script_string(origin ? serialise_origin(*origin) : "");
    script += "){";
    script +=
        "window.__NIMBRA_DESKTOP__=true;window.__NIMBRA_DESKTOP_FRAMELESS__=true;window.__NIMBRA_VERSION__=";
    script += bridge::quote_script_string(version);
    script += ";window.__NIMBRA_AUTOSTART__=";
    script += launch_at_startup ? "true" : "false";
    script += ";try{localStorage.setItem('brightmoor-todo-device-id',";
    script += bridge::quote_script_string(device_identifier);
    script +=
        ");}catch(e){}window.addEventListener('keydown',function(e){if(e.key==='F5'||((e.ctrlKey||e.metaKey)&&"
        "(e.key==='r'||e.key==='R'))){e.preventDefault();location.reload();}},true);";
    script += "}";
    return script;
}

}  // namespace nimbra::app
