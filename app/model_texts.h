// Texts and small rules of the main window that follow the configured model.
#pragma once

#include <cstdint>
#include <string>

namespace namelor {

// The main window's caption for a model; empty for a stored value outside 0..3.
std::string MainCaption(std::uint8_t model);
// Caption suffix of the read and write commands: "-17" for model 17, else " 10".
std::string CommandCaptionSuffix(std::uint8_t model);
// The phrase that "Создать новый" adds to the editor's caption.
std::string NewListPhrase(std::uint8_t model);

// Shortens a path for a window caption: the path itself when it has at most
// `limit` characters, else "..." and the tail of its last `limit` characters
// from their first backslash (or the whole tail when it holds none).
// Characters are counted as UTF-8 code points; both separators count.
std::string ShortenPath(const std::string& path, int limit);

}  // namespace namelor
