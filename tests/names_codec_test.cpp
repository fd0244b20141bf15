/*
 * Checks the whole way of a name: text in a NameRecord is encoded into 16-byte slots of display
 * codes, the slots are laid out in the 4608-byte device image with a checksum, and blocks are
 * decoded back into a NameList or dumped to a file. Expected slots are mostly written out by hand
 * with the small helpers below. The image tests build on the encoder and the character table, so
 * when several tests fail, start with those for the table and EncodeName. Random cases use fixed
 * seeds and repeat exactly.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <random>
#include <stdexcept>

#include "names/image_codec.h"
#include "names/list_files.h"
#include "tests/test_files.h"
#include "platform/system_error_text.h"

using namespace namelor;
using namespace namelor::testfiles;

namespace {

// Puts Windows-1251 text into a record without trimming or cutting it. The copy has no length
// check, so the text must fit into Text; 17 characters, the longest used here, do.
NameRecord Rec(const std::string& text) {
  NameRecord r;
  r.Length = static_cast<std::uint8_t>(text.size());
  std::copy(text.begin(), text.end(), r.Text.begin());
  return r;
}

// Builds an expected slot: the given codes first, the pad byte in the rest. The default 0x20 is
// what the encoder puts behind a short name, and 0xFF gives an empty slot. The head must not have
// more codes than a slot has bytes.
Slot Bytes(std::initializer_list<int> head, std::uint8_t pad = 0x20) {
  Slot s;
  s.fill(pad);
  std::size_t i = 0;
  for (int b : head) s[i++] = static_cast<std::uint8_t>(b);
  return s;
}

// Keeps the slot and drops the sum that the encoder returns with it.
Slot Encoded(const std::string& text) { return EncodeName(Rec(text)).Bytes; }

// Dereferences the lookup result directly, so it may only be given a model that has a layout.
ModelLayout LayoutOf(DeviceModel m) { return *ModelLayoutFor(static_cast<std::uint8_t>(m)); }

const DeviceModel kModels[] = {DeviceModel::Model10Base, DeviceModel::Model10Minimal,
                               DeviceModel::Model10Extensible, DeviceModel::Model17};

// Adds up the part of the image that the checksum covers, the checksum byte included, modulo 256.
// With 16 name blocks that is the first 2048 bytes, with 32 the first 4096; the desktop blocks
// behind them stay out.
unsigned SumOfNameBlocks(const DeviceImage& image, const ModelLayout& layout) {
  unsigned sum = 0;
  for (int i = 0; i < layout.NameBlockCount * kBlockSize; ++i) sum += image.Bytes[static_cast<std::size_t>(i)];
  return sum & 0xFF;
}

// Single Windows-1251 bytes for Ы and ы. Each fills two display positions: a letter code, then the
// bar 0x7C.
const std::string kYeryText = "\xDB", kSmallYeryText = "\xFB";

}  // namespace

// ---------------------------------------------------------------------------
// Character table

TEST(CharacterTable, RowsInOrder) {
  const auto& t = CharacterTable();
  // Rows 0..90 map the ASCII part of the set to itself.
  std::vector<int> same;
  // 60 + 3 + 27 + 1 rows. 0x5C, 0x60, 0x7C, 0x7E and 0x7F are left out, so further on a row number
  // is no longer the character minus 0x20: 'a' is row 63, not 65.
  for (int c = 0x20; c <= 0x5B; ++c) same.push_back(c);
  for (int c = 0x5D; c <= 0x5F; ++c) same.push_back(c);
  for (int c = 0x61; c <= 0x7B; ++c) same.push_back(c);
  same.push_back(0x7D);
  ASSERT_EQ(same.size(), 91u);
  for (std::size_t i = 0; i < same.size(); ++i) {
    EXPECT_EQ(t[i].Char, same[i]) << i;
    EXPECT_EQ(t[i].Code, same[i]) << i;
  }
  // Spot checks of the Cyrillic half, with the row numbers of the table.
  EXPECT_EQ(t[91].Char, 0xC0);
  EXPECT_EQ(t[91].Code, 0x41);
  EXPECT_EQ(t[101].Code, 0xBF);  // У
  // The order matters because the first row with a code decides what that code reads back as. ь
  // and ы share 0x06; with ы first, a lone 0x06 would come back as ы. For Ь and Ы the earlier row
  // of the Latin b takes a lone 0x62.
  EXPECT_EQ(t[103].Char, 0xDC);  // Ь before Ы
  EXPECT_EQ(t[104].Char, 0xDB);
  EXPECT_EQ(t[104].Code, 0x62);
  EXPECT_EQ(t[109].Code, 0x00);  // г
  EXPECT_EQ(t[132].Char, 0xFC);  // ь before ы
  EXPECT_EQ(t[133].Char, 0xFB);
  EXPECT_EQ(t[136].Char, 0xFF);
  EXPECT_EQ(t[136].Code, 0x07);
}

// Runs each table row through the encoder and both decoders. Letters that look alike share a code,
// so А (0xC0) is written as 0x41 and comes back as the Latin A.
TEST(CharacterTable, EveryNameCharacterComesBackAsTheFirstRowOfItsCode) {
  // What a one-character name of each Cyrillic letter reads back as.
  const std::map<int, int> cyrillicBack = {
      {0xC0, 'A'}, {0xC2, 'B'}, {0xC5, 'E'}, {0xCA, 'K'}, {0xCC, 'M'}, {0xCD, 'H'}, {0xCE, 'O'},
      {0xD0, 'P'}, {0xD1, 'C'}, {0xD2, 'T'}, {0xD3, 0xD3}, {0xD5, 'X'}, {0xDC, 'b'}, {0xDB, 0xDB},
      {0xDD, 0xDD}, {0xE0, 'a'}, {0xE1, 0xE1}, {0xE2, 0xE2}, {0xE3, 0xE3}, {0xE4, 'g'}, {0xE5, 'e'},
      {0xE6, '*'}, {0xE7, 0xE7}, {0xE8, 'u'}, {0xE9, 0xE9}, {0xEA, 'k'}, {0xEB, 0xEB}, {0xEC, 'm'},
      {0xED, 0xED}, {0xEE, 'o'}, {0xEF, 'n'}, {0xF0, 'p'}, {0xF1, 'c'}, {0xF2, 0xF2}, {0xF3, 'y'},
      {0xF4, 0xF4}, {0xF5, 'x'}, {0xF6, 0xF6}, {0xF7, 0xF7}, {0xF8, 'w'}, {0xF9, 0xF9}, {0xFC, 0xFC},
      {0xFB, 0xFB}, {0xFA, '\''}, {0xFD, 0xFD}, {0xFF, 0xFF},
  };
  int rows = 0;
  for (const auto& row : CharacterTable()) {
    ++rows;
    // ASCII characters come back unchanged. at() throws for a Cyrillic row that the map lacks, so
    // a row added to the table needs an entry above too.
    const int back = row.Char < 0x80 ? row.Char : cyrillicBack.at(row.Char);
    const std::string name(1, static_cast<char>(row.Char));
    const Slot slot = Encoded(name);
    // Only the first byte is compared with the row. Ы and ы put the bar into the second one, and
    // that bar is what lets them come back as themselves.
    EXPECT_EQ(slot[0], row.Code) << std::hex << int(row.Char);
    // A name of one blank is a slot of blanks: it reads back as the empty text.
    const std::string expected = row.Char == ' ' ? "" : std::string(1, static_cast<char>(back));
    EXPECT_EQ(DecodeNamePaged(slot), expected) << std::hex << int(row.Char);
    EXPECT_EQ(DecodeNameBase(slot), expected) << std::hex << int(row.Char);
  }
  // The 91 ASCII rows and the 46 letters of the map.
  EXPECT_EQ(rows, 137);
  // Codes that only Cyrillic rows have.
  const std::pair<int, int> cyrillicOnly[] = {
      {0x00, 0xE3}, {0x01, 0xE7}, {0x02, 0xEB}, {0x03, 0xED}, {0x04, 0xF2}, {0x05, 0xF9},
      {0x06, 0xFC}, {0x07, 0xFF}, {0xAE, 0xFD}, {0xBF, 0xD3}, {0xD1, 0xF7}, {0xD6, 0xDD},
      {0xE2, 0xE2}, {0xE5, 0xE1}, {0xEC, 0xF4}, {0xF5, 0xE9}, {0xF9, 0xF6}};
  for (auto [code, ch] : cyrillicOnly)
    EXPECT_EQ(CharOfDisplayCode(static_cast<std::uint8_t>(code)), std::optional<std::uint8_t>(ch)) << code;
  // The bar means something only behind 0x62 or 0x06, and 0xFF marks an empty slot. A row for
  // either would change how slots are decoded.
  EXPECT_EQ(CharOfDisplayCode(0x7C), std::nullopt);
  EXPECT_EQ(CharOfDisplayCode(0xFF), std::nullopt);
}

// ---------------------------------------------------------------------------
// EncodeName

TEST(EncodeName, Cases) {
  struct Case {
    const char* what;
    NameRecord record;
    Slot expected;
  };
  // A length byte larger than the text array must not carry the encoder past the stored
  // characters: 200 has to give the same slot as 17.
  NameRecord foreignLength = Rec("ABCDEFGHIJKLMNOPQ");
  foreignLength.Length = 200;
  // 14 single positions and two for ы fill the 16 exactly.
  std::string fifteenEndingInYery = std::string(14, 'A') + kSmallYeryText;
  // An empty record gives 0xFF throughout and a blank name 0x20 throughout, so a slot still tells
  // the two apart. A two-position letter is written whole or becomes a blank: in the last case Ы
  // takes positions 0 and 1, thirteen A take 2 to 14, and ы would need 15 and 16. Z then finds no
  // position left.
  const Case cases[] = {
      {"empty", NameRecord{}, Bytes({}, 0xFF)},
      {"blanks only", Rec("   "), Bytes({})},
      {"Ы", Rec(kYeryText), Bytes({0x62, 0x7C})},
      {"15 characters ending in ы", Rec(fifteenEndingInYery),
       Bytes({0x41, 0x41, 0x41, 0x41, 0x41, 0x41, 0x41, 0x41, 0x41, 0x41, 0x41, 0x41, 0x41, 0x41, 0x06, 0x7C})},
      {"17 characters lose the 17th", Rec("ABCDEFGHIJKLMNOPQ"),
       Bytes({'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I', 'J', 'K', 'L', 'M', 'N', 'O', 'P'})},
      {"length byte above 17", foreignLength,
       Bytes({'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I', 'J', 'K', 'L', 'M', 'N', 'O', 'P'})},
      {"Cyrillic", Rec("\xD1\xF7\xE5\xF2"), Bytes({0x43, 0xD1, 0x65, 0x04})},
      {"characters outside the table become blanks", Rec("A\\B|\x98\xC1"), Bytes({'A', ' ', 'B'})},
      {"Ы on the last position has no room for its bar", Rec(std::string(15, 'A') + kYeryText),
       Bytes({'A', 'A', 'A', 'A', 'A', 'A', 'A', 'A', 'A', 'A', 'A', 'A', 'A', 'A', 'A', ' '})},
      {"ы on the last position after an Ы", Rec(kYeryText + std::string(13, 'A') + kSmallYeryText + "Z"),
       Bytes({0x62, 0x7C, 'A', 'A', 'A', 'A', 'A', 'A', 'A', 'A', 'A', 'A', 'A', 'A', 'A', ' '})},
  };
  for (const auto& c : cases) {
    const EncodedName enc = EncodeName(c.record);
    EXPECT_EQ(enc.Bytes, c.expected) << c.what;
    // The sum includes the padding: Ы gives 0x62 + 0x7C + 14 * 0x20 = 0x29E, so 0x9E, and sixteen
    // bytes of 0xFF give 0xF0.
    unsigned sum = 0;
    for (auto b : c.expected) sum += b;
    EXPECT_EQ(enc.Sum, sum & 0xFF) << c.what;
  }
}

// Eight two-position letters fill the slot, Ы on even and ы on odd indexes; letter i stands in
// bytes 2i and 2i + 1.
TEST(EncodeName, YeryTakesTwoPositions) {
  std::string eight;
  for (int i = 0; i < 8; ++i) eight += (i % 2 ? kSmallYeryText : kYeryText);
  const Slot s = Encoded(eight + "A");  // the ninth character finds no room
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(s[static_cast<std::size_t>(2 * i)], i % 2 ? 0x06 : 0x62) << i;
    EXPECT_EQ(s[static_cast<std::size_t>(2 * i + 1)], 0x7C) << i;
  }
  // A code has to be checked for a following bar before it is looked up alone, or the text would
  // come back as b and ь.
  EXPECT_EQ(DecodeNamePaged(s), eight);
  EXPECT_EQ(DecodeNameBase(s), eight);
}

// ---------------------------------------------------------------------------
// Decoders

TEST(DecodeName, Cases) {
  // The decoders differ on codes without a row: the base one leaves them out, the paged one puts a
  // blank in their place. The paged one also takes a slot that begins with 0xFF as empty, whatever
  // follows.
  struct Case {
    const char* what;
    Slot slot;
    std::string base;
    std::string paged;
  };
  // Trailing blanks are cut by their code, not by the decoded text: for 'A', 0x7C the paged
  // decoder keeps the blank that stands for the bar. A 0x62 in the last byte has no neighbour to
  // look at and is plain b. 0x00 is a real code, г, so a slot of zeros reads as sixteen letters.
  const Case cases[] = {
      {"blanks only", Bytes({}), "", ""},
      {"0xFF only", Bytes({}, 0xFF), "", ""},
      {"0xFF first, then a name", Bytes({0xFF, 'A'}), "A", ""},
      {"trailing blanks dropped, leading kept", Bytes({' ', 'A', ' ', 'B'}), " A B", " A B"},
      {"unknown code: nothing or a blank", Bytes({'A', 0x80, 'B'}), "AB", "A B"},
      {"lone bar", Bytes({'A', 0x7C, 'B'}), "AB", "A B"},
      {"Ы and ы pairs", Bytes({0x62, 0x7C, 0x06, 0x7C, 0x62, 0x06}), "\xDB\xFB" "b\xFC", "\xDB\xFB" "b\xFC"},
      {"bar pairs only after their codes", Bytes({0x41, 0x7C}), "A", "A "},
      {"code 0x62 in the last position", Bytes({' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', 0x62}),
       std::string(15, ' ') + "b", std::string(15, ' ') + "b"},
      {"fill bytes 0x00", Bytes({}, 0x00), std::string(16, '\xE3'), std::string(16, '\xE3')},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DecodeNameBase(c.slot), c.base) << c.what;
    EXPECT_EQ(DecodeNamePaged(c.slot), c.paged) << c.what;
  }
}

// Code slots hold two raw bytes and bypass the character table. 0x20 and 0xFF can be parts of a
// code there, so nothing is trimmed or translated.
TEST(DecodeName, CodeSlotsAndWrittenBefore) {
  EXPECT_EQ(DecodeCodeSlot(Bytes({}, 0xFF)), "");
  EXPECT_EQ(DecodeCodeSlot(Bytes({0x43, 0x12}, 0x00)), "\x43\x12");
  EXPECT_EQ(DecodeCodeSlot(Bytes({0x20, 0xFF})), "\x20\xFF");

  // 0xFF and blanks count as nothing written, also when mixed; one other byte, even a 0x00 among
  // 0xFF, makes the slot a written one.
  EXPECT_FALSE(SlotHoldsName(Bytes({}, 0xFF)));
  EXPECT_FALSE(SlotHoldsName(Bytes({})));
  EXPECT_FALSE(SlotHoldsName(Bytes({0xFF, 0xFF, 0xFF})));  // 0xFF, then blanks
  EXPECT_TRUE(SlotHoldsName(Bytes({'A'})));
  EXPECT_TRUE(SlotHoldsName(Bytes({0xFF, 0x00}, 0xFF)));
}

// The round trip changes names: letters that look alike come back as the first row of their code,
// characters outside the set as blanks, and trailing blanks vanish.
TEST(DecodeName, NamesWrittenAndReadBack) {
  struct Case {
    std::string written;
    std::string read;
  };
  const Case cases[] = {
      {"\xC0\xC2\xD1", "ABC"},                       // А В С come back Latin
      {kYeryText + "\xDC", kYeryText + "b"},                 // Ы Ь -> Ы b
      {"\xFC" + kSmallYeryText, "\xFC" + kSmallYeryText},    // ь ы unchanged
      {"  \xCB\xCE\xD0\xC8\xCC  ", "   OP M"},        // Л and И are not in the set: blanks
      {"Temp 1", "Temp 1"},
      {"   ", ""},
  };
  for (const auto& c : cases) {
    const Slot s = Encoded(c.written);
    EXPECT_EQ(DecodeNamePaged(s), c.read) << c.written;
  }
}

// ---------------------------------------------------------------------------
// Image

TEST(DeviceImage, BlocksAndSlotsAreNumberedFromOne) {
  DeviceImage image;
  // Offset 256 + 48 = 304. Blocks and slots count from 1 but records from 0, so the record is 2 *
  // 8 + 3 = 19.
  image.Bytes[128 * 2 + 16 * 3] = 0x5A;  // block 3, slot 4
  EXPECT_EQ(image.Block(3)[48], 0x5A);
  EXPECT_EQ(image.SlotAt(3, 4)[0], 0x5A);
  EXPECT_EQ(image.RecordSlot(19)[0], 0x5A);  // record 19 = block 3, slot 4
  EXPECT_EQ(image.RecordSlot(287).data(), image.Bytes.data() + 4608 - 16);
  // Valid are blocks 1 to 36, slots 1 to 8 and records 0 to 287. Slot 9 of block 1 has to be
  // refused, since its offset would fall on slot 1 of block 2.
  EXPECT_THROW(image.Block(0), std::out_of_range);
  EXPECT_THROW(image.Block(37), std::out_of_range);
  EXPECT_THROW(image.SlotAt(1, 9), std::out_of_range);
  EXPECT_THROW(image.RecordSlot(288), std::out_of_range);
}

// With no names the image shows its regions plainly: 0xFF for empty name slots, zero fill, and the
// checksum as the last byte of the names part. Model10Base has 240 slots, 3840 bytes of 0xFF,
// whose sum is 0 modulo 256, so its checksum is 0xFF. For 2047 or 4095 such bytes the sum is 1 and
// the checksum 0xFE.
TEST(WriteImage, EmptyListPerModel) {
  struct Case {
    DeviceModel model;
    // Without zero fill the checksum replaces the last byte of the last name slot, so this is one
    // less than the size of the names part.
    int ffBytes;
    int fillZeros;
    std::uint8_t checksum;
    int desktopFfBlocks;  // blocks 33..36 of 0xFF
    const char* line;
  };
  const Case cases[] = {
      {DeviceModel::Model10Base, 3840, 255, 0xFF, 0, "Blok= 0  Kmax= 32  csum= 00  not csum= FF"},
      {DeviceModel::Model10Minimal, 2047, 0, 0xFE, 0, "Blok= 1  Kmax= 16  csum= 01  not csum= FE"},
      {DeviceModel::Model10Extensible, 4095, 0, 0xFE, 0, "Blok= 2  Kmax= 32  csum= 01  not csum= FE"},
      {DeviceModel::Model17, 4095, 0, 0xFE, 4, "Blok= 3  Kmax= 32  csum= 01  not csum= FE"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.model));
    NameList list;
    DeviceImage image;
    image.Bytes.fill(0x55);  // whatever an earlier build left
    const ModelLayout layout = LayoutOf(c.model);
    const ImageChecksum sum = BuildImageFromList(list, c.model, layout, image);
    // Starting from zeros also demands that the rest of the image is cleared, such as blocks 17 to
    // 36 of the minimal model.
    std::vector<std::uint8_t> expected(kImageSize, 0x00);
    std::fill_n(expected.begin(), c.ffBytes, 0xFF);
    const std::size_t checksumAt = static_cast<std::size_t>(c.ffBytes + c.fillZeros);
    expected[checksumAt] = c.checksum;
    std::fill_n(expected.begin() + 32 * 128, c.desktopFfBlocks * 128, 0xFF);
    EXPECT_EQ(std::vector<std::uint8_t>(image.Bytes.begin(), image.Bytes.end()), expected);
    // Ties the expected values to the layout: for the minimal model 2047 + 1 = 16 * 128.
    EXPECT_EQ(checksumAt + 1, static_cast<std::size_t>(layout.NameBlockCount) * 128);
    EXPECT_EQ(sum.Checksum, c.checksum);
    EXPECT_EQ(ImageDiagnosticLine(c.model, layout, sum), c.line);
  }
}

// The checksum is the complement of the sum of the other bytes in the names part, so the whole
// part gives S + (255 - S) = 255 for whatever the records hold.
TEST(WriteImage, ChecksumMakesTheNamesPartSumToFF) {
  std::mt19937 rng(1234);
  for (DeviceModel model : kModels) {
    for (int round = 0; round < 20; ++round) {
      NameList list;
      // Overwrites the raw records, length bytes included, so the builder also meets lengths far
      // above 17.
      for (int i = 0; i < kNameRecordCount * kNameRecordSize; ++i) list.Bytes()[i] = static_cast<std::uint8_t>(rng());
      DeviceImage image;
      const ModelLayout layout = LayoutOf(model);
      const ImageChecksum c = BuildImageFromList(list, model, layout, image);
      EXPECT_EQ(SumOfNameBlocks(image, layout), 0xFFu);
      EXPECT_EQ(c.Checksum, static_cast<std::uint8_t>(~c.Sum));
      EXPECT_EQ(image.Block(layout.NameBlockCount)[127], c.Checksum);
    }
  }
}

TEST(WriteImage, EachBuildStartsFromZero) {
  // A model 17 build with a full desktop, then builds of other models: none
  // of them may carry anything of the earlier build.
  NameList list;
  // Even records get a name and odd ones two code bytes, so no empty name ends the desktop early.
  for (int i = 0; i < kNameRecordCount; ++i) StoreName(list, i, i % 2 ? "\x41\x12" : "Desk");
  DeviceImage image;
  BuildImageFromList(list, DeviceModel::Model17, LayoutOf(DeviceModel::Model17), image);
  // The checks below mean something only if the first build did write desktop blocks.
  ASSERT_NE(image.Block(33)[0], 0x00);

  BuildImageFromList(list, DeviceModel::Model10Minimal, LayoutOf(DeviceModel::Model10Minimal), image);
  for (int b = 17; b <= 36; ++b)
    for (auto byte : image.Block(b)) ASSERT_EQ(byte, 0x00) << "block " << b;

  BuildImageFromList(list, DeviceModel::Model17, LayoutOf(DeviceModel::Model17), image);
  BuildImageFromList(list, DeviceModel::Model10Base, LayoutOf(DeviceModel::Model10Base), image);
  for (int b = 33; b <= 36; ++b)
    for (auto byte : image.Block(b)) ASSERT_EQ(byte, 0x00) << "block " << b;

  // The same list gives the same image, whatever was built before.
  DeviceImage fresh;
  BuildImageFromList(list, DeviceModel::Model10Base, LayoutOf(DeviceModel::Model10Base), fresh);
  EXPECT_EQ(image.Bytes, fresh.Bytes);
}

TEST(WriteImage, NamesLandInTheirSlots) {
  NameList list;
  StoreName(list, 0, "First");
  StoreName(list, 9, "Ten");
  // Record r lies in block r / 8 + 1, slot r % 8 + 1: 9 gives block 2, slot 2, and 239 gives block
  // 30, slot 8, the last name of Model10Base.
  StoreName(list, 239, "Last");
  StoreName(list, 240, "Outside");  // beyond NameCount of Model10Base
  DeviceImage image;
  BuildImageFromList(list, DeviceModel::Model10Base, LayoutOf(DeviceModel::Model10Base), image);
  EXPECT_EQ(image.SlotAt(1, 1)[0], 'F');
  EXPECT_EQ(image.SlotAt(2, 2)[0], 'T');
  EXPECT_EQ(image.SlotAt(30, 8)[0], 'L');
  EXPECT_EQ(image.SlotAt(31, 1)[0], 0x00);  // fill, not record 240
  EXPECT_EQ(image.SlotAt(1, 2)[0], 0xFF);   // empty record
}

// The desktop is written from block 33 on as pairs of slots, entry e with its name in slot 2e + 1
// and its code in 2e + 2, and ends at the first entry without a name. A gap therefore hides the
// entries behind it.
TEST(WriteImage, DesktopStopsAtTheFirstEmptyName) {
  NameList list;
  const char* names[] = {"T1", "T2", "T3"};
  for (int e = 0; e < 3; ++e) {
    StoreName(list, DesktopNameRecord(e), names[e]);
    StoreName(list, DesktopCodeRecord(e), std::string{static_cast<char>(0x40 + e), 0x12});
  }
  // Entry 3 is empty; the later ones are not, and must not be written.
  StoreName(list, DesktopNameRecord(4), "T5");
  StoreName(list, DesktopCodeRecord(4), "\x44\x12");
  DeviceImage image;
  BuildImageFromList(list, DeviceModel::Model17, LayoutOf(DeviceModel::Model17), image);
  for (int e = 0; e < 3; ++e) {
    auto name = image.SlotAt(33, 2 * e + 1);
    EXPECT_TRUE(std::equal(name.begin(), name.end(), Encoded(names[e]).begin())) << e;
    auto code = image.SlotAt(33, 2 * e + 2);
    EXPECT_EQ(code[0], 0x40 + e);
    EXPECT_EQ(code[1], 0x12);
    // The rest of a code slot is zero, where a name slot has blanks.
    for (int k = 2; k < 16; ++k) EXPECT_EQ(code[static_cast<std::size_t>(k)], 0x00) << e;
  }
  // Three entries take 6 slots, 96 bytes. The pointer runs on into blocks 34 to 36, which follow
  // directly in the image.
  for (int k = 6 * 16; k < 4 * 128; ++k) ASSERT_EQ(image.Block(33).data()[k], 0xFF) << k;

  // The desktop is not part of the checksum.
  DeviceImage other;
  NameList noDesktop = list;
  // Length 0 alone makes a record empty; its text stays.
  for (int r = 256; r < 288; ++r) noDesktop[static_cast<std::size_t>(r)].Length = 0;
  const auto a = BuildImageFromList(list, DeviceModel::Model17, LayoutOf(DeviceModel::Model17), image);
  const auto b = BuildImageFromList(noDesktop, DeviceModel::Model17, LayoutOf(DeviceModel::Model17), other);
  EXPECT_EQ(a.Checksum, b.Checksum);
}

// The name record decides whether an entry is written. The code is taken from the first two bytes
// of Text without regard to Length, so clearing the length alone does not remove it from the
// image.
TEST(WriteImage, EmptyCodeRecordSendsTheBytesItHolds) {
  NameList list;
  StoreName(list, 256, "Name");
  StoreName(list, 257, "\x21\x22");
  list[257].Length = 0;  // emptied, bytes behind kept
  DeviceImage image;
  BuildImageFromList(list, DeviceModel::Model17, LayoutOf(DeviceModel::Model17), image);
  EXPECT_EQ(image.SlotAt(33, 2)[0], 0x21);
  EXPECT_EQ(image.SlotAt(33, 2)[1], 0x22);
  EXPECT_EQ(image.SlotAt(33, 3)[0], 0xFF);  // record 258 empty: the desktop ends
}

// ---------------------------------------------------------------------------
// Reading blocks into the list

TEST(ReadImage, Model10BaseReadsFillBytesAsLetters) {
  NameList written;
  // The slot sums to 2 * 0x77 + 14 * 0x20 = 686, the other 239 slots of 0xFF to 16 modulo 256. 702
  // is 0xBE modulo 256, and its complement is 0x41.
  StoreName(written, 0, "ww");  // makes the checksum 0x41, the code of "A"
  DeviceImage image;
  const auto c = BuildImageFromList(written, DeviceModel::Model10Base, LayoutOf(DeviceModel::Model10Base), image);
  ASSERT_EQ(c.Checksum, 0x41);

  NameList read;
  // Marks the records, so that one the decoder leaves alone can be told from one read as empty.
  for (int i = 0; i < kNameRecordCount; ++i) StoreName(read, i, "old");
  DecodeSlotsIntoList(std::span<const std::uint8_t>(image.Bytes.data(), 32 * 128), 0, DeviceModel::Model10Base, read);
  EXPECT_EQ(read[0].Str(), "ww");
  EXPECT_EQ(read[1].Str(), "");                          // 0xFF slot: no row has 0xFF
  // These records lie over the zero fill, which the base decoder cannot tell from names.
  for (int r = 240; r <= 254; ++r) EXPECT_EQ(read[static_cast<std::size_t>(r)].Str(), std::string(16, '\xE3')) << r;
  // Fifteen fill bytes, then the checksum read as if it were the sixteenth character.
  EXPECT_EQ(read[255].Str(), std::string(15, '\xE3') + "A");
  EXPECT_EQ(read[256].Str(), "old");  // beyond the blocks read

  // With the checksum 0xFF of an empty list the last record holds 15 letters.
  BuildImageFromList(NameList{}, DeviceModel::Model10Base, LayoutOf(DeviceModel::Model10Base), image);
  DecodeSlotsIntoList(std::span<const std::uint8_t>(image.Bytes.data(), 32 * 128), 0, DeviceModel::Model10Base, read);
  // The last byte is 0xFF now, and the base decoder leaves it out.
  EXPECT_EQ(read[255].Str(), std::string(15, '\xE3'));
}

TEST(ReadImage, Model17RoundTripWithDesktopCodes) {
  NameList written;
  StoreName(written, 0, "\xD2\xE5\xEC\xEF 1");  // "Темп 1"
  StoreName(written, 2, "\xD1\xE5\xED\xF1\xEE\xF0 " + kYeryText);  // "Сенсор Ы"
  StoreName(written, 251, "Interval");
  StoreName(written, 256, "Power");
  StoreName(written, 257, "\x43\x12");
  StoreName(written, 258, kYeryText + "Heat");
  StoreName(written, 259, "\x20\x0A");
  DeviceImage image;
  const ModelLayout layout = LayoutOf(DeviceModel::Model17);
  BuildImageFromList(written, DeviceModel::Model17, layout, image);

  // The paged read brings 64 bytes (4 slots) at a time.
  NameList read;
  for (int i = 0; i < kNameRecordCount; ++i) StoreName(read, i, "old");
  // 72 pieces of 64 bytes make up the 4608 bytes. The second argument is the record of the first
  // slot in the piece; with it the decoder can tell name slots from code slots.
  for (int piece = 0; piece < 72; ++piece)
    DecodeSlotsIntoList(std::span<const std::uint8_t>(image.Bytes.data() + 64 * piece, 64), 4 * piece,
                        DeviceModel::Model17, read);
  // Т, е, м and п share their codes with the Latin T, e, m and n.
  EXPECT_EQ(read[0].Str(), "T" "e" "m" "n 1");
  EXPECT_EQ(read[1].Str(), "");
  EXPECT_EQ(read[2].Str(), "Ce\xED" "cop " + kYeryText);
  EXPECT_EQ(read[251].Str(), "Interval");
  // The slot of record 255 ends in the checksum, but it begins with 0xFF, so the paged decoder
  // takes it as empty.
  for (int r = 252; r <= 255; ++r) EXPECT_EQ(read[static_cast<std::size_t>(r)].Str(), "") << r;
  EXPECT_EQ(read[256].Str(), "Power");
  EXPECT_EQ(read[257].Str(), "\x43\x12");
  EXPECT_EQ(read[258].Str(), kYeryText + "Heat");
  EXPECT_EQ(read[259].Str(), "\x20\x0A");  // code bytes as they are, blanks included
  for (int r = 260; r <= 287; ++r) EXPECT_TRUE(read[static_cast<std::size_t>(r)].Empty()) << r;
  EXPECT_EQ(read[288].Str(), "old");  // record 288 is not in the names area
}

TEST(ReadImage, PagedModelsDecodeEverySlotAsAName) {
  // On the model 10 sets the slots from 252 on are names, not codes.
  NameList read;
  const Slot name = Encoded("AB");
  std::vector<std::uint8_t> bytes(64);
  for (int s = 0; s < 4; ++s) std::copy(name.begin(), name.end(), bytes.begin() + 16 * s);
  DecodeSlotsIntoList(bytes, 252, DeviceModel::Model10Extensible, read);
  for (int r = 252; r <= 255; ++r) EXPECT_EQ(read[static_cast<std::size_t>(r)].Str(), "AB") << r;
  // The same bytes under model 17: record 252 is still a name, 253 a code slot whose first two
  // bytes are taken raw.
  DecodeSlotsIntoList(bytes, 252, DeviceModel::Model17, read);
  EXPECT_EQ(read[252].Str(), "AB");
  EXPECT_EQ(read[253].Str(), "AB");  // code slot: the two bytes 'A' 'B' as they are
  EXPECT_EQ(read[253].Length, 2);
}

// Feeds 0 to 699 random bytes, often not a multiple of 16, at first records from -10 to 309, so
// negative records, records behind the names area and a cut-off last slot have to be coped with.
TEST(ReadImage, GarbageNeverGoesOutOfBounds) {
  std::mt19937 rng(99);
  for (int round = 0; round < 200; ++round) {
    std::vector<std::uint8_t> bytes(rng() % 700);
    for (auto& b : bytes) b = static_cast<std::uint8_t>(rng());
    NameList list;
    const int first = static_cast<int>(rng() % 320) - 10;
    for (DeviceModel model : kModels) DecodeSlotsIntoList(bytes, first, model, list);
    for (const auto& r : list.Records) ASSERT_LE(r.Length, 17);
    // The slot decoders work on a whole slot, so shorter input is not offered to them.
    if (bytes.size() >= 16) {
      const SlotView slot(bytes.data(), 16);
      ASSERT_LE(DecodeNameBase(slot).size(), 16u);
      ASSERT_LE(DecodeNamePaged(slot).size(), 16u);
    }
  }
}

// ---------------------------------------------------------------------------
// Write command load and service dumps

TEST(WriteImage, LoadsTheListFileAndBuildsTheImage) {
  TempDir dir;
  NameList source;
  StoreName(source, 0, "AB  ");  // trailing blanks stay for the write
  StoreName(source, 1, "\xC0");
  ASSERT_TRUE(SaveListFile(dir.File("w.lap"), DeviceModel::Model10Extensible, source));

  NameList list;
  // Stored before loading, to show that a load replaces the records of the file and does not clear
  // the list.
  StoreName(list, 280, "kept");
  DeviceImage image;
  ImageChecksum c;
  const ModelLayout layout = LayoutOf(DeviceModel::Model10Extensible);
  ASSERT_TRUE(LoadListAndBuildImage(dir.File("w.lap"), DeviceModel::Model10Extensible, layout, list, image, &c));
  EXPECT_EQ(list[0].Length, 4);
  EXPECT_EQ(list[280].Str(), "kept");  // not reached by a .lap file
  EXPECT_EQ(image.SlotAt(1, 1)[0], 'A');
  EXPECT_EQ(image.SlotAt(1, 2)[0], 0x41);
  EXPECT_EQ(image.Block(32)[127], c.Checksum);
  EXPECT_EQ(SumOfNameBlocks(image, layout), 0xFFu);
}

TEST(WriteImage, UnreadableListFileLeavesTheImageAlone) {
  TempDir dir;
  NameList list;
  DeviceImage image;
  // A pattern by which an untouched image is recognised: a failed load has to return before the
  // image is cleared for building.
  image.Bytes.fill(0x33);
  const FileResult r = LoadListAndBuildImage(dir.File("missing.l17"), DeviceModel::Model17,
                                             LayoutOf(DeviceModel::Model17), list, image);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.error, SystemErrorText(ENOENT));
  EXPECT_EQ(image.Bytes[0], 0x33);
  EXPECT_EQ(image.Bytes[kImageSize - 1], 0x33);
}

TEST(ServiceDump, SizesAndContents) {
  TempDir dir;
  // The dump is not always the names part alone: the minimal model has 2048 bytes of names but
  // dumps 2560, and model 17 includes its desktop for 4608.
  const std::pair<DeviceModel, std::size_t> sizes[] = {{DeviceModel::Model10Base, 4096},
                                                       {DeviceModel::Model10Minimal, 2560},
                                                       {DeviceModel::Model10Extensible, 4096},
                                                       {DeviceModel::Model17, 4608}};
  NameList list;
  StoreName(list, 3, "Dump");
  for (auto [model, size] : sizes) {
    DeviceImage image;
    BuildImageFromList(list, model, LayoutOf(model), image);
    // The same path serves each model, so a dump must replace the earlier file completely: 2560
    // bytes follow 4096.
    const std::string path = dir.File("Tuda.fil");
    ASSERT_TRUE(SaveImageDump(path, image, LayoutOf(model)));
    const auto bytes = ReadBytes(path);
    ASSERT_EQ(bytes.size(), size) << static_cast<int>(model);
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), image.Bytes.begin()));
  }
  const FileResult bad = SaveImageDump(dir.File("no/such/OtTuda.fil"), DeviceImage{}, LayoutOf(DeviceModel::Model17));
  EXPECT_FALSE(bad.ok);
  EXPECT_EQ(bad.error, SystemErrorText(ENOENT));
}
