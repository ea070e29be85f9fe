// A bridge file that reaches up into app: the check must name this line.
#include "bridge/hook.hpp"
#include "app/program.hpp"
