/*
 * Keeps the user's choices as key=value lines, with the two key names shared by loading and saving
 * so that both sides agree.
 */
#include "settings/user_prefs.h"

#include "settings/user_config.h"

namespace namelor {

namespace {
constexpr const char* kVerifyKey = "verify-after-write";
constexpr const char* kListFolderKey = "list-folder";
}  // namespace

std::string UserPrefsPath(const EnvLookup& env) {
  return UserConfigFile(env, "namelor.conf");
}

UserPrefs LoadUserPrefs(const std::string& path) {
  UserPrefs prefs;
  for (const auto& [key, value] : ReadConfigLines(path)) {
    // Any value but "1" turns the check off, and a later duplicate overrides an earlier line. A
    // key that is absent leaves the default in place.
    if (key == kVerifyKey) prefs.verifyAfterWrite = value == "1";
    if (key == kListFolderKey) prefs.listFolder = value;
  }
  return prefs;
}

FileResult SaveUserPrefs(const std::string& path, const UserPrefs& prefs) {
  std::string text = std::string(kVerifyKey) + '=' + (prefs.verifyAfterWrite ? "1" : "0") + '\n';
  // A folder name holding a line break cannot be kept in a line of its own.
  if (!prefs.listFolder.empty() && prefs.listFolder.find_first_of("\r\n") == std::string::npos)
    text += std::string(kListFolderKey) + '=' + prefs.listFolder + '\n';
  return WriteConfigFile(path, text);
}

}  // namespace namelor
