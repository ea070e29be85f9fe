#include "cards/reminder_card.hpp"

#include <atomic>
#include <cstdint>

#include "bridge/window_commands.hpp"
#include "cards/card_layout.hpp"
#include "common/background_task.hpp"

namespace nimbra::cards {
namespace {

// The only shared mutable value of the program; it lives as long as the
// process and never goes back.
std::atomic<std::uint64_t> card_counter{0};

bool is_card_label(const std::string& label) { return label.starts_with(card_label_prefix); }

platform::WindowSpec card_window_spec(const AppHandle& app, std::string label, std::string url,
                                      platform::LogicalPosition position) {
    platform::WindowSpec description;
    description.navigation_hook = make_card_navigation_hook(app, label);
    description.label = std::move(label);
    description.url = std::move(url);
    description.title = card_title;
    description.inner_size = {card_width, card_height};
    description.position = position;
    description.decorations = false;
    description.shadow = false;
    description.transparent = true;
    description.opaque_look = card_opaque_look;
    // A reminder is due whichever workspace the user is on.
    description.on_every_workspace = true;
    description.resizable = false;
    description.always_on_top = true;
    description.skip_taskbar = true;
    description.focus_on_show = false;
    description.visible = true;
    // The main window's start-up script is not for cards: description.startup_script
    // stays empty, and so does drag_region_origin.
    return description;
}

void close_card(const AppHandle& app, const std::string& label) {
    auto& shell = app.shell();
    if (!shell.has_window(label)) return;
    (void)shell.close(label);
}

}  // namespace

std::string next_card_label() { return card_label_prefix + std::to_string(card_counter.fetch_add(1)); }

void show_reminder_card(const AppHandle& app, const std::string& title, const std::string& body) {
    auto& shell = app.shell();
    // Only starts the closing; the new card does not wait for the old ones.
    for (const auto& label : shell.window_labels())
        if (is_card_label(label)) (void)shell.close(label);

    auto url = card_page_address(app.config(), title, body);
    const auto position = card_placement(shell.primary_monitor());
    auto label = next_card_label();
    if (!shell.create_window(card_window_spec(app, label, std::move(url), position))) return;
    (void)shell.show(label);
}

void queue_reminder_card(const AppHandle& app, std::string title, std::string body) {
    // Never destroyed: its worker may still run while the process ends.
    static auto* const card_worker = new SerialQueue;
    (void)card_worker->post(
        [app, title = std::move(title), body = std::move(body)] { show_reminder_card(app, title, body); });
}

bool card_navigation_hook(const AppHandle& app, const std::string& label, const std::string& url) {
    // Unlike the main window's commands, these need no check of the sending
    // page: the worst any page in the card can do with them is close its own
    // card or bring the main window forward.
    if (url.find(marker_card_open) != std::string::npos) {
        bridge::show_main_window(app);
        close_card(app, label);
        return false;
    }
    if (url.find(marker_card_close) != std::string::npos) {
        close_card(app, label);
        return false;
    }
    return true;
}

platform::NavigationHook make_card_navigation_hook(AppHandle app, std::string label) {
    return [app = std::move(app), label = std::move(label)](const std::string& url) {
        return card_navigation_hook(app, label, url);
    };
}

}  // namespace nimbra::cards
