// The traffic monitor window and its menu item: the item follows the service
// mode, the window shows the lines of a real exchange with the controller
// simulator on the in-process line, and clears and saves them.
#include <QAction>
#include <QFontDatabase>
#include <QFontInfo>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QWindow>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <memory>

#include "app/gui/program.h"
#include "app/gui/traffic_window.h"
#include "link/traffic_monitor.h"
#include "main_test_support.h"
#include "platform/gui/help.h"
#include "names/cp1251.h"
#include "names/gui/list_editor_window.h"
#include "names/image_codec.h"
#include "tests/rig.h"
#include "tests/sim_log.h"

namespace namelor {
namespace {

using namespace namelor::testing;

QStringList MemoLines(const QPlainTextEdit* memo) {
  QString text = memo->toPlainText();
  if (text.isEmpty()) return {};
  return text.split(QLatin1Char('\n'));
}

QStringList AsQt(const std::vector<std::string>& lines) {
  QStringList out;
  for (const std::string& l : lines) out << QString::fromStdString(l);
  return out;
}

// ---------------------------------------------------------------------------
// The menu item in the whole program

class MonitorMenuTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { EnsureApp(); }
  void SetUp() override { here.emplace(work.Path()); }
  void TearDown() override {
    program.reset();
    here.reset();
  }

  TempDir work;
  std::optional<WorkingFolder> here;
  EventLog log;
  FakeBoxes boxes{log};
  FakeFiles files{log};
  FakeHelp help;
  std::unique_ptr<Program> program;
};

TEST_F(MonitorMenuTest, ItemFollowsServiceModeAndOpensTheWindowWithoutBlocking) {
  program = std::make_unique<Program>(GuiServices{boxes, files, help}, work.Path() + "/");
  MainWindow& fm1 = program->fm1;
  fm1.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&fm1));
  ASSERT_EQ(fm1.MonitorWindow(), &program->monitorWindow);
  EXPECT_TRUE(fm1.N2->actions().contains(fm1.N18));
  EXPECT_FALSE(fm1.N18->isVisible());

  QTest::mouseDClick(fm1.Panel1, Qt::LeftButton, Qt::NoModifier, QPoint(200, 60));
  ASSERT_TRUE(program->state.serviceMode);
  EXPECT_TRUE(fm1.N18->isVisible());

  TrafficWindow& window = program->monitorWindow;
  EXPECT_FALSE(window.isVisible());
  fm1.N18->trigger();  // returns at once: the window is not modal
  EXPECT_TRUE(window.isVisible());
  EXPECT_FALSE(window.isModal());
  EXPECT_EQ(window.windowTitle().toStdString(), "Монитор обмена");
  EXPECT_EQ(window.Button1->text().toStdString(), "Очистить");
  EXPECT_EQ(window.Button2->text().toStdString(), "Сохранить...");
  // The font asked for is fixed pitch; the font drawn is too wherever the
  // system has a fixed-pitch family to give.
  EXPECT_TRUE(window.Memo1->font().fixedPitch());
  EXPECT_EQ(window.Memo1->font().styleHint(), QFont::TypeWriter);
  const QStringList families = QFontDatabase::families();
  if (std::any_of(families.begin(), families.end(), [](const QString& f) { return QFontDatabase::isFixedPitch(f); })) {
    EXPECT_TRUE(QFontInfo(window.Memo1->font()).fixedPitch());
  }
  window.close();
  EXPECT_FALSE(window.isVisible());
  fm1.N18->trigger();  // and opens again
  EXPECT_TRUE(window.isVisible());

  // Leaving service mode takes the service window away with its menu item.
  QTest::mouseDClick(fm1.Panel1, Qt::LeftButton, Qt::NoModifier, QPoint(200, 60));
  EXPECT_FALSE(program->state.serviceMode);
  EXPECT_FALSE(fm1.N18->isVisible());
  EXPECT_FALSE(window.isVisible());
  EXPECT_TRUE(log.empty()) << log.front();
}

// ---------------------------------------------------------------------------
// The window on a real exchange

class MonitorWindowTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { EnsureApp(); }

  void SetUp() override {
    rig.port.SetTap(&monitor);
    NameList list;
    for (int i = 0; i < rig.state.layout.NameCount; ++i)
      StoreName(list, i, Utf8ToCp1251("Уч. " + std::to_string(i) + " тэц"));
    DeviceImage image;
    BuildImageFromList(list, rig.state.model(), rig.state.layout, image);
    rig.Sim().SetNamesArea(std::vector<std::uint8_t>(
        image.Bytes.begin(), image.Bytes.begin() + 128 * rig.state.layout.TransferBlocks()));
  }
  void TearDown() override { rig.port.SetTap(nullptr); }

  // The link search and a read of the names, as "Из ЛОРИМ" runs them.
  void ReadNames() {
    ASSERT_TRUE(rig.Connect());
    ASSERT_EQ(rig.Run(false), 7);
  }

  Rig rig{DeviceModel::Model17};
  TrafficMonitor monitor{rig.state.settings};
  EventLog log;
  FakeBoxes boxes{log};
  TempDir dir;
};

TEST_F(MonitorWindowTest, ShowsEveryLineOfAReadAsItComesAndTheLastBurstOnTheTimer) {
  TrafficWindow window(monitor, boxes);
  EXPECT_EQ(window.Timer1->interval(), 200);
  EXPECT_TRUE(window.Timer1->isActive());
  ReadNames();
  const std::size_t before = monitor.Lines().size();
  window.OnTimer();  // the controller's last answer is still an open burst
  EXPECT_GT(monitor.Lines().size(), before);

  const QStringList shown = MemoLines(window.Memo1);
  ASSERT_GT(shown.size(), 4);
  EXPECT_EQ(shown, AsQt(monitor.Lines()));
  EXPECT_TRUE(shown.filter(QStringLiteral("->")).size() > 0);
  EXPECT_TRUE(shown.filter(QStringLiteral("<-")).size() > 0);
  EXPECT_TRUE(log.empty()) << log.front();
}

TEST_F(MonitorWindowTest, OpensOnTheLinesSoFarAndClearEmptiesWindowAndMonitor) {
  ReadNames();
  monitor.Flush();
  const auto earlier = monitor.Lines();
  ASSERT_FALSE(earlier.empty());
  TrafficWindow window(monitor, boxes);  // a window made later shows what came before
  EXPECT_EQ(MemoLines(window.Memo1), AsQt(earlier));
  EXPECT_EQ(HelpContextForKey(window.Memo1), 23);  // F1 gives the monitor's page

  window.Button1->click();
  EXPECT_TRUE(window.Memo1->toPlainText().isEmpty());
  EXPECT_TRUE(monitor.Lines().empty());

  // Later traffic comes in again, without the cleared lines.
  ASSERT_TRUE(rig.Connect());
  window.OnTimer();
  ASSERT_FALSE(monitor.Lines().empty());
  EXPECT_EQ(MemoLines(window.Memo1), AsQt(monitor.Lines()));
}

TEST_F(MonitorWindowTest, SaveWritesTheLinesAndAFailedSaveShowsTheSystemsText) {
  TrafficWindow window(monitor, boxes);
  ReadNames();
  const std::string path = dir / "trace.txt";
  window.chooseSaveFile = [&] { return QString::fromStdString(path); };
  window.Button2->click();
  ASSERT_TRUE(log.empty()) << log.front();
  std::string want;
  for (const std::string& l : monitor.Lines()) want += l + "\n";
  EXPECT_FALSE(want.empty());
  EXPECT_EQ(ReadFile(path), want);
  EXPECT_EQ(MemoLines(window.Memo1), AsQt(monitor.Lines()));  // the open burst closed by the save shows too

  window.chooseSaveFile = [&] { return QString::fromStdString(dir / "missing/trace.txt"); };
  window.Button2->click();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0], "error: " + FileResult::Failure(ENOENT).error);

  log.clear();
  window.chooseSaveFile = [] { return QString(); };  // cancelled: nothing
  window.Button2->click();
  EXPECT_TRUE(log.empty());
}

// A click as the window system delivers it: a window blocked by a modal one
// does not get it.
void ClickAt(QWidget* w) {
  QTest::mouseClick(w->window()->windowHandle(), Qt::LeftButton, Qt::NoModifier,
                    w->mapTo(w->window(), w->rect().center()));
}

// Opened after a read, the monitor shows where its lines start; its scroll
// bar and Home stay with the user while lines come in; and it takes clicks
// while the list editor, a modal window of the same main window, is open.
TEST_F(MonitorWindowTest, OpensOnTheStartsOfItsLinesAndTakesClicksWhileTheEditorIsOpen) {
  QWidget main;
  main.show();
  TrafficWindow window(monitor, boxes, &main);
  ReadNames();
  window.OnTimer();
  window.resize(420, 300);  // narrower than the lines
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  QScrollBar* h = window.Memo1->horizontalScrollBar();
  QScrollBar* v = window.Memo1->verticalScrollBar();
  ASSERT_GT(h->maximum(), 0) << "lines longer than the window";
  EXPECT_EQ(h->value(), 0) << "the starts of the lines cut off";
  EXPECT_EQ(v->value(), v->maximum()) << "the last lines in view";
  const QTextBlock last = window.Memo1->document()->lastBlock();
  QTextCursor start(last);
  EXPECT_GE(window.Memo1->cursorRect(start).left(), 0);
  SaveScreen(&window, "Monitor-after-read");

  // Scrolled to the right by the user, the view stays while lines come in; Home goes back.
  h->setValue(h->maximum() / 2);
  const int scrolled = h->value();
  ASSERT_TRUE(rig.Connect());
  window.OnTimer();
  ASSERT_GT(window.Memo1->document()->blockCount(), last.blockNumber() + 1);
  EXPECT_EQ(h->value(), scrolled);
  window.activateWindow();
  window.Memo1->setFocus();
  QTest::keyClick(window.windowHandle(), Qt::Key_Home);
  EXPECT_EQ(h->value(), 0);

  ListEditorWindow editor(rig.state, &main);
  WithModal([&] { editor.exec(); },
            [&](QWidget* modal) {
              ASSERT_EQ(modal, &editor);
              h->setValue(h->maximum());
              window.Memo1->setFocus();
              QTest::keyClick(window.windowHandle(), Qt::Key_Home);
              EXPECT_EQ(h->value(), 0) << "the monitor took no key";
              ClickAt(window.Button1);  // "Очистить"
              EXPECT_TRUE(window.Memo1->toPlainText().isEmpty()) << "the monitor took no click";
              editor.accept();
            });
}

TEST_F(MonitorWindowTest, ScreenshotDuringAndAfterARead) {
  TrafficWindow window(monitor, boxes);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  ASSERT_TRUE(rig.Connect());
  window.OnTimer();
  QTest::qWait(50);
  SaveScreen(&window, "monitor_after_search");
  ASSERT_EQ(rig.Run(false), 7);
  window.OnTimer();
  QTest::qWait(50);
  SaveScreen(&window, "monitor_after_read");
  EXPECT_EQ(MemoLines(window.Memo1), AsQt(monitor.Lines()));
}

}  // namespace
}  // namespace namelor
