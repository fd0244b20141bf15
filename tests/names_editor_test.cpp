/*
 * Drives NameEditor without a window: a test prepares an AppState, makes the calls a window makes
 * for keys, clicks and buttons, and compares the texts the editor shows with the records in
 * state.names. The current tab maps an entry number to one record or, for all archives, to
 * several. A typed name first lives in the name field alone and reaches the list when it is
 * applied, for example by leaving the field, Enter, an arrow key or a choice of alignment. Records
 * are Windows-1251 and the expectations mostly UTF-8, hence the conversions in the helpers.
 */
#include <gtest/gtest.h>

#include <deque>
#include <filesystem>

#include "names/cp1251.h"
#include "names/editor.h"
#include "tests/editor_setup.h"
#include "tests/test_files.h"

namespace fs = std::filesystem;
using namespace namelor;
using namespace namelor::testfiles;

namespace {

// UTF-8 -> Windows-1251 and back, for readable test texts.
std::string W(std::string_view utf8) { return Utf8ToCp1251(utf8); }
// Used on the actual side of a comparison, so that a failure prints readable text.
std::string U(std::string_view cp1251) { return Cp1251ToUtf8(cp1251); }

using editorsetup::kDataDir;

// Answers the editor's dialogs from a script and records them. A test queues its answers first; a
// question without one fails the test and counts as No, so no unexpected dialog goes unnoticed.
class FakePrompts : public EditorPrompts {
 public:
  bool AskYesNo(const std::string& text) override {
    questions.push_back(text);
    if (answers.empty()) {
      ADD_FAILURE() << "unexpected question: " << text;
      return false;
    }
    const bool a = answers.front();
    answers.pop_front();
    return a;
  }
  void ShowError(const std::string& text) override { errors.push_back(text); }

  // Taken from the front, one for each question.
  std::deque<bool> answers;
  // Questions and errors are never cleared, so a count checked late in a test includes the earlier
  // ones.
  std::vector<std::string> questions;
  std::vector<std::string> errors;
};

class EditorTest : public ::testing::Test {
 protected:
  // Changes the state alone; the editor follows at the next Open.
  void UseModel(DeviceModel m) { editorsetup::UseModel(state, m); }
  // The groups are filled after loading because they come from the reference data.
  void UseModel17WithReference() {
    ASSERT_TRUE(editorsetup::UseModel17WithReference(state));
    editor.FillGroups();
  }
  // Looks a tab up by its caption, since the set of tabs depends on the model. Gives -1 when the
  // model has no such tab.
  int TabOf(NameCategory c) const {
    for (int t = 0; t < editor.TabCount(); ++t)
      if (editor.TabCaptionAt(t) == TabCaption(c)) return t;
    return -1;
  }
  // A failed assertion ends this helper but not the calling test. When leaving the tab of all
  // archives can raise a question, its answer must be queued before the call.
  void GoTo(NameCategory c) {
    const int t = TabOf(c);
    ASSERT_GE(t, 0);
    ASSERT_TRUE(editor.SelectTab(t));
  }
  // Types UTF-8 text into the name field as the window does: every
  // character goes through the key filter and only accepted ones reach the
  // field.
  void Type(std::string_view utf8) {
    const std::u32string chars = ToU32(utf8);
    for (char32_t c : chars) {
      // Enter and refused characters are dealt with inside KeyPress and do not reach the field.
      if (editor.KeyPress(c) == KeyVerdict::Insert) {
        std::string t = editor.NameText();
        // Backspace passes the filter like a character and is carried out here. One byte is one
        // character in Windows-1251, so removing a byte is enough.
        if (c == 8) {
          if (!t.empty()) t.pop_back();
        } else {
          // Characters of the display set have a Windows-1251 byte, so the optional holds a value
          // for what the filter accepted.
          t += static_cast<char>(*UnicodeToCp1251(c));
        }
        // Reported after each key, so that the counter and the length warning follow every single
        // character.
        editor.EditName(t);
      }
    }
  }
  // Sets the whole field in one step, past the key filter.
  void ReplaceName(std::string_view utf8) { editor.EditName(W(utf8)); }
  static std::u32string ToU32(std::string_view utf8) {
    std::u32string out;
    for (std::size_t i = 0; i < utf8.size();) {
      const auto b = static_cast<unsigned char>(utf8[i]);
      // The lead byte gives the length, then its marker bits are masked off. Ы is D0 AB: n = 2,
      // 0xD0 & 0x1F = 0x10, and (0x10 << 6) | 0x2B = 0x42B. The text must be well-formed UTF-8, as
      // continuation bytes are not checked.
      int n = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
      char32_t c = n == 1 ? b : b & (0xFF >> (n + 1));
      for (int k = 1; k < n; ++k) c = (c << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
      out.push_back(c);
      i += n;
    }
    return out;
  }
  // Reads the stored record and not the name field, so it shows whether an edit was applied.
  std::string Rec(int i) const { return state.names[static_cast<std::size_t>(i)].Str(); }
  // Writes into the list past the editor, which shows the name once it builds its lines or selects
  // the entry.
  void Put(int i, std::string_view utf8) { StoreName(state.names, i, W(utf8)); }
  // Stores the two raw code bytes of a desktop slot; its name is a separate record.
  void PutCode(int slot, std::uint8_t a, std::uint8_t b) {
    StoreName(state.names, DesktopCodeRecord(slot), std::string{static_cast<char>(a), static_cast<char>(b)});
  }

  AppState state;
  FakePrompts prompts;
  // Has to stay behind state and prompts: members are built in declaration order, and the editor
  // is given both.
  NameEditor editor{state, prompts};
};

// ---------------------------------------------------------------------------
// Texts

TEST(EditorTexts, CounterWordsAndRemainder) {
  struct Case {
    std::string text;  // UTF-8
    std::string counter;
  };
  // There are 16 positions and each Ы or ы takes two, so "ыы" leaves 12, and 15 characters with
  // one Ы leave 0. The noun changes with the number: символ for 1, символа for 0, 2 and 4,
  // символов for 5 and more. Over the limit there is no counter at all, even for blanks.
  const Case cases[] = {
      {"", "Ввели 0 символа -- осталось 16"},
      {"A", "Ввели 1 символ -- осталось 15"},
      {"ыы", "Ввели 2 символа -- осталось 12"},
      {"абвг", "Ввели 4 символа -- осталось 12"},
      {"абвгд", "Ввели 5 символов -- осталось 11"},
      {"0123456789abcdef", "Ввели 16 символов -- осталось 0"},
      {"Ы23456789abcdef", "Ввели 15 символов -- осталось 0"},
      {"0123456789abcdefg", ""},      // 17 characters
      {"Ы23456789abcdefg", ""},       // 16 with one "Ы": the limit is 15
      {"                  ", ""},      // 18 blanks
  };
  for (const auto& c : cases) EXPECT_EQ(CounterText(W(c.text)), c.counter) << c.text;
}

TEST(EditorTexts, ListLines) {
  EXPECT_EQ(EntryLine(0, "Name"), " 00      Name");
  EXPECT_EQ(EntryLine(63, ""), " 63      ");
  NameList list;
  // Without a name the desktop line shows the slot number in place of a code.
  EXPECT_EQ(DesktopLine(list, 3), " 03      ");
  StoreName(list, DesktopNameRecord(3), W("Т наружная"));
  // A name without a code shows the code record's bytes as they are.
  list[DesktopCodeRecord(3)].Text[0] = 0xAB;
  list[DesktopCodeRecord(3)].Text[1] = 0x05;
  // The code takes the place of the number, as two upper-case hex digits for each byte.
  EXPECT_EQ(U(DesktopLine(list, 3)), " AB/05  Т наружная");
}

// The filter shows the suffix as a mask, SaveDialogSuffix gives it without the dot.
TEST(EditorTexts, SaveDialogFilterAndSuffixPerModel) {
  EXPECT_EQ(SaveDialogFilter(DeviceModel::Model10Base), "Список названий (*.lab)");
  EXPECT_EQ(SaveDialogFilter(DeviceModel::Model17), "Список названий (*.l17)");
  EXPECT_EQ(SaveDialogSuffix(DeviceModel::Model10Minimal), "lam");
  EXPECT_EQ(SaveDialogSuffix(DeviceModel::Model10Extensible), "lap");
}

// ---------------------------------------------------------------------------
// Opening and tabs

TEST_F(EditorTest, TabsFollowTheModelAndTheReferenceFile) {
  // One editor is opened again with other models, so Open has to rebuild the tabs instead of
  // adding to them.
  UseModel(DeviceModel::Model10Base);
  editor.Open();
  ASSERT_EQ(editor.TabCount(), 6);
  EXPECT_EQ(editor.TabCaptionAt(0), "датчики");
  EXPECT_EQ(editor.TabCaptionAt(5), "месячные архивы");

  UseModel(DeviceModel::Model10Extensible);
  editor.Open();
  ASSERT_EQ(editor.TabCount(), 7);
  EXPECT_EQ(editor.TabCaptionAt(6), "архивы интервалов");

  UseModel(DeviceModel::Model17);
  editor.Open();
  EXPECT_EQ(editor.TabCount(), 7);  // no reference file: no desktop

  // The desktop needs both model 17 and the reference data.
  UseModel17WithReference();
  editor.Open();
  ASSERT_EQ(editor.TabCount(), 8);
  EXPECT_EQ(editor.TabCaptionAt(7), "рабочий стол");
}

TEST_F(EditorTest, OpeningShowsTheFirstTabWithEntryZero) {
  UseModel(DeviceModel::Model10Base);
  Put(0, "Т наружная");
  Put(1, "Т подачи");
  editor.Open();
  EXPECT_EQ(editor.CurrentTab(), 0);
  // Empty records have a line too, so a line's index is its entry number.
  ASSERT_EQ(editor.Lines().size(), 64u);
  EXPECT_EQ(U(editor.Lines()[0]), " 00      Т наружная");
  EXPECT_EQ(editor.Lines()[2], " 02      ");
  EXPECT_EQ(editor.SelectedEntry(), 0);
  EXPECT_EQ(U(editor.NameText()), "Т наружная");
  EXPECT_EQ(editor.Status(), "Ввели 10 символов -- осталось 6");
  EXPECT_EQ(editor.NameLabel(), "Название датчика");
  EXPECT_EQ(editor.NameHint(), "Ввод названия датчика");
  const NumberField& n = editor.Number();
  EXPECT_EQ(n.Value, 0);
  // The limits lie one step outside the entries 0 to 63, so the field can reach -1 or 64 and be
  // wrapped to the other end.
  EXPECT_EQ(n.Minimum, -1);
  EXPECT_EQ(n.Maximum, 64);
  EXPECT_TRUE(n.Visible);
  EXPECT_EQ(n.Label, "Номер датчика");
  EXPECT_EQ(n.Hint, "Ввод номера датчика");
  EXPECT_FALSE(editor.DeleteVisible());
  EXPECT_FALSE(editor.GroupControlsVisible());
  EXPECT_FALSE(editor.FileCaption().has_value());
}

TEST_F(EditorTest, MinimalSetListsItsOwnRecords) {
  UseModel(DeviceModel::Model10Minimal);
  // The minimal set keeps its sensors from record 96 on and its hourly archives from record 0, so
  // entry 0 of the first tab is not record 0.
  Put(96, "первый датчик");
  Put(0, "архив 0");
  editor.Open();
  ASSERT_EQ(editor.Lines().size(), 16u);
  EXPECT_EQ(U(editor.Lines()[0]), " 00      первый датчик");
  GoTo(NameCategory::HourlyArchives);
  EXPECT_EQ(U(editor.Lines()[0]), " 00      архив 0");
  EXPECT_EQ(editor.NameLabel(), "Название часового архива");
}

TEST_F(EditorTest, DiskViewLoadsTheChosenFileAndTitlesTheWindow) {
  TempDir dir;
  const std::string path = dir.File("Boiler3/names.l17");
  fs::create_directories(fs::path(path).parent_path());
  fs::copy_file(kDataDir + "/sample.l17", path);
  UseModel(DeviceModel::Model17);
  // With this flag set, Open loads the chosen file before it shows the list.
  state.listFromFile = true;
  state.chosenListFile = path;
  editor.Open();
  ASSERT_TRUE(editor.FileCaption().has_value());
  // The caption has the bare file name; the directories are replaced by dots.
  EXPECT_EQ(*editor.FileCaption(), "Просмотр и редактирование списка имен   --  .../names.l17");
  EXPECT_EQ(U(editor.NameText()), "Т наружная");
  EXPECT_EQ(U(Rec(64)), "ТВ1 подача");
}

TEST_F(EditorTest, DiskViewOfAMissingFileIsSilentAndKeepsTheList) {
  UseModel(DeviceModel::Model10Base);
  Put(0, "прежнее");
  state.listFromFile = true;
  state.chosenListFile = "/nonexistent/names.lab";
  editor.Open();
  // The caption comes from the chosen path, whether or not the file could be read.
  EXPECT_EQ(*editor.FileCaption(), "Просмотр и редактирование списка имен   --  .../names.lab");
  EXPECT_EQ(U(editor.NameText()), "прежнее");
  EXPECT_TRUE(prompts.errors.empty());

  // Opened again for a new list, the caller's caption stays.
  state.listFromFile = false;
  // Open has to drop the caption left by the opening before.
  editor.Open();
  EXPECT_FALSE(editor.FileCaption().has_value());
}

// ---------------------------------------------------------------------------
// Typing

TEST_F(EditorTest, TypingCountsAndRefusesCharactersOutsideTheSet) {
  UseModel(DeviceModel::Model10Base);
  editor.Open();
  EXPECT_EQ(editor.Status(), "Ввели 0 символа -- осталось 16");
  Type("ыы");
  EXPECT_EQ(U(editor.NameText()), "ыы");
  EXPECT_EQ(editor.Status(), "Ввели 2 символа -- осталось 12");

  // Refused: the field stays, the status names the character.
  const std::pair<char32_t, std::string> refused[] = {
      {U'ю', "ю"}, {U'Б', "Б"}, {U'\\', "\\"}, {U'|', "|"}, {U'~', "~"}, {U'`', "`"},
      {U'ё', "ё"}, {U'€', "€"}, {U'中', "中"}, {U'\x01', "\x01"}, {U'\t', "\t"}, {U'\x1b', "\x1b"}};
  // ё and € have a Windows-1251 byte but no row in the display set, 中 has neither; both kinds are
  // refused alike, and so are the control characters of the list.
  for (const auto& [ch, shown] : refused) {
    EXPECT_EQ(editor.KeyPress(ch), KeyVerdict::Drop) << shown;
    EXPECT_EQ(editor.Status(), "Недопустимый символ  " + shown);
    EXPECT_EQ(U(editor.NameText()), "ыы");
  }
  // Accepted characters clear the refusal; the counter follows the change.
  for (char32_t ch : {U'А', U'Ы', U'я', U'ъ', U'a', U'{', U'}', U' ', U'\b'}) {
    EXPECT_EQ(editor.KeyPress(ch), KeyVerdict::Insert);
    // KeyPress just empties the status. The counter is written by EditName, which is not called
    // here.
    EXPECT_EQ(editor.Status(), "");
  }
  Type("\b");
  EXPECT_EQ(U(editor.NameText()), "ы");
  // One ы is left and takes two positions: 16 - 2 = 14.
  EXPECT_EQ(editor.Status(), "Ввели 1 символ -- осталось 14");
  // Nothing typed is stored before it is applied.
  EXPECT_EQ(Rec(0), "");
}

TEST_F(EditorTest, ApplyAlignsStoresAndRewritesTheLine) {
  UseModel(DeviceModel::Model10Base);
  editor.Open();
  editor.ClickEntry(3);
  ReplaceName("  ABC ");
  editor.ChooseAlignment(NameAlignment::AlignCentre);  // choosing applies
  // The blanks around ABC are dropped before aligning. Of the 16 positions 13 are free and 7
  // blanks go in front; nothing is stored behind the name.
  EXPECT_EQ(Rec(3), "       ABC");
  // The field takes over the aligned text, so the counter below counts the leading blanks too.
  EXPECT_EQ(editor.NameText(), "       ABC");
  EXPECT_EQ(editor.Lines()[3], " 03             ABC");
  EXPECT_EQ(editor.SelectedEntry(), 3);
  EXPECT_EQ(editor.Status(), "Ввели 10 символов -- осталось 6");

  ReplaceName("Ы abcd");  // limit 15, w = 6
  editor.ChooseAlignment(NameAlignment::AlignRight);
  // Six characters against a limit of 15 leave 9 blanks in front.
  EXPECT_EQ(U(Rec(3)), "         Ы abcd");

  // Leaving the field applies with the chosen alignment.
  ReplaceName("x");
  editor.LeaveNameField();
  EXPECT_EQ(Rec(3), std::string(15, ' ') + "x");

  // Blanks only are stored unchanged.
  ReplaceName("   ");
  editor.LeaveNameField();
  // Trimming would turn this into an empty name, which the encoder writes differently: 0xFF
  // instead of blanks.
  EXPECT_EQ(Rec(3), "   ");
  EXPECT_EQ(editor.Lines()[3], " 03         ");
  EXPECT_TRUE(prompts.errors.empty());
}

TEST_F(EditorTest, TooLongTextIsRefusedAndStaysForCorrection) {
  UseModel(DeviceModel::Model10Base);
  Put(5, "прежнее");
  editor.Open();
  editor.ClickEntry(5);
  Type("0123456789");                 // "прежнее" + 10 = 17 characters
  // The limit is crossed by the last key, so ten keys bring one warning.
  ASSERT_EQ(prompts.errors.size(), 1u);  // the change itself warns
  EXPECT_EQ(prompts.errors[0], "Слишком длинная строка");
  EXPECT_EQ(editor.Status(), "");

  // Applying warns again, returns false and leaves both the record and the field as they were.
  EXPECT_FALSE(editor.Apply());
  ASSERT_EQ(prompts.errors.size(), 2u);
  EXPECT_EQ(prompts.errors[1], "Слишком длинная строка");
  EXPECT_EQ(U(Rec(5)), "прежнее");
  EXPECT_EQ(U(editor.NameText()), "прежнее0123456789");

  // Enter does not move on with a refused text.
  editor.KeyPress(U'\r');
  EXPECT_EQ(editor.SelectedEntry(), 5);
  EXPECT_EQ(U(editor.NameText()), "прежнее0123456789");

  // Eight "Ы" and eight more characters: 16 characters, limit 8.
  ReplaceName("ЫЫЫЫЫЫЫЫabcdefgh");
  EXPECT_FALSE(editor.Apply());
  EXPECT_EQ(U(Rec(5)), "прежнее");
}

TEST_F(EditorTest, SeventeenCharactersFromAFileWarnWhenShown) {
  UseModel(DeviceModel::Model10Base);
  // 17 characters fit into a record but not on the display.
  StoreName(state.names, 1, "0123456789abcdefg");
  editor.Open();
  // Opening shows entry 0, so the long name has not been in the field yet.
  EXPECT_TRUE(prompts.errors.empty());
  editor.ClickEntry(1);
  EXPECT_EQ(editor.NameText(), "0123456789abcdefg");
  ASSERT_EQ(prompts.errors.size(), 1u);
  EXPECT_EQ(prompts.errors[0], "Слишком длинная строка");
  EXPECT_EQ(editor.Lines()[1], " 01      0123456789abcdefg");
}

// ---------------------------------------------------------------------------
// Moving between entries

TEST_F(EditorTest, NumberFieldWrapsAround) {
  UseModel(DeviceModel::Model10Base);
  // A sensor with the same entry number; it must not turn up on the pipelines tab, whose records
  // start at 64.
  Put(15, "последний");
  editor.Open();
  GoTo(NameCategory::Pipelines);
  ASSERT_EQ(editor.Number().Maximum, 16);
  // The outer values -1 and 16 never stay in the field: they become 15 and 0, and the selection
  // follows.
  editor.ChangeNumber(-1);
  EXPECT_EQ(editor.Number().Value, 15);
  EXPECT_EQ(editor.SelectedEntry(), 15);
  EXPECT_EQ(editor.NameText(), "");  // record 64 + 15 = 79
  editor.ChangeNumber(16);
  EXPECT_EQ(editor.Number().Value, 0);
  EXPECT_EQ(editor.SelectedEntry(), 0);
  editor.ChangeNumber(7);
  EXPECT_EQ(editor.SelectedEntry(), 7);
}

TEST_F(EditorTest, ArrowsWrapAndKeepTheTypedName) {
  UseModel(DeviceModel::Model10Base);
  Put(64, "ТВ1 подача");
  Put(65, "      центр");  // stored centred: visiting it must not change it
  editor.Open();
  GoTo(NameCategory::Pipelines);

  editor.ArrowKey(-1);  // Up on entry 0: to the last
  EXPECT_EQ(editor.SelectedEntry(), 15);
  EXPECT_EQ(editor.Number().Value, 15);
  editor.ArrowKey(+1);  // Down on the last: to entry 0
  EXPECT_EQ(editor.SelectedEntry(), 0);
  EXPECT_EQ(U(editor.NameText()), "ТВ1 подача");

  // A name typed and followed by Down is kept in the entry it was typed
  // for; the entry moved to shows its name and is not rewritten.
  ReplaceName("ТВ1 новая");
  editor.ArrowKey(+1);
  EXPECT_EQ(U(Rec(64)), "ТВ1 новая");
  EXPECT_EQ(editor.SelectedEntry(), 1);
  EXPECT_EQ(U(editor.NameText()), "      центр");
  EXPECT_EQ(U(Rec(65)), "      центр");

  // Up with a too-long text: refused, and the selection stays for correction.
  ReplaceName("0123456789abcdefg");
  // An arrow key applies the field first and moves only when that succeeds, so the typed text is
  // not lost.
  editor.ArrowKey(-1);
  EXPECT_EQ(editor.SelectedEntry(), 1);
  EXPECT_EQ(U(Rec(65)), "      центр");
}

TEST_F(EditorTest, EnterAppliesAndMovesOnButStaysOnTheLastEntry) {
  UseModel(DeviceModel::Model10Base);
  editor.Open();
  GoTo(NameCategory::Pipelines);
  // \r stands for Enter: it applies the field and selects the next entry, whose name then fills
  // the field.
  Type("подача\r");
  EXPECT_EQ(U(Rec(64)), "подача");
  EXPECT_EQ(editor.SelectedEntry(), 1);
  EXPECT_EQ(editor.Number().Value, 1);

  editor.ChangeNumber(15);
  Type("последний\r");
  EXPECT_EQ(U(Rec(79)), "последний");
  // Enter does not wrap as the arrow keys do, so typing on cannot overwrite entry 0.
  EXPECT_EQ(editor.SelectedEntry(), 15);
  EXPECT_EQ(U(editor.NameText()), "последний");

  // Ctrl+Enter applies without moving.
  editor.ChangeNumber(3);
  Type("три\n");
  EXPECT_EQ(U(Rec(67)), "три");
  EXPECT_EQ(editor.SelectedEntry(), 3);
}

// ---------------------------------------------------------------------------
// Archives

TEST_F(EditorTest, AllArchivesOfTheBaseSetEditEveryRange) {
  UseModel(DeviceModel::Model10Base);
  Put(152, "суточный 40");
  editor.Open();
  // This tab edits the hourly archives (records 80 to 111), the daily (112 to 175) and the monthly
  // ones (176 to 239) together. Entries 0 to 31 stand in all three ranges, 32 to 63 in the last
  // two.
  GoTo(NameCategory::AllArchives);
  ASSERT_EQ(editor.Lines().size(), 64u);
  EXPECT_EQ(editor.NameLabel(), "Название архива");
  EXPECT_EQ(editor.Number().Maximum, 64);

  editor.ChangeNumber(10);
  ReplaceName("архив 10");
  editor.LeaveNameField();
  // 80 + 10, 112 + 10 and 176 + 10.
  for (int r : {90, 122, 186}) EXPECT_EQ(U(Rec(r)), "архив 10") << r;

  editor.ChangeNumber(40);  // only in the daily and monthly ranges
  // Behind the end of the hourly range the name shown is the daily one.
  EXPECT_EQ(U(editor.NameText()), "суточный 40");
  ReplaceName("архив 40");
  editor.LeaveNameField();
  EXPECT_EQ(U(Rec(152)), "архив 40");
  EXPECT_EQ(U(Rec(216)), "архив 40");
  EXPECT_EQ(Rec(120), "");  // the hourly range has 32 entries: 80 + 40 is daily 8
  EXPECT_EQ(U(editor.Lines()[40]), " 40      архив 40");
}

TEST_F(EditorTest, LeavingAllArchivesAsksAtTheFirstDifference) {
  UseModel(DeviceModel::Model10Base);
  // Makes the three ranges equal for entries 0 to 31, so that the differences set below are the
  // only ones there.
  for (int i = 0; i < 32; ++i) {
    const std::string n = "архив " + std::to_string(i);
    Put(80 + i, n);
    Put(112 + i, n);
    Put(176 + i, n);
  }
  Put(112 + 40, "суточный 40");
  Put(112 + 5, "другой");  // daily 5 differs
  Put(176 + 7, "тоже");    // monthly 7 differs too
  editor.Open();
  GoTo(NameCategory::AllArchives);
  const int all = editor.CurrentTab();

  prompts.answers = {false};
  // No cancels the change of tab: SelectTab returns false and the records stay as they are. The
  // comparison stops at entry 5, so entry 7 brings no second question.
  EXPECT_FALSE(editor.SelectTab(TabOf(NameCategory::Sensors)));
  ASSERT_EQ(prompts.questions.size(), 1u);
  EXPECT_EQ(prompts.questions[0],
            "Несовпадение названий архивов  5 .При выполнении данного режима изменятся названия "
            "суточных и месячных архивов. Выполнить данный режим ?");
  EXPECT_EQ(editor.CurrentTab(), all);
  EXPECT_EQ(U(Rec(112 + 5)), "другой");
  EXPECT_EQ(U(Rec(176 + 7)), "тоже");

  prompts.answers = {true};
  // Yes copies the hourly names over the daily and monthly ones for all of 0 to 31, entry 7
  // included, though the question named 5 alone.
  EXPECT_TRUE(editor.SelectTab(TabOf(NameCategory::Sensors)));
  EXPECT_EQ(editor.CurrentTab(), TabOf(NameCategory::Sensors));
  EXPECT_EQ(U(Rec(112 + 5)), "архив 5");
  EXPECT_EQ(U(Rec(176 + 7)), "архив 7");
  EXPECT_EQ(U(Rec(112 + 40)), "суточный 40");  // 32..63 untouched

  // No difference: no question.
  GoTo(NameCategory::AllArchives);
  EXPECT_TRUE(editor.SelectTab(TabOf(NameCategory::Pipelines)));
  // Still the two questions from before, one answered No and one Yes.
  EXPECT_EQ(prompts.questions.size(), 2u);
}

TEST_F(EditorTest, HourlyChangeIsCarriedToTheOtherRangesOnLeavingAllArchives) {
  UseModel(DeviceModel::Model10Minimal);
  editor.Open();
  GoTo(NameCategory::HourlyArchives);
  editor.ChangeNumber(31);
  ReplaceName("час 31");
  editor.LeaveNameField();
  EXPECT_EQ(U(Rec(31)), "час 31");
  GoTo(NameCategory::AllArchives);
  // Queued after the tab is open: entering it asks nothing, the ranges are compared on leaving.
  prompts.answers = {true};
  GoTo(NameCategory::Sensors);
  ASSERT_EQ(prompts.questions.size(), 1u);
  EXPECT_NE(prompts.questions[0].find("архивов  31 ."), std::string::npos);
  // In the minimal set the daily range starts at record 32 and the monthly one at 64, so entry 31
  // is 63 and 95.
  EXPECT_EQ(U(Rec(63)), "час 31");
  EXPECT_EQ(U(Rec(95)), "час 31");
}

// ---------------------------------------------------------------------------
// Buffer

TEST_F(EditorTest, RememberAndPaste) {
  UseModel(DeviceModel::Model10Base);
  Put(0, "Т наружная");
  editor.Open();
  editor.Remember();
  EXPECT_EQ(U(editor.CopyBuffer()), "Т наружная");
  editor.ClickEntry(9);
  // Pasting stores the name at once, without a separate apply. The result tells the caller whether
  // the name field needs the focus; false here, as the work is done.
  EXPECT_FALSE(editor.Paste());
  EXPECT_EQ(U(Rec(9)), "Т наружная");
  EXPECT_EQ(U(editor.Lines()[9]), " 09      Т наружная");

  // The buffer keeps the first 20 characters of the field.
  ReplaceName("0123456789abcdefghijklmn");
  editor.Remember();
  // Taken from the field as it stands, even when the text is too long to be stored as a name.
  EXPECT_EQ(editor.CopyBuffer(), "0123456789abcdefghij");
}

TEST_F(EditorTest, PasteOfAnEmptyBufferStoresAnEmptyName) {
  UseModel(DeviceModel::Model10Base);
  Put(0, "Т наружная");
  editor.Open();
  // Outside the desktop an empty name is a valid one, so an empty buffer clears the entry and is
  // not ignored.
  EXPECT_FALSE(editor.Paste());
  EXPECT_EQ(Rec(0), "");
  EXPECT_EQ(editor.Lines()[0], " 00      ");
}

// Opening rebuilds tabs and lines but must leave the buffer and the alignment, so a name can be
// carried from one list to another.
TEST_F(EditorTest, BufferAndAlignmentSurviveAnotherOpening) {
  UseModel(DeviceModel::Model10Base);
  Put(0, "abc");
  editor.Open();
  editor.Remember();
  editor.ChooseAlignment(NameAlignment::AlignRight);
  editor.Open();
  EXPECT_EQ(editor.CopyBuffer(), "abc");
  EXPECT_EQ(editor.Alignment(), NameAlignment::AlignRight);
}

// ---------------------------------------------------------------------------
// Save

TEST_F(EditorTest, SaveWritesTheModelsFile) {
  TempDir dir;
  UseModel(DeviceModel::Model10Base);
  editor.Open();
  ReplaceName("датчик 0");
  editor.LeaveNameField();
  const std::string path = dir.File("names.lab");
  EXPECT_TRUE(editor.Save(path));
  const std::string bytes = ReadFile(path);
  ASSERT_EQ(bytes.size(), 4338u);
  // A record begins with its length byte, followed by the text in Windows-1251.
  EXPECT_EQ(bytes[0], 8);
  EXPECT_EQ(bytes.substr(1, 8), W("датчик 0"));
  EXPECT_TRUE(prompts.errors.empty());

  // The directory is missing, so Save returns false and reports one error through the prompts.
  EXPECT_FALSE(editor.Save(dir.File("missing/names.lab")));
  ASSERT_EQ(prompts.errors.size(), 1u);
  EXPECT_FALSE(prompts.errors[0].empty());
}

// ---------------------------------------------------------------------------
// Desktop

class DesktopTest : public EditorTest {
 protected:
  // The desktop tab exists only with the reference data loaded.
  void SetUp() override {
    UseModel17WithReference();
  }
  // Fill the slots before this call: it builds the lines from them and takes over the code of slot
  // 0.
  void OpenOnDesktop() {
    editor.Open();
    GoTo(NameCategory::Desktop);
    ASSERT_TRUE(editor.OnDesktop());
  }
  std::string Name(int slot) const { return U(Rec(DesktopNameRecord(slot))); }
  std::string Code(int slot) const { return state.names[DesktopCodeRecord(slot)].Str(); }
  static std::string Bytes(std::uint8_t a, std::uint8_t b) {
    return std::string{static_cast<char>(a), static_cast<char>(b)};
  }
};

TEST_F(DesktopTest, GroupsAndParametersComeFromTheReferenceFile) {
  OpenOnDesktop();
  std::vector<std::string> groups;
  for (const auto& g : editor.GroupNames()) groups.push_back(U(g));
  EXPECT_EQ(groups, (std::vector<std::string>{"Датчики", "Трубопроводы", "Общие"}));
  EXPECT_TRUE(editor.GroupControlsVisible());
  EXPECT_TRUE(editor.DeleteVisible());
  EXPECT_EQ(editor.NameLabel(), "Название параметра");
  EXPECT_EQ(editor.NameHint(), "Ввод названия параметра");
  ASSERT_EQ(editor.Lines().size(), 16u);
  EXPECT_EQ(editor.Lines()[15], " 15      ");

  EXPECT_EQ(editor.ChosenGroup(), 0);
  ASSERT_EQ(editor.ParameterNames().size(), 2u);
  EXPECT_EQ(U(editor.ParameterNames()[1]), "давление");
  // On the desktop the number belongs to the parameter and not to the slot, so label and maximum
  // follow the group: 16 for sensors, 4 for pipelines.
  EXPECT_EQ(editor.Number().Label, "Номер датчика");
  EXPECT_EQ(editor.Number().Hint, "Ввод номера датчика");
  EXPECT_EQ(editor.Number().Maximum, 16);
  EXPECT_TRUE(editor.Number().Visible);

  editor.ChooseGroup(1);
  EXPECT_EQ(editor.Number().Label, "Номер трубопровода");
  EXPECT_EQ(editor.Number().Maximum, 4);
  editor.ChooseGroup(2);
  EXPECT_EQ(editor.Number().Label, "Номер индекса");
  ASSERT_EQ(editor.ParameterNames().size(), 3u);  // the lines after "Конец" are not offered
  // The parameter chosen here has no numbers. A maximum of 1 leaves 0 as the single value, which
  // adds nothing to the code.
  EXPECT_FALSE(editor.Number().Visible);
  EXPECT_EQ(editor.Number().Maximum, 1);

  // A parameter with numbers shows the field; the value is kept below the maximum.
  editor.ChooseGroup(0);
  editor.ChangeNumber(12);
  editor.ChooseGroup(1);
  // 12 is not below the new maximum of 4 and falls back to 0.
  EXPECT_EQ(editor.Number().Value, 0);
  editor.ChooseGroup(0);
  editor.ChangeNumber(3);
  editor.ChooseParameter(1);
  // 3 is possible for the other parameter too and is kept.
  EXPECT_EQ(editor.Number().Value, 3);
}

TEST_F(DesktopTest, CodeIsComposedFromParameterAndNumber) {
  OpenOnDesktop();
  editor.ChooseGroup(0);
  editor.ChooseParameter(0);  // Температура: 40, 12, numbers 0..15
  editor.ChangeNumber(3);
  ReplaceName("Т наружная");
  editor.LeaveNameField();
  EXPECT_EQ(Name(0), "Т наружная");
  // The first byte is the base 0x40 plus the number 3, the second is the parameter's 0x12.
  EXPECT_EQ(Code(0), Bytes(0x43, 0x12));
  EXPECT_EQ(U(editor.Lines()[0]), " 43/12  Т наружная");
  EXPECT_EQ(editor.SelectedEntry(), 0);
}

TEST_F(DesktopTest, NewNameGoesIntoTheFirstEmptySlot) {
  Put(DesktopNameRecord(0), "первый");
  PutCode(0, 0x40, 0x12);
  Put(DesktopNameRecord(1), "второй");
  PutCode(1, 0x41, 0x12);
  OpenOnDesktop();
  // Slot 5 is selected, yet the name goes to slot 2, the first without one. Writing the image
  // stops at the first empty name, so a gap would hide the slots behind it.
  editor.ClickEntry(5);
  editor.ChooseGroup(1);
  editor.ChooseParameter(1);  // Тепловая мощность: 20, 0B, numbers 0..3
  editor.ChangeNumber(2);
  ReplaceName("мощность");
  editor.KeyPress(U'\n');
  EXPECT_EQ(Name(2), "мощность");
  // 0x20 + 2, then 0x0B. The selection moves along to the slot that was filled.
  EXPECT_EQ(Code(2), Bytes(0x22, 0x0B));
  EXPECT_EQ(Name(5), "");
  EXPECT_EQ(Code(5), "");
  EXPECT_EQ(editor.SelectedEntry(), 2);
  EXPECT_EQ(U(editor.Lines()[2]), " 22/0B  мощность");
  EXPECT_EQ(editor.Lines()[5], " 05      ");
}

// Other tabs keep a name of blanks; the desktop clears the field and stores neither name nor code.
TEST_F(DesktopTest, BlankNameIsNotStored) {
  OpenOnDesktop();
  ReplaceName("   ");
  editor.LeaveNameField();
  EXPECT_EQ(editor.NameText(), "");
  EXPECT_TRUE(state.names[DesktopNameRecord(0)].Empty());
  EXPECT_TRUE(state.names[DesktopCodeRecord(0)].Empty());
  EXPECT_EQ(editor.Lines()[0], " 00      ");
}

TEST_F(DesktopTest, SelectingASlotTakesOverItsCode) {
  Put(DesktopNameRecord(0), "давление 5");
  PutCode(0, 0x45, 0x13);  // group 1 (bits 0x40), давление, number 5
  Put(DesktopNameRecord(1), "дата");
  PutCode(1, 0x81, 0x30);  // group 3: Время работы has B 30 but A 80, дата has A 81
  Put(DesktopNameRecord(2), "неизвестный");
  PutCode(2, 0x47, 0x99);  // no parameter has B 99
  Put(DesktopNameRecord(3), "без кода");
  OpenOnDesktop();

  // Filling the list takes over slot 0.
  EXPECT_EQ(editor.ChosenGroup(), 0);
  EXPECT_EQ(editor.ChosenParameter(), 1);
  // 0x45 less the parameter's base 0x40.
  EXPECT_EQ(editor.Number().Value, 5);
  EXPECT_EQ(U(editor.NameText()), "давление 5");

  editor.ClickEntry(1);
  EXPECT_EQ(editor.ChosenGroup(), 2);
  EXPECT_EQ(editor.ChosenParameter(), 1);
  // The first byte equals this parameter's own, which leaves 0, and without numbers the field is
  // hidden.
  EXPECT_EQ(editor.Number().Value, 0);
  EXPECT_FALSE(editor.Number().Visible);

  // Unknown code: the first group and its first parameter; the number from A.
  editor.ClickEntry(2);
  EXPECT_EQ(editor.ChosenGroup(), 0);
  EXPECT_EQ(editor.ChosenParameter(), 0);
  // 0x47 still gives 7, although no parameter matches.
  EXPECT_EQ(editor.Number().Value, 7);
  EXPECT_TRUE(editor.Number().Visible);

  // A name without a code takes over nothing.
  editor.ChooseGroup(1);
  editor.ClickEntry(3);
  // The group chosen by hand stays, because the code record is empty; its zero bytes still appear
  // in the line as 00/00.
  EXPECT_EQ(editor.ChosenGroup(), 1);
  EXPECT_EQ(U(editor.NameText()), "без кода");
  EXPECT_EQ(U(editor.Lines()[3]), " 00/00  без кода");
}

TEST_F(DesktopTest, CodeOfABaseWithBitFiveSurvivesTakingOverAndApplying) {
  // Расход: base 0x20, numbers 0..3. Slot code 0x22 is number 2.
  Put(DesktopNameRecord(0), "Расход 2");
  PutCode(0, 0x22, 0x0A);
  OpenOnDesktop();
  EXPECT_EQ(editor.ChosenGroup(), 1);
  EXPECT_EQ(editor.ChosenParameter(), 0);
  // The number is the first byte less the base, 0x22 - 0x20, and applying adds the base again. If
  // the bit of the base stayed in the number, a visit to the slot would change its code.
  EXPECT_EQ(editor.Number().Value, 2);
  editor.LeaveNameField();  // applying again keeps the code
  EXPECT_EQ(Code(0), Bytes(0x22, 0x0A));
}

TEST_F(DesktopTest, NumberFieldDoesNotMoveTheSelection) {
  OpenOnDesktop();
  // The value wraps as on the other tabs, but it is a part of the code, so the selected slot
  // stays.
  editor.ChangeNumber(-1);
  EXPECT_EQ(editor.Number().Value, 15);
  EXPECT_EQ(editor.SelectedEntry(), 0);
  editor.ChangeNumber(16);
  EXPECT_EQ(editor.Number().Value, 0);
  editor.ArrowKey(+1);
  EXPECT_EQ(editor.SelectedEntry(), 0);
}

TEST_F(DesktopTest, EnterMovesToTheNextSlotAndStaysOnTheLast) {
  OpenOnDesktop();
  Type("один\r");
  EXPECT_EQ(Name(0), "один");
  EXPECT_EQ(editor.SelectedEntry(), 1);
  // Each round begins on an empty slot with an empty field, so "x" is the whole name. The last
  // round fills slot 15, where Enter has no next slot.
  for (int i = 1; i < 16; ++i) Type("x\r");
  EXPECT_EQ(Name(15), "x");
  EXPECT_EQ(editor.SelectedEntry(), 15);
}

TEST_F(DesktopTest, DeleteMovesLaterSlotsUp) {
  const char* names[] = {"первый", "второй", "третий"};
  for (int i = 0; i < 3; ++i) {
    Put(DesktopNameRecord(i), names[i]);
    PutCode(i, static_cast<std::uint8_t>(0x40 + i), 0x12);
  }
  OpenOnDesktop();

  prompts.answers = {false};
  // The question quotes the line as the list shows it, code included. After No nothing has moved.
  editor.DeleteSlot();
  ASSERT_EQ(prompts.questions.size(), 1u);
  EXPECT_EQ(prompts.questions[0], "Удалить параметр \" 40/12  первый\" из списка \"Рабочий стол\" ?");
  EXPECT_EQ(Name(0), "первый");

  prompts.answers = {true};
  editor.DeleteSlot();
  // Name and code move up together, which keeps the desktop free of gaps. The slots set free at
  // the end are emptied in both records.
  EXPECT_EQ(Name(0), "второй");
  EXPECT_EQ(Code(0), Bytes(0x41, 0x12));
  EXPECT_EQ(Name(1), "третий");
  EXPECT_EQ(Code(1), Bytes(0x42, 0x12));
  for (int i = 2; i < 16; ++i) {
    EXPECT_TRUE(state.names[DesktopNameRecord(i)].Empty()) << i;
    EXPECT_TRUE(state.names[DesktopCodeRecord(i)].Empty()) << i;
  }
  EXPECT_EQ(U(editor.Lines()[0]), " 41/12  второй");
  EXPECT_EQ(editor.Lines()[2], " 02      ");
  EXPECT_EQ(editor.SelectedEntry(), 0);
  EXPECT_EQ(U(editor.NameText()), "второй");
  // Slot 0 stays selected and its new code is taken over: 0x41 gives number 1.
  EXPECT_EQ(editor.Number().Value, 1);

  // Deleting a middle slot keeps that slot number selected.
  editor.ClickEntry(1);
  prompts.answers = {true};
  editor.DeleteSlot();
  // Nothing stood behind this slot, so it is empty now but remains selected.
  EXPECT_EQ(Name(1), "");
  EXPECT_EQ(editor.SelectedEntry(), 1);
  EXPECT_EQ(editor.NameText(), "");

  // An empty slot: nothing is asked, nothing changes.
  editor.ClickEntry(4);
  editor.DeleteSlot();
  // Two questions for slot 0 and one for slot 1; the empty slot added none.
  EXPECT_EQ(prompts.questions.size(), 3u);
  EXPECT_EQ(Name(0), "второй");
}

TEST_F(DesktopTest, DeletingTheLastSlotSelectsSlotZero) {
  for (int i = 0; i < 16; ++i) {
    Put(DesktopNameRecord(i), "p" + std::to_string(i));
    PutCode(i, 0x40, 0x12);
  }
  OpenOnDesktop();
  editor.ClickEntry(15);
  prompts.answers = {true};
  editor.DeleteSlot();
  EXPECT_EQ(Name(14), "p14");
  EXPECT_TRUE(state.names[DesktopNameRecord(15)].Empty());
  // Nothing can move up into the last slot, and the selection goes back to 0 where other slots
  // keep it.
  EXPECT_EQ(editor.SelectedEntry(), 0);
}

TEST_F(DesktopTest, PasteWithAnEmptyBufferOnlyAsksForTheFocus) {
  Put(DesktopNameRecord(0), "первый");
  PutCode(0, 0x40, 0x12);
  OpenOnDesktop();
  // True asks the caller to put the focus into the name field. Unlike on the other tabs, the
  // stored name is not cleared.
  EXPECT_TRUE(editor.Paste());
  EXPECT_EQ(Name(0), "первый");
  editor.Remember();
  editor.ClickEntry(1);
  EXPECT_FALSE(editor.Paste());
  EXPECT_EQ(Name(1), "первый");
  // The buffer holds the text alone; the code is composed from the chosen parameter and number, as
  // for a typed name.
  EXPECT_EQ(Code(1), Bytes(0x40, 0x12));
}

TEST_F(DesktopTest, GroupListIsFilledOnFirstOpeningWhenTheMainWindowDidNot) {
  AppState other;
  other.currentModel = static_cast<std::uint8_t>(DeviceModel::Model17);
  other.referenceLoaded = LoadReferenceFile(kDataDir, other.reference);
  // Made directly from the state, without the FillGroups call of the fixture.
  NameEditor fresh(other, prompts);
  EXPECT_FALSE(fresh.GroupsFilled());
  // Open fills the groups itself when that has not been done yet.
  fresh.Open();
  EXPECT_TRUE(fresh.GroupsFilled());
  EXPECT_EQ(fresh.GroupNames().size(), 3u);
}

TEST(EditorDesktopWithoutGroups, ReferenceFileWithoutGroupsStoresNamesKeepingTheCode) {
  AppState state;
  state.currentModel = static_cast<std::uint8_t>(DeviceModel::Model17);
  state.referenceLoaded = true;  // an empty file counts as read
  FakePrompts prompts;
  NameEditor editor(state, prompts);
  editor.FillGroups();
  editor.Open();
  // The flag alone brings the desktop tab, even when no groups were read.
  ASSERT_EQ(editor.TabCount(), 8);
  ASSERT_TRUE(editor.SelectTab(7));
  EXPECT_TRUE(editor.ParameterNames().empty());
  EXPECT_FALSE(editor.Number().Visible);
  StoreName(state.names, DesktopCodeRecord(0), std::string("\x43\x12", 2));
  editor.EditName("abc");
  // With no parameter to compose a code from, applying stores the name and has to leave the code
  // record as it is.
  editor.LeaveNameField();
  EXPECT_EQ(state.names[DesktopNameRecord(0)].Str(), "abc");
  EXPECT_EQ(state.names[DesktopCodeRecord(0)].Str(), std::string("\x43\x12", 2));
}

}  // namespace
