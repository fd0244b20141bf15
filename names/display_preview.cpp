/*
 * Shows how the controller's display would render a name before it is stored. PreviewName copies
 * the text into a temporary record, has EncodeName turn it into display codes, and reads the codes
 * back cell by cell; PreviewLine joins the cells into one line.
 */
#include "names/display_preview.h"

#include <algorithm>

namespace namelor {

namespace {
constexpr std::uint8_t kCapitalYeryCode = 0x62;
constexpr std::uint8_t kSmallYeryCode = 0x06;
}  // namespace

DisplayPreview PreviewName(std::string_view text) {
  DisplayPreview p;
  NameRecord record;
  const std::size_t n = std::min<std::size_t>(text.size(), kNameTextSize);
  record.Length = static_cast<std::uint8_t>(n);
  std::copy_n(text.begin(), n, record.Text.begin());
  const EncodedName encoded = EncodeName(record);

  for (int i = 0; i < kDisplayWidth; ++i) {
    DisplayCell& cell = p.Cells[static_cast<std::size_t>(i)];
    cell.Code = encoded.Bytes[static_cast<std::size_t>(i)];
    // Looks at the cell just filled on the left, so the cells have to be filled in rising order.
    if (i > 0 && p.Cells[static_cast<std::size_t>(i - 1)].Wide) {
      cell.Continuation = true;
      continue;
    }
    // A "Ы" code in the last position has no room for its bar and goes through the table lookup
    // below instead.
    const bool barNext = i + 1 < kDisplayWidth && encoded.Bytes[static_cast<std::size_t>(i + 1)] == kBarCode;
    if (barNext && (cell.Code == kCapitalYeryCode || cell.Code == kSmallYeryCode)) {
      cell.Wide = true;
      cell.Char = std::string(1, static_cast<char>(cell.Code == kCapitalYeryCode ? kCapitalYery : kSmallYery));
      continue;
    }
    if (auto ch = CharOfDisplayCode(cell.Code)) cell.Char = std::string(1, static_cast<char>(*ch));
  }

  // How much of the text the positions hold.
  if (!record.Empty()) {
    int used = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
      const auto c = static_cast<std::uint8_t>(text[i]);
      const int width = c == kCapitalYery || c == kSmallYery ? 2 : 1;
      // A character that does not fit is cut whole: with 15 of 16 positions used, "Ы" would need
      // 17.
      if (i >= n || used + width > kDisplayWidth) break;
      used += width;
      ++p.CharsShown;
    }
    p.CharsCut = static_cast<int>(text.size()) - p.CharsShown;
  }
  return p;
}

std::string PreviewLine(const DisplayPreview& preview) {
  std::string line;
  for (const DisplayCell& cell : preview.Cells) {
    if (cell.Continuation) continue;
    line += cell.Char.empty() ? std::string(1, ' ') : cell.Char;
  }
  return line;
}

}  // namespace namelor
