#include "signin/callback_answer.hpp"

#include "bridge/page_script.hpp"
#include "common/url.hpp"

namespace nimbra::signin {

std::string service_page_origin(const core::Config& config) {
    const auto origin = http_origin(config.service_origin);
    // The built-in origin always parses; if it ever did not, no page could
    // match this and the token would be dropped.
    if (!origin) return config.service_origin;
    return serialise_origin(*origin);
}

std::string token_storage_script(std::string_view token, std::string_view page_origin) {
    return "if(location.origin===" + bridge::quote_script_string(page_origin) +
           "){try{localStorage.setItem('brightmoor-todo-token'," + bridge::quote_script_string(token) +
           ");location.reload();}catch(e){}}";
}

}  // namespace nimbra::signin
