// Preloaded into Nimbra or the bare window (LD_PRELOAD), it writes the wall
// time at which each step of the start-up is reached to the file named by
// NIMBRA_STAMPS, one "seconds step" line each: the first call of each GTK or
// WebKit function below, and the load of this library itself (just after
// exec). bench/startup_steps.py runs both programs with it and sets the
// steps side by side. It changes nothing the programs do.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

static FILE* stamps;

static void stamp(const char* step) {
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    if (stamps == NULL) return;
    fprintf(stamps, "%ld.%06ld %s\n", (long)now.tv_sec, now.tv_nsec / 1000, step);
    fflush(stamps);
}

__attribute__((constructor)) static void loaded(void) {
    const char* path = getenv("NIMBRA_STAMPS");
    if (path != NULL && *path != '\0') stamps = fopen(path, "a");
    stamp("exec");
}

// The first call of each wrapped function is stamped; later calls pass through.
#define FIRST(name) \
    static int seen_##name; \
    if (!seen_##name) { seen_##name = 1; stamp(#name); }
// Nimbra's program module loads GTK and WebKit with RTLD_LOCAL, out of reach
// of RTLD_NEXT: then the function is looked up in the loaded library itself.
static void* next(const char* name) {
    void* found = dlsym(RTLD_NEXT, name);
    static const char* const libraries[] = {"libgtk-3.so.0", "libwebkit2gtk-4.1.so.0", "libgio-2.0.so.0"};
    for (size_t i = 0; found == NULL && i < sizeof libraries / sizeof *libraries; ++i) {
        void* library = dlopen(libraries[i], RTLD_LAZY | RTLD_NOLOAD);
        if (library != NULL) found = dlsym(library, name);
    }
    if (found == NULL) {
        fprintf(stderr, "startup_stamps: no %s\n", name);
        abort();
    }
    return found;
}
#define NEXT(type, name) ((type)next(#name))

int gtk_init_check(int* argc, char*** argv) {
    FIRST(gtk_init_check_called);
    int ok = NEXT(int (*)(int*, char***), gtk_init_check)(argc, argv);
    stamp("gtk_ready");
    return ok;
}

void gtk_init(int* argc, char*** argv) {
    FIRST(gtk_init_called);
    NEXT(void (*)(int*, char***), gtk_init)(argc, argv);
    stamp("gtk_ready");
}

void* webkit_web_context_new_with_website_data_manager(void* manager) {
    FIRST(web_context);
    return NEXT(void* (*)(void*), webkit_web_context_new_with_website_data_manager)(manager);
}

void* webkit_settings_new(void) {
    FIRST(settings);
    void* settings = NEXT(void* (*)(void), webkit_settings_new)();
    stamp("settings_made");
    return settings;
}

void* gtk_window_new(int type) {
    FIRST(window);
    return NEXT(void* (*)(int), gtk_window_new)(type);
}

void gtk_window_set_default_icon(void* icon) {
    FIRST(default_icon);
    NEXT(void (*)(void*), gtk_window_set_default_icon)(icon);
    stamp("default_icon_set");
}

void gtk_widget_show(void* widget) {
    FIRST(first_show);
    NEXT(void (*)(void*), gtk_widget_show)(widget);
}

void gtk_widget_show_all(void* widget) {
    FIRST(first_show);
    NEXT(void (*)(void*), gtk_widget_show_all)(widget);
}

void webkit_web_view_load_uri(void* view, const char* uri) {
    FIRST(load_uri);
    NEXT(void (*)(void*, const char*), webkit_web_view_load_uri)(view, uri);
    stamp("load_uri_returned");
}

void* gtk_status_icon_new_from_pixbuf(void* pixbuf) {
    FIRST(tray_icon);
    void* icon = NEXT(void* (*)(void*), gtk_status_icon_new_from_pixbuf)(pixbuf);
    stamp("tray_icon_made");
    return icon;
}

void gtk_status_icon_set_visible(void* icon, int visible) {
    FIRST(tray_icon_shown);
    NEXT(void (*)(void*, int), gtk_status_icon_set_visible)(icon, visible);
    stamp("tray_icon_shown_returned");
}

void webkit_web_context_set_web_extensions_initialization_user_data(void* context, void* data) {
    FIRST(extension_data);
    NEXT(void (*)(void*, void*), webkit_web_context_set_web_extensions_initialization_user_data)(context, data);
}

void* g_bus_get_sync(int type, void* cancellable, void** error) {
    FIRST(session_bus);
    void* bus = NEXT(void* (*)(int, void*, void**), g_bus_get_sync)(type, cancellable, error);
    stamp("session_bus_ready");
    return bus;
}

void gtk_main(void) {
    FIRST(main_loop);
    NEXT(void (*)(void), gtk_main)();
}
