// The window-shell contract against the real GTK shell: real windows and web
// views on the display the test was given (with_display.sh starts a private
// Xvfb), each case inside the shell's own event loop.
#include <gtk/gtk.h>

#include "platform/gtk/gtk_shell.hpp"
#include "platform/shell_contract.hpp"

namespace nimbra::platform::contract {
namespace {

ShellUnderTest gtk_shell() {
    return {[]() -> std::unique_ptr<Shell> { return std::make_unique<gtk::GtkShell>("net.brightmoor.task.contract"); },
            [] {
                // A closed window's widgets go on a later turn of the loop;
                // they go now, before the shell and its web context.
                while (gtk_events_pending()) gtk_main_iteration();
            }};
}

}  // namespace

INSTANTIATE_TEST_SUITE_P(Gtk, ShellContract, ::testing::ValuesIn(contract_cases(gtk_shell())), contract_case_name);

}  // namespace nimbra::platform::contract
