// The whole window program on Windows against a controller on a COM port:
// the windows made and wired as main() makes them, the Win32 serial port,
// and a driver that plays the user. scripts/test-windows runs lorim-sim on
// the Linux side, on a pty that the Wine prefix maps to a COM port, and
// names it here:
//   NAMELOR_TEST_COM    the COM port of the controller (model 17)
//   NAMELOR_TEST_OUT    the folder for the list saved from the editor
//   NAMELOR_TEST_WRITE  the list file to write into the controller
// It then compares the saved list and the controller's names after the
// write with what the Linux build reads from an identical controller.
// With NAMELOR_SCREENS_DIR set, pictures of the windows are saved there.
#include <QFileDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>

#include "app/gui/program.h"
#include "main_test_support.h"
#include "names/cp1251.h"
#include "program_test_support.h"

namespace namelor {
namespace {

using namespace namelor::testing;

class WindowsComPortTest : public ProgramFixture {
 protected:
  void SetUp() override {
    com = qEnvironmentVariable("NAMELOR_TEST_COM");
    out = qEnvironmentVariable("NAMELOR_TEST_OUT");
    toWrite = qEnvironmentVariable("NAMELOR_TEST_WRITE");
    if (com.isEmpty() || out.isEmpty() || toWrite.isEmpty())
      GTEST_SKIP() << "needs a controller on a COM port (scripts/test-windows)";
    ProgramFixture::SetUp();
    qputenv("NAMELOR_COM1", com.toUtf8());
  }

  QString com, out, toWrite;
};

TEST_F(WindowsComPortTest, ReadShowSaveAndWriteBack) {
  ShowProgram();
  Program& p = *program;
  SaveScreen(&p.fm1, "win-main");
  const QString saved = QDir(out).filePath(QStringLiteral("прочитано.l17"));

  // "Из ЛОРИМ": the search, the transfer, then the editor, where the list is
  // saved through the editor's own save dialog.
  bool searchClicked = false, shotTransfer = false, saveClicked = false, shotEditor = false;
  QString caption;
  ASSERT_TRUE(RunDriven(p, p.fm1.N8, [&](QWidget* modal) {
    // The editor's save dialog, whichever window the display reports as the
    // active modal one (on Wine's display the editor stays that a while).
    for (QWidget* w : QApplication::topLevelWidgets()) {
      if (auto* dialog = qobject_cast<QFileDialog*>(w); dialog && dialog->isVisible()) {
        dialog->selectFile(saved);
        static_cast<QDialog*>(dialog)->accept();  // QFileDialog takes the name typed
        return;
      }
    }
    if (modal == &p.fm5) {
      if (!searchClicked) {
        searchClicked = true;
        SaveScreen(&p.fm5, "win-link-dialog");
        QMetaObject::invokeMethod(p.fm5.Button1, "click", Qt::QueuedConnection);
      }
    } else if (modal == &p.fm4) {
      const int g = p.fm4.Gauge1->value();
      if (!shotTransfer && p.fm4.Running() && g >= 30 && g < 100) {
        shotTransfer = true;
        SaveScreenOfAll("win-transfer");
      }
    } else if (modal == &p.fm3) {
      caption = p.fm3.windowTitle();
      if (!shotEditor) {
        shotEditor = true;
        // The desktop tab, where model 17's desktop names are edited.
        if (auto* tabs = p.fm3.findChild<QTabWidget*>(); tabs && tabs->count() > 1)
          tabs->setCurrentIndex(tabs->count() - 1);
        QTest::qWait(50);
        SaveScreen(&p.fm3, "win-editor-desktop");
        if (auto* tabs = p.fm3.findChild<QTabWidget*>()) tabs->setCurrentIndex(0);
      }
      if (!saveClicked) {
        saveClicked = true;
        QMetaObject::invokeMethod(p.fm3.findChild<QPushButton*>(QStringLiteral("Button1")), "click",
                                  Qt::QueuedConnection);
      } else if (QFileInfo::exists(saved)) {
        p.fm3.accept();
      }
    }
  }));
  EXPECT_EQ(p.state.transferResult, 7);
  EXPECT_EQ(caption.toStdString(), "Просмотр списка имен , считаных с ЛОРИМ-17");
  EXPECT_TRUE(QFileInfo::exists(saved)) << saved.toStdString();
  EXPECT_TRUE(log.empty()) << log.front();

  // "Запись" of the other list; no restart afterwards.
  files.answers.push_back(toWrite);
  boxes.answer = false;
  bool writeSearchClicked = false;
  ASSERT_TRUE(RunDriven(p, p.fm1.N11, [&](QWidget* modal) {
    if (modal == &p.fm5 && !writeSearchClicked) {
      writeSearchClicked = true;
      QMetaObject::invokeMethod(p.fm5.Button1, "click", Qt::QueuedConnection);
    }
  }));
  EXPECT_EQ(p.state.transferResult, 9);
  EXPECT_EQ(p.serial.Name(), com.toStdString());
}

}  // namespace
}  // namespace namelor
