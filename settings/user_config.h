// The user's own configuration files (the port assignments, the choices that
// Name.Cfg's fixed layout has no place for): where they are kept, and their
// "key=value" lines.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "settings/link_settings.h"

namespace namelor {

// $XDG_CONFIG_HOME/namelor/NAME, or ~/.config/namelor/NAME where
// XDG_CONFIG_HOME is unset, empty or not an absolute path (the base
// directory rules ignore a relative one); empty when neither gives a folder.
std::string UserConfigFile(const std::optional<std::string>& xdgConfigHome, const std::optional<std::string>& home,
                           const std::string& name);

// The file's "key=value" lines in order, split at the first '=', a line end
// of either system; lines without '=' or with a carriage return inside are
// skipped, a missing file has none.
std::vector<std::pair<std::string, std::string>> ReadConfigLines(const std::string& path);

// Writes the file's text, making its folder when needed, through a temporary
// file that then takes the file's place: a crash leaves the old file or the
// new, never a part.
FileResult WriteConfigFile(const std::string& path, const std::string& text);

}  // namespace namelor
