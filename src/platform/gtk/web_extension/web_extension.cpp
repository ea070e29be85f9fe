// The shell's web-process extension: runs the page scripts that the UI
// process handed over (page_messages.hpp) in an isolated script world of its
// own, in each page's main frame only, and carries what they send to the
// page's view as user messages. Page scripts cannot reach that world, so
// cannot send; frames never get the scripts. A script meant for one page
// (the page commands of the main window) runs in that page alone.

#include <webkit2/webkit-web-extension.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/gtk/page_messages.hpp"

namespace {

using nimbra::platform::gtk::page_message_parameter_type;
using nimbra::platform::gtk::page_scripts_type;
using nimbra::platform::gtk::PageScript;
using nimbra::platform::gtk::PageScriptFor;

struct Scripts {
    std::vector<PageScript> every_page;
    std::vector<PageScriptFor> one_page;
};

struct Extension {
    WebKitWebExtension* extension = nullptr;
    WebKitScriptWorld* world = nullptr;
    Scripts scripts;
};

// What a sender of one document needs: by the page's id, not the page, so
// that a sender outliving its page finds nothing to send to.
struct Sender {
    WebKitWebExtension* extension;
    guint64 page_id;
    std::string message_name;
};

void send(JSCValue* text, gpointer data) {
    const auto* sender = static_cast<const Sender*>(data);
    if (!jsc_value_is_string(text)) return;
    WebKitWebPage* page = webkit_web_extension_get_page(sender->extension, sender->page_id);
    if (page == nullptr) return;
    gchar* string = jsc_value_to_string(text);
    GVariant* parameters = g_variant_new_take_string(string);
    WebKitUserMessage* message = webkit_user_message_new(sender->message_name.c_str(), parameters);
    webkit_web_page_send_message_to_view(page, message, nullptr, nullptr, nullptr);
}

void run_script(JSCContext* context, const PageScript& script, Sender sender) {
    JSCValue* function = jsc_context_evaluate(context, script.source.c_str(), -1);
    if (jsc_value_is_function(function)) {
        JSCValue* native = jsc_value_new_function(
            context, "send", G_CALLBACK(send), new Sender(std::move(sender)),
            +[](gpointer data) { delete static_cast<Sender*>(data); }, G_TYPE_NONE, 1, JSC_TYPE_VALUE);
        JSCValue* result = jsc_value_function_call(function, JSC_TYPE_VALUE, native, G_TYPE_NONE);
        g_object_unref(result);
        g_object_unref(native);
    }
    g_object_unref(function);
    if (JSCException* exception = jsc_context_get_exception(context)) {
        g_warning("nimbra: a page script for %s failed: %s", script.message_name.c_str(),
                  jsc_exception_get_message(exception));
        jsc_context_clear_exception(context);
    }
}

// Emitted for the default world when a document's window is made, before
// any of its scripts run.
void on_window_object_cleared(WebKitScriptWorld*, WebKitWebPage* page, WebKitFrame* frame, gpointer data) {
    const auto* own = static_cast<const Extension*>(data);
    if (!webkit_frame_is_main_frame(frame)) return;
    JSCContext* context = webkit_frame_get_js_context_for_script_world(frame, own->world);
    const guint64 page_id = webkit_web_page_get_id(page);
    for (const PageScript& script : own->scripts.every_page)
        run_script(context, script, Sender{own->extension, page_id, script.message_name});
    for (const PageScriptFor& entry : own->scripts.one_page) {
        if (entry.page_id == page_id)
            run_script(context, entry.script, Sender{own->extension, page_id, entry.script.message_name});
    }
    g_object_unref(context);
}

Scripts scripts_of(const GVariant* data) {
    Scripts scripts;
    auto* variant = const_cast<GVariant*>(data);
    if (variant == nullptr || !g_variant_is_of_type(variant, G_VARIANT_TYPE(page_scripts_type))) return scripts;
    GVariantIter* every = nullptr;
    GVariantIter* one = nullptr;
    g_variant_get(variant, "(a(ss)a(tss))", &every, &one);
    const gchar* name = nullptr;
    const gchar* source = nullptr;
    while (g_variant_iter_next(every, "(&s&s)", &name, &source)) scripts.every_page.push_back({name, source});
    guint64 page_id = 0;
    while (g_variant_iter_next(one, "(t&s&s)", &page_id, &name, &source))
        scripts.one_page.push_back({page_id, {name, source}});
    g_variant_iter_free(every);
    g_variant_iter_free(one);
    return scripts;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) void webkit_web_extension_initialize_with_user_data(
    WebKitWebExtension* extension, const GVariant* data) {
    static_assert(page_message_parameter_type[0] == 's' && page_message_parameter_type[1] == '\0');
    // Lives as long as the web process.
    auto* own = new Extension{extension, webkit_script_world_new_with_name("nimbra-shell"), scripts_of(data)};
    if (own->scripts.every_page.empty()) {
        g_warning("nimbra: the web extension was given no page scripts");
        return;
    }
    g_signal_connect(webkit_script_world_get_default(), "window-object-cleared", G_CALLBACK(on_window_object_cleared),
                     own);
}
