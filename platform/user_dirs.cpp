// The user's folders on Linux, by the XDG base directory rules.
#include "platform/user_dirs.h"

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <system_error>

namespace namelor {

namespace {

// $<xdgVariable>, when it is an absolute path, else $HOME/<homeRelative>;
// then "namelor" in it.
std::string XdgFolder(const EnvLookup& env, const char* xdgVariable, const char* homeRelative) {
  // No lookup at all gives an empty folder, which FileInFolder passes on as empty too.
  if (!env) return {};
  const std::optional<std::string> xdg = env(xdgVariable);
  // A relative value falls through to HOME; "/cfg" and "/cfg/" both end as "/cfg/namelor".
  if (xdg && !xdg->empty() && xdg->front() == '/') return FileInFolder(*xdg, "namelor");
  const std::optional<std::string> home = env("HOME");
  // With HOME "/home/u" and ".config" the inner join gives "/home/u/.config", the outer one
  // "/home/u/.config/namelor".
  if (home && !home->empty()) return FileInFolder(FileInFolder(*home, homeRelative), "namelor");
  return {};
}

}  // namespace

std::string UserConfigFolder(const EnvLookup& env) { return XdgFolder(env, "XDG_CONFIG_HOME", ".config"); }

std::string UserStateFolder(const EnvLookup& env) { return XdgFolder(env, "XDG_STATE_HOME", ".local/state"); }

std::string FileInFolder(const std::string& folder, const std::string& file) {
  if (folder.empty()) return {};
  // A folder that already ends in a slash gets no second one, so "/" and "a" join to "/a".
  return folder.back() == '/' ? folder + file : folder + '/' + file;
}

int MakeParentFolders(const std::string& filePath) {
  std::error_code ec;
  // The error_code overload reports a failure through ec instead of throwing; folders that already
  // exist are no error.
  std::filesystem::create_directories(std::filesystem::path(filePath).parent_path(), ec);
  return ec ? ec.value() : 0;
}

bool FolderWritable(const std::string& folder) {
  // Making an entry in a folder needs both write and search permission on it.
  return !folder.empty() && ::access(folder.c_str(), W_OK | X_OK) == 0;
}

std::string SettingsFilePath(const std::string&, const EnvLookup&) { return "Name.Cfg"; }

std::string DefaultListFolder(const std::string&, const std::string&) { return {}; }

std::string DocumentsFolder() { return {}; }

}  // namespace namelor
