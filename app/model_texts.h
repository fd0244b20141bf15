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

}  // namespace namelor
