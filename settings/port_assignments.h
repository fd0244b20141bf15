// The devices the user assigned to the port entries "Com1".."Com4", kept per
// user beside the program's other settings (Name.Cfg keeps only which entry
// is chosen). A device is an opaque string handed to the serial device as it
// stands: a path, a /dev/serial/by-id name, or any other name a serial
// backend understands.
#pragma once

#include <array>
#include <functional>
#include <optional>
#include <string>

#include "settings/link_settings.h"

namespace namelor {

struct PortAssignments {
  std::array<std::string, 4> devices;  // Com1..Com4; empty: not assigned
  bool operator==(const PortAssignments&) const = default;
};

// ports.conf in the user's configuration folder (UserConfigFolder, with the
// variables from `env`): $XDG_CONFIG_HOME/namelor/ports.conf or
// ~/.config/namelor/ports.conf on Linux, %APPDATA%\NameLor\ports.conf on
// Windows; empty when no folder can be named.
std::string PortAssignmentsPath(const std::function<std::optional<std::string>(const std::string&)>& env);

// The file's lines "Com1=DEVICE".."Com4=DEVICE"; other lines, and a missing
// file, leave the entries empty.
PortAssignments LoadPortAssignments(const std::string& path);

// Writes the four lines, creating the folder when needed, through a
// temporary file that replaces the old one.
FileResult SavePortAssignments(const std::string& path, const PortAssignments& assignments);

}  // namespace namelor
