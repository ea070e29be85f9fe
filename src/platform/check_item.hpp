#pragma once
// The tray menu's "Launch at startup" check item as the program holds it.
// The mark lives here; every menu that shows the item subscribes to it and
// follows each change. Main thread only.

#include <functional>
#include <vector>

namespace nimbra::platform {

class CheckItem {
public:
    explicit CheckItem(bool checked) : checked_(checked) {}

    [[nodiscard]] bool checked() const { return checked_; }
    // Sets or clears the mark and tells every subscribed menu.
    void set_checked(bool checked);
    // Called by a menu service that shows the item, with each new mark.
    void subscribe(std::function<void(bool checked)> show);

private:
    bool checked_;
    std::vector<std::function<void(bool)>> subscribers_;
};

}  // namespace nimbra::platform
