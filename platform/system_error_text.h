// The system's error codes worded in Russian, as the program shows them.
#pragma once

#include <string>

namespace namelor {

// The Russian text of the C library's error `err` (errno) for the failures
// users meet with files and devices; another code gets the C library's own
// text.
std::string SystemErrorText(int err);

}  // namespace namelor
