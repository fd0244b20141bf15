// The whole program against lorim-sim while a read or write command runs:
// clicks that come while the command waits on the line (a second command,
// "С диска", the link dialog's close during its search, the program's close)
// neither start a second command nor change the one running.
#include <QAction>
#include <QMenuBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <optional>

#include "app/gui/program.h"
#include "main_test_support.h"
#include "program_test_support.h"
#include "names/image_codec.h"
#include "names/list_files.h"

namespace namelor {
namespace {

using namespace namelor::testing;
using Clock = std::chrono::steady_clock;

class CommandGuardTest : public ProgramFixture {
 protected:
  // Name.Cfg of model 17 on Com1 over `link`; lorim-sim on a pty as Com1.
  void Start(LinkType link, const QStringList& simOptions) {
    if (!sim.Built()) GTEST_SKIP() << "lorim-sim is not built";
    LinkSettings s;
    s.Model = static_cast<std::uint8_t>(DeviceModel::Model17);
    s.PortIndex = 0;
    s.Link = static_cast<std::uint8_t>(link);
    const auto bytes = s.ToBytes();
    WriteFile(work / "Name.Cfg", std::string(bytes.begin(), bytes.end()));
    ASSERT_TRUE(sim.StartOnPty(work / "com1", QStringList{"--model", "3"} + simOptions)) << "no pty link";
    qputenv("NAMELOR_COM1", QByteArray::fromStdString(work / "com1"));
    ShowProgram();
  }

  // A list file of model 17 the user could pick, all names empty.
  std::string EmptyListFile() {
    NameList empty;
    const std::string path = work / "empty.l17";
    EXPECT_TRUE(SaveListFile(path, DeviceModel::Model17, empty));
    return path;
  }

  // The modal windows the command showed, each time one came to the front.
  std::vector<QWidget*> shown;
  void NoteShown(QWidget* modal) {
    if (modal && (shown.empty() || shown.back() != modal)) shown.push_back(modal);
  }
  int TimesShown(QWidget* w) const { return static_cast<int>(std::count(shown.begin(), shown.end(), w)); }
};

// While "Из ЛОРИМ" probes the echo of a two-wire loop (no window of its own
// is up yet), the user chooses "С диска" with a file and "Из ЛОРИМ" again.
// The read stays a read: one link dialog, one transfer window, no editor on
// the chosen file, nothing written into the controller.
TEST_F(CommandGuardTest, ClicksDuringThePortsEchoProbeStartNothing) {
  Start(LinkType::CurrentLoopTwoWire, {"--echo"});
  Program& p = *program;
  files.answers.push_back(QString::fromStdString(EmptyListFile()));
  bool clicked = false;
  QTimer::singleShot(0, [&] {  // the first thing the windows do once the command runs
    clicked = true;
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << "the clicks come before any window of the command";
    p.fm1.N10->trigger();  // "С диска"
    p.fm1.N8->trigger();   // "Из ЛОРИМ" again
  });
  bool searchClicked = false;
  const bool ended = RunDriven(p, p.fm1.N8, [&](QWidget* modal) {
    NoteShown(modal);
    if (modal == &p.fm5 && !searchClicked) {
      searchClicked = true;
      QMetaObject::invokeMethod(p.fm5.Button1, "click", Qt::QueuedConnection);
    } else if (modal == &p.fm3) {
      p.fm3.accept();
    }
  });
  ASSERT_TRUE(ended);
  EXPECT_TRUE(clicked);
  EXPECT_EQ(p.state.transferResult, kListRead) << "the command ran as a read";
  EXPECT_EQ(TimesShown(&p.fm5), 1);
  EXPECT_EQ(TimesShown(&p.fm4), 1);
  EXPECT_EQ(TimesShown(&p.fm3), 1) << "the editor showed the list read, once";
  for (const std::string& e : log) EXPECT_EQ(e.rfind("open:", 0), std::string::npos) << "no file dialog: " << e;
  EXPECT_TRUE(p.fm1.menuBar()->isEnabled()) << "the menu is back once the command has ended";
}

// The link dialog closed by Escape or by its title bar's cross during the
// search of a write: the search ends as cancelled, the dialog with no link,
// and the list is not written.
TEST_F(CommandGuardTest, ClosingTheLinkDialogDuringTheSearchCancelsTheWrite) {
  for (const bool byEscape : {true, false}) {
    SCOPED_TRACE(byEscape ? "Escape" : "the cross");
    Start(LinkType::Rs232, {});
    Program& p = *program;
    files.answers.push_back(QString::fromStdString(EmptyListFile()));
    bool searchClicked = false, closed = false;
    const bool ended = RunDriven(p, p.fm1.N11, [&](QWidget* modal) {
      NoteShown(modal);
      if (modal != &p.fm5) return;
      if (!searchClicked) {
        searchClicked = true;
        QMetaObject::invokeMethod(p.fm5.Button1, "click", Qt::QueuedConnection);
      } else if (!closed && p.fm5.Searching()) {
        closed = true;
        if (byEscape)
          QTest::keyClick(&p.fm5, Qt::Key_Escape);
        else
          p.fm5.close();  // what the window manager's close does
      }
    });
    ASSERT_TRUE(ended);
    EXPECT_TRUE(closed) << "the search was seen running";
    EXPECT_EQ(p.fm5.result(), QDialog::Rejected);
    EXPECT_EQ(p.state.selectedNetworkNumber, 255);
    EXPECT_EQ(TimesShown(&p.fm4), 0) << "no transfer window, no write";
    EXPECT_NE(p.state.transferResult, kListWritten);
    program.reset();
    sim.Stop();
    shown.clear();
  }
}

// The program closed while a read waits on a line that went silent: the
// read's wait ends at once, the windows close, the program's window with
// them, within a second; nothing is written.
TEST_F(CommandGuardTest, ClosingTheProgramDuringAReadEndsItWithinASecond) {
  // The controller answers the search and the checks, then nothing.
  Start(LinkType::Rs232, {"--silent-after", "8"});
  Program& p = *program;
  bool searchClicked = false;
  std::optional<Clock::time_point> closedAt;
  const bool ended = RunDriven(p, p.fm1.N8, [&](QWidget* modal) {
    NoteShown(modal);
    if (modal == &p.fm5 && !searchClicked) {
      searchClicked = true;
      QMetaObject::invokeMethod(p.fm5.Button1, "click", Qt::QueuedConnection);
    } else if (modal == &p.fm4 && p.fm4.Running() && !closedAt) {
      QTest::qWait(300);  // well inside the wait for an answer that does not come
      closedAt = Clock::now();
      p.fm1.close();
    }
  });
  const auto took = Clock::now() - closedAt.value_or(Clock::now());
  ASSERT_TRUE(ended);
  ASSERT_TRUE(closedAt) << "the read was seen running";
  EXPECT_LT(took, std::chrono::seconds(1));
  EXPECT_FALSE(p.fm1.isVisible()) << "the program's window closed";
  EXPECT_FALSE(p.fm4.isVisible());
  EXPECT_NE(p.state.transferResult, kListRead);
  EXPECT_EQ(TimesShown(&p.fm3), 0) << "no editor after the close";
}

}  // namespace
}  // namespace namelor
