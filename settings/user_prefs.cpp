#include "settings/user_prefs.h"

#include <cerrno>
#include <filesystem>
#include <fstream>

namespace namelor {

namespace {
constexpr const char* kVerifyKey = "verify-after-write";
constexpr const char* kListFolderKey = "list-folder";
}

std::string UserPrefsPath(const std::optional<std::string>& xdgConfigHome, const std::optional<std::string>& home) {
  std::filesystem::path base;
  if (xdgConfigHome && !xdgConfigHome->empty() && std::filesystem::path(*xdgConfigHome).is_absolute())
    base = *xdgConfigHome;
  else if (home && !home->empty())
    base = std::filesystem::path(*home) / ".config";
  else
    return {};
  return (base / "namelor" / "namelor.conf").string();
}

UserPrefs LoadUserPrefs(const std::string& path) {
  UserPrefs prefs;
  if (path.empty()) return prefs;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    const auto eq = line.find('=');
    if (eq == std::string::npos) continue;
    const std::string key = line.substr(0, eq);
    if (key == kVerifyKey) prefs.verifyAfterWrite = line.substr(eq + 1) == "1";
    if (key == kListFolderKey) prefs.listFolder = line.substr(eq + 1);
  }
  return prefs;
}

FileResult SaveUserPrefs(const std::string& path, const UserPrefs& prefs) {
  if (path.empty()) return FileResult::Failure(ENOENT);
  std::error_code ec;
  std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
  if (ec) return FileResult::Failure(ec.value());
  std::ofstream out(path, std::ios::trunc);
  if (!out) return FileResult::Failure(errno ? errno : EACCES);
  out << kVerifyKey << '=' << (prefs.verifyAfterWrite ? 1 : 0) << '\n';
  // A folder name holding a line break cannot be kept in a line of its own.
  if (!prefs.listFolder.empty() && prefs.listFolder.find_first_of("\r\n") == std::string::npos)
    out << kListFolderKey << '=' << prefs.listFolder << '\n';
  out.close();
  if (!out) return FileResult::Failure(errno ? errno : EIO);
  return FileResult{};
}

}  // namespace namelor
