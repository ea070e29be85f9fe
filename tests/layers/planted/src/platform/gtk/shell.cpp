// A backend that reaches the core: the check must name this line.
#include "platform/shell.hpp"
#include "core/app_handle.hpp"
