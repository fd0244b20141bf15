// Where the program finds its reference file Sprav.TXT.
#pragma once

#include <string>

namespace namelor {

// The program directory, with a trailing '/': the executable's own folder
// when Sprav.TXT (in any letter case) stands there; else <prefix>/share/namelor
// when the executable lies in <prefix>/bin and that folder exists; else the
// executable's folder.
std::string ProgramDirectory(const std::string& executableDir);

// The folder of the running executable, with a trailing '/'; "./" when the
// system does not tell it.
std::string ExecutableDirectory();

}  // namespace namelor
