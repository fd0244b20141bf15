// "Контроллеры на линии…": the scan window against three simulated
// controllers on the in-process line (virtual clock), its table, and a row
// chosen becoming the manual number and rate of the link-parameters dialog.
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>

#include "app/gui/qt_ui_hooks.h"
#include "platform/gui/beside.h"
#include "link/serial_port.h"
#include "link/sim_line.h"
#include "main_test_support.h"
#include "platform/gui/help.h"
#include "sim/controller_line.h"
#include "transfer/gui/line_scan_window.h"
#include "transfer/gui/link_dialog.h"

namespace namelor {
namespace {

using namespace namelor::testing;

ControllerConfig At(int net, int baud, DeviceModel model) {
  ControllerConfig c;
  c.networkNumber = static_cast<std::uint8_t>(net);
  c.baud = baud;
  c.model = model;
  return c;
}

class LineScanWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    EnsureApp();
    state.settings.PortIndex = 0;
    state.settings.NetworkNumber = 0;
    state.settings.BaudIndex = 5;
  }
  // Counts the points where the scan takes a stop (one per number tried),
  // and presses "Стоп" at the one asked for, on the window's thread while
  // the scan's worker waits.
  class Hooks : public QtUiHooks {
   public:
    using QtUiHooks::QtUiHooks;
    void PollStop() override {
      ++calls;
      if (calls == stopAt && window) AskWindow(window, [w = window] { w->Button3->click(); });
    }
    int calls = 0, stopAt = -1;
    LineScanWindow* window = nullptr;
  };

  VirtualClock clock;
  SimLine line{clock};
  SimControllerLine plant{line,
                          {At(3, 9600, DeviceModel::Model10Extensible), At(5, 2400, DeviceModel::Model10Extensible),
                           At(9, 9600, DeviceModel::Model10Minimal)}};
  AppState state;
  EventLog log;
  FakeBoxes boxes{log};
  Hooks hooks{boxes};
  SerialPort port{line, clock, state.settings, state.portAddresses, hooks,
                  [](const std::string&) { return std::optional<std::string>(); }};
};

TEST_F(LineScanWindowTest, ListsTheControllersAndAChosenRowIsTheNextCommandsNumberAndRate) {
  LineScanWindow window(state, port, boxes);
  LinkDialog fm5(state, port, boxes);
  window.onChosen = [&](int network, int baudIndex) { PresetLinkDialog(state, fm5, network, baudIndex); };
  EXPECT_EQ(window.windowTitle().toStdString(), "Контроллеры на линии");
  EXPECT_FALSE(window.Button2->isEnabled());

  window.Combobox1->setCurrentIndex(6);  // 9600 baud
  window.Button1->click();
  ASSERT_EQ(window.Table1->rowCount(), 2);
  auto cell = [&](int row, int col) { return window.Table1->item(row, col)->text().toStdString(); };
  EXPECT_EQ(cell(0, 0), "3");
  EXPECT_EQ(cell(0, 1), "9600");
  EXPECT_EQ(cell(0, 2), "2 расширяемый");
  EXPECT_EQ(cell(0, 4), "РАБОТА");
  EXPECT_EQ(cell(1, 0), "9");
  EXPECT_EQ(cell(1, 2), "1 минимальный");
  EXPECT_EQ(window.ProgressBar1->value(), window.ProgressBar1->maximum());
  EXPECT_EQ(window.ProgressBar1->maximum(), 127);
  EXPECT_TRUE(window.ScanStatus->text().contains(QStringLiteral("найдено ЛОРИМ - 2")));
  // The settings the user keeps are as they were.
  EXPECT_EQ(state.settings.NetworkNumber, 0);
  EXPECT_EQ(state.settings.BaudIndex, 5);

  // Choose 9: the next showing of the link dialog offers 9 at 9600 baud, by
  // hand. Its set is not the one configured: the user is told.
  state.currentModel = static_cast<std::uint8_t>(DeviceModel::Model10Extensible);
  window.Table1->selectRow(1);
  ASSERT_TRUE(window.Button2->isEnabled());
  window.Button2->click();
  EXPECT_EQ(window.result(), QDialog::Accepted);
  EXPECT_EQ(log, (EventLog{"message: ЛОРИМ с сетевым номером 9 — комплект «1 минимальный», а в «Выбор конфигурации "
                           "ЛОРИМ» задан «2 расширяемый».\nСмените конфигурацию: иначе список не совпадет с контроллером."}));
  EXPECT_EQ(state.selectedNetworkNumber, 9);
  fm5.show();
  EXPECT_FALSE(fm5.CheckBox1->isChecked());
  EXPECT_EQ(fm5.Edit1->text().toStdString(), "9");
  EXPECT_EQ(fm5.Combobox1->currentIndex(), 6);
  EXPECT_EQ(fm5.Engine().comboIndex, 6);
  fm5.close();
  // Only once: the showing after that starts from "Подбор" again.
  fm5.show();
  EXPECT_EQ(fm5.Combobox1->currentIndex(), 0);
  fm5.close();

  // A row of the set configured is taken without a word; a second run keeps
  // every column as wide as its texts.
  log.clear();
  window.show();
  window.Button1->click();
  ASSERT_EQ(window.Table1->rowCount(), 2);
  const QFontMetrics fm(window.Table1->font());
  for (int col = 0; col < 4; ++col)
    for (int row = 0; row < 2; ++row)
      EXPECT_GE(window.Table1->columnWidth(col), fm.horizontalAdvance(window.Table1->item(row, col)->text()))
          << row << "," << col;
  SaveScreenOfAll("screen-scan-after-two-runs");
  window.Table1->selectRow(0);
  window.Button2->click();
  EXPECT_TRUE(log.empty());
}

TEST_F(LineScanWindowTest, F1OpensTheScansHelpTopic) {
  FakeHelp help;
  HelpKeyFilter keys(help);
  qApp->installEventFilter(&keys);
  LineScanWindow window(state, port, boxes);
  window.show();
  QTest::keyClick(window.Table1, Qt::Key_F1);
  qApp->removeEventFilter(&keys);
  EXPECT_EQ(help.topics, std::vector<int>{25});
  EXPECT_FALSE(HelpTopicUrl(25).isEmpty());
}

TEST_F(LineScanWindowTest, StopEndsTheScanAtTheNextNumber) {
  LineScanWindow window(state, port, boxes);
  hooks.window = &window;
  hooks.stopAt = 4;  // while number 4 is tried at 300 baud, the first rate
  window.Button1->click();
  EXPECT_FALSE(window.Scanning());
  EXPECT_EQ(window.ProgressBar1->maximum(), 127 * 7);
  ASSERT_EQ(window.Table1->rowCount(), 0) << "at 300 baud nobody answers";
  EXPECT_TRUE(window.ScanStatus->text().startsWith(QStringLiteral("Опрос остановлен")));
  EXPECT_EQ(window.Button3->text().toStdString(), "Выход");
  EXPECT_EQ(window.ProgressBar1->value(), 3);  // three numbers behind it
}

TEST_F(LineScanWindowTest, NoPortChosenIsSaidAndNothingIsSent) {
  state.settings.PortIndex = -1;
  LineScanWindow window(state, port, boxes);
  window.Button1->click();
  EXPECT_EQ(log, (EventLog{"error: Последовательный порт не выбран"}));
  EXPECT_TRUE(line.HostSent().empty());
}

}  // namespace
}  // namespace namelor
