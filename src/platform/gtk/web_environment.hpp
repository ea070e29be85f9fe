#pragma once
// The one WebKit context that every web view of the process shares (one
// network process, one persistent store) and the settings each view gets.

#include <webkit2/webkit2.h>

#include <filesystem>
#include <memory>
#include <string>

#include "platform/glib/glib_handles.hpp"
#include "platform/gtk/downloads.hpp"

namespace nimbra::platform::gtk {

class WebEnvironment {
public:
    // `application_id` names the folders of the web store. `web_extensions`
    // is the folder of the shell's web-process extension (page_messages.hpp),
    // which carries the page scripts' messages: without it (empty) no page
    // script reports anything, so no command address runs and nothing
    // drags. Cheap: WebKit is touched only when the first view asks for the
    // context. Main thread.
    explicit WebEnvironment(std::string application_id, std::filesystem::path web_extensions = {})
        : application_id_(std::move(application_id)), web_extensions_(std::move(web_extensions)) {}

    // Created on first use. Local storage, cookies and caches persist under
    // $XDG_DATA_HOME/<id>/webkit and $XDG_CACHE_HOME/<id>/webkit; in memory
    // only when neither folder is known. Its downloads go to the user's
    // download folder (downloads.hpp).
    [[nodiscard]] WebKitWebContext* context();

    // A view's settings: software rendering, and page timers that keep their
    // full rate while the window is hidden, minimised or covered.
    [[nodiscard]] static glib::GObjectPtr<WebKitSettings> new_settings();

private:
    std::string application_id_;
    std::filesystem::path web_extensions_;
    glib::GObjectPtr<WebKitWebContext> context_;
    std::unique_ptr<Downloads> downloads_;  // with the context
};

}  // namespace nimbra::platform::gtk
