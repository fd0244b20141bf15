// The user's own choices that Name.Cfg does not hold (its layout is fixed):
// kept per user in namelor.conf of the user's configuration folder
// ($XDG_CONFIG_HOME/namelor or ~/.config/namelor on Linux, %APPDATA%\NameLor
// on Windows), one "key=value" a line.
#pragma once

#include <string>

#include "platform/environment.h"
#include "settings/link_settings.h"

namespace namelor {

struct UserPrefs {
  bool verifyAfterWrite = false;  // "Проверять после записи"
  std::string listFolder;         // the folder of the list file opened or saved last
};

// The file's path; empty when the environment names no folder for it.
std::string UserPrefsPath(const EnvLookup& env);

// A missing or unreadable file gives the defaults; unknown lines are ignored.
UserPrefs LoadUserPrefs(const std::string& path);
// Writes the file, making its folder when needed.
FileResult SaveUserPrefs(const std::string& path, const UserPrefs& prefs);

}  // namespace namelor
