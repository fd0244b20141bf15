// The user's own configuration files (the port assignments, the choices that
// Name.Cfg's fixed layout has no place for): where they are kept, and their
// "key=value" lines.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "platform/environment.h"
#include "settings/link_settings.h"

namespace namelor {

// NAME in the user's configuration folder (UserConfigFolder: on Linux
// $XDG_CONFIG_HOME/namelor or ~/.config/namelor, on Windows
// %APPDATA%\NameLor); empty when no folder can be named.
std::string UserConfigFile(const EnvLookup& env, const std::string& name);

// The file's "key=value" lines in order, split at the first '=', a line end
// of either system; lines without '=' or with a carriage return inside are
// skipped, a missing file has none.
std::vector<std::pair<std::string, std::string>> ReadConfigLines(const std::string& path);

// Writes the file's text, making its folder when needed, through a temporary
// file that then takes the file's place: a crash leaves the old file or the
// new, never a part.
FileResult WriteConfigFile(const std::string& path, const std::string& text);

}  // namespace namelor
