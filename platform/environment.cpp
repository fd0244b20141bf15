/*
 * Copies a variable into a string of its own; set but empty differs from unset.
 */
#include "platform/environment.h"

#include <cstdlib>

namespace namelor {

std::optional<std::string> ProcessEnv(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  if (!value) return std::nullopt;
  return std::string(value);
}

}  // namespace namelor
