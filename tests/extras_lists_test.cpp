// The display preview, CSV export and import, and the comparison of lists.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "names/cp1251.h"
#include "names/csv_list.h"
#include "names/display_preview.h"
#include "names/image_codec.h"
#include "names/list_diff.h"
#include "names/list_files.h"
#include "tests/cli_process.h"

using namespace namelor;
using namespace namelor::clitest;
using namelor::clitest::TempDir;

namespace {

std::string W(const std::string& utf8) { return Utf8ToCp1251(utf8); }
std::string U(const std::string& cp1251) { return Cp1251ToUtf8(cp1251); }
std::string Data(const std::string& name) { return std::string(NAMELOR_TEST_DATA) + "/cli/" + name; }

NameList Load(const std::string& path) {
  NameList l{};
  EXPECT_TRUE(LoadListFile(path, l)) << path;
  return l;
}

// The texts of the first N records (length byte and characters), the bytes behind them left out.
std::vector<std::string> Texts(const NameList& list, DeviceModel model) {
  std::vector<std::string> out;
  for (int r = 0; r < ListFileRecordCount(model); ++r)
    out.push_back(std::to_string(list[static_cast<std::size_t>(r)].Length) + ":" +
                  list[static_cast<std::size_t>(r)].Str());
  return out;
}

struct ModelFile {
  DeviceModel model;
  const char* sample;
  const char* other;
};
const ModelFile kModels[] = {{DeviceModel::Model10Base, "sample.lab", "other.lab"},
                             {DeviceModel::Model10Minimal, "sample.lam", "other.lam"},
                             {DeviceModel::Model10Extensible, "sample.lap", "other.lap"},
                             {DeviceModel::Model17, "sample.l17", "other.l17"}};

}  // namespace

// ---------------------------------------------------------------- preview

TEST(DisplayPreviewTest, CellsReadBackAsTheDisplayShowsThem) {
  struct Case {
    std::string text;  // UTF-8
    std::string line;  // what the 16 cells read back, UTF-8
    int shown, cut;
  } cases[] = {
      {"Сон", "Coн             ", 3, 0},  // "С" and "о" share their codes with Latin letters
      {"ТОК 1", "TOK 1           ", 5, 0},
      {"", "                ", 0, 0},
      {"1234567890ABCDEFG", "1234567890ABCDEF", 16, 1},
      {"Ы15", "Ы15            ", 3, 0},  // "Ы" counted once, on two cells
      {"выход", "выxog          ", 5, 0},
      // "Ы" whose first byte would take position 16 has no room: a blank there.
      {"123456789012345Ы", "123456789012345 ", 15, 1},
  };
  for (const Case& c : cases) {
    const DisplayPreview p = PreviewName(W(c.text));
    EXPECT_EQ(U(PreviewLine(p)), c.line) << c.text;
    EXPECT_EQ(p.CharsShown, c.shown) << c.text;
    EXPECT_EQ(p.CharsCut, c.cut) << c.text;
    // The codes are those EncodeName writes.
    NameRecord r;
    StoreName(*std::make_unique<NameList>(), 0, "");
    const std::string t = W(c.text);
    r.Length = static_cast<std::uint8_t>(std::min<std::size_t>(t.size(), 17));
    std::copy_n(t.begin(), r.Length, r.Text.begin());
    const EncodedName e = EncodeName(r);
    for (int i = 0; i < kDisplayWidth; ++i) EXPECT_EQ(p.Cells[static_cast<std::size_t>(i)].Code, e.Bytes[static_cast<std::size_t>(i)]);
    // And the cells read what the read command's decoder gives for those codes.
    std::string decoded = DecodeNamePaged(e.Bytes);
    std::string line = PreviewLine(p);
    while (!line.empty() && line.back() == ' ') line.pop_back();
    if (!t.empty()) {
      EXPECT_EQ(line, decoded) << c.text;
    }
  }
}

TEST(DisplayPreviewTest, YeryTakesTwoCells) {
  const DisplayPreview p = PreviewName(W("АЫб"));
  EXPECT_EQ(p.Cells[0].Char, W("A"));  // Latin, from the first table row with the code
  EXPECT_TRUE(p.Cells[1].Wide);
  EXPECT_EQ(p.Cells[1].Char, W("Ы"));
  EXPECT_EQ(p.Cells[1].Code, 0x62);
  EXPECT_TRUE(p.Cells[2].Continuation);
  EXPECT_EQ(p.Cells[2].Code, kBarCode);
  EXPECT_TRUE(p.Cells[2].Char.empty());
  EXPECT_EQ(p.Cells[3].Char, W("б"));
  // A Latin "b" has the code of "Ы" but no bar after it.
  const DisplayPreview latin = PreviewName("b|");
  EXPECT_FALSE(latin.Cells[0].Wide);
}

// ---------------------------------------------------------------- CSV

TEST(CsvListTest, RoundTripOfEveryModelGivesTheSameTexts) {
  TempDir dir;
  for (const ModelFile& m : kModels) {
    SCOPED_TRACE(m.sample);
    const NameList original = Load(Data(m.sample));
    const std::string csv = dir / "list.csv";
    ASSERT_TRUE(SaveCsvFile(csv, original, m.model).ok);
    NameList imported{};
    const CsvImportResult r = ImportCsvFile(csv, m.model, imported);
    ASSERT_TRUE(r.Ok()) << RefusalText(r);
    EXPECT_EQ(Texts(imported, m.model), Texts(original, m.model));
    // The list file written from the import equals one written from the original, but for the bytes behind texts.
    ASSERT_TRUE(SaveListFile(dir / "a", m.model, imported).ok);
    NameList clean{};
    for (int i = 0; i < kNameRecordCount; ++i) StoreName(clean, i, original[static_cast<std::size_t>(i)].Str());
    ASSERT_TRUE(SaveListFile(dir / "b", m.model, clean).ok);
    EXPECT_EQ(ReadFile(dir / "a"), ReadFile(dir / "b"));
  }
}

TEST(CsvListTest, ExportRows) {
  const NameList list = Load(Data("sample.l17"));
  const std::string csv = ExportCsv(list, DeviceModel::Model17);
  EXPECT_EQ(csv.substr(0, 3), "\xEF\xBB\xBF");
  std::istringstream in(csv.substr(3));
  std::string header, first;
  std::getline(in, header);
  std::getline(in, first);
  EXPECT_EQ(header, "категория;номер;запись;имя;код\r");
  EXPECT_EQ(first, "датчики;0;0;\"Т подачи 1\";\r");
  // The desktop rows carry the code record's bytes.
  EXPECT_NE(csv.find("рабочий стол;0;256;\"" + U(list[256].Str()) + "\";" + CodeHex(list[257]) + "\r\n"),
            std::string::npos);
  // Every record of the list file once: the header, the places, nothing else.
  const auto places = PlacesOf(DeviceModel::Model17);
  EXPECT_EQ(static_cast<std::size_t>(std::count(csv.begin(), csv.end(), '\n')), places.size() + 1);
  int records = 0;
  for (const auto& p : places) records += p.CodeRecord >= 0 ? 2 : 1;
  EXPECT_EQ(records, ListFileRecordCount(DeviceModel::Model17));
}

TEST(CsvListTest, SpreadsheetVariants) {
  // A comma file without a byte order mark, rows by category and number only,
  // quotes inside a name, blanks kept inside quotes.
  const std::string text =
      "категория,номер,запись,имя\n"
      "датчики,3,,\"Т \"\"А\"\" 1\"\n"
      "трубопроводы,1,,  Тр 2  \n"
      "\n"
      ",,240,\"  x  \"\n";
  NameList l{};
  const CsvImportResult r = ParseCsv(text, DeviceModel::Model10Base, l);
  ASSERT_TRUE(r.Ok()) << RefusalText(r);
  EXPECT_EQ(l[3].Str(), W("Т \"А\" 1"));
  EXPECT_EQ(l[65].Str(), W("  Тр 2  "));
  EXPECT_EQ(l[240].Str(), "  x  ");
  EXPECT_TRUE(l[0].Empty());
}

TEST(CsvListTest, RefusedRowsAreAllReportedAndNothingChanges) {
  const std::string text =
      "\xEF\xBB\xBF"
      "категория;номер;запись;имя;код\r\n"
      "датчики;0;0;\"хорошо\";\r\n"          // 2: fine
      "датчики;1;1;\"Жук\";\r\n"             // 3: Ж is no name character
      "датчики;2;2;\"12345678901234567\";\r\n"  // 4: too long
      "датчики;3;3;\"ЫЫЫЫЫЫЫЫЫ\";\r\n"      // 5: 9 x Ы need 18 positions
      "датчики;4;5;\"x\";\r\n"               // 6: record 5 is entry 5
      "датчики;0;;\"again\";\r\n"            // 7: record 0 given twice
      "датчики;9;999;\"x\";\r\n"             // 8: no such record
      "датчики;6;6;\"x\";0A\r\n"             // 9: a code outside the desktop
      "датчики;7;7\r\n"                      // 10: too few fields
      "датчики;8;8;\"€\";\r\n";              // 11: not in the name's encoding
  NameList l{};
  StoreName(l, 0, "keep");
  const CsvImportResult r = ParseCsv(text, DeviceModel::Model17, l);
  EXPECT_FALSE(r.Ok());
  std::vector<int> lines;
  for (const auto& x : r.Refused) lines.push_back(x.Line);
  EXPECT_EQ(lines, (std::vector<int>{3, 4, 5, 6, 7, 8, 9, 10, 11}));
  EXPECT_EQ(r.Refused[0].Reason, "недопустимый символ «Ж»");
  EXPECT_NE(r.Refused[1].Reason.find("длиннее"), std::string::npos);
  EXPECT_NE(r.Refused[4].Reason.find("уже задана в строке 2"), std::string::npos);
  EXPECT_EQ(l[0].Str(), "keep");  // untouched
}

TEST(CsvListTest, MissingFileAndNoHeader) {
  NameList l{};
  EXPECT_FALSE(ImportCsvFile("/nonexistent/x.csv", DeviceModel::Model17, l).File.ok);
  EXPECT_FALSE(ParseCsv("", DeviceModel::Model17, l).Ok());
  EXPECT_TRUE(IsCsvPath("a/B.CSV"));
  EXPECT_FALSE(IsCsvPath("a.lab"));
}

// ---------------------------------------------------------------- diff

TEST(ListDiffTest, DifferingEntriesByCategoryAndNumber) {
  NameList a{}, b{};
  StoreName(a, 5, W("Т подачи"));
  StoreName(b, 5, W("Т обратки"));
  StoreName(a, 239, "x");          // only "все архивы" lists it on the extensible sets
  StoreName(a, 120, "same");
  StoreName(b, 120, "same   ");    // trailing blanks count
  StoreName(a, 256, "d");
  StoreName(b, 256, "d");
  StoreName(a, 257, "\x01\x02");   // the desktop code differs
  StoreName(b, 257, "\x01\x03");
  const auto d = DiffLists(a, b, DeviceModel::Model17);
  std::vector<std::string> lines;
  for (const auto& x : d) lines.push_back(FormatDifference(x));
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "датчики 05 (запись 5): «Т подачи» -> «Т обратки»",
                       "суточные архивы 08 (запись 120): «same» -> «same   »",
                       "все архивы 63 (запись 239): «x» -> «»",
                       "рабочий стол 00 (запись 256): «d» [01 02] -> «d» [01 03]",
                   }));
  EXPECT_TRUE(DiffLists(a, a, DeviceModel::Model17).empty());
  // Records beyond the model's list file do not count.
  EXPECT_TRUE(DiffLists(a, b, DeviceModel::Model10Minimal).empty() ||
              DiffLists(a, b, DeviceModel::Model10Minimal).size() == 1u);
}

// ---------------------------------------------------------------- namelor-cli

TEST(ExtrasCliTest, ExportImportDiff) {
  TempDir dir;
  auto r = RunCli({"export", Data("sample.lap"), "-o", dir / "s.csv"}, dir.Path());
  ASSERT_EQ(r.exitCode, 0) << r.err << r.out;
  r = RunCli({"import", dir / "s.csv", "-o", dir / "s.lap"}, dir.Path());
  ASSERT_EQ(r.exitCode, 0) << r.err << r.out;
  // The same entries as the sample.
  r = RunCli({"diff", Data("sample.lap"), dir / "s.lap"}, dir.Path());
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "");
  r = RunCli({"diff", Data("sample.lap"), Data("other.lap")}, dir.Path());
  EXPECT_EQ(r.exitCode, 1) << r.err;
  const NameList a = Load(Data("sample.lap")), b = Load(Data("other.lap"));
  std::string expected;
  for (const auto& d : DiffLists(a, b, DeviceModel::Model10Extensible)) expected += FormatDifference(d) + "\n";
  EXPECT_FALSE(expected.empty());
  EXPECT_EQ(r.out, expected);

  // A refused row: the reasons with line numbers, and no list file.
  WriteFile(dir / "bad.csv", "категория;номер;запись;имя;код\nдатчики;0;0;\"Жук\";\n");
  r = RunCli({"import", dir / "bad.csv", "-o", dir / "bad.lap"}, dir.Path());
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE((r.err + r.out).find("строка 2: недопустимый символ «Ж»"), std::string::npos) << r.err << r.out;
  EXPECT_FALSE(std::filesystem::exists(dir / "bad.lap"));

  r = RunCli({"diff", Data("sample.lap"), dir / "missing.lap"}, dir.Path());
  EXPECT_EQ(r.exitCode, 2);
  r = RunCli({"export", Data("sample.lap")}, dir.Path());
  EXPECT_EQ(r.exitCode, 2);
  r = RunCli({"show", "--trace", dir / "t.txt", Data("sample.lap")}, dir.Path());
  EXPECT_EQ(r.exitCode, 2);
}
