#include "platform/gtk/user_messages.hpp"

#include "platform/gtk/page_messages.hpp"

namespace nimbra::platform::gtk {

GVariant* page_scripts_data(const std::vector<PageScript>& scripts) {
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE(page_scripts_type));
    for (const PageScript& script : scripts)
        g_variant_builder_add(&builder, "(ss)", script.message_name.c_str(), script.source.c_str());
    return g_variant_builder_end(&builder);
}

std::optional<std::string> page_message_text(WebKitUserMessage* message, std::string_view name) {
    const char* message_name = webkit_user_message_get_name(message);
    if (message_name == nullptr || name != message_name) return std::nullopt;
    GVariant* parameters = webkit_user_message_get_parameters(message);
    if (parameters == nullptr || !g_variant_is_of_type(parameters, G_VARIANT_TYPE(page_message_parameter_type)))
        return std::nullopt;
    gsize length = 0;
    const gchar* text = g_variant_get_string(parameters, &length);
    return std::string(text, length);
}

}  // namespace nimbra::platform::gtk
