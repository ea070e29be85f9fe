/*
 * Parses JSON while a callback watches the member names, since nlohmann's parser alone accepts a
 * repeated name without complaint.
 */
#include "common/strict_json.hpp"

#include <set>
#include <string>
#include <vector>

namespace nimbra {

Result<nlohmann::json> parse_json_strict(std::string_view text) {
    using nlohmann::json;
    // One set per object still open, innermost last, so {"a":{"a":1}} passes while {"a":1,"a":2}
    // is refused.
    std::vector<std::set<std::string>> keys_of_open_objects;
    std::string duplicate;
    const json::parser_callback_t track_keys = [&](int, json::parse_event_t event, json& parsed) {
        switch (event) {
            case json::parse_event_t::object_start: keys_of_open_objects.emplace_back(); break;
            case json::parse_event_t::object_end: keys_of_open_objects.pop_back(); break;
            case json::parse_event_t::key:
                if (!keys_of_open_objects.back().insert(parsed.get<std::string>()).second && duplicate.empty())
                    duplicate = parsed.get<std::string>();
                break;
            default: break;
        }
        return true;
    };
    json value = json::parse(text.begin(), text.end(), track_keys, /*allow_exceptions=*/false);
    if (value.is_discarded()) {
        // Parse again for nlohmann's own message, which names the position.
        try {
            const auto reparsed = json::parse(text.begin(), text.end());
            (void)reparsed;
        } catch (const json::exception& e) {
            return fail(ErrorKind::invalid_input, e.what());
        }
        return fail(ErrorKind::invalid_input, "invalid JSON");
    }
    // Comes after the syntax check, so malformed text that also repeats a name gets the syntax
    // error.
    if (!duplicate.empty()) return fail(ErrorKind::invalid_input, "duplicate field `" + duplicate + "`");
    return value;
}

}  // namespace nimbra
