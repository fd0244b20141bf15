// The port names "Com1".."Com4" and the devices they stand for.
#pragma once

#include <string>

#include "platform/environment.h"
#include "settings/port_assignments.h"

namespace namelor {

// "Com1".."Com4" (any letter case) to the path in NAMELOR_COM1..NAMELOR_COM4
// when that is set and not empty, else to the device the user assigned to
// the entry, else to /dev/ttyS0..3 (COM1..COM4 on Windows). Any other name gives an empty path
// (there is no such port).
std::string ComDevicePath(const std::string& portName, const EnvLookup& env = ProcessEnv,
                          const PortAssignments* assigned = nullptr);

}  // namespace namelor
