// The controller's 16-position display line as it will show a name: the
// display codes EncodeName writes for the text, and for each position the
// character that reading the codes back gives (the first table row with the
// code, so "С" comes back as the Latin "C"; "Ы" and "ы" take two positions).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "names/image_codec.h"

namespace namelor {

struct DisplayCell {
  std::uint8_t Code = 0x20;
  // The character read back, Windows-1251 (one byte); empty on the second
  // position of "Ы"/"ы" and for a code no table row has.
  std::string Char;
  bool Wide = false;          // the first of the two positions of "Ы"/"ы"
  bool Continuation = false;  // the second one (the bar 0x7C)
};

struct DisplayPreview {
  std::array<DisplayCell, kDisplayWidth> Cells{};
  // Characters of the text the display shows, and those it cuts off.
  int CharsShown = 0;
  int CharsCut = 0;
};

// The preview of a name text (Windows-1251) as the editor would store it: an
// empty text shows an empty display (the codes 0xFF of an empty record).
DisplayPreview PreviewName(std::string_view text);

// The 16 characters read back as one Windows-1251 line ("Ы" counted once).
std::string PreviewLine(const DisplayPreview& preview);

}  // namespace namelor
