/*
 * Checks how the 24-byte settings record moves between memory, its file and the port address
 * table. DefaultSettings fills both record and table and has to come first, because ReadSettings
 * lays the file's bytes over what the record already holds, and writes the record out when there
 * is no file. SaveSettings goes the other way: it rewrites the record at the head of an existing
 * file and, once that has succeeded, brings the addresses into the table. The last tests leave
 * files aside and take the byte conversion, port names and model layouts by themselves.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>

#include "settings/link_settings.h"
#include "tests/test_files.h"
#include "tests/unprivileged.h"

namespace fs = std::filesystem;
using namespace namelor;
using namespace namelor::testfiles;

namespace {

// Eight single-byte fields, then eight port addresses of two bytes each, low byte first: 0xF8,
// 0x03 is 0x03F8. Byte 0 is PortIndex and byte 4 is Model.
const std::vector<std::uint8_t> kDefaultFile = {0xFF, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00,
                                                0xF8, 0x03, 0xF8, 0x02, 0xE8, 0x03, 0xE8, 0x02,
                                                0, 0, 0, 0, 0, 0, 0, 0};

}  // namespace

TEST(Settings, FirstStartCreatesDefaultFile) {
  TempDir dir;
  LinkSettings s;
  PortAddressTable table{};
  DefaultSettings(s, table);
  ReadSettings(dir.File("Name.Cfg"), s);
  EXPECT_EQ(ReadBytes(dir.File("Name.Cfg")), kDefaultFile);
  EXPECT_EQ(table, (PortAddressTable{0x3F8, 0x2F8, 0x3E8, 0x2E8, 0, 0, 0, 0}));
}

// Eight of the nine bytes fill the single-byte fields and the ninth is half of an address, so the
// file ends in the middle of a value.
TEST(Settings, ShortFileReplacesOnlyLeadingBytesAndIsLeftAlone) {
  TempDir dir;
  const auto path = dir.File("Name.Cfg");
  WriteBytes(path, {0x02, 0x08, 0x06, 0x05, 0x03, 0x01, 0x01, 0x02, 0x34});  // 9 bytes
  LinkSettings s;
  PortAddressTable table{};
  DefaultSettings(s, table);
  ReadSettings(path, s);
  EXPECT_EQ(s.PortIndex, 2);
  EXPECT_EQ(s.link(), LinkType::Rs485Plus);
  EXPECT_EQ(s.BaudIndex, 6);
  EXPECT_EQ(s.NetworkNumber, 5);
  EXPECT_EQ(s.Model, 3);
  EXPECT_EQ(s.protocol(), ExchangeProtocol::Ft12);
  EXPECT_EQ(s.crc(), CrcMode::CrcInsteadOfChecksum);
  // The low byte of the first address came from the file, the high byte stays.
  EXPECT_EQ(s.PortAddress[0], 0x0334);
  EXPECT_EQ(s.PortAddress[1], 0x2F8);
  // A short file is not padded to the full 24 bytes by a load.
  EXPECT_EQ(ReadBytes(path).size(), 9u);
}

TEST(Settings, SaveKeepsTailOfLongerFileAndRefreshesTableOnlyThen) {
  TempDir dir;
  const auto path = dir.File("Name.Cfg");
  std::vector<std::uint8_t> file = kDefaultFile;
  file[8] = 0x00;  // Com1 at 0x0300 in the file
  file[9] = 0x03;
  // Three bytes past the 24-byte record stand for a tail that the program does not know and has to
  // preserve.
  file.insert(file.end(), {0xAA, 0xBB, 0xCC});
  WriteBytes(path, file);

  LinkSettings s;
  PortAddressTable table{};
  DefaultSettings(s, table);
  ReadSettings(path, s);
  EXPECT_EQ(s.PortAddress[0], 0x300);
  EXPECT_EQ(table[0], 0x3F8) << "a load must not touch the port table";

  s.PortIndex = 2;  // "Com3" chosen in the serial-port dialog
  ASSERT_TRUE(SaveSettings(path, s, table));
  auto saved = ReadBytes(path);
  // 24 bytes of record plus the 3 of the tail: the save overwrites in place and neither truncates
  // nor appends.
  ASSERT_EQ(saved.size(), 27u);
  EXPECT_EQ(saved[0], 2);
  EXPECT_TRUE(std::equal(saved.begin() + 1, saved.end(), file.begin() + 1));
  // The address read earlier from the file, 0x0300, reaches the table with the successful save.
  EXPECT_EQ(table[0], 0x300);
}

TEST(Settings, SaveFailsWithSystemTextAndChangesNothing) {
  TempDir dir;
  LinkSettings s;
  PortAddressTable table{};
  DefaultSettings(s, table);
  // Makes the record differ from the table's 0x3F8; otherwise a table wrongly refreshed by a
  // failed save would go unnoticed.
  s.PortAddress[0] = 0x100;

  auto missing = SaveSettings(dir.File("Name.Cfg"), s, table);
  EXPECT_FALSE(missing.ok);
  EXPECT_FALSE(missing.error.empty());
  EXPECT_FALSE(fs::exists(dir.File("Name.Cfg"))) << "a save never creates the file";
  EXPECT_EQ(table[0], 0x3F8);

  // A path that cannot be opened for writing even by root.
  fs::create_directory(dir.File("dir.cfg"));
  auto locked = SaveSettings(dir.File("dir.cfg"), s, table);
  EXPECT_FALSE(locked.ok);
  EXPECT_FALSE(locked.error.empty());
  EXPECT_EQ(table[0], 0x3F8);

  // A read-only file, as a user whom the permission binds (root is not).
  const auto path = dir.File("ro.cfg");
  WriteBytes(path, kDefaultFile);
  chmod(path.c_str(), 0444);
  // The checks are folded into one string, so a single comparison afterwards covers the read, the
  // refusal with its reason, and the table.
  const std::string seen = testfiles::AsUnprivileged(dir.Path(), [&] {
    LinkSettings loaded;
    ReadSettings(path, loaded);
    auto ro = SaveSettings(path, s, table);
    return std::string(loaded.ToBytes() == LinkSettings{}.ToBytes() ? "read" : "misread") +
           (ro.ok ? " saved" : ro.error.empty() ? " refused without a reason" : " refused") +
           (table[0] == 0x3F8 ? "" : " table changed");
  });
  EXPECT_EQ(seen, "read refused");
  EXPECT_EQ(ReadBytes(path), kDefaultFile);
}

TEST(Settings, RecordRoundTripsAnyBytes) {
  std::array<std::uint8_t, kSettingsSize> bytes{};
  // Neighbouring bytes differ, so swapped fields would show, and many values lie outside what a
  // field normally holds, so the conversion may not correct them. The cast wraps from i = 16 on:
  // 0x91 + 112 = 257 becomes 1.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(0x91 + 7 * i);
  EXPECT_EQ(LinkSettings::FromBytes(bytes).ToBytes(), bytes);
}

// The index is the fourth character less '1', valid for 1 to 8. "COM5" gives 4, so the case of the
// letters before it does not matter; "Co" is too short to have a fourth character.
TEST(Settings, SetPortAddressByFourthCharacter) {
  PortAddressTable t{};
  struct Case {
    const char* name;
    bool ok;
    int index;
  } cases[] = {{"Com1", true, 0}, {"Com8", true, 7}, {"Com9", false, -1},
               {"Com0", false, -1}, {"Co", false, -1}, {"COM5", true, 4}};
  for (const auto& c : cases) {
    t.fill(0);
    EXPECT_EQ(SetPortAddress(t, c.name, 0x1234), c.ok) << c.name;
    // Going through all eight entries also proves that a refused name leaves the table as it was
    // and an accepted one changes a single entry.
    for (int i = 0; i < 8; ++i) EXPECT_EQ(t[i], i == c.index ? 0x1234 : 0) << c.name << " " << i;
  }
}

TEST(Settings, ModelLayouts) {
  EXPECT_EQ(*ModelLayoutFor(0), (ModelLayout{240, 32, 0, 0}));
  EXPECT_EQ(*ModelLayoutFor(1), (ModelLayout{116, 16, 4, 0}));
  EXPECT_EQ(*ModelLayoutFor(2), (ModelLayout{253, 32, 0, 0}));
  EXPECT_EQ(*ModelLayoutFor(3), (ModelLayout{252, 32, 4, 36}));
  EXPECT_FALSE(ModelLayoutFor(4).has_value());
  // The expected counts equal the layout's first number plus its last plus one: 240 + 0 + 1 = 241
  // for model 0, and 252 + 36 + 1 = 289 for model 3.
  EXPECT_EQ(ModelLayoutFor(0)->ListFileRecords(), 241);
  EXPECT_EQ(ModelLayoutFor(1)->ListFileRecords(), 117);
  EXPECT_EQ(ModelLayoutFor(2)->ListFileRecords(), 254);
  EXPECT_EQ(ModelLayoutFor(3)->ListFileRecords(), 289);
}
