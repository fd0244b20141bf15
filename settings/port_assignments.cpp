/*
 * Maps the four port entries to device names through "ComN=DEVICE" lines, leaving the reading and
 * replacing of the file to the shared configuration helpers.
 */
#include "settings/port_assignments.h"

#include "settings/user_config.h"

namespace namelor {

std::string PortAssignmentsPath(const std::function<std::optional<std::string>(const std::string&)>& env) {
  return UserConfigFile(env, "ports.conf");
}

PortAssignments LoadPortAssignments(const std::string& path) {
  PortAssignments a;
  for (const auto& [key, device] : ReadConfigLines(path)) {
    // "ComN" with N 1..4, any letter case of "Com".
    if (key.size() != 4 || (key[0] != 'C' && key[0] != 'c') || (key[1] != 'O' && key[1] != 'o') ||
        (key[2] != 'M' && key[2] != 'm') || key[3] < '1' || key[3] > '4')
      continue;
    // When a key is repeated, the later line wins; "Com2=" clears entry 1, which is also how an
    // unassigned port is saved.
    a.devices[static_cast<std::size_t>(key[3] - '1')] = device;
  }
  return a;
}

FileResult SavePortAssignments(const std::string& path, const PortAssignments& assignments) {
  std::string text;
  for (std::size_t i = 0; i < assignments.devices.size(); ++i)
    text += "Com" + std::to_string(i + 1) + "=" + assignments.devices[i] + "\n";
  return WriteConfigFile(path, text);
}

}  // namespace namelor
