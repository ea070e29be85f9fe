#include "app/startup_script.hpp"

#include "bridge/page_script.hpp"

namespace nimbra::app {

std::string build_startup_script(std::string_view version, bool launch_at_startup,
                                 std::string_view device_identifier) {
    std::string script =
        "window.__NIMBRA_DESKTOP__=true;window.__NIMBRA_DESKTOP_FRAMELESS__=true;window.__NIMBRA_VERSION__=";
    script += bridge::quote_script_string(version);
    script += ";window.__NIMBRA_AUTOSTART__=";
    script += launch_at_startup ? "true" : "false";
    script += ";try{localStorage.setItem('brightmoor-todo-device-id',";
    script += bridge::quote_script_string(device_identifier);
    script +=
        ");}catch(e){}window.addEventListener('keydown',function(e){if(e.key==='F5'||((e.ctrlKey||e.metaKey)&&"
        "(e.key==='r'||e.key==='R'))){e.preventDefault();location.reload();}},true);";
    return script;
}

}  // namespace nimbra::app
