#include "settings/port_assignments.h"

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "platform/file_replace.h"

namespace namelor {

std::string PortAssignmentsPath(const std::function<std::optional<std::string>(const std::string&)>& env) {
  if (!env) return {};
  if (auto xdg = env("XDG_CONFIG_HOME"); xdg && !xdg->empty()) return *xdg + "/namelor/ports.conf";
  if (auto home = env("HOME"); home && !home->empty()) return *home + "/.config/namelor/ports.conf";
  return {};
}

PortAssignments LoadPortAssignments(const std::string& path) {
  PortAssignments a;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // "ComN=" with N 1..4, any letter case of "Com".
    if (line.size() < 5 || line[4] != '=') continue;
    const std::string name = line.substr(0, 3);
    if ((name[0] != 'C' && name[0] != 'c') || (name[1] != 'O' && name[1] != 'o') ||
        (name[2] != 'M' && name[2] != 'm'))
      continue;
    if (line[3] < '1' || line[3] > '4') continue;
    a.devices[static_cast<std::size_t>(line[3] - '1')] = line.substr(5);
  }
  return a;
}

FileResult SavePortAssignments(const std::string& path, const PortAssignments& assignments) {
  namespace fs = std::filesystem;
  if (path.empty()) return FileResult::Failure(ENOENT);
  std::error_code ec;
  fs::create_directories(fs::path(path).parent_path(), ec);
  if (ec) return FileResult::Failure(ec.value());
  std::string text;
  for (std::size_t i = 0; i < assignments.devices.size(); ++i)
    text += "Com" + std::to_string(i + 1) + "=" + assignments.devices[i] + "\n";
  // Through a temporary file that then takes the file's place (also on
  // Windows, where a plain rename does not replace a file).
  if (const int err = ReplaceFileBytes(path, text); err != 0) return FileResult::Failure(err);
  return {};
}

}  // namespace namelor
