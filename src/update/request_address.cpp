/*
 * Builds a request address in two passes over the URL. The endpoint is first parsed and written
 * back part by part, each part escaped with its own set, which fixes how its placeholders are
 * spelled. The values then replace those placeholders in the text, and the result is parsed again,
 * so a value that breaks the URL ends in an error.
 */
#include "update/request_address.hpp"

#include "common/ascii.hpp"
#include "common/percent_encode.hpp"
#include "common/url.hpp"

#include "update/messages.hpp"

namespace nimbra::update {
namespace {

// The WHATWG percent-encode sets, beyond the C0 controls and non-ASCII
// bytes that all of them contain.
constexpr std::string_view path_set = " \"#<>?`{}";
constexpr std::string_view query_set = " \"#<>'";  // for http and https
constexpr std::string_view fragment_set = " \"<>`";
// "+" would read as a space in a query.
constexpr std::string_view version_set = "+";

void replace_all(std::string& text, std::string_view from, std::string_view to) {
    // Searching resumes after the inserted text, so a value that contains `from` is not expanded
    // again. `from` must not be empty: it would match at every position and the loop would not
    // end.
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

}  // namespace

Result<std::string> serialise_url(std::string_view text) {
    auto url = parse_url(text);
    if (!url) return fail(ErrorKind::invalid_input, url.error().message);

    std::string out = ascii_lower(url->scheme.value_or("")) + "://";
    if (url->user || url->password) {
        out += url->user.value_or("");
        if (url->password) out += ":" + *url->password;
        out += "@";
    }
    out += ascii_lower(url->host.value_or(""));
    if (url->port) out += ":" + *url->port;
    out += percent_encode(url->path.value_or("/"), path_set);
    // Tests presence, not content: a query that is present but empty still writes its "?".
    if (url->query) out += "?" + percent_encode(*url->query, query_set);
    if (url->fragment) out += "#" + percent_encode(*url->fragment, fragment_set);
    return out;
}

Result<std::string> request_address(std::string_view endpoint, const RequestVariables& variables) {
    NIMBRA_TRY(auto address, serialise_url(endpoint));
    const std::string version = percent_encode(variables.current_version, version_set);
    // Both spellings are needed: "/{{target}}?a={{arch}}" leaves serialise_url as
    // "/%7B%7Btarget%7D%7D?a={{arch}}".
    const std::pair<std::string_view, const std::string*> replacements[] = {
        {"%7B%7Bcurrent_version%7D%7D", &version},
        {"%7B%7Btarget%7D%7D", &variables.target},
        {"%7B%7Barch%7D%7D", &variables.arch},
        {"%7B%7Bbundle_type%7D%7D", &variables.bundle_type},
        {"{{current_version}}", &version},
        {"{{target}}", &variables.target},
        {"{{arch}}", &variables.arch},
        {"{{bundle_type}}", &variables.bundle_type},
    };
    for (const auto& [name, value] : replacements) replace_all(address, name, *value);

    // Only the version was encoded above; the other values went in as given, so this parse judges
    // the finished text.
    auto parsed = parse_url(address);
    if (!parsed) return fail(ErrorKind::invalid_input, parsed.error().message);
    if (!parsed->whole) return fail(ErrorKind::invalid_input, address_not_written_message);
    return std::move(*parsed->whole);
}

}  // namespace nimbra::update
