// "С диска" with a CSV text: the open dialog offers CSV as well, a CSV text
// is imported before the editor opens (and the editor does not load it
// again), a refused row or an unreadable file stops the command with the
// reason, and a list file goes the old way.
#include <gtest/gtest.h>

#include <algorithm>

#include "app/commands.h"
#include "app/model_texts.h"
#include "names/csv_list.h"
#include "names/editor.h"
#include "names/list_files.h"
#include "platform/short_path.h"
#include "tests/test_files.h"
#include "tests/rig.h"
#include "tests/sim_log.h"

using namespace namelor;
using namespace namelor::testing;
using namespace namelor::testfiles;

namespace {

// Runs the "from disk" command against a view that records calls instead of opening windows, to
// tell apart the two ways a chosen file can take. A CSV text is parsed into the program's list
// before the editor opens, and listFromFile is false; a list file is left for the editor to load,
// and the flag is true. A failed import must change no name and open no editor. Lists are compared
// as raw record bytes, so a difference in the unused part of a record would count too.
std::string BytesOf(const NameList& l) {
  return std::string(reinterpret_cast<const char*>(l.Bytes()), sizeof(l.Records));
}

struct CsvCommandView : CommandView {
  std::optional<std::string> file;
  std::vector<std::string> calls, errors;
  std::string editorCaption;
  int editorHelp = 0;

  // The two dialogs leave different notes, which is how a test sees whether CSV was on offer.
  std::optional<std::string> ChooseListFile() override {
    calls.push_back("list dialog");
    return file;
  }
  std::optional<std::string> ChooseListOrCsvFile() override {
    calls.push_back("list or csv dialog");
    return file;
  }
  void ShowEditor(const std::string& caption, int help) override {
    calls.push_back("editor");
    editorCaption = caption;
    editorHelp = help;
  }
  void ShowError(const std::string& text) override { errors.push_back(text); }
};

class CommandsCsvTest : public ::testing::Test {
 protected:
  void SetUp() override {
    rig.state.referenceLoaded = true;
    // The names differ by index, so one imported into the wrong place shows up in the comparison.
    for (int i = 0; i < rig.state.layout.NameCount; ++i) StoreName(list, i, "N" + std::to_string(i));
  }

  std::string Write(const std::string& name, const std::string& text) {
    const std::string path = dir / name;
    WriteFile(path, text);
    return path;
  }

  Rig rig{DeviceModel::Model17};
  CsvCommandView view;
  // Declared after rig and view because members are initialised in order, and the commands are
  // built on both.
  Commands commands{rig.state, rig.port, view};
  NameList list;
  TempDir dir;
};

TEST_F(CommandsCsvTest, CsvTextIsImportedAndTheEditorOpensOnItWithoutLoadingAFile) {
  // The extension is in capitals on purpose: it must not keep the text from being taken as CSV.
  const std::string path = Write("prepared.CSV", ExportCsv(list, DeviceModel::Model17));
  view.file = path;
  rig.state.listFromFile = true;  // left by an earlier write
  commands.ViewListFromDisk();

  EXPECT_EQ(view.calls, (std::vector<std::string>{"list or csv dialog", "editor"}));
  EXPECT_TRUE(view.errors.empty());
  EXPECT_FALSE(rig.state.listFromFile);
  EXPECT_EQ(rig.state.chosenListFile, path);
  EXPECT_EQ(view.editorCaption, std::string(kViewCaptionPrefix) + ShortenPath(path, kCaptionPathLimit));
  EXPECT_EQ(view.editorHelp, 14);
  EXPECT_EQ(BytesOf(rig.state.names), BytesOf(list));
}

TEST_F(CommandsCsvTest, RefusedRowOrUnreadableFileStopsBeforeTheEditorAndKeepsTheList) {
  std::string text = ExportCsv(list, DeviceModel::Model17);
  // The export ends with a newline, so the row appended next stands one line after the last
  // newline counted.
  const int badLine = static_cast<int>(std::count(text.begin(), text.end(), '\n')) + 1;
  text += "Архивы;1;999999;\"Имя\"\r\n";
  struct Case {
    const char* what;
    std::string path;
    std::string errorStart;
  } cases[] = {
      {"refused row", Write("bad.csv", text), "строка " + std::to_string(badLine) + ": "},
      {"missing file", dir / "missing.csv", FileResult::Failure(ENOENT).error},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Assigned in place: the commands keep working with this same object, now with empty records.
    view = CsvCommandView{};
    ClearNames(rig.state.names);
    // A name found in neither the export nor an empty list, so a partial import or a cleared list
    // would be noticed.
    StoreName(rig.state.names, 0, "KEEP");
    const NameList before = rig.state.names;
    view.file = c.path;
    commands.ViewListFromDisk();
    EXPECT_EQ(view.calls, (std::vector<std::string>{"list or csv dialog"}));
    ASSERT_EQ(view.errors.size(), 1u);
    EXPECT_EQ(view.errors[0].rfind(c.errorStart, 0), 0u) << view.errors[0];
    EXPECT_NE(view.errors[0].back(), '\n');
    EXPECT_EQ(BytesOf(rig.state.names), BytesOf(before));
  }
}

TEST_F(CommandsCsvTest, ListFileGoesToTheEditorToLoadAndTheWriteCommandOffersNoCsv) {
  const std::string path = dir / "list.lam";
  ASSERT_TRUE(SaveListFile(path, DeviceModel::Model17, list).ok);
  view.file = path;
  commands.ViewListFromDisk();
  EXPECT_EQ(view.calls, (std::vector<std::string>{"list or csv dialog", "editor"}));
  EXPECT_TRUE(rig.state.listFromFile);
  // No caption is handed over on this way, unlike after a CSV import.
  EXPECT_EQ(view.editorCaption, "");
  EXPECT_EQ(rig.state.chosenListFile, path);

  view.calls.clear();
  // With no file set, the dialog returns nothing, which stands for a cancel.
  view.file.reset();
  commands.ReadOrWrite(2);  // "Запись": cancelled in the dialog
  EXPECT_EQ(view.calls, (std::vector<std::string>{"list dialog"}));
}

}  // namespace
