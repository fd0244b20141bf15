// List files (*.lab, *.lam, *.lap, *.l17) and the reference file Sprav.TXT.
//
// A list file is the first N records of the NameList, 18 raw bytes each,
// bytes behind the texts included, with no header:
//   Model10Base 241 records (4338 bytes), Model10Minimal 117 (2106),
//   Model10Extensible 254 (4572), Model17 289 (5202).
// Nothing in the file names the model.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "names/name_list.h"
#include "settings/link_settings.h"

namespace namelor {

// ---------------------------------------------------------------------------
// List files

// Records in a list file of the model: NameCount + ExtraRecordCount + 1.
// A model value outside 0..3 keeps all 289 records.
int ListFileRecordCount(DeviceModel model);

// The file dialogs' filter ("Список названий (*.lab)|*.lab", UTF-8, in the
// description|pattern notation) and default extension ("Lab") of the model;
// those of Model10Extensible for a model value outside 0..3.
std::string ListFileFilter(DeviceModel model);
std::string ListFileDefaultExtension(DeviceModel model);

// Saves records 0..N-1 (N by the model) to `path`, replacing an existing
// file. The records go into a temporary file in the same folder, which is
// flushed to disk and renamed over `path` only when complete, so a save that
// fails leaves the former file as it was. An existing file's permission bits
// are kept, and a file the user may not write is refused (EACCES) rather
// than replaced; a symbolic link is followed and its target replaced.
// On failure the result carries the system's text for the error.
FileResult SaveListFile(const std::string& path, DeviceModel model, const NameList& list);

// The editor's load: reads 18-byte records into records 0, 1, ... until the
// end of the file or until all 289 are filled; a trailing part shorter than
// 18 bytes is not read; records behind the last one read keep their
// contents. Each loaded record loses the blanks at the end of its text (a
// length byte above 17 is first taken as 17). Returns false, silently and
// with the list unchanged, when the file cannot be opened. A read error
// stops the load; the records read so far stay.
bool LoadListFile(const std::string& path, NameList& list);

// The write command's load: the same reading, but the records stay exactly
// as the file has them (trailing blanks kept). A file that cannot be opened
// or read gives the system's text; records read before a read error stay.
FileResult LoadListFileForWrite(const std::string& path, NameList& list);

// Whether a file can be a list of a model: a whole number of 18-byte
// records, no length byte above 17, and only characters the controller's
// display has in each name (the desktop's code records of model 17 hold
// codes, not characters, and are not looked at). A file that cannot be
// read is left to the loads, which say why.
struct ListFileCheck {
  std::uintmax_t Size = 0;
  bool WholeRecords = true;
  int FirstBad = -1;        // the first record that cannot be a name
  std::string FirstReason;  // why, UTF-8: "длина 200 больше 17", "символ 0x01"
  int BadCount = 0;
  bool Ok() const { return WholeRecords && BadCount == 0; }
};
ListFileCheck CheckListFile(const std::string& path, DeviceModel model);
// "Файл не похож на список названий: ..." naming the size, the first bad
// record (counted from 1) and the number of bad ones.
std::string ListFileCheckText(const ListFileCheck& check);

// Replaces the file `path` with `bytes` through a flushed temporary file in
// the same folder, as SaveListFile does. Used for list files and the
// service dumps.
FileResult ReplaceFileContents(const std::string& path, std::string_view bytes);

// ---------------------------------------------------------------------------
// Reference file Sprav.TXT (model 17 desktop parameters)
//
// Windows-1251 text, one entry per non-empty line: a line without ";" is a
// group header (its whole text is the group's name); a parameter line is
// "name;A;B;highest;mark" with hexadecimal fields. The groups offered are
// those of all header lines but the last, which closes the list.

constexpr int kReferenceMaxEntries = 100;  // entries kept
constexpr int kGroupIndexSlots = 6;         // header indexes + the end marker
constexpr int kReferenceLineLimit = 80;     // characters of a line that are read
constexpr int kReferenceNameLimit = 60;     // characters of a name
constexpr std::uint8_t kGroupHeaderMark = 0xFF;

struct ReferenceEntry {
  std::string Name;              // Windows-1251, at most 60 characters, blanks kept
  std::uint8_t CodeA = 0;        // base code byte A
  std::uint8_t CodeB = 0;        // code byte B
  std::uint8_t HighestNumber = 0;  // 0: the parameter has no number
  std::uint8_t GroupMark = 0;    // 0xFF: group header
  bool IsHeader() const { return GroupMark == kGroupHeaderMark; }
  bool operator==(const ReferenceEntry&) const = default;
};

struct ReferenceTable {
  // At most 100 entries, in file order (empty lines are no entries).
  std::vector<ReferenceEntry> Entries;
  // The entry index of each header line in file order, followed by the
  // number of entries as the end marker; at most 6 values in all. Empty
  // when the file could not be read.
  std::vector<int> GroupIndex;
};

// Parses one line (without its line end): a line without ";" is a header
// (name = the line cut to 60 characters, mark 0xFF). Otherwise the name is
// the text before the first ";" (cut to 60), then the fields A, B, highest
// number and mark follow, separated by ";": each hexadecimal digit shifts the
// current field left by 4 bits keeping the low 8 bits (so "123" gives 0x23),
// other characters are skipped, an empty or missing field is 0. Everything
// after the fourth field (from a fifth ";" on) is ignored.
ReferenceEntry ParseReferenceLine(std::string_view line);

// Reads Sprav.TXT from the program's folder into the table and returns
// whether the file could be opened (an empty file counts as read). When the
// exact name is missing, a file whose name matches it ignoring case
// ("SPRAV.TXT") is taken. Each line is read up to 80 characters (the rest is
// skipped; a line end of "\r\n" or "\n" is not part of the line); lines of
// length 0 are skipped. At most 100 entries and 5 header lines are kept:
// reading stops at the 101st entry or at the 6th header line, which with
// everything after it is dropped, so at most 4 groups are offered.
bool LoadReferenceFile(const std::string& programDir, ReferenceTable& table);

// One offered group: its header's name and the entries of its parameters,
// Entries[FirstParameter .. EndParameter - 1].
struct ReferenceGroup {
  std::string Name;  // Windows-1251
  int Header = 0;
  int FirstParameter = 0;
  int EndParameter = 0;
};

// The offered groups in file order: every header line but the last. A table
// with fewer than two headers offers none.
std::vector<ReferenceGroup> OfferedGroups(const ReferenceTable& table);

// The noun (genitive, UTF-8) after which the editor names a parameter's
// number in the group at `position` (0-based): "датчика", "трубопровода",
// "индекса", and "параметра" for a fourth group.
std::string GroupNoun(int position);

}  // namespace namelor
