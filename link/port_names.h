// The port names "Com1".."Com4" and the devices they stand for.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "settings/port_assignments.h"

namespace namelor {

// Looks up an environment variable; nothing when it is not set.
using EnvLookup = std::function<std::optional<std::string>(const std::string& name)>;
// The process environment.
std::optional<std::string> ProcessEnv(const std::string& name);

// "Com1".."Com4" (any letter case) to the path in NAMELOR_COM1..NAMELOR_COM4
// when that is set and not empty, else to the device the user assigned to
// the entry, else to /dev/ttyS0..3 (COM1..COM4 on Windows). Any other name gives an empty path
// (there is no such port).
std::string ComDevicePath(const std::string& portName, const EnvLookup& env = ProcessEnv,
                          const PortAssignments* assigned = nullptr);

}  // namespace namelor
