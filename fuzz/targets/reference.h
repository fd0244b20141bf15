// The reference-file parser: ParseReferenceLine on the input taken as one
// line, and LoadReferenceFile on the input as Sprav.TXT (under its exact name
// or, for an input of odd length, as "sprav.txt"), each against a plain
// reading of the file's rules; then the groups offered from the table.
#pragma once

#include <filesystem>

#include "fuzz/targets/support.h"
#include "names/list_files.h"

namespace namelor::fuzz {

// The line's fields read one by one: name up to the first ";", then four
// hexadecimal fields, each digit shifting the field left by 4 bits.
inline ReferenceEntry PlainReferenceEntry(std::string_view line) {
  ReferenceEntry e;
  const auto semi = line.find(';');
  if (semi == std::string_view::npos) {
    // Without a semicolon the whole line is the name of a group header; only the name and
    // GroupMark are set, the codes keep their initial values.
    e.Name = std::string(line.substr(0, kReferenceNameLimit));
    e.GroupMark = kGroupHeaderMark;
    return e;
  }
  // Only the stored name is cut: the fields are still read from behind the real semicolon, so an
  // overlong name does not shift them.
  e.Name = std::string(line.substr(0, std::min<std::size_t>(semi, kReferenceNameLimit)));
  std::uint8_t* fields[4] = {&e.CodeA, &e.CodeB, &e.HighestNumber, &e.GroupMark};
  std::string_view rest = line.substr(semi + 1);
  for (int f = 0; f < 4; ++f) {
    const auto end = rest.find(';');
    unsigned v = 0;
    for (char c : rest.substr(0, end)) {
      int d = -1;
      if (c >= '0' && c <= '9') d = c - '0';
      if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
      if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
      // Characters that are not hex digits are skipped without ending the field, and the mask
      // keeps the last two digits: "1A3" goes 01, 1A, A3, and "1 2" gives 12. A field with no
      // digits is 0.
      if (d >= 0) v = ((v << 4) | static_cast<unsigned>(d)) & 0xFF;
    }
    *fields[f] = static_cast<std::uint8_t>(v);
    // Fields the line does not reach keep their initial values, but a trailing semicolon opens one
    // more, empty field: after the name, "5;" sets CodeA to 5 and CodeB to 0. Text behind the
    // fourth field is ignored.
    if (end == std::string_view::npos) break;
    rest = rest.substr(end + 1);
  }
  return e;
}

// Splits the text into lines, parses each with PlainReferenceEntry and notes the position of each
// header. This is the expected result RunReference compares LoadReferenceFile with.
inline ReferenceTable PlainReferenceTable(std::string_view text) {
  ReferenceTable t;
  std::size_t pos = 0;
  int headers = 0;
  while (pos < text.size() && t.Entries.size() < kReferenceMaxEntries) {
    const auto nl = text.find('\n', pos);
    std::string_view line = text.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
    pos = nl == std::string_view::npos ? text.size() : nl + 1;
    // One carriage return goes before the empty-line test, so a blank line with a CR LF ending
    // makes no entry and uses up none of the entry limit.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    line = line.substr(0, kReferenceLineLimit);
    if (line.empty()) continue;
    ReferenceEntry e = PlainReferenceEntry(line);
    if (e.IsHeader()) {
      // One slot stays free for the closing value added after the loop. A header too many ends the
      // reading altogether: neither it nor any later line is stored.
      if (headers == kGroupIndexSlots - 1) break;
      ++headers;
      t.GroupIndex.push_back(static_cast<int>(t.Entries.size()));
    }
    t.Entries.push_back(e);
  }
  // The entry count closes the last group. Header, two parameters, header, one parameter give 0,
  // 3, 5; an empty text gives just 0, so the index is never empty.
  t.GroupIndex.push_back(static_cast<int>(t.Entries.size()));
  return t;
}

inline void CheckEntry(const ReferenceEntry& got, const ReferenceEntry& want, const std::string& at,
                       Report& report) {
  report.Check(got.Name.size() <= kReferenceNameLimit, at + "name longer than 60");
  report.Check(got == want, at + "parsed as \"" + got.Name + "\" " +
                                HexOf(std::array{got.CodeA, got.CodeB, got.HighestNumber, got.GroupMark}) +
                                ", expected \"" + want.Name + "\" " +
                                HexOf(std::array{want.CodeA, want.CodeB, want.HighestNumber, want.GroupMark}));
}

inline void RunReference(const std::uint8_t* data, std::size_t size, Report& report) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  // Here the input is neither split nor cut to the line limit, so line breaks count as ordinary
  // characters for both parsers.
  CheckEntry(ParseReferenceLine(text), PlainReferenceEntry(text), "ParseReferenceLine: ", report);

  // The file, in a folder that holds only it.
  const bool otherCase = size % 2 == 1;
  // Each spelling has its own folder; in a shared one, a file left from an earlier input could be
  // read instead of the current one.
  const std::string dir = ScratchDir::Get().File(otherCase ? "ref-case" : "ref-exact");
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (!WriteFileBytes(dir + (otherCase ? "/sprav.txt" : "/Sprav.TXT"), {data, size})) {
    report.Check(false, "the scratch file could not be written");
    return;
  }
  ReferenceTable table;
  table.Entries.resize(3);  // a table loaded before is replaced
  table.GroupIndex = {7, 8};
  report.Check(LoadReferenceFile(dir + "/", table), "LoadReferenceFile could not read an existing file");
  const ReferenceTable want = PlainReferenceTable(text);

  report.Check(table.Entries.size() <= kReferenceMaxEntries, "more than 100 entries");
  report.Check(!table.GroupIndex.empty() && table.GroupIndex.size() <= kGroupIndexSlots,
               "group index of " + std::to_string(table.GroupIndex.size()) + " values");
  report.Check(table.Entries.size() == want.Entries.size(),
               std::to_string(table.Entries.size()) + " entries, expected " + std::to_string(want.Entries.size()));
  // Stops at the shorter table, since the count check above reports a difference but does not end
  // the run.
  for (std::size_t i = 0; i < std::min(table.Entries.size(), want.Entries.size()); ++i)
    CheckEntry(table.Entries[i], want.Entries[i], "entry " + std::to_string(i) + ": ", report);
  report.Check(table.GroupIndex == want.GroupIndex, "group index differs");

  const auto groups = OfferedGroups(table);
  report.Check(groups.size() <= kGroupIndexSlots - 2, std::to_string(groups.size()) + " groups offered");
  const int count = static_cast<int>(table.Entries.size());
  for (const auto& g : groups) {
    // EndParameter is exclusive: it may equal the entry count, and a group without parameters has
    // it equal to FirstParameter.
    const bool inside = g.Header >= 0 && g.Header < count && g.FirstParameter == g.Header + 1 &&
                        g.EndParameter >= g.FirstParameter && g.EndParameter <= count;
    report.Check(inside, "group \"" + g.Name + "\" reaches outside the table");
    // The checks below index the table with these bounds, so a group that fails the range test
    // must not reach them.
    if (!inside) continue;
    report.Check(table.Entries[static_cast<std::size_t>(g.Header)].IsHeader(), "group starts at a parameter");
    for (int p = g.FirstParameter; p < g.EndParameter; ++p)
      report.Check(!table.Entries[static_cast<std::size_t>(p)].IsHeader(), "group holds a header");
  }
}

}  // namespace namelor::fuzz
