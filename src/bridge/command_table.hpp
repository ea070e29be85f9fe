#pragma once
// The page's commands as one table: a row names its marker, the query
// parameters it reads, where it runs and its handler. The table itself is
// put together in app/commands.cpp, the only layer that may name every
// subsystem; this header gives the row its shape and the rules for reading.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "bridge/query.hpp"
#include "core/app_handle.hpp"

namespace nimbra::bridge {

// Which value a command takes when the query repeats a parameter.
enum class Pick {
    first,
    last,
    // A switch: on when some value equals exactly "1", off otherwise (also
    // when the parameter is missing).
    any_equals_one,
};

// One query parameter a command reads.
struct Parameter {
    std::string name;
    Pick pick = Pick::first;
    // Taken when the query has no value of this name. Without one, a missing
    // value means the command does not run at all. Switches never miss.
    std::optional<std::string> fallback;

    bool operator==(const Parameter&) const = default;
};

enum class RunsOn {
    // Within the navigation hook: the handler must return without waiting
    // for the network or the event loop.
    main_thread,
    // On a task of its own (common/background_task.hpp), for handlers that
    // block on the window shell.
    background_task,
};

// What one parameter read: text for first and last, the state of a switch.
using Argument = std::variant<std::string, bool>;
// Receives one argument per parameter of its row, in the row's order.
using CommandHandler = std::function<void(const AppHandle&, std::vector<Argument>)>;

struct CommandRow {
    // Found anywhere in the address, exactly as written.
    std::string marker;
    std::vector<Parameter> parameters;
    RunsOn runs_on = RunsOn::main_thread;
    // Empty: the command does nothing in this build (or test), but its
    // navigation is still cancelled.
    CommandHandler handler;
};

// Row order is marker order: the first row whose marker is in the address
// decides.
using CommandTable = std::vector<CommandRow>;

// The arguments of `parameters` from a decoded query; nothing when a
// parameter without a fallback is missing.
[[nodiscard]] std::optional<std::vector<Argument>> read_arguments(const std::vector<Parameter>& parameters,
                                                                  const QueryPairs& pairs);

// A parameter together with the type its handler receives, so that command()
// can hold a row's handler to its parameters when the program is compiled.
template <typename Value>
struct TypedParameter {
    Parameter parameter;
};

[[nodiscard]] inline TypedParameter<std::string> read_first(std::string name,
                                                            std::optional<std::string> fallback = std::nullopt) {
    return {{std::move(name), Pick::first, std::move(fallback)}};
}
[[nodiscard]] inline TypedParameter<std::string> read_last(std::string name,
                                                           std::optional<std::string> fallback = std::nullopt) {
    return {{std::move(name), Pick::last, std::move(fallback)}};
}
[[nodiscard]] inline TypedParameter<bool> read_switch(std::string name) {
    return {{std::move(name), Pick::any_equals_one, std::nullopt}};
}

namespace detail {

template <typename... Values, typename... Arguments>
CommandHandler unpack_arguments(std::function<void(const AppHandle&, Arguments...)> handler) {
    static_assert(sizeof...(Values) == sizeof...(Arguments), "a handler takes one argument per parameter of its row");
    if constexpr (sizeof...(Values) == sizeof...(Arguments))
        static_assert((std::is_same_v<std::remove_cvref_t<Arguments>, Values> && ...),
                      "read_first and read_last give a std::string, read_switch a bool");
    if (!handler) return {};
    return [handler = std::move(handler)](const AppHandle& app, std::vector<Argument> values) {
        if (values.size() != sizeof...(Values)) return;
        [&]<std::size_t... index>(std::index_sequence<index...>) {
            handler(app, std::get<Values>(std::move(values[index]))...);
        }(std::index_sequence_for<Values...>{});
    };
}

}  // namespace detail

// A row whose handler is a plain function of the application handle and the
// parameters' values, e.g. command("__nb_notify", RunsOn::background_task,
// show, read_last("title", "Nimbra"), read_last("body", "")) for
// void show(const AppHandle&, std::string title, std::string body). An empty
// std::function gives a row without a handler.
template <typename Handler, typename... Values>
[[nodiscard]] CommandRow command(std::string marker, RunsOn runs_on, Handler handler,
                                 TypedParameter<Values>... parameters) {
    return {std::move(marker), {std::move(parameters.parameter)...}, runs_on,
            detail::unpack_arguments<Values...>(std::function(std::move(handler)))};
}

}  // namespace nimbra::bridge
