/*
 * Reads, writes and checks list files, and reads the reference file of names grouped under
 * headers. Both list loaders share ReadListRecords and differ in whether trailing blanks are
 * trimmed and in what they report. Saving replaces the whole file through ReplaceFileContents. For
 * the reference file, LoadReferenceFile fills the entries and an index of header positions closed
 * by an end marker, and OfferedGroups relies on that marker to cut the table into groups.
 */
#include "names/list_files.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>

#include "platform/file_io.h"
#include "platform/file_replace.h"

namespace namelor {

namespace fs = std::filesystem;

// ---------------------------------------------------------------------------
// List files

int ListFileRecordCount(DeviceModel model) {
  const auto layout = ModelLayoutFor(static_cast<std::uint8_t>(model));
  // A model without a layout gets the full record count, so the callers need no error path.
  if (!layout) return kNameRecordCount;
  return layout->ListFileRecords();
}

std::string ListFileFilter(DeviceModel model) {
  const std::string ext = ListFileExtension(model);
  return "Список названий (*." + ext + ")|*." + ext;
}

std::string ListFileDefaultExtension(DeviceModel model) {
  std::string ext = ListFileExtension(model);
  // Changes just the first letter, and just within ASCII: "abc" becomes "Abc".
  if (!ext.empty() && ext[0] >= 'a' && ext[0] <= 'z') ext[0] = static_cast<char>(ext[0] - 'a' + 'A');
  return ext;
}

namespace {

// Reads up to n bytes; fewer only at the end of the file. -1 on an error.
ssize_t ReadFull(int fd, std::uint8_t* data, std::size_t n) {
  std::size_t got = 0;
  while (got < n) {
    // read may return fewer bytes than asked before the end of the file, so the loop goes on until
    // n bytes or a zero result. A call interrupted by a signal is repeated. On other errors errno
    // is left for the caller, and bytes already read are not reported.
    const ssize_t r = ::read(fd, data + got, n - got);
    if (r < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (r == 0) break;
    got += static_cast<std::size_t>(r);
  }
  return static_cast<ssize_t>(got);
}

// Editor cuts trailing blanks from each record's length; Write keeps the length as the file has
// it.
enum class ReadMode { Editor, Write };

// Reads the list file into the list record by record. Returns 0 on success,
// else the errno of the failure; `opened` tells whether the open worked.
int ReadListRecords(const std::string& path, NameList& list, ReadMode mode, bool& opened) {
  opened = false;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno;
  struct stat st {};
  // Opening a folder for reading succeeds and the failure would come at the first read. Testing
  // here leaves opened false, so LoadListFile reports a folder as not opened.
  if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(fd);
    return EISDIR;  // a folder is not a list file
  }
  opened = true;
  int err = 0;
  for (int i = 0; i < kNameRecordCount; ++i) {
    // Each record is read into a buffer first, so a failed or short read leaves its list entry
    // unchanged. Entries beyond the end of the file keep what they held before the call.
    std::array<std::uint8_t, kNameRecordSize> buf{};
    const ssize_t got = ReadFull(fd, buf.data(), buf.size());
    if (got < 0) {
      // errno is saved at once, because the close below may change it.
      err = errno;
      break;
    }
    if (got < kNameRecordSize) break;  // end of file; a short tail is not read
    NameRecord& r = list[static_cast<std::size_t>(i)];
    r.Length = buf[0];
    std::copy(buf.begin() + 1, buf.end(), r.Text.begin());
    if (mode == ReadMode::Editor) {
      // Only Length shrinks; the blanks stay in Text. A length of 10 with three blanks at the end
      // becomes 7, and a name of blanks only becomes 0.
      int len = r.Size();
      while (len > 0 && r.Text[static_cast<std::size_t>(len - 1)] == kBlank) --len;
      r.Length = static_cast<std::uint8_t>(len);
    }
  }
  ::close(fd);
  return err;
}

}  // namespace

FileResult ReplaceFileContents(const std::string& path, std::string_view bytes) {
  if (const int err = ReplaceFileBytes(path, bytes); err != 0) return FileResult::Failure(err);
  return {};
}

FileResult SaveListFile(const std::string& path, DeviceModel model, const NameList& list) {
  const int n = ListFileRecordCount(model);
  return ReplaceFileContents(
      path, std::string_view(reinterpret_cast<const char*>(list.Bytes()),
                             static_cast<std::size_t>(n) * kNameRecordSize));
}

// The result tells only whether the file was opened. After a read error midway it is still true,
// with the records read so far in the list; LoadListFileForWrite reports that error instead.
bool LoadListFile(const std::string& path, NameList& list) {
  bool opened = false;
  ReadListRecords(path, list, ReadMode::Editor, opened);
  return opened;
}

FileResult LoadListFileForWrite(const std::string& path, NameList& list) {
  bool opened = false;
  const int err = ReadListRecords(path, list, ReadMode::Write, opened);
  if (err != 0) return FileResult::Failure(err);
  return {};
}

ListFileCheck CheckListFile(const std::string& path, DeviceModel model) {
  ListFileCheck check;
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return check;
  std::uint8_t record[kNameRecordSize];
  int index = 0;
  std::size_t got = 0;
  // The short count that ends the loop stays in got and is added to Size afterwards, which is how
  // an incomplete last record shows up in WholeRecords.
  while ((got = std::fread(record, 1, sizeof record, f)) == sizeof record) {
    check.Size += got;
    // Code records hold raw bytes, not a name, so the length and character tests would reject
    // valid ones. They are every second record, starting one after kDesktopFirstRecord.
    const bool codeRecord = model == DeviceModel::Model17 && index >= kDesktopFirstRecord &&
                            (index - kDesktopFirstRecord) % 2 == 1;
    std::string reason;
    if (!codeRecord) {
      // The length must be tested first: the loop below uses it as its bound, and a larger value
      // would lead past the record's text.
      if (record[0] > kNameTextSize) {
        reason = "длина " + std::to_string(record[0]) + " больше " + std::to_string(kNameTextSize);
      } else {
        for (int i = 0; i < record[0] && reason.empty(); ++i) {
          if (!IsNameChar(record[1 + i])) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "0x%02X", record[1 + i]);
            reason = std::string("символ ") + hex + ", которого нет на индикаторе";
          }
        }
      }
    }
    if (!reason.empty()) {
      // The old count is compared, so just the first bad record leaves its index and reason; later
      // ones raise the count.
      if (check.BadCount++ == 0) {
        check.FirstBad = index;
        check.FirstReason = reason;
      }
    }
    ++index;
  }
  check.Size += got;  // a trailing part shorter than a record
  std::fclose(f);
  // An empty file passes, since 0 is a multiple of the record length.
  check.WholeRecords = check.Size % kNameRecordSize == 0;
  return check;
}

std::string ListFileCheckText(const ListFileCheck& check) {
  std::string text = "Файл не похож на список названий:";
  if (!check.WholeRecords)
    text += " размер " + std::to_string(check.Size) + " байт не кратен длине записи (" +
            std::to_string(kNameRecordSize) + " байт);";
  if (check.BadCount > 0)
    text += " запись " + std::to_string(check.FirstBad + 1) + ": " + check.FirstReason +
            "; неверных записей: " + std::to_string(check.BadCount);
  // The size complaint ends in a semicolon that separates it from the record complaint; when
  // nothing follows, it is removed.
  if (text.back() == ';') text.pop_back();
  return text;
}

// ---------------------------------------------------------------------------
// Reference file

namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Tries the exact spelling first, then scans the folder ignoring ASCII case, for file systems
// where case matters. If nothing matches or the scan fails, the exact path is returned and the
// caller's stat reports it as absent.
fs::path FindReferenceFile(const fs::path& dir) {
  const fs::path exact = dir / "Sprav.TXT";
  std::error_code ec;
  if (fs::exists(exact, ec)) return exact;
  auto lower = [](std::string s) {
    for (char& c : s)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
  };
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    if (lower(it->path().filename().string()) == "sprav.txt") return it->path();
  }
  return exact;
}

}  // namespace

// Splits "name;A;B;number;mark", where the fields after the name are hexadecimal. A line without a
// semicolon is a group header.
ReferenceEntry ParseReferenceLine(std::string_view line) {
  ReferenceEntry e;
  const auto semi = line.find(';');
  if (semi == std::string_view::npos) {
    e.Name = std::string(line.substr(0, kReferenceNameLimit));
    e.GroupMark = kGroupHeaderMark;
    return e;
  }
  e.Name = std::string(line.substr(0, std::min<std::size_t>(semi, kReferenceNameLimit)));
  std::uint8_t* fields[4] = {&e.CodeA, &e.CodeB, &e.HighestNumber, &e.GroupMark};
  int field = 0;
  for (char c : line.substr(semi + 1)) {
    if (c == ';') {
      if (++field >= 4) break;  // fields after the fourth are ignored
      continue;
    }
    // Each digit shifts the field by four bits and the cast keeps eight, so the last two digits
    // count: "123" gives 0x23. Other characters are skipped, so "0 A" gives 0x0A, and an empty
    // field keeps its initial value.
    const int d = HexDigit(c);
    if (d < 0) continue;
    *fields[field] = static_cast<std::uint8_t>((*fields[field] << 4) | d);
  }
  return e;
}

bool LoadReferenceFile(const std::string& programDir, ReferenceTable& table) {
  // Cleared before anything can fail, so a false result leaves an empty table. OfferedGroups then
  // computes -1 headers and returns no groups.
  table.Entries.clear();
  table.GroupIndex.clear();
  const fs::path file = FindReferenceFile(fs::path(programDir.empty() ? "." : programDir));
  struct stat st {};
  if (::stat(file.string().c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return false;
  std::FILE* f = std::fopen(file.string().c_str(), "rb");
  if (!f) return false;

  constexpr int kHeaderSlots = kGroupIndexSlots - 1;  // the last slot is the end marker
  std::string line;
  bool eof = false;
  while (!eof && static_cast<int>(table.Entries.size()) < kReferenceMaxEntries) {
    // One line: keep at most 81 characters, so that a "\r" just behind the
    // 80th can still be told from text; the rest of the line is skipped.
    line.clear();
    // Counts every character of the line, while line itself stops growing at 81.
    std::size_t total = 0;
    for (;;) {
      const int c = std::fgetc(f);
      if (c == EOF) {
        eof = true;
        break;
      }
      if (c == '\n') break;
      if (line.size() < kReferenceLineLimit + 1) line.push_back(static_cast<char>(c));
      ++total;
    }
    // A newline at the very end starts no further line, but a last line without a newline is still
    // parsed.
    if (eof && total == 0) break;
    // Equal counts mean nothing was skipped, so a final "\r" really ends the line. With 80
    // characters and "\r" both counts are 81 and the "\r" goes; in a longer line a "\r" at that
    // place is cut by the resize below.
    if (total == line.size() && !line.empty() && line.back() == '\r') line.pop_back();
    if (line.size() > kReferenceLineLimit) line.resize(kReferenceLineLimit);
    if (line.empty()) continue;

    ReferenceEntry entry = ParseReferenceLine(line);
    if (entry.IsHeader()) {
      // A header beyond the slots would overrun the group index: it and the
      // rest of the file are dropped.
      if (static_cast<int>(table.GroupIndex.size()) >= kHeaderSlots) break;
      // Must come before the push below: the current size is the index the header is about to get.
      table.GroupIndex.push_back(static_cast<int>(table.Entries.size()));
    }
    table.Entries.push_back(std::move(entry));
  }
  std::fclose(f);
  // The end marker is added even when reading stopped early, because OfferedGroups takes one slot
  // off the index for it.
  table.GroupIndex.push_back(static_cast<int>(table.Entries.size()));
  return true;
}

std::vector<ReferenceGroup> OfferedGroups(const ReferenceTable& table) {
  std::vector<ReferenceGroup> groups;
  const int headers = static_cast<int>(table.GroupIndex.size()) - 1;  // minus the end marker
  const int count = static_cast<int>(table.Entries.size());
  // A group needs a following header, so the last header is not offered and just closes the one
  // before. Headers at 0, 4 and 9 with the marker at 12 give two groups: entries 1 up to 4 and 5
  // up to 9, the upper bound excluded. Two adjacent headers give a group without entries.
  for (int g = 0; g + 1 < headers; ++g) {
    const int h = table.GroupIndex[static_cast<std::size_t>(g)];
    const int next = table.GroupIndex[static_cast<std::size_t>(g + 1)];
    if (h < 0 || h >= count || next > count || next <= h) continue;
    groups.push_back(ReferenceGroup{table.Entries[static_cast<std::size_t>(h)].Name, h, h + 1, next});
  }
  return groups;
}

// The words are in the genitive, to be put after another noun. Positions count from 0, and any
// value outside 0..2 gets the general word.
std::string GroupNoun(int position) {
  switch (position) {
    case 0: return "датчика";
    case 1: return "трубопровода";
    case 2: return "индекса";
    default: return "параметра";
  }
}

}  // namespace namelor
