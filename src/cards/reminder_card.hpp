#pragma once
// Reminder cards: small always-on-top windows near the bottom-right corner
// that show the service's card page. One card is open at a time; each new
// reminder replaces the open one with a card of a new label.

#include <string>

#include "core/app_handle.hpp"
#include "platform/shell.hpp"

namespace nimbra::cards {

// A window is a reminder card exactly when its label starts with this.
inline constexpr const char* card_label_prefix = "notif-";
inline constexpr const char* card_title = "Nimbra Reminder";
// Navigations of the card page that carry these are commands, not loads.
inline constexpr const char* marker_card_open = "__nb_card_open";
inline constexpr const char* marker_card_close = "__nb_card_close";

// The next card's label, "notif-" + n, with n taken from the process-wide
// card counter in one atomic step: no two cards of a run share a label.
// Any thread.
[[nodiscard]] std::string next_card_label();

// Closes every open card and shows a new one for this reminder. Blocks
// while the shell builds the window, so it runs off the main thread.
// Reports nothing: a card that cannot be built is simply not shown. Two of
// these at once could each list the cards before the other's is built and
// leave both open: run it through queue_reminder_card.
void show_reminder_card(const AppHandle& app, const std::string& title, const std::string& body);

// Queues show_reminder_card on the one card worker and returns at once:
// reminders are shown one after another, in the order they came, so one
// card is open at a time however fast they come. The handler of the
// __nb_notify row (app/commands.cpp). Any thread.
void queue_reminder_card(const AppHandle& app, std::string title, std::string body);

// Decides one navigation of the card labelled `label`; true lets it proceed.
// "__nb_card_open" shows the main window and closes the card,
// "__nb_card_close" closes the card; both cancel the navigation. Main thread.
[[nodiscard]] bool card_navigation_hook(const AppHandle& app, const std::string& label, const std::string& url);

// The hook bound to its own copies of the handle and the label.
[[nodiscard]] platform::NavigationHook make_card_navigation_hook(AppHandle app, std::string label);

}  // namespace nimbra::cards
