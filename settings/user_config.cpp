#include "settings/user_config.h"

#include <cerrno>
#include <fstream>

#include "platform/file_replace.h"
#include "platform/user_dirs.h"

namespace namelor {

std::string UserConfigFile(const EnvLookup& env, const std::string& name) {
  return FileInFolder(UserConfigFolder(env), name);
}

std::vector<std::pair<std::string, std::string>> ReadConfigLines(const std::string& path) {
  std::vector<std::pair<std::string, std::string>> lines;
  if (path.empty()) return lines;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // No value the program writes holds a carriage return: such a line
    // could not be written back as it was read.
    if (line.find('\r') != std::string::npos) continue;
    const auto eq = line.find('=');
    if (eq != std::string::npos) lines.emplace_back(line.substr(0, eq), line.substr(eq + 1));
  }
  return lines;
}

FileResult WriteConfigFile(const std::string& path, const std::string& text) {
  if (path.empty()) return FileResult::Failure(ENOENT);
  if (const int err = MakeParentFolders(path); err != 0) return FileResult::Failure(err);
  // (Also on Windows, where a plain rename does not replace a file.)
  if (const int err = ReplaceFileBytes(path, text); err != 0) return FileResult::Failure(err);
  return {};
}

}  // namespace namelor
