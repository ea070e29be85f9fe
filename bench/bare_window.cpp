// The benchmarks' baseline: one GTK window with one WebKit view on the page
// named by argv[1], and nothing else. It uses the web-view settings and the
// persistent web store of Nimbra's main window, so that what Nimbra costs on
// top of it is Nimbra's own. SIGUSR1 hides the window, as Nimbra hides its
// main window, for the idle measurement.

#include <glib-unix.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstring>
#include <string>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: bare_window <url>\n");
        return 2;
    }
    gtk_init(nullptr, nullptr);

    const std::string data = std::string(g_get_user_data_dir()) + "/bare-window/webkit";
    const std::string cache = std::string(g_get_user_cache_dir()) + "/bare-window/webkit";
    g_autoptr(WebKitWebsiteDataManager) store = webkit_website_data_manager_new(
        "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr);
    g_autoptr(WebKitWebContext) context = webkit_web_context_new_with_website_data_manager(store);

    g_autoptr(WebKitSettings) settings = webkit_settings_new();
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    WebKitFeatureList* features = webkit_settings_get_all_features();
    for (gsize i = 0; i < webkit_feature_list_get_length(features); ++i) {
        WebKitFeature* feature = webkit_feature_list_get(features, i);
        for (const char* name : {"HiddenPageDOMTimerThrottling", "DOMTimersThrottling",
                                 "PageVisibilityBasedProcessSuppression"}) {
            if (std::strcmp(webkit_feature_get_identifier(feature), name) == 0)
                webkit_settings_set_feature_enabled(settings, feature, FALSE);
        }
    }
    webkit_feature_list_unref(features);

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "Bare window");
    gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
    gtk_window_set_default_size(GTK_WINDOW(window), 1120, 820);
    gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
    GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,  //
                                              "settings", settings, nullptr));
    gtk_container_add(GTK_CONTAINER(window), view);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    g_unix_signal_add(SIGUSR1, +[](gpointer widget) -> gboolean {
        gtk_widget_hide(GTK_WIDGET(widget));
        return G_SOURCE_CONTINUE;
    }, window);
    gtk_widget_show_all(window);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), argv[1]);
    gtk_main();
    return 0;
}
