// A length of time in the words of the program's messages.
#pragma once

#include <string>

#include "platform/clock.h"

namespace namelor {

// "250 мс" under a second, "5 с" for whole seconds, "1,8 с" (one decimal,
// comma) otherwise, and "2 мин 05 с" from 100 s on.
std::string Seconds(Nanos t);

}  // namespace namelor
