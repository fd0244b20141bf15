// Where the running program lies.
#pragma once

#include <string>

namespace namelor {

// The running program's own file (UTF-8); empty when the system does not tell it.
std::string ExecutablePath();

}  // namespace namelor
