/*
 * Maps each controller model to the record ranges its categories occupy in the name list, and
 * applies the text rules of a name. LayoutFor builds the ranges, RecordOf turns an entry of one
 * into a record index, and StoreName writes to such an index, refusing the -1 that RecordOf gives
 * for an absent entry. The width rules rest on NameLimit, but StoreName cuts by record size alone,
 * so a caller that cares about the display width must test TooLong itself.
 */
#include "names/name_list.h"

#include <algorithm>

namespace namelor {

bool SameName(const NameRecord& a, const NameRecord& b) {
  // The raw length bytes are compared, so 18 and 200 count as different although both are read as
  // 17 characters.
  if (a.Length != b.Length) return false;
  return std::equal(a.Text.begin(), a.Text.begin() + a.Size(), b.Text.begin());
}

// For ranges of 32, 64 and 64 entries this gives 64, so entries 32..63 have no record in the first
// range and RecordOf answers -1 there.
int CategoryLayout::EntryCount() const {
  int n = 0;
  for (const auto& r : Ranges) n = std::max<int>(n, r.Count);
  return n;
}

namespace {

CategoryLayout Make(NameCategory category, const char* noun, RecordRange r1,
                    RecordRange r2 = {}, RecordRange r3 = {}, int stride = 1) {
  CategoryLayout l;
  l.Category = category;
  l.Ranges = {r1, r2, r3};
  l.Stride = stride;
  l.Noun = noun;
  return l;
}

}  // namespace

std::vector<CategoryLayout> LayoutFor(DeviceModel model, bool referenceLoaded) {
  using C = NameCategory;
  std::vector<CategoryLayout> out;
  switch (model) {
    case DeviceModel::Model10Minimal:
      out.push_back(Make(C::Sensors, "датчика", {96, 16}));
      out.push_back(Make(C::Pipelines, "трубопровода", {112, 4}));
      // These three ranges are the same records the next three categories show one by one, so a
      // name changed through one category changes in the other.
      out.push_back(Make(C::AllArchives, "архива", {0, 32}, {32, 32}, {64, 32}));
      out.push_back(Make(C::HourlyArchives, "часового архива", {0, 32}));
      out.push_back(Make(C::DailyArchives, "суточного архива", {32, 32}));
      out.push_back(Make(C::MonthlyArchives, "месячного архива", {64, 32}));
      return out;
    case DeviceModel::Model10Base:
    case DeviceModel::Model10Extensible:
    case DeviceModel::Model17: {
      const bool base = model == DeviceModel::Model10Base;
      out.push_back(Make(C::Sensors, "датчика", {0, 64}));
      out.push_back(Make(C::Pipelines, "трубопровода", {64, 16}));
      out.push_back(Make(C::AllArchives, "архива", {80, 32}, {112, 64}, {176, 64}));
      out.push_back(Make(C::HourlyArchives, "часового архива", {80, 32}));
      out.push_back(Make(C::DailyArchives, "суточного архива", {112, 64}));
      // Record 239 is reached only through AllArchives on the extensible sets.
      out.push_back(Make(C::MonthlyArchives, "месячного архива", {176, std::uint8_t(base ? 64 : 63)}));
      if (base) return out;
      const bool m17 = model == DeviceModel::Model17;
      // From record 240, 12 entries end at 251 and 13 at 252, both below the first desktop record,
      // 256.
      out.push_back(Make(C::IntervalArchives, "архива интервалов", {240, std::uint8_t(m17 ? 12 : 13)}));
      if (m17 && referenceLoaded)
        out.push_back(Make(C::Desktop, "параметра", {kDesktopFirstRecord, kDesktopEntries}, {}, {}, 2));
      return out;
    }
  }
  return out;
}

int RecordOf(const CategoryLayout& layout, int range, int entry) {
  if (range < 0 || range >= static_cast<int>(layout.Ranges.size())) return -1;
  const RecordRange& r = layout.Ranges[static_cast<std::size_t>(range)];
  if (entry < 0 || entry >= r.Count) return -1;
  // With stride 2, desktop entry 3 gives 256 + 3 * 2 = 262, its name record.
  return r.First + entry * layout.Stride;
}

bool IsNameChar(std::uint8_t c) {
  if (c >= 0x20 && c <= 0x5B) return true;
  if (c >= 0x5D && c <= 0x5F) return true;
  if (c >= 0x61 && c <= 0x7B) return true;
  if (c == 0x7D) return true;
  switch (c) {
    case 0xC0: case 0xC2: case 0xC5: case 0xCA: case 0xCC: case 0xCD: case 0xCE: case 0xD0:
    case 0xD1: case 0xD2: case 0xD3: case 0xD5: case 0xDC: case 0xDB: case 0xDD:
      return true;
    default:
      break;
  }
  if (c >= 0xE0 && c <= 0xF9) return true;
  return c == 0xFC || c == 0xFB || c == 0xFA || c == 0xFD || c == 0xFF;
}

int NameLimit(std::string_view text) {
  int limit = kDisplayWidth;
  for (char ch : text) {
    const auto c = static_cast<std::uint8_t>(ch);
    if (c == kCapitalYery || c == kSmallYery) --limit;
  }
  return limit;
}

// The size is made signed because the limit can be negative; an unsigned comparison would turn
// that into a huge limit.
bool TooLong(std::string_view text) { return static_cast<long>(text.size()) > NameLimit(text); }

std::string AlignName(std::string_view text, NameAlignment alignment) {
  const auto first = text.find_first_not_of(static_cast<char>(kBlank));
  if (first == std::string_view::npos) return std::string(text);
  const auto last = text.find_last_not_of(static_cast<char>(kBlank));
  const std::string_view trimmed = text.substr(first, last - first + 1);
  const long w = static_cast<long>(trimmed.size());
  // Blanks do not affect NameLimit, so the untrimmed text gives the same limit. For a width of 5
  // and a limit of 16, spare is 11 and centring puts 6 blanks in front. The floor of 0 keeps a
  // negative pad from becoming an enormous string size.
  const long spare = std::max<long>(0, NameLimit(text) - w);
  long pad = 0;
  switch (alignment) {
    case NameAlignment::AlignLeft: pad = 0; break;
    case NameAlignment::AlignCentre: pad = (spare + 1) / 2; break;
    case NameAlignment::AlignRight: pad = spare; break;
  }
  std::string out(static_cast<std::size_t>(pad), static_cast<char>(kBlank));
  out.append(trimmed);
  return out;
}

bool StoreName(NameList& list, int index, std::string_view text) {
  if (index < 0 || index >= kNameRecordCount) return false;
  NameRecord& r = list[static_cast<std::size_t>(index)];
  const std::size_t n = std::min<std::size_t>(text.size(), kNameTextSize);
  std::copy_n(reinterpret_cast<const std::uint8_t*>(text.data()), n, r.Text.begin());
  r.Length = static_cast<std::uint8_t>(n);
  return true;
}

void ClearNames(NameList& list) {
  for (auto& r : list.Records) r.Length = 0;
}

}  // namespace namelor
