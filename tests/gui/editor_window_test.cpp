/*
 * Drives the list editor window with simulated keys and clicks, then checks the name records, the
 * list rows, the status line and the saved files against them. A test usually picks a device
 * model, fills records in the shared `state`, shows the window and only then acts on it, because
 * showing is when the window takes over the records or the file. Questions and dialogs are
 * scripted: `answers`, `saveAnswers` and `chooseSaveFile` are set before the step that needs them,
 * while `questions`, `saveQuestions` and `errors` collect what the window said. Record numbers in
 * the checks are absolute positions in the name table, whereas row numbers count from 0 within the
 * current tab.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QFontInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTabBar>
#include <QTest>
#include <filesystem>
#include <memory>

#include "editor_test_support.h"
#include "names/cp1251.h"
#include "names/gui/list_editor_window.h"
#include "names/list_files.h"

namespace fs = std::filesystem;
using namespace namelor;
using namespace namelor::editortest;

namespace {

// Adds lookups and input helpers to the shared fixture. The helpers go two ways: key and click
// helpers pass through the window's own event handling, while Rec, Put and PutCode reach past it
// into `state.names`, so a test can tell a stored name from one merely displayed.
class EditorWindowTest : public EditorFixture {
 protected:
  QListWidget* ListBox1() { return Child<QListWidget>("ListBox1"); }
  QSpinBox* SpE1() { return Child<QSpinBox>("SpE1"); }
  QTabBar* Tc1() { return Child<QTabBar>("Tc1"); }
  QString Status() { return Child<QLabel>("SB1Panel0")->text(); }
  QString Line(int row) { return ListBox1()->item(row)->text(); }

  void Key(Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier) { QTest::keyClick(Edit1(), key, mods); }
  void Enter() { Key(Qt::Key_Return); }

  // Tabs are found by caption because their set depends on the device model, so a fixed index
  // would not carry over. The result is -1 when no tab has that caption.
  int TabOf(const QString& caption) {
    for (int t = 0; t < Tc1()->count(); ++t)
      if (Tc1()->tabText(t) == caption) return t;
    return -1;
  }
  // A real click rather than setCurrentRow: it takes the focus away from the name field and it
  // reaches the window even when the row is already current.
  void ClickRow(QListWidget* list, int row) {
    QListWidgetItem* item = list->item(row);
    // Scroll first: visualItemRect is in viewport coordinates, so the centre of a row scrolled out
    // of view would lie outside the widget that gets the click.
    list->scrollToItem(item);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, list->visualItemRect(item).center());
  }

  // Reads the stored record, not the list row. An entry's text can be in the name field without
  // being here until it is applied.
  QString Rec(int i) { return U(state.names[static_cast<std::size_t>(i)].Str()); }
  // Writes the record without telling the window, so tests call it before Show.
  void Put(int i, const QString& text) { StoreName(state.names, i, W(text)); }
  // A desktop slot is two records, a name and a two-byte code. PutCode(0, 0x43, 0x12) makes slot 0
  // read "43/12" in the list.
  void PutCode(int slot, std::uint8_t a, std::uint8_t b) {
    StoreName(state.names, DesktopCodeRecord(slot), std::string{static_cast<char>(a), static_cast<char>(b)});
  }
};

// The counter runs on display positions, not characters. "ыы" is 2 characters but takes 4
// positions, so 16 - 4 = 12 remain; the "A" typed later takes one, leaving 11.
TEST_F(EditorWindowTest, CounterAndRefusedCharacters) {
  UseModel(DeviceModel::Model10Base);
  Show();
  Edit1()->setFocus();
  EXPECT_EQ(Status(), QStringLiteral("Ввели 0 символа -- осталось 16"));
  Type(QStringLiteral("ыы"));
  EXPECT_EQ(Edit1()->text(), QStringLiteral("ыы"));
  EXPECT_EQ(Status(), QStringLiteral("Ввели 2 символа -- осталось 12"));

  // A refused character leaves the field alone and is named in the status line in place of the
  // counter. Refusal depends on the exact character: small "ы" passes, small "ю" and capital "Б"
  // do not.
  Type(QStringLiteral("ю"));
  EXPECT_EQ(Edit1()->text(), QStringLiteral("ыы"));
  EXPECT_EQ(Status(), QStringLiteral("Недопустимый символ  ю"));
  Type(QStringLiteral("Б"));
  EXPECT_EQ(Edit1()->text(), QStringLiteral("ыы"));
  EXPECT_EQ(Status(), QStringLiteral("Недопустимый символ  Б"));

  // The next accepted character brings the counter back, so a refusal leaves no lasting state.
  // Backspace returns the two positions' count to 12 from 11, as only "A" is removed.
  Type(QStringLiteral("A"));
  EXPECT_EQ(Status(), QStringLiteral("Ввели 3 символа -- осталось 11"));
  Key(Qt::Key_Backspace);
  EXPECT_EQ(Edit1()->text(), QStringLiteral("ыы"));
  EXPECT_EQ(Status(), QStringLiteral("Ввели 2 символа -- осталось 12"));

  // Control keys other than the clipboard's are characters too: refused,
  // nothing inserted.
  Key(Qt::Key_B, Qt::ControlModifier);
  // B is the second letter, so Ctrl+B arrives as the character with code 2, and the message shows
  // it as it is.
  EXPECT_EQ(Status(), QStringLiteral("Недопустимый символ  \x02"));
  EXPECT_EQ(Edit1()->text(), QStringLiteral("ыы"));
  EXPECT_TRUE(errors.isEmpty());
}

// Ctrl+A selects the name, Ctrl+C copies it; Ctrl+V and Shift+Insert type
// the clipboard's first line through the character filter, over the
// selection.
TEST_F(EditorWindowTest, ClipboardKeysInTheNameField) {
  UseModel(DeviceModel::Model10Base);
  Show();
  Edit1()->setFocus();
  Type(QStringLiteral("Т подачи"));
  Key(Qt::Key_A, Qt::ControlModifier);
  EXPECT_EQ(Edit1()->selectedText(), QStringLiteral("Т подачи"));
  Key(Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("Т подачи"));

  // Three rules meet in one paste: the text after the line break is dropped, "ю" is skipped
  // without giving up the rest, and the selection left by Ctrl+A is replaced.
  QGuiApplication::clipboard()->setText(QStringLiteral("Т юобратки\nвторая строка"));
  Key(Qt::Key_V, Qt::ControlModifier);  // over the selection
  EXPECT_EQ(Edit1()->text(), QStringLiteral("Т обратки"));  // "ю" is not on the display
  QGuiApplication::clipboard()->setText(QStringLiteral(" 2"));
  // No selection is left after the first paste, so this one adds to the end of the text.
  Key(Qt::Key_Insert, Qt::ShiftModifier);
  EXPECT_EQ(Edit1()->text(), QStringLiteral("Т обратки 2"));
  Enter();
  EXPECT_EQ(Rec(0), QStringLiteral("Т обратки 2"));
  EXPECT_TRUE(errors.isEmpty());
}

// The limit is 16 positions. The first 16 characters here take one each and fit exactly; the 17th
// raises the error but stays in the field, so the user can shorten the name instead of typing it
// again.
TEST_F(EditorWindowTest, TooLongNameIsRefusedAndStays) {
  UseModel(DeviceModel::Model10Base);
  Show();
  Edit1()->setFocus();
  Type(QStringLiteral("0123456789abcdef"));
  EXPECT_TRUE(errors.isEmpty());
  Type(QStringLiteral("g"));
  ASSERT_EQ(errors.size(), 1);
  EXPECT_EQ(errors[0], QStringLiteral("Слишком длинная строка"));
  EXPECT_EQ(Status(), QString());
  // Enter repeats the check instead of cutting the name: a second error, record 0 still empty, and
  // the selection does not move on to the next entry.
  Enter();
  ASSERT_EQ(errors.size(), 2);
  EXPECT_EQ(errors[1], QStringLiteral("Слишком длинная строка"));
  EXPECT_EQ(Rec(0), QString());
  EXPECT_EQ(ListBox1()->currentRow(), 0);
  EXPECT_EQ(Edit1()->text(), QStringLiteral("0123456789abcdefg"));
}

// A click on the desktop slot already selected takes its code over again,
// as a click on any slot does, after another group was chosen.
TEST_F(EditorWindowTest, ClickOnTheSelectedSlotTakesItsCodeOverAgain) {
  UseModel17WithReference();
  Put(DesktopNameRecord(0), QStringLiteral("первый"));
  PutCode(0, 0x43, 0x12);
  Put(DesktopNameRecord(2), QStringLiteral("дата"));
  PutCode(2, 0x81, 0x30);
  Show();
  Tc1()->setCurrentIndex(TabOf(QStringLiteral("рабочий стол")));
  auto* combo = Child<QComboBox>("ComboBox1");
  auto* params = Child<QListWidget>("ListBox2");
  ClickRow(ListBox1(), 2);
  ASSERT_EQ(combo->currentIndex(), 2);
  ASSERT_EQ(params->currentRow(), 1);
  // Changing the group does not move the list's selection, which puts the combo box out of step
  // with the slot's code 81/30.
  combo->setCurrentIndex(0);
  ASSERT_EQ(ListBox1()->currentRow(), 2);
  // Qt sends no currentRowChanged for a click on the row that is already current, so a window
  // listening to that signal alone would keep group 0 here.
  ClickRow(ListBox1(), 2);
  EXPECT_EQ(combo->currentIndex(), 2);
  EXPECT_EQ(params->currentRow(), 1);
}

// One row stands for the same archive in several record ranges, which start at 80, 112 and 176.
// The first holds 32 records, the list has 64 rows.
TEST_F(EditorWindowTest, AllArchivesOfTheBaseSetWriteEveryRange) {
  UseModel(DeviceModel::Model10Base);
  Show();
  Tc1()->setCurrentIndex(TabOf(QStringLiteral("все архивы")));
  EXPECT_EQ(Child<QLabel>("TabHeading")->text(), QStringLiteral("все архивы"));
  EXPECT_EQ(Child<QLabel>("NameCaption")->text(), QStringLiteral("Название архива"));
  ASSERT_EQ(ListBox1()->count(), 64);

  // The number field and the list selection follow each other: setting one moves the other.
  SpE1()->setValue(10);
  EXPECT_EQ(ListBox1()->currentRow(), 10);
  Edit1()->setFocus();
  Type(QStringLiteral("архив 10"));
  Enter();
  // Entry 10 is stored at 80 + 10, 112 + 10 and 176 + 10.
  for (int r : {90, 122, 186}) EXPECT_EQ(Rec(r), QStringLiteral("архив 10")) << r;
  EXPECT_EQ(Line(10), QStringLiteral(" 10      архив 10"));
  EXPECT_EQ(SpE1()->value(), 11);  // Enter moved on
  EXPECT_EQ(ListBox1()->currentRow(), 11);

  // Entry 40 is past the 32 records of the first range: 80 + 40 = 120 would be entry 8 of the
  // second. It therefore goes only to 112 + 40 = 152 and 176 + 40 = 216.
  SpE1()->setValue(40);
  Type(QStringLiteral("архив 40"));
  Key(Qt::Key_Return, Qt::ControlModifier);  // applies without moving
  EXPECT_EQ(Rec(152), QStringLiteral("архив 40"));
  EXPECT_EQ(Rec(216), QStringLiteral("архив 40"));
  EXPECT_EQ(ListBox1()->currentRow(), 40);
}

TEST_F(EditorWindowTest, LeavingAllArchivesAsksYesOrNo) {
  UseModel(DeviceModel::Model10Base);
  // The three ranges get equal names for entries 0 to 31, so that the single record changed below
  // is the one mismatch the question can list.
  for (int i = 0; i < 32; ++i)
    for (int first : {80, 112, 176}) Put(first + i, QStringLiteral("архив %1").arg(i));
  Put(80 + 5, QStringLiteral("изменен"));
  Show();
  const int all = TabOf(QStringLiteral("все архивы"));
  const int sensors = TabOf(QStringLiteral("датчики"));
  Tc1()->setCurrentIndex(all);

  // With No, the tab change is undone and nothing is copied: record 117 keeps its own name
  // although record 85 differs.
  answers = {false};
  Tc1()->setCurrentIndex(sensors);
  ASSERT_EQ(questions.size(), 1);
  EXPECT_EQ(questions[0], QStringLiteral("Несовпадение названий архивов  5 .При выполнении данного режима "
                                         "изменятся названия суточных и месячных архивов. Выполнить данный режим ?"));
  EXPECT_EQ(Tc1()->currentIndex(), all);
  EXPECT_EQ(Child<QLabel>("TabHeading")->text(), QStringLiteral("все архивы"));
  EXPECT_EQ(Rec(112 + 5), QStringLiteral("архив 5"));

  // With Yes, the name from the first range wins and overwrites the two others: record 85 is
  // copied to 117 and 181.
  answers = {true};
  Tc1()->setCurrentIndex(sensors);
  EXPECT_EQ(questions.size(), 2);
  EXPECT_EQ(Tc1()->currentIndex(), sensors);
  EXPECT_EQ(Rec(112 + 5), QStringLiteral("изменен"));
  EXPECT_EQ(Rec(176 + 5), QStringLiteral("изменен"));
}

// The number field's range is one wider at each end than the entries 0 to 15. The extra values -1
// and 16 are never left standing: reaching one turns it into the entry at the opposite end.
TEST_F(EditorWindowTest, NumberFieldAndArrowsWrapAround) {
  UseModel(DeviceModel::Model10Base);
  // Record 79 is entry 15, the last of this tab, whose 16 entries begin at record 64.
  Put(79, QStringLiteral("последний"));
  Show();
  Tc1()->setCurrentIndex(TabOf(QStringLiteral("трубопроводы")));
  EXPECT_EQ(SpE1()->maximum(), 16);
  EXPECT_EQ(SpE1()->minimum(), -1);
  Edit1()->setFocus();
  // Up from entry 0 steps to -1, which becomes 15; Down from 15 steps to 16, which becomes 0.
  Key(Qt::Key_Up);
  EXPECT_EQ(SpE1()->value(), 15);
  EXPECT_EQ(ListBox1()->currentRow(), 15);
  EXPECT_EQ(Edit1()->text(), QStringLiteral("последний"));
  Key(Qt::Key_Down);
  EXPECT_EQ(SpE1()->value(), 0);
  EXPECT_EQ(ListBox1()->currentRow(), 0);

  SpE1()->setValue(-1);
  EXPECT_EQ(SpE1()->value(), 15);
  SpE1()->setValue(16);
  EXPECT_EQ(SpE1()->value(), 0);
  // By the spin box's own keys.
  SpE1()->setFocus();
  // The spin box's own stepping ends in the same wrap as the name field's arrows: 0, then -1, then
  // 15.
  QTest::keyClick(SpE1(), Qt::Key_Down);
  EXPECT_EQ(SpE1()->value(), 15);
  EXPECT_EQ(ListBox1()->currentRow(), 15);

  // Enter on the last entry keeps it selected.
  Edit1()->setFocus();
  Type(QStringLiteral(" конец"));
  // Enter differs from the arrows here: it applies the name but does not wrap from 15 to 0, so a
  // user filling the list downwards stops at its end.
  Enter();
  EXPECT_EQ(Rec(79), QStringLiteral("последний конец"));
  EXPECT_EQ(ListBox1()->currentRow(), 15);
  EXPECT_EQ(SpE1()->value(), 15);
}

TEST_F(EditorWindowTest, LeavingTheNameFieldAppliesItToItsEntry) {
  UseModel(DeviceModel::Model10Base);
  Put(5, QStringLiteral("пятый"));
  Show();
  Edit1()->setFocus();
  // The name is applied when the field loses the focus, so without the focus to begin with the
  // click below would prove nothing.
  ASSERT_TRUE(Edit1()->hasFocus());
  Type(QStringLiteral("нулевой"));
  // The order inside the window matters: the typed text must be stored in entry 0 before entry 5
  // becomes current and its name is loaded. The other way round, "нулевой" would land in entry 5
  // or be lost.
  ClickRow(ListBox1(), 5);
  EXPECT_EQ(Rec(0), QStringLiteral("нулевой"));
  EXPECT_EQ(Line(0), QStringLiteral(" 00      нулевой"));
  EXPECT_EQ(ListBox1()->currentRow(), 5);
  EXPECT_EQ(SpE1()->value(), 5);
  EXPECT_EQ(Edit1()->text(), QStringLiteral("пятый"));

  // Choosing an alignment applies the field with it ("ы" takes two
  // positions: 15 - 5 = 10 blanks).
  Child<QRadioButton>("LCR2")->click();
  // "пятый" is 5 characters in 6 positions; with 10 blanks before it the 16 positions are exactly
  // full. The record and the field both get the padded text, with no Enter needed.
  EXPECT_EQ(Rec(5), QStringLiteral("          пятый"));
  EXPECT_EQ(Edit1()->text(), QStringLiteral("          пятый"));
}

// Button3 takes the current name into a buffer and Button4 puts it into the entry selected later.
// The record and its row change at once, without Enter or leaving the field.
TEST_F(EditorWindowTest, BufferButtons) {
  UseModel(DeviceModel::Model10Base);
  Put(0, QStringLiteral("Т наружная"));
  Show();
  Child<QPushButton>("Button3")->click();
  ClickRow(ListBox1(), 3);
  Child<QPushButton>("Button4")->click();
  EXPECT_EQ(Rec(3), QStringLiteral("Т наружная"));
  EXPECT_EQ(Line(3), QStringLiteral(" 03      Т наружная"));
}

TEST_F(EditorWindowTest, DiskViewLoadsTheFileAndSetsTheCaption) {
  UseModel17WithReference();
  state.listFromFile = true;
  state.chosenListFile = kDataDir + "/sample.l17";
  // Set so that the check below shows the caption being replaced when the list comes from a file.
  window->SetCaption(QStringLiteral("прежний заголовок"));
  Show();
  EXPECT_EQ(window->windowTitle(), QStringLiteral("Просмотр и редактирование списка имен   --  .../sample.l17"));
  ASSERT_EQ(Tc1()->count(), 8);
  EXPECT_EQ(Tc1()->tabText(7), QStringLiteral("рабочий стол"));
  EXPECT_EQ(Line(0), QStringLiteral(" 00      Т наружная"));
  EXPECT_EQ(Edit1()->text(), QStringLiteral("Т наружная"));

  // "Создать новый": the caller's caption stays.
  window->hide();
  // The choice between file and new list is read on showing, so the window is hidden and shown
  // again after the flag changes.
  state.listFromFile = false;
  window->SetCaption(QStringLiteral("Создание нового списка имен для ЛОРИМ-17"));
  Show();
  EXPECT_EQ(window->windowTitle(), QStringLiteral("Создание нового списка имен для ЛОРИМ-17"));
}

// The window is not shown here: the groups must be in the combo box before the first showing, with
// the first one selected.
TEST_F(EditorWindowTest, GroupListIsFilledByTheMainWindow) {
  UseModel17WithReference();
  auto* combo = Child<QComboBox>("ComboBox1");
  ASSERT_EQ(combo->count(), 3);
  EXPECT_EQ(combo->itemText(0), QStringLiteral("Датчики"));
  EXPECT_EQ(combo->itemText(2), QStringLiteral("Общие"));
  EXPECT_EQ(combo->currentIndex(), 0);
}

TEST_F(EditorWindowTest, DesktopComposesTheCodeAndUsesTheFirstEmptySlot) {
  UseModel17WithReference();
  Put(DesktopNameRecord(0), QStringLiteral("первый"));
  PutCode(0, 0x40, 0x12);
  Show();
  Tc1()->setCurrentIndex(TabOf(QStringLiteral("рабочий стол")));
  auto* combo = Child<QComboBox>("ComboBox1");
  auto* params = Child<QListWidget>("ListBox2");
  EXPECT_FALSE(combo->isHidden());
  EXPECT_FALSE(params->isHidden());
  EXPECT_FALSE(Child<QPushButton>("Button5")->isHidden());
  EXPECT_EQ(Child<QLabel>("NameCaption")->text(), QStringLiteral("Название параметра"));
  ASSERT_EQ(ListBox1()->count(), 16);
  EXPECT_EQ(Line(0), QStringLiteral(" 40/12  первый"));

  // Slot 4 selected, slots 1..3 empty: the name goes into slot 1.
  ClickRow(ListBox1(), 4);
  // Group 0, parameter 0 and number 3 together make the code 43/12: the number goes into the first
  // byte, 0x40 + 3, and the second byte stays 0x12.
  combo->setCurrentIndex(0);
  ClickRow(params, 0);
  SpE1()->setValue(3);
  Edit1()->setFocus();
  Type(QStringLiteral("Т наружная"));
  // With Ctrl the selection does not move on, so the row checked below is the slot that received
  // the name, not the one after it.
  Key(Qt::Key_Return, Qt::ControlModifier);
  EXPECT_EQ(Line(1), QStringLiteral(" 43/12  Т наружная"));
  EXPECT_EQ(state.names[DesktopCodeRecord(1)].Str(), std::string("\x43\x12", 2));
  // The slot that was selected stays empty; the selection goes with the name to slot 1. Filling
  // the first gap keeps the desktop list without holes.
  EXPECT_EQ(Line(4), QStringLiteral(" 04      "));
  EXPECT_EQ(ListBox1()->currentRow(), 1);

  // A parameter without numbers hides the number field.
  combo->setCurrentIndex(2);
  EXPECT_EQ(params->count(), 3);
  // Either form of hiding counts. isHidden tells whether a widget itself was hidden, so the number
  // field inside a hidden frame would still answer false.
  EXPECT_TRUE(SpE1()->isHidden() || Child<QFrame>("Bevel2")->isHidden());
  EXPECT_TRUE(Child<QLabel>("NumberCaption")->isHidden());
  // The label and the upper limit of the number field belong to the group's parameter and are set
  // anew on each change made here.
  combo->setCurrentIndex(1);
  EXPECT_FALSE(Child<QLabel>("NumberCaption")->isHidden());
  EXPECT_EQ(Child<QLabel>("NumberCaption")->text(), QStringLiteral("Номер трубопровода"));
  EXPECT_EQ(SpE1()->maximum(), 4);
}

// Reading a slot is the reverse of composing it: the code selects the group, the parameter and the
// number. Deleting closes the gap, so slots behind the deleted one move up.
TEST_F(EditorWindowTest, DesktopTakesOverCodesAndDeletesSlots) {
  UseModel17WithReference();
  Put(DesktopNameRecord(0), QStringLiteral("первый"));
  PutCode(0, 0x43, 0x12);
  Put(DesktopNameRecord(1), QStringLiteral("неизвестный"));
  PutCode(1, 0x47, 0x99);
  Put(DesktopNameRecord(2), QStringLiteral("дата"));
  PutCode(2, 0x81, 0x30);
  Show();
  Tc1()->setCurrentIndex(TabOf(QStringLiteral("рабочий стол")));
  auto* combo = Child<QComboBox>("ComboBox1");
  auto* params = Child<QListWidget>("ListBox2");
  // Opening the tab already takes over slot 0, without a click: 0x43 gives number 3.
  EXPECT_EQ(SpE1()->value(), 3);

  ClickRow(ListBox1(), 2);
  EXPECT_EQ(combo->currentIndex(), 2);
  EXPECT_EQ(params->currentRow(), 1);

  // A code that matches no parameter: first group, first parameter, number from A.
  ClickRow(ListBox1(), 1);
  EXPECT_EQ(combo->currentIndex(), 0);
  EXPECT_EQ(params->currentRow(), 0);
  // 0x47 - 0x40 = 7: the number is kept from the first byte even though the code 47/99 is not in
  // the reference.
  EXPECT_EQ(SpE1()->value(), 7);
  EXPECT_FALSE(Child<QLabel>("NumberCaption")->isHidden());

  // Delete slot 1, answering No and then Yes.
  answers = {false, true};
  Child<QPushButton>("Button5")->click();
  ASSERT_EQ(questions.size(), 1);
  EXPECT_EQ(questions[0], QStringLiteral("Удалить параметр \" 47/99  неизвестный\" из списка \"Рабочий стол\" ?"));
  EXPECT_EQ(Rec(DesktopNameRecord(1)), QStringLiteral("неизвестный"));
  Child<QPushButton>("Button5")->click();
  // Name and code must move together, or slot 1 would show "дата" with the code of the deleted
  // parameter. Slot 2, the last one filled, is emptied in both records.
  EXPECT_EQ(Rec(DesktopNameRecord(1)), QStringLiteral("дата"));
  EXPECT_EQ(state.names[DesktopCodeRecord(1)].Str(), std::string("\x81\x30", 2));
  EXPECT_TRUE(state.names[DesktopNameRecord(2)].Empty());
  EXPECT_TRUE(state.names[DesktopCodeRecord(2)].Empty());
  EXPECT_EQ(Line(1), QStringLiteral(" 81/30  дата"));
  EXPECT_EQ(Line(2), QStringLiteral(" 02      "));
  EXPECT_EQ(ListBox1()->currentRow(), 1);
  EXPECT_EQ(Edit1()->text(), QStringLiteral("дата"));

  // An empty slot: no question.
  ClickRow(ListBox1(), 9);
  // The count stays at the 2 questions asked for slot 1.
  Child<QPushButton>("Button5")->click();
  EXPECT_EQ(questions.size(), 2);

  // Enter on the last slot keeps it.
  ClickRow(ListBox1(), 15);
  Edit1()->setFocus();
  // Slots 0 and 1 are filled after the deletion, so a name typed while slot 15 is selected goes to
  // slot 2.
  Type(QStringLiteral("x"));
  Enter();
  EXPECT_EQ(Rec(DesktopNameRecord(2)), QStringLiteral("x"));  // the first empty slot
  EXPECT_EQ(ListBox1()->currentRow(), 3);                        // and Enter moved on
  ClickRow(ListBox1(), 15);
  Enter();
  EXPECT_EQ(ListBox1()->currentRow(), 15);
}

TEST_F(EditorWindowTest, SaveWritesTheModelsFile) {
  UseModel(DeviceModel::Model10Base);
  QString filter, suffix;
  // The process number in the name keeps test runs going on at the same time from writing the same
  // file.
  const QString path = QDir::tempPath() + QStringLiteral("/namelor-editor-save-%1.lab").arg(QCoreApplication::applicationPid());
  // Stands in for the save dialog and notes the filter and suffix the window asks for, which
  // depend on the model.
  window->chooseSaveFile = [&](const QString& f, const QString& s) {
    filter = f;
    suffix = s;
    return path;
  };
  Show();
  Edit1()->setFocus();
  Type(QStringLiteral("датчик"));
  // A mouse click, not click(): pressing the mouse moves the focus, which applies the typed name.
  // click() leaves the focus where it is, and the name would be missing from the file.
  QTest::mouseClick(Child<QPushButton>("Button1"), Qt::LeftButton);  // the click leaves the field first
  EXPECT_EQ(filter, QStringLiteral("Список названий (*.lab)"));
  EXPECT_EQ(suffix, QStringLiteral("lab"));
  const std::string bytes = testfiles::ReadFile(path.toStdString());
  ASSERT_EQ(bytes.size(), 4338u);
  // The file is the name table byte for byte, with no header of its own.
  EXPECT_EQ(bytes, std::string(reinterpret_cast<const char*>(state.names.Bytes()), 4338));
  // The first name's text starts at offset 1 and takes one byte per character, so "датчик" is
  // bytes 1 to 6.
  EXPECT_EQ(U(bytes.substr(1, 6)), QStringLiteral("датчик"));
  EXPECT_TRUE(window->isVisible());  // the window stays open
  fs::remove(path.toStdString());

  // A cancelled dialog writes nothing; a failing save shows the system's text.
  window->chooseSaveFile = [](const QString&, const QString&) { return QString(); };
  Child<QPushButton>("Button1")->click();
  EXPECT_TRUE(errors.isEmpty());
  window->chooseSaveFile = [](const QString&, const QString&) { return QStringLiteral("/nonexistent/x.lab"); };
  Child<QPushButton>("Button1")->click();
  ASSERT_EQ(errors.size(), 1);
  // The wording comes from the system and varies, so the test asks only that there is some text.
  EXPECT_FALSE(errors[0].isEmpty());
}

TEST_F(EditorWindowTest, HelpKeyAndEscape) {
  UseModel(DeviceModel::Model10Base);
  window->SetHelpContext(14);
  Show();
  QSignalSpy help(window.get(), &ListEditorWindow::helpRequested);
  // The key goes to the list, not the window, to show that help works while a child widget has the
  // focus.
  QTest::keyClick(ListBox1(), Qt::Key_F1);
  ASSERT_EQ(help.count(), 1);
  EXPECT_EQ(help[0][0].toInt(), 14);
  // Escape would close an ordinary QDialog; here the window stays and Button2 is what closes it.
  QTest::keyClick(ListBox1(), Qt::Key_Escape);
  EXPECT_TRUE(window->isVisible());
  Child<QPushButton>("Button2")->click();
  EXPECT_FALSE(window->isVisible());
}

TEST_F(EditorWindowTest, ListAndNameFieldUseAFixedPitchFontWithCyrillic) {
  UseModel(DeviceModel::Model10Base);
  Show();
  for (QWidget* w : {static_cast<QWidget*>(ListBox1()), static_cast<QWidget*>(Edit1())}) {
    // QFontInfo describes the font really found, while QFont only repeats the one asked for, so a
    // missing font would go unnoticed there.
    EXPECT_TRUE(QFontInfo(w->font()).fixedPitch()) << QFontInfo(w->font()).family().toStdString();
    const QFontMetrics fm(w->font());
    const int digit = fm.horizontalAdvance(QLatin1Char('0'));
    // The list lines up its columns with blanks, and that holds only if each character is as wide
    // as a digit.
    for (QChar c : QStringLiteral(" Ыыжш.W")) EXPECT_EQ(fm.horizontalAdvance(c), digit) << int(c.unicode());
    // Equal widths could also come from a substitute font, so the glyph must be in this font
    // itself.
    EXPECT_TRUE(fm.inFont(QChar(0x042B)));  // Ы
  }
}

// Grabs every tab of model 17 with the sample list. With NAMELOR_SCREENS_DIR
// set the pictures are written there (for a look under a real X server).
TEST_F(EditorWindowTest, ScreensOfEveryTab) {
  UseModel17WithReference();
  state.listFromFile = true;
  state.chosenListFile = kDataDir + "/sample.l17";
  Show();
  const QByteArray dir = qgetenv("NAMELOR_SCREENS_DIR");
  ASSERT_EQ(Tc1()->count(), 8);
  for (int t = 0; t < Tc1()->count(); ++t) {
    Tc1()->setCurrentIndex(t);
    // Rows further down are picked on two tabs so that the pictures also show a scrolled list and
    // a selected desktop slot.
    if (t == 2) ClickRow(ListBox1(), 40);
    if (t == 7) ClickRow(ListBox1(), 1);
    // Pending layout and paint events are handled before the picture is taken.
    QApplication::processEvents();
    const QPixmap shot = window->grab();
    ASSERT_FALSE(shot.isNull());
    // On a scaled screen the picture has more pixels than the window's logical size, by the device
    // pixel ratio.
    EXPECT_EQ(shot.size(), window->size() * shot.devicePixelRatio());
    if (!dir.isEmpty()) {
      QDir().mkpath(QString::fromLocal8Bit(dir));
      EXPECT_TRUE(shot.save(QString::fromLocal8Bit(dir) + QStringLiteral("/tab%1.png").arg(t)));
    }
  }
  EXPECT_TRUE(questions.isEmpty());
  EXPECT_TRUE(errors.isEmpty());
}

// The list as the file at `path` holds it (empty records when unread).
NameList OnDisk(const std::string& path) {
  NameList list{};
  ClearNames(list);
  LoadListFile(path, list);
  return list;
}

// Leaving a list opened from disk with a changed name asks whether to save
// it: "Да" writes into the file it came from, "Нет" puts the list back as
// it was, "Отмена" keeps the window open with the change.
TEST_F(EditorWindowTest, LeavingAListFromDiskWithAChangeAsksToSaveIt) {
  // One row per answer. `inList` and `onDisk` are apart because Cancel is the case where they
  // differ: the list has "насос", the file does not.
  struct Case {
    const char* name;
    YesNoCancel answer;
    bool closes;
    const char* inList;  // entry 1 after the answer
    const char* onDisk;  // entry 1 of the file after the answer
  };
  const Case cases[] = {
      {"Да", YesNoCancel::Yes, true, "насос", "насос"},
      {"Нет", YesNoCancel::No, true, "", ""},
      {"Отмена", YesNoCancel::Cancel, false, "насос", ""},
  };
  UseModel(DeviceModel::Model10Base);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh folder and file for each answer, so what Yes wrote cannot be seen by the next pass.
    testfiles::TempDir dir;
    const std::string path = dir / "list.lab";
    ClearNames(state.names);
    Put(0, QStringLiteral("старое"));
    ASSERT_TRUE(SaveListFile(path, state.model(), state.names).ok);
    // Cleared after saving, so that "старое" in record 0 after Show can only have come from the
    // file.
    ClearNames(state.names);
    state.listFromFile = true;
    state.chosenListFile = path;
    int dialogs = 0;
    // The dialog must not come up, since the list already has a path; the counter shows whether it
    // did.
    window->chooseSaveFile = [&](const QString&, const QString&) {
      ++dialogs;
      return QString();
    };
    saveQuestions.clear();
    saveAnswers = {c.answer};
    Show();
    ASSERT_EQ(Rec(0), QStringLiteral("старое"));

    ClickRow(ListBox1(), 1);
    Edit1()->setFocus();
    Type(QStringLiteral("насос"));
    Enter();
    ASSERT_EQ(Rec(1), QStringLiteral("насос"));
    Child<QPushButton>("Button2")->click();

    EXPECT_EQ(saveQuestions, QStringList{QStringLiteral("Сохранить изменения в списке?")});
    EXPECT_EQ(window->isVisible(), !c.closes);
    EXPECT_EQ(dialogs, 0);  // the list has its file
    // Yes and Cancel keep the new name in memory; No takes entry 1 back to empty and leaves
    // "старое" in entry 0.
    EXPECT_EQ(Rec(1), QString::fromUtf8(c.inList));
    EXPECT_EQ(Rec(0), QStringLiteral("старое"));
    const NameList disk = OnDisk(path);
    EXPECT_EQ(U(disk[1].Str()), QString::fromUtf8(c.onDisk));
    EXPECT_EQ(U(disk[0].Str()), QStringLiteral("старое"));
    // Cancel keeps the change unsaved, so leaving again has to raise the question a second time.
    if (!c.closes) {
      // Asked again on the next try.
      Child<QPushButton>("Button2")->click();
      EXPECT_EQ(saveQuestions.size(), 2);
      EXPECT_FALSE(window->isVisible());
    }
  }
  EXPECT_TRUE(errors.isEmpty());
}

// A new list has no file: "Да" goes through the save dialog, and a
// cancelled dialog keeps the window open. Closing by the window's frame
// asks as "Выход" does; a list without changes, or just saved, closes
// without a question.
TEST_F(EditorWindowTest, ANewListIsSavedThroughTheDialogBeforeTheWindowCloses) {
  UseModel(DeviceModel::Model10Base);
  ClearNames(state.names);
  state.listFromFile = false;
  testfiles::TempDir dir;
  const QString path = QString::fromStdString(dir / "new.lab");
  QString chosen;  // empty: the dialog is cancelled
  int dialogs = 0;
  // `chosen` is captured by reference: assigning it later changes what the next dialog returns.
  window->chooseSaveFile = [&](const QString&, const QString&) {
    ++dialogs;
    return chosen;
  };

  Show();
  window->close();
  EXPECT_FALSE(window->isVisible());
  EXPECT_TRUE(saveQuestions.isEmpty());

  Show();
  ClickRow(ListBox1(), 2);
  Edit1()->setFocus();
  Type(QStringLiteral("насос"));  // not yet applied: leaving the field applies it
  saveAnswers = {YesNoCancel::Yes};
  // Leaving the field applies "насос", so closing finds a change and asks. Yes leads to the
  // dialog, the empty path cancels it, and the window stays with the name kept in record 2.
  window->close();
  EXPECT_EQ(saveQuestions.size(), 1);
  EXPECT_EQ(dialogs, 1);
  EXPECT_TRUE(window->isVisible());
  EXPECT_EQ(Rec(2), QStringLiteral("насос"));

  saveAnswers = {YesNoCancel::Yes};
  chosen = path;
  // The same question and dialog as before, now with a path: the file is written and the window
  // closes. The counters run on, hence 2 and 2.
  Child<QPushButton>("Button2")->click();
  EXPECT_EQ(saveQuestions.size(), 2);
  EXPECT_EQ(dialogs, 2);
  EXPECT_FALSE(window->isVisible());
  EXPECT_EQ(U(OnDisk(path.toStdString())[2].Str()), QStringLiteral("насос"));

  // Saved by "Сохранить" after a change: no question.
  Show();
  ClickRow(ListBox1(), 3);
  Edit1()->setFocus();
  Type(QStringLiteral("котел"));
  Enter();
  Child<QPushButton>("Button1")->click();
  Child<QPushButton>("Button2")->click();
  // Still 2: saving makes the list count as unchanged, so leaving it asks nothing more.
  EXPECT_EQ(saveQuestions.size(), 2);
  EXPECT_FALSE(window->isVisible());
  EXPECT_EQ(U(OnDisk(path.toStdString())[3].Str()), QStringLiteral("котел"));
  EXPECT_TRUE(errors.isEmpty());
}

}  // namespace
