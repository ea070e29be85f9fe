#pragma once
// The one WebKit context that every web view of the process shares (one
// network process, one persistent store) and the settings each view gets.

#include <webkit2/webkit2.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/glib/glib_handles.hpp"
#include "platform/gtk/page_messages.hpp"
#include "platform/gtk/downloads.hpp"

namespace nimbra::platform::gtk {

class WebEnvironment {
public:
    // `application_id` names the folders of the web store. `web_extensions`
    // is the folder of the shell's web-process extension (page_messages.hpp),
    // which carries the page scripts' messages: without it (empty) no page
    // script reports anything, so no page command runs and nothing drags. Cheap: WebKit is touched only when the first view asks for the
    // context. Main thread.
    explicit WebEnvironment(std::string application_id, std::filesystem::path web_extensions = {})
        : application_id_(std::move(application_id)), web_extensions_(std::move(web_extensions)) {}

    // Created on first use. Local storage, cookies and caches persist under
    // $XDG_DATA_HOME/<id>/webkit and $XDG_CACHE_HOME/<id>/webkit; in memory
    // only when neither folder is known. Its downloads go to the user's
    // download folder (downloads.hpp).
    [[nodiscard]] WebKitWebContext* context();

    // Makes the page of `page_id` (webkit_web_view_get_page_id) run `script`
    // from the next web process that starts on: a view asks before it loads
    // anything, so every process that shows its page has the script. Page
    // ids are never given again, so a closed view's script runs nowhere.
    void add_page_script(std::uint64_t page_id, PageScript script);

    // A view's settings: software rendering, and page timers that keep their
    // full rate while the window is hidden, minimised or covered.
    [[nodiscard]] static glib::GObjectPtr<WebKitSettings> new_settings();

private:
    static void on_initialize_web_extensions(WebKitWebContext* context, gpointer self);

    std::string application_id_;
    std::filesystem::path web_extensions_;
    glib::GObjectPtr<WebKitWebContext> context_;
    std::vector<PageScriptFor> one_page_;
    std::unique_ptr<Downloads> downloads_;  // with the context
};

}  // namespace nimbra::platform::gtk
