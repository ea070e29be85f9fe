/*
 * Stores the new mark before telling the subscribers in the order they joined; subscribing itself
 * calls nothing, so the current mark comes from checked().
 */
#include "platform/check_item.hpp"

namespace nimbra::platform {

void CheckItem::set_checked(bool checked) {
    checked_ = checked;
    for (const auto& show : subscribers_) show(checked);
}

void CheckItem::subscribe(std::function<void(bool checked)> show) {
    subscribers_.push_back(std::move(show));
}

}  // namespace nimbra::platform
