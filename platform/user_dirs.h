// Where the program keeps what belongs to the user: the configuration files
// of its own (ports.conf, namelor.conf), the state of the single-instance
// guard, the settings file Name.Cfg and the folder the list dialogs start in.
// Linux follows the XDG base directory rules; Windows keeps them in the
// user's profile.
#pragma once

#include <string>

#include "platform/environment.h"

namespace namelor {

// The folder of the user's configuration files, not made here; empty when
// none can be named.
//   Linux: $XDG_CONFIG_HOME/namelor, or $HOME/.config/namelor where
//   XDG_CONFIG_HOME is unset, empty or not an absolute path (the base
//   directory rules ignore a relative one).
//   Windows: %APPDATA%\NameLor, or NameLor in the roaming application-data
//   folder the shell names where APPDATA is unset or not absolute.
std::string UserConfigFolder(const EnvLookup& env);

// The folder of the program's state kept per user on this machine, not made
// here; empty when none can be named.
//   Linux: $XDG_STATE_HOME/namelor, or $HOME/.local/state/namelor.
//   Windows: %LOCALAPPDATA%\NameLor, or NameLor in the local
//   application-data folder the shell names.
std::string UserStateFolder(const EnvLookup& env);

// `file` in `folder`, joined with the system's separator; empty when the
// folder is empty.
std::string FileInFolder(const std::string& folder, const std::string& file);

// Makes the folder a file is to be written in, with those above it that
// are missing: 0, or the errno of the failure (ENOTDIR where a file stands
// in the way, EACCES...). Names are UTF-8 on every system.
int MakeParentFolders(const std::string& filePath);

// Whether the user can make files in the folder (tried by making a file and
// removing it again).
bool FolderWritable(const std::string& folder);

// Where the settings file Name.Cfg is kept. Everywhere it is "Name.Cfg" of
// the current directory, except on Windows for a program installed in a
// folder its user cannot write (under Program Files): there it is Name.Cfg
// in UserConfigFolder, which is made when missing.
std::string SettingsFilePath(const std::string& programDir, const EnvLookup& env);

// The folder the list dialogs start in while the user has used none yet:
// on Windows, for a program installed in a folder its user cannot write,
// NameLor in the user's documents folder (`documents`; made when missing).
// Empty otherwise: the windows then start in the user's documents folder.
std::string DefaultListFolder(const std::string& programDir, const std::string& documents);

// The user's documents folder as the system names it; empty on Linux, where
// the windows' toolkit knows it.
std::string DocumentsFolder();

}  // namespace namelor
