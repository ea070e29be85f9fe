/*
 * Joins a start's folder and arguments into one text and splits such text back, the first part
 * becoming the folder.
 */
#include "platform/second_start_message.hpp"

#include "common/utf8.hpp"

namespace nimbra::platform {

std::string second_start_message(std::string_view working_directory, const std::vector<std::string>& arguments) {
    std::string text(working_directory);
    for (const auto& argument : arguments) text += "|" + argument;
    // Added as a char: the literal "\0" would append nothing.
    text += '\0';
    return text;
}

SecondStart read_second_start_message(std::string_view data) {
    // Without a NUL, find gives npos and all the data is read.
    const auto text = utf8_decode_lossy(data.substr(0, data.find('\0')));
    SecondStart start;
    std::size_t begin = 0;
    bool first = true;
    while (true) {
        const auto bar = text.find('|', begin);
        auto part = text.substr(begin, bar == std::string::npos ? std::string::npos : bar - begin);
        if (first) {
            start.working_directory = std::move(part);
            first = false;
        } else {
            start.arguments.push_back(std::move(part));
        }
        // Checked after storing the part, so "/a|" gives folder "/a" and one empty argument.
        if (bar == std::string::npos) break;
        begin = bar + 1;
    }
    return start;
}

}  // namespace nimbra::platform
