// The user's own choices that Name.Cfg does not hold (its layout is fixed):
// kept per user in $XDG_CONFIG_HOME/namelor/namelor.conf (or
// ~/.config/namelor/namelor.conf), one "key=value" a line.
#pragma once

#include <optional>
#include <string>

#include "settings/link_settings.h"

namespace namelor {

struct UserPrefs {
  bool verifyAfterWrite = false;  // "Проверять после записи"
  std::string listFolder;         // the folder of the list file opened or saved last
};

// The file's path from the two variables; empty when neither is set.
std::string UserPrefsPath(const std::optional<std::string>& xdgConfigHome, const std::optional<std::string>& home);

// A missing or unreadable file gives the defaults; unknown lines are ignored.
UserPrefs LoadUserPrefs(const std::string& path);
// Writes the file, making its folder when needed.
FileResult SaveUserPrefs(const std::string& path, const UserPrefs& prefs);

}  // namespace namelor
