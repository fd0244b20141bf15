/*
 * Drives the list editor window through its widgets to check that the display preview follows the
 * name field, and that saving as CSV and comparing with a list file give the expected results.
 * Each test chooses the model and stores names in the shared state before showing the window, then
 * types or clicks and reads the outcome back. Callbacks set on the window stand in for the file
 * dialogs and catch the comparison.
 */
#include <gtest/gtest.h>

#include <QApplication>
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
#include <cstdlib>
#include <memory>

#include "names/cp1251.h"
#include "names/csv_list.h"
#include "editor_test_support.h"
#include "names/gui/display_preview_widget.h"
#include "names/gui/list_editor_window.h"
#include "names/list_diff.h"
#include "names/list_files.h"

namespace fs = std::filesystem;
using namespace namelor;
using namespace namelor::editortest;

namespace {

class EditorPreviewTest : public EditorFixture {
 protected:
  // Blank cells come through as spaces, so the expected texts below must include the trailing
  // ones.
  QString Shown() { return U(PreviewLine(window->PreviewWidget()->Preview())); }
};

}  // namespace

// The cells follow the name field as the user types, with the letters the display reads back.
TEST_F(EditorPreviewTest, PreviewFollowsTyping) {
  UseModel(DeviceModel::Model10Extensible);
  StoreName(state.names, 0, W("Т подачи"));
  Show();
  EXPECT_EQ(Shown(), QStringLiteral("T nogaчu        "));  // the Latin letters sharing their codes
  Edit1()->setFocus();
  // With the whole text selected, one Backspace empties the field.
  Edit1()->selectAll();
  QTest::keyClick(Edit1(), Qt::Key_Backspace);
  EXPECT_EQ(Shown(), QStringLiteral("                "));
  Type(QStringLiteral("Сбыт"));
  EXPECT_EQ(Shown(), QStringLiteral("Cбыт           "));
  const DisplayPreview& p = window->PreviewWidget()->Preview();
  // "ы" takes two cells: C is cell 0, б cell 1, ы cells 2 and 3, т cell 4. The text above is
  // therefore 15 characters for 16 cells.
  EXPECT_TRUE(p.Cells[2].Wide);
  EXPECT_TRUE(p.Cells[3].Continuation);

  // A screenshot of the window with the preview, when asked for.
  if (const char* dir = std::getenv("NAMELOR_SCREENS_DIR")) {
    // Typed after the last check on the cells, so the extra text changes only the picture.
    Type(QStringLiteral(" Ы 1"));
    fs::create_directories(dir);
    EXPECT_TRUE(window->grab().save(QString::fromUtf8(dir) + QStringLiteral("/editor_preview.png")));
  }
}

TEST_F(EditorPreviewTest, SaveAsCsvAndCompareWithFile) {
  UseModel(DeviceModel::Model10Base);
  StoreName(state.names, 0, W("Т подачи"));
  StoreName(state.names, 3, "x");
  const std::string dir = ::testing::TempDir() + "editor_preview";
  fs::create_directories(dir);
  QString offered;
  QString target = QString::fromStdString(dir + "/list.csv");
  window->chooseSaveFile = [&](const QString& filter, const QString&) {
    offered = filter;
    // Only a path is returned, so its .csv ending is what asks for CSV here, although the filter
    // offered is the .lab one.
    return target;
  };
  Show();
  window->findChild<QPushButton*>(QStringLiteral("Button1"))->click();
  EXPECT_EQ(offered, QStringLiteral("Список названий (*.lab)"));
  EXPECT_EQ(window->SaveFilters(),
            (QStringList{QStringLiteral("Список названий (*.lab)"), QStringLiteral("Текст CSV (*.csv)")}));
  EXPECT_EQ(testfiles::ReadFile(dir + "/list.csv"), ExportCsv(state.names, DeviceModel::Model10Base));
  EXPECT_TRUE(errors.isEmpty());

  // Compare with a list file that differs in one entry.
  NameList other = state.names;
  StoreName(other, 3, "y");
  ASSERT_TRUE(SaveListFile(dir + "/other.lab", DeviceModel::Model10Base, other).ok);
  QStringList shown;
  // Tells a comparison never shown from one shown with no lines.
  bool shownCalled = false;
  window->chooseCompareFile = [&](const QString&) { return QString::fromStdString(dir + "/other.lab"); };
  window->showComparison = [&](const QStringList& lines) {
    shown = lines;
    shownCalled = true;
  };
  window->findChild<QPushButton*>(QStringLiteral("CompareButton"))->click();
  ASSERT_TRUE(shownCalled);
  // The window's name comes first and the file's second. Entry 0 is the same in both lists and
  // gives no line.
  EXPECT_EQ(shown, QStringList{QStringLiteral("датчики 03 (запись 3): «x» -> «y»")});
}
