/*
 * Packs page scripts into one GVariant for the web-process extension, and reads back the strings
 * that those scripts send as user messages.
 */
#include "platform/gtk/user_messages.hpp"

#include "platform/gtk/page_messages.hpp"

namespace nimbra::platform::gtk {

GVariant* page_scripts_data(const std::vector<PageScript>& every_page, const std::vector<PageScriptFor>& one_page) {
    GVariantBuilder every;
    g_variant_builder_init(&every, G_VARIANT_TYPE("a(ss)"));
    for (const PageScript& script : every_page)
        g_variant_builder_add(&every, "(ss)", script.message_name.c_str(), script.source.c_str());
    GVariantBuilder one;
    // The explicit type lets an empty `one_page` still build a valid empty array.
    g_variant_builder_init(&one, G_VARIANT_TYPE("a(tss)"));
    for (const PageScriptFor& entry : one_page) {
        // A variadic call converts nothing to fit the format: `t` needs exactly 64 bits, hence the
        // cast.
        g_variant_builder_add(&one, "(tss)", static_cast<guint64>(entry.page_id), entry.script.message_name.c_str(),
                              entry.script.source.c_str());
    }
    // Consumes both builders, so neither is ended or cleared here.
    return g_variant_new("(a(ss)a(tss))", &every, &one);
}

std::optional<std::string> page_message_text(WebKitUserMessage* message, std::string_view name) {
    const char* message_name = webkit_user_message_get_name(message);
    if (message_name == nullptr || name != message_name) return std::nullopt;
    GVariant* parameters = webkit_user_message_get_parameters(message);
    if (parameters == nullptr || !g_variant_is_of_type(parameters, G_VARIANT_TYPE(page_message_parameter_type)))
        return std::nullopt;
    gsize length = 0;
    const gchar* text = g_variant_get_string(parameters, &length);
    // The text belongs to the message's parameters, so the caller gets a copy.
    return std::string(text, length);
}

}  // namespace nimbra::platform::gtk
