/*
 * Checks the storage of name lists and of the reference file by writing real files into a
 * temporary folder, running the load, save and check functions on them, and comparing bytes,
 * results and system error texts. A list is a run of 18-byte records, one length byte and 17 bytes
 * of text, and the device model decides how many of them reach the disk. Lists filled from fixed
 * seeds go through saves and both loads: the editor load shortens names by their trailing blanks,
 * the load for writing keeps the bytes as they are. Failing saves must leave the old file and no
 * additional entry in the folder. The reference file tests turn text lines into entries, and
 * entries into groups that run from one header to the next.
 */
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <random>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "names/list_files.h"
#include "tests/test_files.h"
#include "tests/unprivileged.h"
#include "platform/system_error_text.h"

namespace fs = std::filesystem;
using namespace namelor;
using namespace namelor::testfiles;

namespace {

// A list whose every byte, the bytes behind the texts included, is random;
// length bytes stay within 0..17.
NameList RandomList(unsigned seed) {
  // A fixed seed gives the same bytes on every run, so a failure can be repeated, and two
  // different seeds give two lists that can be told apart.
  std::mt19937 rng(seed);
  NameList list;
  for (int i = 0; i < kNameRecordCount * kNameRecordSize; ++i) list.Bytes()[i] = static_cast<std::uint8_t>(rng());
  for (auto& r : list.Records) {
    r.Length = static_cast<std::uint8_t>(rng() % 18);
    // With a non-blank last character the editor load has nothing to shorten, so both loads can be
    // compared byte for byte with what was saved.
    if (r.Length > 0) r.Text[r.Length - 1] = 'x';  // no trailing blank to trim
  }
  return list;
}

// Gives the first records of the list exactly as a saved file should hold them, length byte
// included. At most 289 records may be asked for, as the list ends there.
std::string ListBytes(const NameList& list, int records) {
  return std::string(reinterpret_cast<const char*>(list.Bytes()), static_cast<std::size_t>(records) * 18);
}

// File size per model, each a whole number of 18-byte records: 4338 is 241 records, 2106 is 117,
// 4572 is 254, and 5202 is the full list of 289.
const std::pair<DeviceModel, int> kFileSizes[] = {{DeviceModel::Model10Base, 4338},
                                                   {DeviceModel::Model10Minimal, 2106},
                                                   {DeviceModel::Model10Extensible, 4572},
                                                   {DeviceModel::Model17, 5202}};

}  // namespace

// ---------------------------------------------------------------------------
// List files

TEST(ListFile, SizeAndBytesPerModel) {
  TempDir dir;
  const NameList list = RandomList(7);
  for (auto [model, size] : kFileSizes) {
    SCOPED_TRACE(static_cast<int>(model));
    const std::string path = dir.File("list." + ListFileExtension(model));
    ASSERT_TRUE(SaveListFile(path, model, list));
    const std::string bytes = ReadFile(path);
    ASSERT_EQ(bytes.size(), static_cast<std::size_t>(size));
    EXPECT_EQ(bytes, ListBytes(list, size / 18));

    // Both loads bring every byte back; records the file does not reach keep theirs.
    for (bool editor : {true, false}) {
      // The target starts with bytes from another seed, so data the load left alone can be told
      // from data it read.
      NameList loaded = RandomList(8);
      const NameList before = loaded;
      if (editor)
        EXPECT_TRUE(LoadListFile(path, loaded));
      else
        EXPECT_TRUE(LoadListFileForWrite(path, loaded));
      EXPECT_EQ(ListBytes(loaded, size / 18), bytes);
      // Covers the tail behind the file's records: for 2106 bytes that is the remaining 3096
      // bytes. For the largest model the length is 0 and the comparison holds trivially.
      EXPECT_EQ(std::memcmp(loaded.Bytes() + size, before.Bytes() + size, 5202 - static_cast<std::size_t>(size)), 0);
    }
  }
  // A value outside the known models counts as the full list of 289 records.
  EXPECT_EQ(ListFileRecordCount(static_cast<DeviceModel>(9)), 289);
}

TEST(ListFile, FreshBaseListHasOnlyEmptyRecords) {
  TempDir dir;
  NameList list = RandomList(3);
  ClearNames(list);
  ASSERT_TRUE(SaveListFile(dir.File("new.lab"), DeviceModel::Model10Base, list));
  const std::string bytes = ReadFile(dir.File("new.lab"));
  ASSERT_EQ(bytes.size(), 4338u);
  // Just the length byte decides whether a record is empty, so the 17 text bytes behind it are not
  // checked here.
  for (int r = 0; r < 241; ++r) EXPECT_EQ(bytes[static_cast<std::size_t>(r) * 18], 0) << r;
}

TEST(ListFile, EditorLoadTrimsTrailingBlanksWriteLoadKeepsThem) {
  TempDir dir;
  NameList list;
  // Four cases for the trimming: blanks behind a text, nothing but blanks, blanks in front and
  // inside that must stay, and a text that fills all 17 bytes (3 letters and 14 blanks).
  StoreName(list, 0, "AB  ");
  StoreName(list, 1, "    ");
  StoreName(list, 2, " A B");
  StoreName(list, 3, "ABC" + std::string(14, ' '));
  // Set after StoreName, directly in the record. The editor load has to bring 40 down to the 17
  // bytes that exist before it trims the 14 blanks, which leaves "ABC"; the load for writing hands
  // the 40 through.
  list[3].Length = 40;  // a length byte no editor writes
  const std::string path = dir.File("t.l17");
  ASSERT_TRUE(SaveListFile(path, DeviceModel::Model17, list));

  NameList editor;
  ASSERT_TRUE(LoadListFile(path, editor));
  EXPECT_EQ(editor[0].Str(), "AB");
  EXPECT_EQ(editor[0].Text[2], ' ');  // the blanks stay behind the text
  EXPECT_EQ(editor[1].Length, 0);
  EXPECT_EQ(editor[2].Str(), " A B");
  EXPECT_EQ(editor[3].Str(), "ABC");

  // Saved again, the file holds the shortened length byte and the same bytes behind.
  ASSERT_TRUE(SaveListFile(path, DeviceModel::Model17, editor));
  const std::string bytes = ReadFile(path);
  EXPECT_EQ(bytes[0], 2);
  // Skips the length byte, which went from 4 to 2, and compares the 17 text bytes: trimming
  // changes the length and not the text.
  EXPECT_EQ(bytes.substr(1, 17), ListBytes(list, 1).substr(1, 17));

  // The first file now holds the shortened lengths, so the load for writing gets a second file
  // saved from the untouched list.
  NameList forWrite;
  EXPECT_FALSE(LoadListFileForWrite(dir.File("t2.l17"), forWrite).ok);  // not there yet
  ASSERT_TRUE(SaveListFile(dir.File("t2.l17"), DeviceModel::Model17, list));
  ASSERT_TRUE(LoadListFileForWrite(dir.File("t2.l17"), forWrite));
  EXPECT_EQ(forWrite[0].Length, 4);
  EXPECT_EQ(forWrite[1].Length, 4);
  EXPECT_EQ(forWrite[3].Length, 40);
}

TEST(ListFile, TruncatedOversizedAndGarbageFiles) {
  TempDir dir;
  std::mt19937 rng(5);
  // Sizes around the record and list borders: 0, 1 and 17 bytes hold no whole record, 18 and 19
  // hold one, 5201 holds 288, and 5202 or more hold the full 289.
  const std::size_t sizes[] = {0, 1, 17, 18, 19, 4338, 5201, 5202, 5203, 5202 + 18 * 10, 100000};
  for (std::size_t size : sizes) {
    SCOPED_TRACE(size);
    std::string bytes(size, '\0');
    for (auto& b : bytes) b = static_cast<char>(rng());
    const std::string path = dir.File("g.lap");
    WriteFile(path, bytes);
    // A trailing part of a record does not count, and records past the 289th are ignored: 5201 /
    // 18 gives 288, while 100000 / 18 gives 5555 and is capped at 289.
    const std::size_t records = std::min<std::size_t>(size / 18, 289);
    for (bool editor : {true, false}) {
      NameList list;
      // Marks every record beforehand, so that each one the file does not reach can be recognised
      // as untouched.
      for (int i = 0; i < kNameRecordCount; ++i) StoreName(list, i, "keep");
      if (editor)
        ASSERT_TRUE(LoadListFile(path, list));
      else
        ASSERT_TRUE(LoadListFileForWrite(path, list));
      for (std::size_t r = 0; r < 289; ++r) {
        if (r < records) {
          if (!editor) {
            ASSERT_EQ(std::memcmp(list.Bytes() + r * 18, bytes.data() + r * 18, 18), 0) << r;
          } else {
            // The random length byte may be up to 255 and the text may end in blanks, so the
            // editor's length can differ from the file's. Its upper bound is checked, and the text
            // bytes must match exactly.
            ASSERT_LE(list[r].Length, 17) << r;
            ASSERT_EQ(std::memcmp(list[r].Text.data(), bytes.data() + r * 18 + 1, 17), 0) << r;
          }
        } else {
          ASSERT_EQ(list[r].Str(), "keep") << r;
        }
      }
      // Saving what was loaded never reads outside the list either.
      ASSERT_TRUE(SaveListFile(dir.File("out.l17"), DeviceModel::Model17, list));
    }
  }
}

TEST(ListFile, UnopenableFiles) {
  TempDir dir;
  NameList list;
  StoreName(list, 0, "same");
  const NameList before = list;
  EXPECT_FALSE(LoadListFile(dir.File("missing.lab"), list));
  EXPECT_FALSE(LoadListFile(dir.Path(), list));  // a folder is no list file
  // The editor load reports failure without having changed any byte of the caller's list.
  EXPECT_EQ(std::memcmp(list.Bytes(), before.Bytes(), sizeof(NameList)), 0);

  FileResult r = LoadListFileForWrite(dir.File("missing.lab"), list);
  EXPECT_FALSE(r.ok);
  // The load for writing says why it failed: a missing file and a folder must give different
  // system texts, where the editor load above is asked only for success or failure.
  EXPECT_EQ(r.error, SystemErrorText(ENOENT));
  r = LoadListFileForWrite(dir.Path(), list);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.error, SystemErrorText(EISDIR));
}

TEST(ListFile, ReadErrorIsReportedWithTheSystemText) {
  // Reading this process's memory at address 0 fails with an I/O error.
  if (::access("/proc/self/mem", R_OK) != 0) GTEST_SKIP() << "no /proc/self/mem";
  NameList list;
  // Opening this path succeeds and the read is what fails, so the error has to come from the read
  // step and must not pass for an empty file.
  const FileResult r = LoadListFileForWrite("/proc/self/mem", list);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.error, SystemErrorText(EIO));
}

// ---------------------------------------------------------------------------
// Saves that fail

TEST(ListFileSave, FailureCarriesTheSystemText) {
  TempDir dir;
  WriteFile(dir.File("plain"), "x");
  const NameList list = RandomList(1);
  struct Case {
    std::string path;
    int err;
  };
  const Case cases[] = {
      {dir.File("no/such/dir/a.lab"), ENOENT},
      {dir.File("plain/a.lab"), ENOTDIR},  // fails for root too
      {dir.Path(), EISDIR},
  };
  for (const auto& c : cases) {
    const FileResult r = SaveListFile(c.path, DeviceModel::Model10Base, list);
    EXPECT_FALSE(r.ok) << c.path;
    EXPECT_EQ(r.error, SystemErrorText(c.err)) << c.path;
  }
  EXPECT_EQ(ReadFile(dir.File("plain")), "x");
  // A failed save leaves no new entry behind, neither a partial file nor a created folder.
  EXPECT_EQ(dir.Names(), std::vector<std::string>{"plain"});
}

namespace {

// Lowers this process's file size limit, so that writes beyond it fail with
// EFBIG (also for root); restores the limit and the signal on leaving.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &saved_);
    // Without this the system would end the process with SIGXFSZ at the first write beyond the
    // limit. With the signal ignored, the write returns EFBIG to the code under test.
    oldHandler_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit lim = saved_;
    // Lowers the soft limit alone. The hard limit stays, which lets the destructor raise the soft
    // one again without special rights.
    lim.rlim_cur = bytes;
    ok_ = setrlimit(RLIMIT_FSIZE, &lim) == 0;
  }
  ~FileSizeLimit() {
    // The limit goes back first, so the old signal handling returns only when the lowered limit is
    // no longer in force.
    setrlimit(RLIMIT_FSIZE, &saved_);
    std::signal(SIGXFSZ, oldHandler_);
  }
  // Must be asked before relying on the limit; if setting it failed, a save would run through
  // unhindered and the test would prove nothing.
  bool ok() const { return ok_; }

 private:
  rlimit saved_{};
  void (*oldHandler_)(int) = nullptr;
  bool ok_ = false;
};

}  // namespace

TEST(ListFileSave, SaveFailingHalfWayKeepsTheOldFile) {
  TempDir dir;
  const std::string path = dir.File("names.l17");
  const NameList old = RandomList(11);
  ASSERT_TRUE(SaveListFile(path, DeviceModel::Model17, old));
  const std::string oldBytes = ReadFile(path);

  // Declared outside the block so the result outlives the limit, which ends with the block before
  // the checks run.
  FileResult r;
  {
    FileSizeLimit limit(1000);  // the new file breaks off after 1000 of its 5202 bytes
    ASSERT_TRUE(limit.ok());
    r = SaveListFile(path, DeviceModel::Model17, RandomList(12));
  }
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.error, SystemErrorText(EFBIG));
  // The old content survives in full: the 1000 bytes that could be written did not go into the
  // file itself.
  EXPECT_EQ(ReadFile(path), oldBytes);
  EXPECT_EQ(dir.Names(), std::vector<std::string>{"names.l17"});  // no temporary left behind
}

TEST(ListFileSave, SaveIntoReadOnlyFolderKeepsTheOldFile) {
  TempDir dir;
  const std::string path = dir.File("names.lab");
  ASSERT_TRUE(SaveListFile(path, DeviceModel::Model10Base, RandomList(1)));
  const std::string oldBytes = ReadFile(path);
  const NameList next = RandomList(2);
  // Read and enter without write: the existing file can be opened, but no entry can be created or
  // replaced in the folder.
  fs::permissions(dir.Path(), fs::perms::owner_read | fs::perms::owner_exec);
  // Permission bits do not stop root, so the save runs through the unprivileged helper. The lambda
  // returns "saved" on success, a text that cannot be mistaken for the expected error.
  const std::string error = testfiles::AsUnprivileged(dir.Path(), [&] {
    const FileResult r = SaveListFile(path, DeviceModel::Model10Base, next);
    return r.ok ? std::string("saved") : r.error;
  });
  // Write access returns before the checks, since entries of a folder cannot be removed without
  // it.
  fs::permissions(dir.Path(), fs::perms::owner_all);
  EXPECT_EQ(error, SystemErrorText(EACCES));
  EXPECT_EQ(ReadFile(path), oldBytes);
}

TEST(ListFileSave, ReadOnlyFileIsNotReplaced) {
  TempDir dir;
  const std::string path = dir.File("names.lab");
  ASSERT_TRUE(SaveListFile(path, DeviceModel::Model10Base, RandomList(1)));
  const std::string oldBytes = ReadFile(path);
  const NameList next = RandomList(2);
  // Renaming a new file over an old one needs write access to the folder, not to the old file. The
  // save therefore has to respect the file's own read-only mode for this test to pass.
  ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
  const std::string error = testfiles::AsUnprivileged(dir.Path(), [&] {
    const FileResult r = SaveListFile(path, DeviceModel::Model10Base, next);
    return r.ok ? std::string("saved") : r.error;
  });
  EXPECT_EQ(error, SystemErrorText(EACCES));
  EXPECT_EQ(ReadFile(path), oldBytes);
}

TEST(ListFileSave, ReplacingKeepsPermissionsAndFollowsLinks) {
  TempDir dir;
  const std::string path = dir.File("names.lap");
  ASSERT_TRUE(SaveListFile(path, DeviceModel::Model10Extensible, RandomList(1)));
  // Set explicitly, so the mode expected after the second save does not depend on the process's
  // umask.
  ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
  const NameList next = RandomList(2);
  ASSERT_TRUE(SaveListFile(path, DeviceModel::Model10Extensible, next));
  EXPECT_EQ(ReadFile(path), ListBytes(next, 254));
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  // The mask drops the file type bits and keeps the permission bits together with set-user,
  // set-group and sticky.
  EXPECT_EQ(st.st_mode & 07777, 0640u);

  const std::string link = dir.File("link.lap");
  fs::create_symlink(path, link);
  const NameList third = RandomList(3);
  // Saving by way of the link must change the file it points to. Replacing the path as given would
  // turn the link into an ordinary file and leave the target with the old names.
  ASSERT_TRUE(SaveListFile(link, DeviceModel::Model10Extensible, third));
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(ReadFile(path), ListBytes(third, 254));
  EXPECT_EQ(dir.Names(), (std::vector<std::string>{"link.lap", "names.lap"}));
}

// A file that cannot be a list: the check names the first bad record and the
// number of bad ones; a list this program saved, and model 17's desktop code
// records (codes, not characters), pass.
TEST(ListFile, CheckTellsAListFromOtherBytes) {
  const TempDir dir;
  // 254 empty records; a length of 0 with zero bytes behind it is valid, so each case below spoils
  // only the records it writes to.
  std::string good(kNameRecordSize * 254, '\0');
  good[0] = 3;
  good.replace(1, 3, "\xCA\xEE\xF2");  // "Кот" in Windows-1251
  std::string badLength = good;
  // Index 4 is reported as record 5, because the text counts from 1. A length of 18 is the
  // smallest one that is too large.
  badLength[18 * 4] = 18;
  std::string badChars = good;
  // Two bad records, at index 2 and 7. The message names the first (record 3, with its second
  // character 0x01) and gives the total of 2.
  badChars[18 * 2] = 2;
  badChars[18 * 2 + 1] = 'A';
  badChars[18 * 2 + 2] = '\x01';
  badChars[18 * 7] = 1;
  badChars[18 * 7 + 1] = '\x7C';  // the display's bar, not a character of a name
  std::string desktopCode(kNameRecordSize * 289, '\0');
  // The same bytes pass for one model and fail for the other. As model 10 they are reported at
  // record 258, beyond that model's 254 records, so the check covers all records of the file and
  // not just those the model uses.
  desktopCode[18 * DesktopCodeRecord(0)] = 2;
  desktopCode.replace(18 * DesktopCodeRecord(0) + 1, 2, "\x81\x01");
  std::mt19937 rng(7);
  std::string random(5000, '\0');
  for (char& c : random) c = static_cast<char>(rng());
  struct Case {
    const char* name;
    std::string bytes;
    DeviceModel model;
    bool ok;
    std::string text;
  };
  const Case cases[] = {
      {"good", good, DeviceModel::Model10Extensible, true, ""},
      {"desktop code", desktopCode, DeviceModel::Model17, true, ""},
      {"desktop code as model 10", desktopCode, DeviceModel::Model10Extensible, false,
       "Файл не похож на список названий: запись 258: символ 0x81, которого нет на индикаторе; неверных записей: 1"},
      {"length 18", badLength, DeviceModel::Model10Extensible, false,
       "Файл не похож на список названий: запись 5: длина 18 больше 17; неверных записей: 1"},
      {"characters", badChars, DeviceModel::Model10Extensible, false,
       "Файл не похож на список названий: запись 3: символ 0x01, которого нет на индикаторе; неверных записей: 2"},
      {"size", good + "abc", DeviceModel::Model10Extensible, false,
       "Файл не похож на список названий: размер 4575 байт не кратен длине записи (18 байт)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(dir / "x.lap", c.bytes);
    const ListFileCheck check = CheckListFile(dir / "x.lap", c.model);
    EXPECT_EQ(check.Ok(), c.ok);
    // The message is compared for refused files only. In the size case, 4572 + 3 = 4575 bytes
    // leave a remainder of 3, and the text speaks of the size and of no record.
    if (!c.ok) {
      EXPECT_EQ(ListFileCheckText(check), c.text);
    }
  }
  WriteFile(dir / "r.lap", random);
  const ListFileCheck check = CheckListFile(dir / "r.lap", DeviceModel::Model10Extensible);
  // 5000 bytes are 277 records and 14 bytes over. The records are checked all the same: only 18 of
  // 256 length values are allowed, so far more than 100 of them are bad.
  EXPECT_FALSE(check.WholeRecords);
  EXPECT_GT(check.BadCount, 100);
  // Counts from 0 here, while the message text counts from 1.
  EXPECT_EQ(check.FirstBad, 0);
  // A list saved by the program, and a file that cannot be read (left to the loads), pass.
  NameList list;
  StoreName(list, 0, "\xCA\xEE\xF2\xE5\xEB 1");
  ASSERT_TRUE(SaveListFile(dir / "s.l17", DeviceModel::Model17, list));
  EXPECT_TRUE(CheckListFile(dir / "s.l17", DeviceModel::Model17).Ok());
  EXPECT_TRUE(CheckListFile(dir / "missing.lap", DeviceModel::Model10Extensible).Ok());
}

TEST(ListFile, DialogFilters) {
  EXPECT_EQ(ListFileFilter(DeviceModel::Model10Base), "Список названий (*.lab)|*.lab");
  EXPECT_EQ(ListFileFilter(DeviceModel::Model17), "Список названий (*.l17)|*.l17");
  // The default extension starts with a capital letter, whereas the filter above uses lower case
  // throughout.
  EXPECT_EQ(ListFileDefaultExtension(DeviceModel::Model10Minimal), "Lam");
  EXPECT_EQ(ListFileDefaultExtension(DeviceModel::Model10Extensible), "Lap");
  EXPECT_EQ(ListFileDefaultExtension(DeviceModel::Model17), "L17");
}

// ---------------------------------------------------------------------------
// Reference file

TEST(ReferenceFile, ParseLine) {
  struct Case {
    std::string line;
    ReferenceEntry expected;
  };
  // Ten characters longer than the 60 that a name keeps, used both with and without fields behind
  // it.
  const std::string longName(70, 'N');
  // A line without a semicolon is a header, marked by 0xFF in the last field, even if it is all
  // blanks. Otherwise the name ends at the first semicolon and hexadecimal fields follow. Missing
  // or empty ones are 0, and of too many digits the last two count, so "123" gives 0x23.
  const Case cases[] = {
      {"\xC4\xE0\xF2\xF7\xE8\xEA\xE8", {"\xC4\xE0\xF2\xF7\xE8\xEA\xE8", 0, 0, 0, 0xFF}},  // header "Датчики"
      {"   ", {"   ", 0, 0, 0, 0xFF}},
      {longName, {std::string(60, 'N'), 0, 0, 0, 0xFF}},
      {"Temp;20;0A;03", {"Temp", 0x20, 0x0A, 0x03, 0}},
      {"Temp;1F;A3", {"Temp", 0x1F, 0xA3, 0, 0}},
      {"Temp;123", {"Temp", 0x23, 0, 0, 0}},
      {"Temp;;5", {"Temp", 0, 5, 0, 0}},
      {" T x ; 2 0 ;g0z a;", {" T x ", 0x20, 0x0A, 0, 0}},  // other characters are skipped
      {"Head;1;2;3;FF", {"Head", 1, 2, 3, 0xFF}},           // fourth field FF: a header
      {"Temp;1;2;3;4;55;66", {"Temp", 1, 2, 3, 4}},         // fields after the fourth ignored
      {"Temp;1;2;3;4;", {"Temp", 1, 2, 3, 4}},
      {longName + ";7", {std::string(60, 'N'), 7, 0, 0, 0}},
      {";9", {"", 9, 0, 0, 0}},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseReferenceLine(c.line), c.expected) << c.line;
}

TEST(ReferenceFile, MissingAndEmptyFiles) {
  TempDir dir;
  ReferenceTable table;
  // A leftover entry shows that a failed load empties the table and does not leave the earlier
  // content in place.
  table.Entries.push_back({"old", 0, 0, 0, 0});
  EXPECT_FALSE(LoadReferenceFile(dir.Path(), table));
  EXPECT_TRUE(table.Entries.empty());
  EXPECT_TRUE(table.GroupIndex.empty());
  EXPECT_TRUE(OfferedGroups(table).empty());

  fs::create_directory(dir.File("Sprav.TXT"));
  EXPECT_FALSE(LoadReferenceFile(dir.Path(), table));
  fs::remove(dir.File("Sprav.TXT"));

  WriteFile(dir.File("Sprav.TXT"), "");
  EXPECT_TRUE(LoadReferenceFile(dir.Path(), table));
  EXPECT_TRUE(table.Entries.empty());
  // An empty file still loads and gets the end marker, here 0 for no entries. After a failed load
  // the index has no element at all.
  EXPECT_EQ(table.GroupIndex, std::vector<int>{0});
  EXPECT_TRUE(OfferedGroups(table).empty());
}

TEST(ReferenceFile, GroupsOfAWindowsFile) {
  TempDir dir;
  const std::string text =
      "\xC4\xE0\xF2\xF7\xE8\xEA\xE8\r\n"           // Датчики
      "Temp;20;0A;03\r\n"
      "Pres;20;0B\r\n"
      "\r\n"                                       // empty lines are no entries
      "\xD2\xF0\xF3\xE1\xFB\r\n"                   // Трубы
      "Flow;40;12;07\r\n"
      "\xC8\xED\xE4\xE5\xEA\xF1\xFB\r\n"           // Индексы
      "Idx;60;01;0F\r\n"
      "End\r\n"
      "Never;01;02";                               // after the closing header, no line end
  WriteFile(dir.File("Sprav.TXT"), text);
  ReferenceTable table;
  // The folder may be given with a trailing slash; the other tests pass it without one.
  ASSERT_TRUE(LoadReferenceFile(dir.Path() + "/", table));
  ASSERT_EQ(table.Entries.size(), 9u);
  // Headers stand at 0, 3, 5 and 7, and the final 9 is the end marker, equal to the number of
  // entries. The empty line takes no place in the count.
  EXPECT_EQ(table.GroupIndex, (std::vector<int>{0, 3, 5, 7, 9}));
  EXPECT_EQ(table.Entries[1], (ReferenceEntry{"Temp", 0x20, 0x0A, 3, 0}));
  EXPECT_EQ(table.Entries[8], (ReferenceEntry{"Never", 1, 2, 0, 0}));

  const auto groups = OfferedGroups(table);
  // Four headers give three groups, because the last header only closes the one before it; "Never"
  // behind it is loaded but belongs to no offered group.
  ASSERT_EQ(groups.size(), 3u);
  EXPECT_EQ(groups[0].Name, "\xC4\xE0\xF2\xF7\xE8\xEA\xE8");
  EXPECT_EQ(groups[0].FirstParameter, 1);
  // The end is exclusive and equals the next header's index: parameters 1 and 2 belong to the
  // header at 0, and 3 is the next header.
  EXPECT_EQ(groups[0].EndParameter, 3);
  EXPECT_EQ(groups[1].Name, "\xD2\xF0\xF3\xE1\xFB");
  EXPECT_EQ(groups[1].FirstParameter, 4);
  EXPECT_EQ(groups[1].EndParameter, 5);
  EXPECT_EQ(groups[2].FirstParameter, 6);
  EXPECT_EQ(groups[2].EndParameter, 7);
  EXPECT_EQ(GroupNoun(0), "датчика");
  EXPECT_EQ(GroupNoun(1), "трубопровода");
  EXPECT_EQ(GroupNoun(2), "индекса");
  // The noun depends on the group's position, not on its name; the fourth position gets the
  // general word.
  EXPECT_EQ(GroupNoun(3), "параметра");
}

TEST(ReferenceFile, OneHeaderOffersNoGroupAndLongLinesAreCut) {
  TempDir dir;
  // 78 characters of name and fields, then ";5" beyond the 80th character.
  const std::string longLine = std::string(70, 'P') + ";1;2;3;" + std::string(3, ' ') + ";5";
  WriteFile(dir.File("Sprav.TXT"), "Only\n" + longLine + "\n" + std::string(200, 'H') + "\n");
  ReferenceTable table;
  ASSERT_TRUE(LoadReferenceFile(dir.Path(), table));
  ASSERT_EQ(table.Entries.size(), 3u);
  // The name is cut to 60 characters, yet the fields are still found behind its 70th: they are
  // looked for after the semicolon and not at a fixed column.
  EXPECT_EQ(table.Entries[1], (ReferenceEntry{std::string(60, 'P'), 1, 2, 3, 0}));
  EXPECT_EQ(table.Entries[2].Name, std::string(60, 'H'));
  // The line of 200 characters has no semicolon and so is a header at index 2. What is cut from it
  // does not come back as another entry, so the end marker is 3.
  EXPECT_EQ(table.GroupIndex, (std::vector<int>{0, 2, 3}));
  EXPECT_EQ(OfferedGroups(table).size(), 1u);

  WriteFile(dir.File("Sprav.TXT"), "Only\nA;1\n");
  ASSERT_TRUE(LoadReferenceFile(dir.Path(), table));
  // A single header has nothing to close it, so its parameter is loaded without being offered.
  EXPECT_TRUE(OfferedGroups(table).empty());
}

TEST(ReferenceFile, LimitsDropWhatDoesNotFit) {
  TempDir dir;
  // 120 lines after one header: only 100 entries are kept.
  std::string text = "G\n";
  for (int i = 0; i < 120; ++i) text += "P" + std::to_string(i) + ";" + std::to_string(i % 10) + "\n";
  text += "End\n";
  WriteFile(dir.File("Sprav.TXT"), text);
  ReferenceTable table;
  ASSERT_TRUE(LoadReferenceFile(dir.Path(), table));
  EXPECT_EQ(table.Entries.size(), 100u);
  // The header and the first 99 parameters fill the 100 entries. "End" no longer fits, leaving one
  // header and the end marker at 100.
  EXPECT_EQ(table.GroupIndex, (std::vector<int>{0, 100}));

  // Eight headers: five fit beside the end marker, the sixth and all after it
  // are dropped; four groups are offered.
  text.clear();
  for (int g = 0; g < 8; ++g) text += "Group" + std::to_string(g) + "\nP;" + std::to_string(g) + "\n";
  WriteFile(dir.File("Sprav.TXT"), text);
  ASSERT_TRUE(LoadReferenceFile(dir.Path(), table));
  // Headers at 0, 2, 4, 6 and 8 take five slots. The sixth slot holds the end marker 10, which is
  // where the dropped sixth header would have stood.
  EXPECT_EQ(table.GroupIndex, (std::vector<int>{0, 2, 4, 6, 8, 10}));
  EXPECT_EQ(table.GroupIndex.size(), static_cast<std::size_t>(kGroupIndexSlots));
  EXPECT_EQ(table.Entries.size(), 10u);
  const auto groups = OfferedGroups(table);
  ASSERT_EQ(groups.size(), 4u);
  EXPECT_EQ(groups[3].Name, "Group3");
  EXPECT_EQ(table.Entries[9].CodeA, 4);  // the parameter of the closing header's group
}

TEST(ReferenceFile, NameMatchedIgnoringCase) {
  TempDir dir;
  // On a file system that respects case this is a different name from the "Sprav.TXT" used above,
  // so the load has to find it by comparing without case.
  WriteFile(dir.File("SPRAV.TXT"), "A\nB\n");
  ReferenceTable table;
  ASSERT_TRUE(LoadReferenceFile(dir.Path(), table));
  EXPECT_EQ(OfferedGroups(table).size(), 1u);
}
