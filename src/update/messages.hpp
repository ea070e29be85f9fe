/*
 * Builds the updater's error texts: fixed ones are constants, and those that carry a value are
 * functions returning a new std::string, so no result refers to its arguments. Names ending in
 * _prefix stand for unfinished texts that end in a colon and a space, so that the reason can be
 * appended directly. Several functions put not_installed_prefix in front themselves, and a caller
 * must not add it again. There is no state and no order of calls. Besides texts, one number lives
 * here, package_lock_wait_seconds, because a message states the wait derived from it.
 */
#pragma once
// Every text of the updater that can reach the page (through nbUpdateError)
// or, for the settings, the start-up's error line. They are gathered here so
// that they can be read and compared side by side; the page and the tests
// rely on them byte for byte, so change none without meaning to. Texts that
// come from libraries (libcurl, libzip, the system) are passed on as they
// are and do not appear here.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "update/http_client.hpp"

namespace nimbra::update {

// Opening the updater (updater.cpp).
inline constexpr const char* no_endpoints_message = "Updater does not have any endpoints set.";
inline constexpr const char* extract_path_message = "Failed to determine updater package extract path.";
inline constexpr const char* unsupported_os_message = "Unsupported OS, expected one of `linux`, `darwin` or `windows`.";
inline constexpr const char* unsupported_arch_message =
    "Unsupported application architecture, expected one of `x86`, `x86_64`, `arm` or `aarch64`.";
inline constexpr const char* invalid_app_version_prefix = "invalid application version: ";

// The "updater" settings section (updater_settings.cpp); each text follows
// the section prefix.
inline constexpr const char* settings_section_prefix = "invalid configuration for service \"updater\": ";
inline constexpr const char* secure_protocol_message =
    "The configured updater endpoint must use a secure protocol like `https`.";
inline constexpr const char* settings_not_object_message = "expected an object";
inline constexpr const char* insecure_flag_not_boolean_message =
    "`dangerousInsecureTransportProtocol` must be a boolean";
inline constexpr const char* endpoints_missing_message = "missing field `endpoints`";
inline constexpr const char* endpoints_not_urls_message = "`endpoints` must be an array of URLs";
inline constexpr const char* invalid_endpoint_prefix = "`endpoints` holds an invalid URL: ";
inline constexpr const char* pubkey_missing_message = "missing field `pubkey`";
inline constexpr const char* pubkey_not_string_message = "`pubkey` must be a string";

// The update check (check.cpp, tasks.cpp).
inline constexpr const char* no_valid_release_message = "Could not fetch a valid release JSON from the remote";
inline constexpr const char* decoding_body_prefix = "error decoding response body: ";
inline constexpr const char* task_not_started_message = "failed to start the update task";

// The string_view is copied into a std::string first, here and below, because `+` does not join a
// literal and a string_view before C++26. The target "linux-x86_64" gives "the platform
// `linux-x86_64` was not found in the response `platforms` object".
[[nodiscard]] inline std::string target_not_found_message(std::string_view target) {
    return "the platform `" + std::string(target) + "` was not found in the response `platforms` object";
}

// `keys` as the text shows them: ["a", "b"].
[[nodiscard]] inline std::string no_fallback_platform_message(const std::vector<std::string>& keys) {
    // Only the opening bracket goes in here; the closing one is part of the returned text, so an
    // empty `keys` still gives a well-formed "[]".
    std::string list = "[";
    // The first key brings just its opening quote, later ones a comma and a space before it: "a"
    // and "b" add "a" and then , "b". No comma is left at the end. Keys go in as they are, without
    // escaping.
    for (std::size_t i = 0; i < keys.size(); ++i) list += (i == 0 ? "\"" : ", \"") + keys[i] + "\"";
    return "None of the fallback platforms `" + list + "]` were found in the response `platforms` object";
}

// The manifest (manifest.cpp). `path` names the member, "platforms.x.url".
inline constexpr const char* url_missing_message = "the `url` field was not set on the updater response";
inline constexpr const char* signature_missing_message = "the `signature` field was not set on the updater response";
inline constexpr const char* pub_date_prefix = "invalid value for `pub_date`: ";
inline constexpr const char* duplicate_version_message = "duplicate field `version`";

// `path` is the whole dotted name, so a member inside an entry reads "missing field
// `platforms.x.url`".
[[nodiscard]] inline std::string missing_field_message(std::string_view path) {
    return "missing field `" + std::string(path) + "`";
}

// `found` is the JSON type's name ("number"), `expected` says what fits ("a string").
[[nodiscard]] inline std::string type_error_message(std::string_view path, std::string_view expected,
                                                    std::string_view found) {
    // The text names `found` first and `path` last, the reverse of the parameters. All three are
    // string_views, so swapped arguments still compile. The call ("version", "a string", "number")
    // gives "invalid type: number, expected a string for `version`".
    return "invalid type: " + std::string(found) + ", expected " + std::string(expected) + " for `" +
           std::string(path) + "`";
}

// Left open at the end for a reason. not_absolute_url_message is built on it, so a change here
// changes that text too.
[[nodiscard]] inline std::string invalid_value_prefix(std::string_view path) {
    return "invalid value for `" + std::string(path) + "`: ";
}

// `found` closes the text without quotes around it: path "url" and value "a/b" give "invalid value
// for `url`: expected an absolute URL, found a/b".
[[nodiscard]] inline std::string not_absolute_url_message(std::string_view path, std::string_view found) {
    return invalid_value_prefix(path) + "expected an absolute URL, found " + std::string(found);
}

// Semantic versions (version.cpp). `what` is "major", "minor" or "patch";
// `part` is "pre-release" or "build metadata"; positions count from 0.
inline constexpr const char* empty_version_message = "empty string, expected a semantic version";

// The shared ending of the version messages below. It starts with a space, so it is appended
// directly to a word: position 2 gives " at position 2". A change here alters each message down to
// unexpected_character_message.
[[nodiscard]] inline std::string at_position(std::size_t position) {
    return " at position " + std::to_string(position);
}
[[nodiscard]] inline std::string number_expected_message(std::string_view what, std::size_t position) {
    return "expected the " + std::string(what) + " number" + at_position(position);
}
[[nodiscard]] inline std::string number_leading_zero_message(std::string_view what, std::size_t position) {
    return "the " + std::string(what) + " number has a leading zero" + at_position(position);
}
[[nodiscard]] inline std::string number_too_large_message(std::string_view what, std::size_t position) {
    return "the " + std::string(what) + " number is too large" + at_position(position);
}
// `what` is the number before the missing dot, not the one that should follow it: "major" and 1
// give "expected '.' after the major number at position 1".
[[nodiscard]] inline std::string dot_expected_message(std::string_view what, std::size_t position) {
    return "expected '.' after the " + std::string(what) + " number" + at_position(position);
}
[[nodiscard]] inline std::string empty_identifier_message(std::string_view part, std::size_t position) {
    return "empty " + std::string(part) + " identifier" + at_position(position);
}
// Takes no `part`, unlike the message above: semantic versions forbid leading zeros in numeric
// pre-release identifiers but allow them in build metadata, so "1.0.0-01" is invalid and
// "1.0.0+01" is valid.
[[nodiscard]] inline std::string pre_release_leading_zero_message(std::size_t position) {
    return "numeric pre-release identifier has a leading zero" + at_position(position);
}
// The parentheses in std::string(1, found) matter: they mean one copy of `found`, while braces
// would make a string of two characters, the first with the value 1.
[[nodiscard]] inline std::string unexpected_character_message(char found, std::size_t position) {
    return "unexpected character '" + std::string(1, found) + "'" + at_position(position);
}

// RFC 3339 date-times (date_time.cpp), after pub_date_prefix.
inline constexpr const char* date_invalid_characters_message = "input contains invalid characters";
inline constexpr const char* date_too_short_message = "premature end of input";
inline constexpr const char* date_out_of_range_message = "input is out of range";
inline constexpr const char* date_trailing_message = "trailing input";

// Base64 (base64.cpp), as the signature's decoding reports it.
inline constexpr const char* base64_padding_message = "Invalid padding";

// std::to_string promotes the byte to int, so the text shows its decimal value, not the character:
// '!' at offset 4 gives "Invalid symbol 33, offset 4." This keeps the message printable for
// control bytes and bytes above 127.
[[nodiscard]] inline std::string base64_symbol_message(unsigned char byte, std::size_t offset) {
    return "Invalid symbol " + std::to_string(byte) + ", offset " + std::to_string(offset) + ".";
}
[[nodiscard]] inline std::string base64_last_symbol_message(unsigned char byte, std::size_t offset) {
    return "Invalid last symbol " + std::to_string(byte) + ", offset " + std::to_string(offset) + ".";
}
[[nodiscard]] inline std::string base64_length_message(std::size_t length) {
    return "Invalid input length: " + std::to_string(length);
}

// minisign keys and signatures (minisign.cpp).
inline constexpr const char* invalid_encoding_message = "Invalid encoding in minisign data";
inline constexpr const char* unsupported_algorithm_message =
    "This signature algorithm is not supported by this implementation";
// A minisign signature carries the id of the key that made it, which lets a wrong key be reported
// apart from a signature that does not match the data.
inline constexpr const char* different_key_message =
    "The signature was created with a different key than the one provided";
inline constexpr const char* verification_failed_message = "The signature verification failed";

// The signature text is quoted whole, neither shortened nor escaped, so the message grows with it.
[[nodiscard]] inline std::string not_utf8_message(std::string_view signature_text) {
    return "The signature \"" + std::string(signature_text) +
           "\" could not be decoded, please check that it is valid Base64. It must be the whole "
           "content of the signature file made by the packaging tool, as a string.";
}

// Requests (request_address.cpp, http_client.cpp).
inline constexpr const char* address_not_written_message = "the request address could not be written";
inline constexpr const char* http_client_not_created_message = "failed to create the HTTP client";
// `why` may be null, as dlerror's answer is when it has no error to report; building a string from
// a null pointer would be undefined. The parentheses around the conditional are needed, since `+`
// binds tighter than `!=`.
[[nodiscard]] inline std::string http_library_not_loaded_message(const char* why) {
    return std::string("the HTTP library could not be loaded: ") + (why != nullptr ? why : "no reason given");
}

// Accepts a null `why` in the same way as http_library_not_loaded_message.
[[nodiscard]] inline std::string zip_library_not_loaded_message(const char* why) {
    return std::string("the ZIP library could not be loaded: ") + (why != nullptr ? why : "no reason given");
}

[[nodiscard]] inline std::string not_https_message(std::string_view url) {
    return "refused `" + std::string(url) + "`: updates travel over `https` only";
}
[[nodiscard]] inline std::string body_too_large_message(std::uint64_t limit) {
    return "the response is larger than " + std::to_string(limit) + " bytes, the most the updater takes";
}
// `stated` must be a known length. It is signed, and a negative value such as -1, libcurl's mark
// for an unknown length, would be printed as it stands.
[[nodiscard]] inline std::string body_length_message(std::uint64_t received, std::int64_t stated) {
    return "the response ended after " + std::to_string(received) + " of the " + std::to_string(stated) +
           " bytes it announced";
}

// Downloading and installing (install.cpp, package.cpp).
inline constexpr const char* installing_not_supported_message = "Installing updates is not supported on this system";
inline constexpr const char* invalid_binary_message = "invalid updater binary format";
inline constexpr const char* too_many_temp_files_message = "too many temporary files exist";
inline constexpr const char* no_binary_in_archive_message = "binary for the current target not found in the archive";

// Installing a Debian package (deb_install.cpp, tasks.cpp).
inline constexpr const char* not_installed_prefix = "The update was not installed: ";
// This text and the next spell out the words of not_installed_prefix, because a literal cannot be
// joined to a pointer constant. If the prefix changes, both must be changed by hand.
inline constexpr const char* install_refused_message =
    "The update was not installed: permission to install it was refused.";
inline constexpr const char* install_not_authorised_message =
    "The update was not installed: Nimbra is not allowed to install it, or no authentication agent is running to "
    "ask for the password.";
[[nodiscard]] inline std::string package_tool_failed_message(std::string_view tool, int status,
                                                             std::string_view last_line) {
    std::string text =
        std::string(not_installed_prefix) + std::string(tool) + " failed with exit status " + std::to_string(status);
    // Without output from the tool the text ends at the status, with no dangling colon. Tool
    // "dpkg", status 1 and last line "disk full" give "The update was not installed: dpkg failed
    // with exit status 1: disk full".
    if (!last_line.empty()) text += ": " + std::string(last_line);
    return text;
}
// For a tool that ended without an exit status of its own. The signal is given as its number: 9
// reads "was ended by signal 9".
[[nodiscard]] inline std::string package_tool_signal_message(std::string_view tool, int signal) {
    return std::string(not_installed_prefix) + std::string(tool) + " was ended by signal " + std::to_string(signal);
}
// What a Debian package must be before it reaches the package tool
// (deb_control.cpp), and what the installed package must then be
// (install.cpp).
[[nodiscard]] inline std::string missing_control_field_text(std::string_view field) {
    // A clause rather than a whole message: it has no prefix and no full stop, and fits as the
    // `reason` of package_unreadable_message.
    return "its control data has no `" + std::string(field) + "` field";
}
[[nodiscard]] inline std::string package_unreadable_message(std::string_view reason) {
    return std::string(not_installed_prefix) + "its package could not be read: " + std::string(reason);
}
// `found` comes before `expected`, as in the mismatch messages that follow. Both are string_views,
// so the compiler does not catch a swapped pair.
[[nodiscard]] inline std::string package_name_mismatch_message(std::string_view found, std::string_view expected) {
    return std::string(not_installed_prefix) + "the package is `" + std::string(found) + "`, not Nimbra's package `" +
           std::string(expected) + "`.";
}
[[nodiscard]] inline std::string package_architecture_mismatch_message(std::string_view found,
                                                                       std::string_view expected) {
    return std::string(not_installed_prefix) + "the package is for the architecture `" + std::string(found) +
           "`, not for `" + std::string(expected) + "`.";
}
[[nodiscard]] inline std::string package_version_mismatch_message(std::string_view found, std::string_view offered) {
    return std::string(not_installed_prefix) + "the package holds version `" + std::string(found) +
           "`, not the version `" + std::string(offered) + "` that the update offered.";
}
// The wording covers an equal version as well as an older one.
[[nodiscard]] inline std::string package_not_newer_message(std::string_view found, std::string_view running) {
    return std::string(not_installed_prefix) + "the package's version `" + std::string(found) +
           "` is not newer than the running version `" + std::string(running) + "`.";
}
// An empty `installed` means that the package is not installed: install_deb_update passes "" when
// the query finds no version, and the text then says none, without backticks. not_installed_prefix
// is left out because the package tool did finish and may have changed what is installed.
[[nodiscard]] inline std::string installed_version_mismatch_message(std::string_view installed,
                                                                    std::string_view offered) {
    return "The package tool finished, but the installed version of Nimbra is " +
           (installed.empty() ? std::string("none") : "`" + std::string(installed) + "`") + ", not `" +
           std::string(offered) + "`. Nimbra keeps running as it was.";
}
// For a version query that itself failed, so the text does not say whether the new version is in
// place. install_deb_update has recorded the version in the ledger by then, so another attempt in
// this run gets already_installed_this_run_message.
[[nodiscard]] inline std::string installed_version_unknown_message(std::string_view reason) {
    return "The package tool finished, but the installed version of Nimbra could not be read (" + std::string(reason) +
           "). Nimbra keeps running as it was.";
}
// fetch_and_install_package answers this before it downloads anything. The ledger is filled as
// soon as the package tool succeeds, so the text also appears when the check of the installed
// version failed afterwards.
[[nodiscard]] inline std::string already_installed_this_run_message(std::string_view version) {
    return "Nimbra " + std::string(version) +
           " was installed once already while this copy ran, and is not installed again. Quit Nimbra and start it "
           "again.";
}
// The package tool waits this long for another program that holds dpkg's
// lock (unattended-upgrades, a software centre) before it gives up.
inline constexpr int package_lock_wait_seconds = 120;
// The division drops any remainder: 120 / 60 gives 2. Keep the wait a multiple of 60 and at least
// 120; 90 would read "more than 1 minutes" and 45 "more than 0 minutes".
[[nodiscard]] inline std::string package_system_busy_message() {
    return std::string(not_installed_prefix) + "another program was installing software for more than " +
           std::to_string(package_lock_wait_seconds / 60) +
           " minutes and held the package system's lock. Try again when it has finished.";
}
// install_refusal gives this for a Linux copy with an empty installer kind. A Linux copy of
// another kind than "deb" gets installing_not_supported_message instead.
inline constexpr const char* unpackaged_copy_message =
    "This copy of Nimbra was built from source, so it cannot install updates itself. To update it, build the new "
    "version from source, or install Nimbra's Debian package, which updates itself.";
// The new version is already in place here and only the restart failed, so the text asks for a
// manual restart, not for another install.
[[nodiscard]] inline std::string restart_failed_message(std::string_view reason) {
    return "The update was installed, but Nimbra could not restart into it (" + std::string(reason) +
           "). Quit Nimbra and start it again to use the new version.";
}

// The status text of a download answered with `status` outside 2xx.
[[nodiscard]] inline std::string download_status_message(long status) {
    // Empty when the status has no known phrase; it is tested before use, and a placeholder takes
    // its place. Redirects come here too if they are the final answer, as the caller accepts only
    // 200 to 299.
    const auto reason = reason_phrase(status);
    // The outer backticks belong to the text. Status 404 with the phrase "Not Found" gives
    // "`Download request failed with status: 404 Not Found`".
    return "`Download request failed with status: " + std::to_string(status) + " " +
           std::string(reason ? *reason : "<unknown status code>") + "`";
}

[[nodiscard]] inline std::string entry_outside_folder_message(std::string_view name) {
    return "the archive entry `" + std::string(name) + "` would be written outside the update folder";
}
[[nodiscard]] inline std::string entry_is_link_message(std::string_view name) {
    return "the archive entry `" + std::string(name) + "` is a symbolic link";
}
// Windows drops dots and spaces at the end of a name, so "a.exe." would open "a.exe", and names
// such as "NUL" stand for devices.
[[nodiscard]] inline std::string entry_windows_name_message(std::string_view name) {
    return "the archive entry `" + std::string(name) + "` has a name that Windows reads as another file or a device";
}
// `budget` counts unpacked bytes, unlike the limit in body_too_large_message, which counts bytes
// received: a small download can still unpack to more than is allowed.
[[nodiscard]] inline std::string archive_too_large_message(std::uint64_t budget) {
    return "the archive unpacks to more than " + std::to_string(budget) + " bytes, the most an update may hold";
}

}  // namespace nimbra::update
