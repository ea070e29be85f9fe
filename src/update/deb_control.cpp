/*
 * Runs dpkg's tools through the given process and turns their text into package facts or a
 * refusal. Data passes from the tool's "Name: value" output through a line scan into a DebControl,
 * which the check then compares with what the update offered; a caller must read before it can
 * check. The query for the installed version stands apart and treats an unknown or half-installed
 * package as an ordinary empty answer, not an error. No state is kept between calls.
 */
#include "update/deb_control.hpp"

#include <array>

#include "update/messages.hpp"

namespace nimbra::update {
namespace {

// The value of the line "<name>: <value>" in `output`, if there is one.
std::optional<std::string> field(std::string_view output, std::string_view name) {
    std::size_t start = 0;
    while (start < output.size()) {
        std::size_t end = output.find('\n', start);
        if (end == std::string_view::npos) end = output.size();
        std::string_view line = output.substr(start, end - start);
        // With no final newline, end is the output's size, so start lands one past it and the loop
        // ends.
        start = end + 1;
        // The colon must follow the name at once, so "Package" does not match "Package-Type: x". A
        // line that is only the name gives an empty substr here, not an exception.
        if (!line.starts_with(name) || line.substr(name.size(), 1) != ":") continue;
        line.remove_prefix(name.size() + 1);
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
        while (!line.empty() && (line.back() == ' ' || line.back() == '\t' || line.back() == '\r'))
            line.remove_suffix(1);
        // The first matching line wins. "Version:" with nothing after it gives an empty string,
        // which differs from nullopt.
        return std::string(line);
    }
    return std::nullopt;
}

// The tool's output as one line for a message.
std::string one_line(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
    for (char& c : text)
        if (c == '\n' || c == '\r') c = ' ';
    return text;
}

}  // namespace

Result<DebControl> parse_deb_fields(std::string_view output) {
    constexpr std::array<std::string_view, 3> names = {"Package", "Version", "Architecture"};
    std::array<std::string, 3> values;
    for (std::size_t i = 0; i < names.size(); ++i) {
        auto value = field(output, names[i]);
        // An empty value counts as missing, so a DebControl built here never has a blank field.
        if (!value || value->empty())
            return fail(ErrorKind::invalid_input, package_unreadable_message(missing_control_field_text(names[i])));
        values[i] = std::move(*value);
    }
    // The order of names must follow the members of DebControl, since the values are placed by
    // position.
    return DebControl{values[0], values[1], values[2]};
}

Result<DebControl> read_deb_control(platform::Process& process, const std::filesystem::path& package,
                                    const std::string& reader) {
    auto run = process.run_program({reader, "--field", package.string(), "Package", "Version", "Architecture"});
    if (!run) return fail(ErrorKind::io, package_unreadable_message(run.error().message));
    // exit_status is empty when a signal ended the tool, and an empty optional compares unequal to
    // 0, so this branch takes both cases.
    if (run->exit_status != 0) {
        std::string reason = one_line(run->output);
        if (reason.empty())
            reason = run->exit_status ? "dpkg-deb failed with exit status " + std::to_string(*run->exit_status)
                                      : "dpkg-deb was ended by signal " + std::to_string(run->signal);
        return fail(ErrorKind::invalid_input, package_unreadable_message(reason));
    }
    return parse_deb_fields(run->output);
}

Result<void> check_deb_control(const DebControl& control, const ExpectedPackage& expected) {
    if (control.package != expected.name)
        return fail(ErrorKind::refused, package_name_mismatch_message(control.package, expected.name));
    if (control.architecture != expected.architecture && control.architecture != "all")
        return fail(ErrorKind::refused,
                    package_architecture_mismatch_message(control.architecture, expected.architecture));
    // This compares text, not version order: "1.2.0-1" is refused when "1.2.0" was offered.
    if (control.version != expected.version)
        return fail(ErrorKind::refused, package_version_mismatch_message(control.version, expected.version));
    // The offered version was newer when the manifest was read; a package
    // that is not (an update put together by hand) is refused all the same.
    const auto version = parse_version(control.version);
    // A version that does not parse is refused like an old one, and so is one equal to the running
    // version.
    if (!version || compare_versions(*version, expected.running) != std::strong_ordering::greater)
        return fail(ErrorKind::refused, package_not_newer_message(control.version, dotted_text(expected.running)));
    return {};
}

Result<std::optional<std::string>> installed_deb_version(platform::Process& process, const std::string& package,
                                                         const std::string& query) {
    auto run = process.run_program({query, "--show", "--showformat=${db:Status-Status} ${Version}\\n", package});
    if (!run) return fail(ErrorKind::io, run.error().message);
    // dpkg-query ends with status 1 for a package it does not know.
    if (run->exit_status == 1) return std::optional<std::string>{};
    if (run->exit_status != 0) return fail(ErrorKind::io, one_line(run->output));
    const std::string line = one_line(run->output);
    constexpr std::string_view installed = "installed ";
    // "installed 1.4.2" passes and yields "1.4.2"; "half-installed 1.4.2" and "config-files 1.4.2"
    // do not begin with the prefix and yield nothing.
    if (!line.starts_with(installed) || line.size() == installed.size()) return std::optional<std::string>{};
    return std::optional<std::string>(line.substr(installed.size()));
}

}  // namespace nimbra::update
