// Paths shortened for a window caption or a line of the command line.
#pragma once

#include <string>

namespace namelor {

// Shortens a path for a window caption: the path itself when it has at most
// `limit` characters, else "..." and the tail of its last `limit` characters
// from their first backslash (or the whole tail when it holds none).
// Characters are counted as UTF-8 code points; both separators count.
std::string ShortenPath(const std::string& path, int limit);

}  // namespace namelor
