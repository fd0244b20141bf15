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
#include <fstream>
#include <iterator>
#include <cstdlib>
#include <memory>

#include "names/cp1251.h"
#include "names/csv_list.h"
#include "names/gui/display_preview_widget.h"
#include "names/gui/name_l.h"
#include "names/list_diff.h"
#include "names/list_files.h"

namespace fs = std::filesystem;
using namespace namelor;


namespace {

// The sample files beside the core tests' data.
const std::string kDataDir = (fs::path(__FILE__).parent_path().parent_path() / "data" / "editor").string();

QApplication* EnsureApp() {
  if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance())) return app;
  static int argc = 1;
  static char name[] = "namelor_gui_tests";
  static char* argv[] = {name, nullptr};
  return new QApplication(argc, argv);
}

std::string W(const QString& text) {
  const QByteArray u = text.toUtf8();
  return Utf8ToCp1251(std::string_view(u.constData(), static_cast<std::size_t>(u.size())));
}
QString U(const std::string& cp1251) { return QString::fromStdString(Cp1251ToUtf8(cp1251)); }

Qt::Key KeyOf(QChar c) {
  if (c >= QLatin1Char('a') && c <= QLatin1Char('z')) return Qt::Key(Qt::Key_A + (c.unicode() - 'a'));
  if (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) return Qt::Key(Qt::Key_A + (c.unicode() - 'A'));
  if (c >= QLatin1Char('0') && c <= QLatin1Char('9')) return Qt::Key(Qt::Key_0 + (c.unicode() - '0'));
  if (c == QLatin1Char(' ')) return Qt::Key_Space;
  return Qt::Key_unknown;
}

class EditorPreviewTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { EnsureApp(); }
  void SetUp() override {
    window = std::make_unique<TFm3>(state);
    window->askYesNo = [this](const QString& t) {
      questions << t;
      return answers.isEmpty() ? false : answers.takeFirst();
    };
    window->showError = [this](const QString& t) { errors << t; };
  }
  void TearDown() override { window.reset(); }

  void UseModel(DeviceModel m) {
    state.currentModel = static_cast<std::uint8_t>(m);
    state.ApplyModelLayout();
  }
  void Show() {
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    window->activateWindow();
    QApplication::setActiveWindow(window.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
  }
  QLineEdit* Edit1() { return window->findChild<QLineEdit*>(QStringLiteral("Edit1")); }
  void Type(const QString& text) {
    for (QChar c : text) QTest::sendKeyEvent(QTest::Click, Edit1(), KeyOf(c), QString(c), Qt::NoModifier);
  }
  QString Shown() { return U(PreviewLine(window->PreviewWidget()->Preview())); }

  AppState state;
  std::unique_ptr<TFm3> window;
  QStringList questions;
  QList<bool> answers;
  QStringList errors;
};

}  // namespace

// The cells follow the name field as the user types, with the letters the display reads back.
TEST_F(EditorPreviewTest, PreviewFollowsTyping) {
  UseModel(DeviceModel::Model10Extensible);
  StoreName(state.names, 0, W("Т подачи"));
  Show();
  EXPECT_EQ(Shown(), QStringLiteral("T nogaчu        "));  // the Latin letters sharing their codes
  Edit1()->setFocus();
  Edit1()->selectAll();
  QTest::keyClick(Edit1(), Qt::Key_Backspace);
  EXPECT_EQ(Shown(), QStringLiteral("                "));
  Type(QStringLiteral("Сбыт"));
  EXPECT_EQ(Shown(), QStringLiteral("Cбыт           "));
  const DisplayPreview& p = window->PreviewWidget()->Preview();
  EXPECT_TRUE(p.Cells[2].Wide);
  EXPECT_TRUE(p.Cells[3].Continuation);

  // A screenshot of the window with the preview, when asked for.
  if (const char* dir = std::getenv("NAMELOR_SCREENS_DIR")) {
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
    return target;
  };
  Show();
  window->findChild<QPushButton*>(QStringLiteral("Button1"))->click();
  EXPECT_EQ(offered, QStringLiteral("Список названий (*.lab)"));
  EXPECT_EQ(window->SaveFilters(),
            (QStringList{QStringLiteral("Список названий (*.lab)"), QStringLiteral("Текст CSV (*.csv)")}));
  std::ifstream in(dir + "/list.csv", std::ios::binary);
  std::string csv((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(csv, ExportCsv(state.names, DeviceModel::Model10Base));
  EXPECT_TRUE(errors.isEmpty());

  // Compare with a list file that differs in one entry.
  NameList other = state.names;
  StoreName(other, 3, "y");
  ASSERT_TRUE(SaveListFile(dir + "/other.lab", DeviceModel::Model10Base, other).ok);
  QStringList shown;
  bool shownCalled = false;
  window->chooseCompareFile = [&](const QString&) { return QString::fromStdString(dir + "/other.lab"); };
  window->showComparison = [&](const QStringList& lines) {
    shown = lines;
    shownCalled = true;
  };
  window->findChild<QPushButton*>(QStringLiteral("CompareButton"))->click();
  ASSERT_TRUE(shownCalled);
  EXPECT_EQ(shown, QStringList{QStringLiteral("датчики 03 (запись 3): «x» -> «y»")});
}
