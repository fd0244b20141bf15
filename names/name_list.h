// The list of display names: 289 length-prefixed records of 18 bytes, their
// categories per controller model, and the text rules of a name.
//
// All texts here are Windows-1251 bytes in a std::string; convert them with
// names/cp1251.h only for display.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "settings/link_settings.h"

namespace namelor {

constexpr int kNameRecordCount = 289;  // records 0..288
constexpr int kNameTextSize = 17;      // characters a record can hold
constexpr int kNameRecordSize = 18;    // length byte + 17 text bytes
constexpr int kDisplayWidth = 16;      // positions of the controller's display line

// The two letters that take two display positions.
constexpr std::uint8_t kCapitalYery = 0xDB;  // "Ы"
constexpr std::uint8_t kSmallYery = 0xFB;    // "ы"
constexpr std::uint8_t kBlank = 0x20;

// One name: the length byte, then the text. Bytes behind the text are kept as
// they are (list files carry them byte for byte) and ignored by every reader.
// A length above 17 can only come from a foreign file; readers take it as 17.
struct NameRecord {
  std::uint8_t Length = 0;
  std::array<std::uint8_t, kNameTextSize> Text{};

  // Number of characters of the text: min(Length, 17).
  int Size() const { return Length > kNameTextSize ? kNameTextSize : Length; }
  bool Empty() const { return Length == 0; }
  // The characters 1..Size() as Windows-1251 bytes.
  std::string Str() const {
    return std::string(reinterpret_cast<const char*>(Text.data()), static_cast<std::size_t>(Size()));
  }
};
static_assert(sizeof(NameRecord) == kNameRecordSize, "a name record is 18 bytes");
static_assert(alignof(NameRecord) == 1);

// Names are equal when their lengths and characters are equal; the bytes
// behind the texts do not count.
bool SameName(const NameRecord& a, const NameRecord& b);

// The whole list: 289 records in one contiguous block of 5202 bytes, all
// empty (all bytes zero) at start.
struct NameList {
  std::array<NameRecord, kNameRecordCount> Records{};

  NameRecord& operator[](std::size_t i) { return Records[i]; }
  const NameRecord& operator[](std::size_t i) const { return Records[i]; }
  std::uint8_t* Bytes() { return reinterpret_cast<std::uint8_t*>(Records.data()); }
  const std::uint8_t* Bytes() const { return reinterpret_cast<const std::uint8_t*>(Records.data()); }
};
static_assert(sizeof(NameList) == kNameRecordCount * kNameRecordSize, "the list is 5202 bytes");

// Categories in the order of the editor's tabs.
enum class NameCategory : std::uint8_t {
  Sensors = 0,
  Pipelines = 1,
  AllArchives = 2,
  HourlyArchives = 3,
  DailyArchives = 4,
  MonthlyArchives = 5,
  IntervalArchives = 6,
  Desktop = 7,
};

// First record and number of entries; Count 0 means the range is absent.
struct RecordRange {
  std::uint16_t First = 0;
  std::uint8_t Count = 0;
  bool operator==(const RecordRange&) const = default;
};

struct CategoryLayout {
  NameCategory Category = NameCategory::Sensors;
  // Only AllArchives uses ranges 1 and 2 (daily, monthly); elsewhere they are absent.
  std::array<RecordRange, 3> Ranges{};
  int Stride = 1;  // records per entry: 2 for Desktop (name, code), else 1
  // The category's noun in the genitive case, as UTF-8 (it is a label of the
  // editor, not a name): "датчика", "трубопровода", "архива", ...
  std::string Noun;

  // The largest entry count among the ranges: the number of entries the editor lists.
  int EntryCount() const;
};

// The categories offered for a model, in tab order, each with its layout.
// Model10Base and Model10Minimal offer Sensors..MonthlyArchives, Model10Extensible
// adds IntervalArchives, Model17 adds Desktop only when the reference file was
// loaded. A model value outside 0..3 offers nothing.
std::vector<CategoryLayout> LayoutFor(DeviceModel model, bool referenceLoaded);

// The record of entry `entry` in range `range` (0, 1 or 2) of a category:
// the range's first record + entry * stride. -1 when the range does not have
// that entry (entry not below its count, or range outside 0..2).
int RecordOf(const CategoryLayout& layout, int range, int entry);

// Desktop entry i (0..15): name record 256 + 2i, code record 257 + 2i.
constexpr int kDesktopFirstRecord = 256;
constexpr int kDesktopEntries = 16;
constexpr int DesktopNameRecord(int entry) { return kDesktopFirstRecord + 2 * entry; }
constexpr int DesktopCodeRecord(int entry) { return kDesktopFirstRecord + 2 * entry + 1; }

enum class NameAlignment : std::uint8_t { AlignLeft = 0, AlignCentre = 1, AlignRight = 2 };

// True for the 137 characters a name may hold (the rows of the display
// character table): 0x20..0x5B, 0x5D..0x5F, 0x61..0x7B, 0x7D, the capitals
// А В Е К М Н О Р С Т У Х Ь Ы Э, the small letters а..щ, ь ы ъ э я.
bool IsNameChar(std::uint8_t c);

// 16 minus the number of "Ы" and "ы" in the text; may be 0 or negative.
int NameLimit(std::string_view text);

// True when the text has more characters than its NameLimit.
bool TooLong(std::string_view text);

// Trims the blanks on both sides and puts blanks in front: none for
// AlignLeft, ceil((limit - w) / 2) for AlignCentre, limit - w for AlignRight,
// where w is the trimmed width and limit the text's NameLimit. An empty text
// or one of blanks only is returned unchanged. Meant for texts that are not
// too long; for a longer text no blanks are added.
std::string AlignName(std::string_view text, NameAlignment alignment);

// Copies the first min(size, 17) characters of the text into record `index`
// and sets its length byte; the bytes behind stay as they were. Returns false
// and changes nothing when the index is outside 0..288.
bool StoreName(NameList& list, int index, std::string_view text);

// Sets the length byte of all 289 records to 0; their other bytes stay.
void ClearNames(NameList& list);

}  // namespace namelor
