/*
 * Checks how names are stored in a controller's list image, what text a name may hold, and which
 * records each device model offers. The storage tests write through StoreName and ClearNames, then
 * look at both the record view and the raw bytes, so layout and behaviour are pinned together. The
 * text tests tie the allowed characters to the display table and derive length limit and alignment
 * from the same count of Ы and ы. The layout tests compare LayoutFor with literal tables, then
 * walk its result through RecordOf to see which records can be reached. Each test builds its own
 * data, so their order does not matter.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "names/image_codec.h"
#include "names/name_list.h"

using namespace namelor;

namespace {

std::string Blanks(int n) { return std::string(static_cast<std::size_t>(n), ' '); }
// One byte in Windows-1251, written as an escape so that the value does not depend on the encoding
// of this source file.
const std::string kYeryText = "\xDB";       // "Ы"
const std::string kSmallYeryText = "\xFB";  // "ы"

}  // namespace

TEST(NameList, RecordAndListAreByteExact) {
  NameList list;
  // A new list must be zero throughout, text bytes included, since the checks below look at single
  // bytes of an otherwise untouched image.
  for (int i = 0; i < kNameRecordCount * kNameRecordSize; ++i) EXPECT_EQ(list.Bytes()[i], 0) << i;
  // Record i starts at byte 18 * i: its length byte first, then its text.
  StoreName(list, 5, "AB");
  // 288 is the last index StoreName accepts, so this also checks the far end of the image: the
  // record starts at byte 288 * 18 = 5184.
  StoreName(list, 288, "Z");
  EXPECT_EQ(list.Bytes()[5 * 18], 2);
  EXPECT_EQ(list.Bytes()[5 * 18 + 1], 'A');
  EXPECT_EQ(list.Bytes()[5 * 18 + 2], 'B');
  EXPECT_EQ(list.Bytes()[288 * 18], 1);
  EXPECT_EQ(list.Bytes()[288 * 18 + 1], 'Z');
}

TEST(NameList, StoreNameCutsAt17AndKeepsBytesBehind) {
  NameList list;
  // The result is true although the 18th character is lost: it reports that the index was valid,
  // not that the text fitted.
  EXPECT_TRUE(StoreName(list, 0, "ABCDEFGHIJKLMNOPQR"));  // 18 characters
  EXPECT_EQ(list[0].Length, 17);
  EXPECT_EQ(list[0].Str(), "ABCDEFGHIJKLMNOPQ");

  EXPECT_TRUE(StoreName(list, 0, "XY"));
  EXPECT_EQ(list[0].Str(), "XY");
  // The second store wrote only the length and bytes 0 and 1, so index 2 still holds the 'C' of
  // the first text.
  EXPECT_EQ(list[0].Text[2], 'C');  // the bytes behind the text stay
  EXPECT_EQ(list[0].Text[16], 'Q');

  EXPECT_FALSE(StoreName(list, 289, "A"));
  EXPECT_FALSE(StoreName(list, -1, "A"));
}

TEST(NameList, ClearNamesEmptiesEveryRecordButKeepsTheTextBytes) {
  NameList list;
  for (int i = 0; i < kNameRecordCount; ++i) StoreName(list, i, "Name");
  ClearNames(list);
  // Clearing sets the lengths to zero and nothing else; the old 'N' in each record shows that the
  // text was not wiped.
  for (int i = 0; i < kNameRecordCount; ++i) {
    EXPECT_TRUE(list[static_cast<std::size_t>(i)].Empty()) << i;
    EXPECT_EQ(list[static_cast<std::size_t>(i)].Text[0], 'N') << i;
  }
}

TEST(NameList, SameNameIgnoresBytesBehindTheText) {
  NameRecord a, b;
  a.Length = b.Length = 2;
  // The third byte differs but lies behind Length 2, so it must not count.
  a.Text = {'A', 'B', 'x'};
  b.Text = {'A', 'B', 'y'};
  EXPECT_TRUE(SameName(a, b));
  b.Text[1] = 'C';
  EXPECT_FALSE(SameName(a, b));
  b.Text[1] = 'B';
  // The first two characters agree again here, so only the length can make the names differ.
  b.Length = 3;
  EXPECT_FALSE(SameName(a, b));
}

TEST(NameList, RecordWithForeignLengthReadsAsSeventeenCharacters) {
  NameRecord r;
  // A length byte can hold up to 255 while the text has 17 places. Size cuts the value to 17,
  // which keeps Str within the array.
  r.Length = 200;
  r.Text.fill('A');
  EXPECT_EQ(r.Size(), 17);
  EXPECT_EQ(r.Str(), std::string(17, 'A'));
}

TEST(NameCharacters, NameSetHas137CharactersAndMatchesTheTable) {
  int count = 0;
  // The counter is an int because a std::uint8_t would wrap from 255 to 0 and the loop would not
  // end.
  for (int c = 0; c < 256; ++c) {
    const bool inSet = IsNameChar(static_cast<std::uint8_t>(c));
    count += inSet;
    // Checked in both directions: an allowed character has a display code, and a character with a
    // display code is allowed.
    EXPECT_EQ(inSet, DisplayCodeOf(static_cast<std::uint8_t>(c)).has_value()) << std::hex << c;
  }
  EXPECT_EQ(count, 137);
  // Characters left out on purpose: \ ` | ~, Б Г Д Ж З И Й Л П Ф Ц Ч Ш Щ Ъ Ю Я Ё, ю ё, controls.
  for (int c : {0x5C, 0x60, 0x7C, 0x7E, 0xC1, 0xC3, 0xC4, 0xC6, 0xC7, 0xC8, 0xC9, 0xCB, 0xCF, 0xD4,
                0xD6, 0xD7, 0xD8, 0xD9, 0xDA, 0xDE, 0xDF, 0xA8, 0xFE, 0xB8, 0x00, 0x09, 0x1F, 0x7F, 0x98})
    EXPECT_FALSE(IsNameChar(static_cast<std::uint8_t>(c))) << std::hex << c;
  for (int c : {0x20, 0x5B, 0x5D, 0x5F, 0x61, 0x7B, 0x7D, 0xC0, 0xDB, 0xDC, 0xDD, 0xE0, 0xF9, 0xFA, 0xFF})
    EXPECT_TRUE(IsNameChar(static_cast<std::uint8_t>(c))) << std::hex << c;
}

TEST(NameText, LimitCountsYeryTwice) {
  EXPECT_EQ(NameLimit(""), 16);
  EXPECT_EQ(NameLimit("ABC"), 16);
  // Each Ы or ы takes one off the limit of 16, so two of them leave 16 - 2 = 14.
  EXPECT_EQ(NameLimit(kYeryText + "AB" + kSmallYeryText), 14);

  EXPECT_FALSE(TooLong(std::string(16, 'A')));
  EXPECT_TRUE(TooLong(std::string(17, 'A')));
  EXPECT_FALSE(TooLong(kYeryText + std::string(14, 'A')));  // 15 characters, limit 15
  EXPECT_TRUE(TooLong(kYeryText + std::string(15, 'A')));   // 16 characters, limit 15

  std::string seventeenYery;
  for (int i = 0; i < 17; ++i) seventeenYery += kYeryText;
  // The limit is not held at zero: 16 - 17 = -1. TooLong has to compare signed numbers, because -1
  // turned into an unsigned size would be huge and the text would pass.
  EXPECT_EQ(NameLimit(seventeenYery), -1);
  EXPECT_TRUE(TooLong(seventeenYery));
}

TEST(NameText, AlignName) {
  struct Case {
    std::string text;
    NameAlignment alignment;
    std::string expected;
  };
  // The outer blanks are dropped first, then the text is padded on the left up to its own limit.
  // "ABC" leaves 16 - 3 = 13 blanks, and centring takes the larger half, 7. Ы with "ABCD" has 5
  // characters and a limit of 15, which gives 10 blanks on the right and 5 in the centre. No
  // blanks are added behind the text.
  const Case cases[] = {
      {"  ABC ", NameAlignment::AlignLeft, "ABC"},
      {"  ABC ", NameAlignment::AlignCentre, Blanks(7) + "ABC"},
      {"  ABC ", NameAlignment::AlignRight, Blanks(13) + "ABC"},
      {"ABCD", NameAlignment::AlignCentre, Blanks(6) + "ABCD"},
      {"A B", NameAlignment::AlignRight, Blanks(13) + "A B"},  // inner blanks stay
      {kYeryText + "ABCD", NameAlignment::AlignRight, Blanks(10) + kYeryText + "ABCD"},
      {kYeryText + "ABCD", NameAlignment::AlignCentre, Blanks(5) + kYeryText + "ABCD"},
      {"   ", NameAlignment::AlignRight, "   "},  // blanks only: unchanged
      {"", NameAlignment::AlignCentre, ""},
      {std::string(16, 'A'), NameAlignment::AlignRight, std::string(16, 'A')},
  };
  for (const auto& c : cases)
    EXPECT_EQ(AlignName(c.text, c.alignment), c.expected)
        << "'" << c.text << "' alignment " << static_cast<int>(c.alignment);
}

namespace {

struct ExpectedCategory {
  NameCategory category;
  // Each range is the first record and the number of entries. A category with fewer than three
  // ranges leaves the rest at their defaults, which RecordOf treats as absent.
  std::array<RecordRange, 3> ranges;
  int stride;
  const char* noun;
};

void ExpectLayouts(DeviceModel model, bool reference, const std::vector<ExpectedCategory>& expected) {
  SCOPED_TRACE("model " + std::to_string(static_cast<int>(model)) + (reference ? " with" : " without") +
               " reference");
  const auto layouts = LayoutFor(model, reference);
  // A fatal check, because the loop indexes layouts by the expected size. It leaves only this
  // helper; the calling test goes on with the next model.
  ASSERT_EQ(layouts.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(layouts[i].Category, expected[i].category) << i;
    EXPECT_EQ(layouts[i].Ranges, expected[i].ranges) << i;
    EXPECT_EQ(layouts[i].Stride, expected[i].stride) << i;
    EXPECT_EQ(layouts[i].Noun, expected[i].noun) << i;
  }
}

using C = NameCategory;
const std::vector<ExpectedCategory> kBase = {
    {C::Sensors, {{{0, 64}}}, 1, "датчика"},
    {C::Pipelines, {{{64, 16}}}, 1, "трубопровода"},
    {C::AllArchives, {{{80, 32}, {112, 64}, {176, 64}}}, 1, "архива"},
    {C::HourlyArchives, {{{80, 32}}}, 1, "часового архива"},
    {C::DailyArchives, {{{112, 64}}}, 1, "суточного архива"},
    {C::MonthlyArchives, {{{176, 64}}}, 1, "месячного архива"},
};

}  // namespace

TEST(NameLayout, LayoutForEachModel) {
  ExpectLayouts(DeviceModel::Model10Base, true, kBase);
  ExpectLayouts(DeviceModel::Model10Minimal, true,
                {
                    {C::Sensors, {{{96, 16}}}, 1, "датчика"},
                    {C::Pipelines, {{{112, 4}}}, 1, "трубопровода"},
                    {C::AllArchives, {{{0, 32}, {32, 32}, {64, 32}}}, 1, "архива"},
                    {C::HourlyArchives, {{{0, 32}}}, 1, "часового архива"},
                    {C::DailyArchives, {{{32, 32}}}, 1, "суточного архива"},
                    {C::MonthlyArchives, {{{64, 32}}}, 1, "месячного архива"},
                });
  auto extensible = kBase;
  // The monthly category gives up its last entry, record 239, while AllArchives keeps all 64 and
  // still reaches it.
  extensible[5].ranges[0] = {176, 63};
  extensible.push_back({C::IntervalArchives, {{{240, 13}}}, 1, "архива интервалов"});
  ExpectLayouts(DeviceModel::Model10Extensible, true, extensible);

  auto m17 = extensible;
  m17[6].ranges[0] = {240, 12};
  ExpectLayouts(DeviceModel::Model17, false, m17);
  // Stride 2 means two records for an entry: 16 entries from record 256 take up 256 to 287.
  m17.push_back({C::Desktop, {{{256, 16}}}, 2, "параметра"});
  ExpectLayouts(DeviceModel::Model17, true, m17);

  // A value outside the known models gives an empty list, not the layout of some other model.
  EXPECT_TRUE(LayoutFor(static_cast<DeviceModel>(7), true).empty());
}

TEST(NameLayout, CategoriesCoverTheModelsRecords) {
  // The records reached through the offered categories, per model.
  auto covered = [](DeviceModel model) {
    // A set, because an archive record is reached twice, through AllArchives and through its own
    // category. The entry loop relies on RecordOf giving -1 just past the end of a range.
    std::set<int> records;
    for (const auto& layout : LayoutFor(model, true))
      for (int k = 0; k < 3; ++k)
        for (int e = 0; RecordOf(layout, k, e) >= 0; ++e)
          for (int s = 0; s < layout.Stride; ++s) records.insert(RecordOf(layout, k, e) + s);
    return records;
  };
  // Both ends of a pair are included, so {0, 239} stands for 240 records.
  auto span = [](std::initializer_list<std::pair<int, int>> ranges) {
    std::set<int> records;
    for (auto [a, b] : ranges)
      for (int i = a; i <= b; ++i) records.insert(i);
    return records;
  };
  EXPECT_EQ(covered(DeviceModel::Model10Base), span({{0, 239}}));
  EXPECT_EQ(covered(DeviceModel::Model10Minimal), span({{0, 115}}));
  EXPECT_EQ(covered(DeviceModel::Model10Extensible), span({{0, 252}}));
  EXPECT_EQ(covered(DeviceModel::Model17), span({{0, 251}, {256, 287}}));
}

TEST(NameLayout, RecordOfAndEntryCount) {
  const auto base = LayoutFor(DeviceModel::Model10Base, false);
  const CategoryLayout& all = base[2];
  // The entry count is that of the longest range, here the larger of 32, 64 and 64.
  EXPECT_EQ(all.EntryCount(), 64);
  // Archive 40 exists only in the daily and monthly ranges; archive 10 in all three.
  EXPECT_EQ(RecordOf(all, 0, 40), -1);
  // First record of the range plus the entry: 112 + 40 = 152, and for the monthly range 176 + 40 =
  // 216.
  EXPECT_EQ(RecordOf(all, 1, 40), 152);
  EXPECT_EQ(RecordOf(all, 2, 40), 216);
  EXPECT_EQ(RecordOf(all, 0, 10), 90);
  EXPECT_EQ(RecordOf(all, 1, 10), 122);
  EXPECT_EQ(RecordOf(all, 2, 10), 186);
  EXPECT_EQ(RecordOf(all, 3, 0), -1);
  EXPECT_EQ(RecordOf(all, 0, -1), -1);
  EXPECT_EQ(RecordOf(base[0], 1, 0), -1);  // absent range

  const auto minimal = LayoutFor(DeviceModel::Model10Minimal, false);
  EXPECT_EQ(RecordOf(minimal[0], 0, 0), 96);  // sensors follow the archives
  EXPECT_EQ(RecordOf(minimal[0], 0, 15), 111);
  EXPECT_EQ(RecordOf(minimal[0], 0, 16), -1);

  const auto m17 = LayoutFor(DeviceModel::Model17, true);
  const CategoryLayout& desktop = m17.back();
  // With stride 2 entry 3 starts at 256 + 3 * 2 = 262, its name record. The code record follows
  // the name, so the last one is 256 + 15 * 2 + 1 = 287.
  EXPECT_EQ(RecordOf(desktop, 0, 3), 262);
  EXPECT_EQ(RecordOf(desktop, 0, 3), DesktopNameRecord(3));
  EXPECT_EQ(DesktopCodeRecord(15), 287);
  EXPECT_EQ(RecordOf(desktop, 0, 16), -1);
  EXPECT_EQ(m17[5].EntryCount(), 63);  // record 239 only through AllArchives
}
