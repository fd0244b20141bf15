#include "settings/user_config.h"

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "platform/file_replace.h"

namespace namelor {

std::string UserConfigFile(const std::optional<std::string>& xdgConfigHome, const std::optional<std::string>& home,
                           const std::string& name) {
  std::filesystem::path base;
  if (xdgConfigHome && !xdgConfigHome->empty() && std::filesystem::path(*xdgConfigHome).is_absolute())
    base = *xdgConfigHome;
  else if (home && !home->empty())
    base = std::filesystem::path(*home) / ".config";
  else
    return {};
  return (base / "namelor" / name).string();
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
  std::error_code ec;
  std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
  if (ec) return FileResult::Failure(ec.value());
  // (Also on Windows, where a plain rename does not replace a file.)
  if (const int err = ReplaceFileBytes(path, text); err != 0) return FileResult::Failure(err);
  return {};
}

}  // namespace namelor
