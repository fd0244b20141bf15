// The port names "Com1".."Com4" and the devices they stand for, on every system.
#include "link/port_names.h"

namespace namelor {

std::string ComDevicePath(const std::string& portName, const EnvLookup& env, const PortAssignments* assigned) {
  // Exactly four characters, so "Com10" gives an empty path and the indexing below stays in range.
  if (portName.size() != 4) return {};
  auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
  if (lower(portName[0]) != 'c' || lower(portName[1]) != 'o' || lower(portName[2]) != 'm') return {};
  char digit = portName[3];
  if (digit < '1' || digit > '4') return {};
  // An empty env skips the lookup; a variable that is set but empty falls through to the
  // assignment.
  if (env) {
    if (auto path = env(std::string("NAMELOR_COM") + digit); path && !path->empty()) return *path;
  }
  if (assigned) {
    const std::string& device = assigned->devices[static_cast<std::size_t>(digit - '1')];
    if (!device.empty()) return device;
  }
#ifdef _WIN32
  return std::string("COM") + digit;
#else
  // Device numbers start at 0: for "Com3", '3' - 1 is the character '2', giving /dev/ttyS2.
  return std::string("/dev/ttyS") + static_cast<char>(digit - 1);
#endif
}

}  // namespace namelor
