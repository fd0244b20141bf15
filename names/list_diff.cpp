/*
 * Compares two name lists entry by entry, as the editor's tabs show them. PlacesOf assigns the
 * records of the model's list file to tabs and entry numbers, DiffLists walks those places and
 * compares the records of both lists, and FormatDifference makes a line of text from one result.
 * Names stay in Windows-1251 until that last step converts them to UTF-8.
 */
#include "names/list_diff.h"

#include <algorithm>
#include <cstdio>

#include "names/cp1251.h"
#include "names/editor.h"
#include "names/list_files.h"
#include "platform/hex.h"

namespace namelor {

// Works in two passes: the first lets the tabs claim records, the second puts the places out in
// record order. A record that no tab claims keeps its empty Category and Entry -1.
std::vector<RecordPlace> PlacesOf(DeviceModel model) {
  const int count = ListFileRecordCount(model);
  std::vector<RecordPlace> places(static_cast<std::size_t>(count));
  std::vector<bool> taken(static_cast<std::size_t>(count), false);
  for (int r = 0; r < count; ++r) places[static_cast<std::size_t>(r)].Record = r;

  auto layouts = LayoutFor(model, true);
  // The single archive tabs first; "все архивы" only for what they leave.
  std::stable_partition(layouts.begin(), layouts.end(),
                        [](const CategoryLayout& l) { return l.Category != NameCategory::AllArchives; });
  for (const CategoryLayout& layout : layouts) {
    for (int range = 0; range < 3; ++range) {
      // The loop has no upper bound of its own; it ends when RecordOf gives a negative record.
      for (int entry = 0;; ++entry) {
        const int r = RecordOf(layout, range, entry);
        if (r < 0) break;
        // A record that is taken or outside the file is skipped without ending the tab, since
        // later entries may still be free. The entry number keeps counting, so it matches the
        // editor's list.
        if (r >= count || taken[static_cast<std::size_t>(r)]) continue;
        RecordPlace& p = places[static_cast<std::size_t>(r)];
        p.Category = TabCaption(layout.Category);
        p.Entry = entry;
        taken[static_cast<std::size_t>(r)] = true;
        // With a stride of 2 the record after a name holds its code. Marking it taken stops a
        // later tab from claiming it: a name in record 256 gets CodeRecord 257, and 257 is then
        // left out of the result.
        if (layout.Stride == 2 && r + 1 < count) {
          p.CodeRecord = r + 1;
          taken[static_cast<std::size_t>(r + 1)] = true;
        }
      }
    }
  }
  std::vector<RecordPlace> out;
  for (int r = 0; r < count; ++r) {
    const RecordPlace& p = places[static_cast<std::size_t>(r)];
    // A code record goes with its entry.
    if (r > 0 && places[static_cast<std::size_t>(r - 1)].CodeRecord == r) continue;
    out.push_back(p);
  }
  return out;
}

std::string CodeHex(const NameRecord& record) {
  std::string s;
  for (int i = 0; i < record.Size(); ++i) s += (i ? " " : "") + Hex2(record.Text[static_cast<std::size_t>(i)]);
  return s;
}

std::vector<NameDifference> DiffLists(const NameList& left, const NameList& right, DeviceModel model) {
  std::vector<NameDifference> out;
  for (const RecordPlace& p : PlacesOf(model)) {
    const auto r = static_cast<std::size_t>(p.Record);
    bool differ = !SameName(left[r], right[r]);
    if (p.CodeRecord >= 0) {
      const auto c = static_cast<std::size_t>(p.CodeRecord);
      differ = differ || !SameName(left[c], right[c]);
    }
    if (!differ) continue;
    // Both names are stored even when just the codes differ, because FormatDifference prints both
    // sides.
    NameDifference d{p, left[r].Str(), right[r].Str(), {}, {}};
    if (p.CodeRecord >= 0) {
      d.LeftCode = CodeHex(left[static_cast<std::size_t>(p.CodeRecord)]);
      d.RightCode = CodeHex(right[static_cast<std::size_t>(p.CodeRecord)]);
    }
    out.push_back(std::move(d));
  }
  return out;
}

std::string FormatDifference(const NameDifference& d) {
  std::string where;
  if (d.Place.Category.empty()) {
    where = "запись " + std::to_string(d.Place.Record);
  } else {
    char buf[16];
    // Entry 5 becomes " 05". Even the longest int needs 13 bytes with the space and the final
    // zero, so 16 are enough.
    std::snprintf(buf, sizeof buf, " %02d", d.Place.Entry);
    where = d.Place.Category + buf + " (запись " + std::to_string(d.Place.Record) + ")";
  }
  auto side = [&](const std::string& name, const std::string& code) {
    std::string s = "«" + Cp1251ToUtf8(name) + "»";
    // The test is on the place, not on the code's text, so an empty code shows as " []" and a
    // change from or to no code stays visible.
    if (d.Place.CodeRecord >= 0) s += " [" + code + "]";
    return s;
  };
  return where + ": " + side(d.Left, d.LeftCode) + " -> " + side(d.Right, d.RightCode);
}

}  // namespace namelor
