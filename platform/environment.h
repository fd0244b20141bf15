// The process environment, and a lookup of it that tests replace.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace namelor {

// Looks up an environment variable; nothing when it is not set.
using EnvLookup = std::function<std::optional<std::string>(const std::string& name)>;
// The process environment.
std::optional<std::string> ProcessEnv(const std::string& name);

}  // namespace namelor
