/*
 * Turns a decoded query into the positional list that a row's handler unpacks: one argument per
 * parameter, in the same order, a bool for a switch and a string otherwise.
 */
#include "bridge/command_table.hpp"

#include <algorithm>

namespace nimbra::bridge {
namespace {

bool any_equals_one(const QueryPairs& pairs, const std::string& name) {
    return std::ranges::any_of(pairs, [&](const auto& pair) { return pair.first == name && pair.second == "1"; });
}

}  // namespace

std::optional<std::vector<Argument>> read_arguments(const std::vector<Parameter>& parameters,
                                                    const QueryPairs& pairs) {
    std::vector<Argument> arguments;
    arguments.reserve(parameters.size());
    for (const auto& parameter : parameters) {
        if (parameter.pick == Pick::any_equals_one) {
            arguments.emplace_back(any_equals_one(pairs, parameter.name));
            continue;
        }
        auto value = parameter.pick == Pick::first ? first_value(pairs, parameter.name)
                                                   : last_value(pairs, parameter.name);
        // Only an absent name takes the fallback: "title=" yields an empty string, which is kept.
        if (!value) value = parameter.fallback;
        // One missing required value discards the arguments already gathered, so a handler never
        // gets a partial list.
        if (!value) return std::nullopt;
        arguments.emplace_back(std::in_place_type<std::string>, std::move(*value));
    }
    return arguments;
}

}  // namespace nimbra::bridge
