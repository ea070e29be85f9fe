/*
 * Returns a value-initialised Config, so the type's own defaults decide every setting.
 */
#include "app/config.hpp"

namespace nimbra::app {

Config build_config() { return Config{}; }

}  // namespace nimbra::app
