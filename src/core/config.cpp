/*
 * Builds the configuration by value-initialising Config, whose member initialisers supply every
 * value.
 */
#include "core/config.hpp"

namespace nimbra::core {

Config build_config() { return Config{}; }

}  // namespace nimbra::core
