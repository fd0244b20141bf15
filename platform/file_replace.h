// Replacing a file's contents all at once: the bytes go to a temporary file
// beside it, which then takes the file's place, so that a reader (or a crash)
// sees either the old or the new contents, never a part.
#pragma once

#include <string>
#include <string_view>

namespace namelor {

// Replaces (or makes) the file at `path` with `bytes`. 0 on success, else the
// errno of the failure (EISDIR for a folder; the error of a plain write for a
// file that may not be written). On Linux the file a symbolic link points to
// is replaced and keeps its permissions; the rename is made durable.
int ReplaceFileBytes(const std::string& path, std::string_view bytes);

}  // namespace namelor
