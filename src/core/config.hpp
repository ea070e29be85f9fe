#pragma once
// The built-in configuration: one immutable value, built once at start and
// read by every part of the program without locking. There is no run-time
// configuration; the build-time values come from build_settings.hpp.

#include <string>
#include <string_view>

#include "build_settings.hpp"

namespace nimbra::core {

struct Config {
    std::string product_name{build::product_name};
    std::string version{build::version};  // dotted text of the semantic version
    std::string identifier{build::identifier};
    std::string authors = "Brightmoor Works";
    std::string description = "Nimbra \u2014 turn tasks into lasting habits";

    // Scheme and host (and a port only in development builds), no trailing slash.
    std::string service_origin{build::service_origin};

    // The services' "updater" section as JSON text; checked when the updater
    // service is registered, not here.
    std::string updater_section{build::updater_section};
    // Installer kind recorded at packaging time: "deb", "rpm", "appimage",
    // "msi", "nsis", "app", or empty when none was recorded.
    std::string installer_kind{build::installer_kind};

    [[nodiscard]] std::string task_url() const { return service_origin + "/task"; }
    [[nodiscard]] std::string connect_url() const { return service_origin + "/connect.html"; }
    [[nodiscard]] std::string card_url() const { return service_origin + "/notify"; }
    [[nodiscard]] std::string manifest_url() const { return service_origin + "/updater/latest.json"; }
};

// Builds the configuration value. Needs a large stack (the caller runs it on
// its own thread); cannot fail otherwise.
[[nodiscard]] Config build_config();

}  // namespace nimbra::core
