// The link-parameters dialog and the transfer window driven through their
// controls against the controller simulator on the in-process line. The line
// runs on a virtual clock, so the exchanges take no real time; the windows'
// own timers are real, and the tests call their slots where a tick matters.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStatusBar>
#include <QTest>
#include <QTimer>
#include <functional>
#include <optional>

#include "app/gui/qt_ui_hooks.h"
#include "link/serial_port.h"
#include "link/sim_line.h"
#include "main_test_support.h"
#include "names/cp1251.h"
#include "names/image_codec.h"
#include "platform/gui/beside.h"
#include "settings/gui/radio_group.h"
#include "sim/sim_binding.h"
#include "transfer/gui/link_dialog.h"
#include "transfer/gui/transfer_window.h"

namespace namelor {
namespace {

using namespace namelor::testing;

// The program's hooks, with a look at the windows at each point where a
// procedure takes a stop (that is where a click during a search comes in).
// The look runs on the windows' thread, after the calls the procedure made
// to them, while its worker waits.
class WatchingHooks : public QtUiHooks {
 public:
  using QtUiHooks::QtUiHooks;
  void PollStop() override {
    const int call = ++calls;
    // watch is checked twice because a test may clear it on the windows' thread after the first
    // check and before the call gets its turn there. The call number is captured by value and so
    // stays that of this stop.
    if (watch) AskWindow(qApp, [this, call] { if (watch) watch(call); });
  }
  // Counts the stops even when nothing is watching, so a test can tell how many attempts followed
  // a certain point.
  int calls = 0;
  std::function<void(int call)> watch;
};

// Names in letters that the display shows as themselves (no Latin look-alikes).
std::string NameOf(int i) { return Utf8ToCp1251("Уч. " + std::to_string(i) + " тэц"); }

// The parts form a chain: the clock drives the line, the port sits at the near end and the
// simulator at the far end. The port is given the settings and the address table of state itself,
// so the tests and the windows work on the same data. controller stands last and is therefore
// destroyed before the line it is attached to.
class TransferWindowsTest : public ::testing::Test {
 protected:
  void SetUp() override { EnsureApp(); }

  // A controller of the model at the far end; the program configured alike.
  void Attach(DeviceModel model, ControllerConfig config = {}) {
    // The model argument overrides whatever model the config carries, so the simulator and the
    // program cannot differ here. A test that wants a mismatch changes settings.Model after this
    // call.
    config.model = model;
    controller.emplace(line, config);
    state.currentModel = static_cast<std::uint8_t>(model);
    state.settings.Model = state.currentModel;
    // Comes after the model has been set, because the layout follows from it. The number of names
    // and of transfer blocks used by the helpers below is taken from that layout.
    state.ApplyModelLayout();
    port.OpenPort("Com1", 5, 1);
  }
  // Usable only after Attach(). Before that the optional is empty and must not be dereferenced.
  Controller& Sim() { return controller->Model(); }

  // The controller holds a list of names (the write image of that list).
  void LoadNamesIntoController() {
    // Needs Attach() first, for the layout and for the simulator. The names go through the
    // program's own image builder, so the controller holds what a write of this list would have
    // left there.
    NameList list;
    for (int i = 0; i < state.layout.NameCount; ++i) StoreName(list, i, NameOf(i));
    DeviceImage image;
    BuildImageFromList(list, state.model(), state.layout, image);
    // A transfer block is 128 bytes, and only the blocks the model transfers are handed over, not
    // the rest of the image.
    Sim().SetNamesArea(std::vector<std::uint8_t>(
        image.Bytes.begin(), image.Bytes.begin() + 128 * state.layout.TransferBlocks()));
  }

  // The link as the dialog leaves it, without the window.
  void Connect() {
    // Calls the procedures in the order the window would: create, activate, then the search
    // button. The tests of the transfer window need the link this leaves in state and port. The
    // assertion ends only this helper, so a failed search is reported here and the test itself
    // goes on.
    LinkDialogView quiet;
    LinkParameters link(state, port, quiet);
    link.FormCreate();
    link.FormActivate();
    link.SearchClicked();
    ASSERT_EQ(link.LinkResult(), "OK");
  }

  static QString Status(const QStatusBar* bar) {
    // The label is found by its object name. Without such a label the result is an empty string,
    // the same as for an empty status bar.
    const auto* text = bar->findChild<QLabel*>(QStringLiteral("StatusText"));
    return text ? text->text() : QString();
  }

  VirtualClock clock;
  SimLine line{clock};
  AppState state;
  EventLog log;
  FakeBoxes boxes{log};
  WatchingHooks hooks{boxes};
  // The last argument is a lookup that finds nothing for whatever name it is asked, so the port
  // name is not redirected.
  SerialPort port{line, clock, state.settings, state.portAddresses, hooks,
                  [](const std::string&) { return std::optional<std::string>(); }};
  std::optional<SimController> controller;
};

// ---------------------------------------------------------------------------
// The link-parameters dialog

TEST_F(TransferWindowsTest, LinkDialogHasItsControlsAndStartsInTheSearchView) {
  LinkDialog fm5(state, port, boxes);
  EXPECT_EQ(fm5.windowTitle().toStdString(), "Параметры связи");
  EXPECT_EQ(HelpContextOf(&fm5), 12);
  EXPECT_EQ(fm5.CheckBox1->text().toStdString(), " Подбор сетевого номера");
  EXPECT_TRUE(fm5.CheckBox1->isChecked());
  EXPECT_EQ(fm5.Edit2->echoMode(), QLineEdit::Password);
  EXPECT_EQ(fm5.RadioGroup1->title().toStdString(), "Вид сетевого номера");
  EXPECT_EQ(fm5.RadioGroup1->Items(), (QStringList{"Hex", "Dec"}));
  EXPECT_EQ(fm5.RadioGroup1->ItemIndex(), 1);
  EXPECT_EQ(fm5.RadioGroup1->Button(0)->y(), fm5.RadioGroup1->Button(1)->y()) << "two columns";
  // Entry 0 is the search over the rates, so there are seven fixed ones, ending with 19200.
  ASSERT_EQ(fm5.Combobox1->count(), 8);
  EXPECT_EQ(fm5.Combobox1->itemText(0).toStdString(), "Подбор");
  EXPECT_EQ(fm5.Combobox1->itemText(7).toStdString(), "19200 бод");
  EXPECT_EQ(fm5.Button1->text().toStdString(), "Подбор");
  EXPECT_EQ(fm5.Button2->text().toStdString(), "Выход");
  EXPECT_EQ(fm5.Timer1->interval(), 1000);
  // 255 stands for no number selected. The tests for a stopped search and for a mismatched model
  // expect it again, while 0 is a proper number.
  EXPECT_EQ(state.selectedNetworkNumber, 255);

  fm5.show();
  SaveScreen(&fm5, "link-dialog");
  EXPECT_TRUE(fm5.Timer1->isActive());
  EXPECT_FALSE(fm5.Edit1->isVisible());     // manual group hidden while the search is ticked
  EXPECT_FALSE(fm5.Combobox1->isVisible());
  EXPECT_FALSE(fm5.TryingNumber->isVisible());  // progress group hidden until a search
  EXPECT_TRUE(fm5.Edit2->isVisible());
  EXPECT_TRUE(fm5.LinkResult->isVisible());
  // Taken while the manual fields are hidden. Comparing it after they appear shows that the layout
  // keeps room for hidden groups.
  const QSize size = fm5.size();

  fm5.CheckBox1->click();
  EXPECT_TRUE(fm5.Edit1->isVisible());
  EXPECT_TRUE(fm5.Combobox1->isVisible());
  EXPECT_EQ(fm5.size(), size);  // the groups keep their places
  fm5.close();
  EXPECT_FALSE(fm5.Timer1->isActive());
}

TEST_F(TransferWindowsTest, SearchFindsTheControllerAndTheTimerClosesTheDialogWithOk) {
  Attach(DeviceModel::Model17);
  LinkDialog fm5(state, port, boxes);
  // Neither Accepted nor Rejected is -1, so a dialog that did not run to its end cannot pass for
  // one that did.
  int result = -1;
  WithModal([&] { result = fm5.exec(); },
            [&](QWidget* w) {
              ASSERT_EQ(w, &fm5);
              // The click returns when the search is over, so the results can be read on the next
              // lines without waiting.
              fm5.Button1->click();
              EXPECT_EQ(fm5.LinkResult->text().toStdString(), "OK");
              EXPECT_EQ(fm5.TryingNumber->text().toStdString(), "Сетевой номер  0");
              EXPECT_EQ(fm5.TryingRate->text().toStdString(), "Скорость обмена   9600 бод");
              EXPECT_TRUE(fm5.TryingNumber->isVisible());
              EXPECT_EQ(Status(fm5.StatusBar1), QString());
              // The dialog's own one-second timer closes it.
              EXPECT_TRUE(fm5.isVisible());
              // Here the real one-second timer is left to do its work. The macro keeps the events
              // running while it waits, and three seconds leave room for a slow machine.
              QTRY_VERIFY_WITH_TIMEOUT(!fm5.isVisible(), 3000);
            });
  EXPECT_EQ(result, QDialog::Accepted);
  // The simulator answers to number 0 by default, so 0 here is a number found. It must not be
  // taken for "none", which is 255.
  EXPECT_EQ(state.selectedNetworkNumber, 0);
  EXPECT_EQ(state.settings.BaudIndex, 5);
  EXPECT_FALSE(fm5.Timer1->isActive());
  EXPECT_TRUE(log.empty()) << log.front();
}

// The number is set to 100 so that the search is still busy at the 20th stop, where the exit
// button is clicked. A click during the search asks it to stop, and the dialog closes as rejected
// once the attempt in progress is over.
TEST_F(TransferWindowsTest, ExitClickedDuringTheSearchStopsItAtTheNextAttemptAndCloses) {
  ControllerConfig config;
  config.networkNumber = 100;  // far beyond the numbers tried before the click
  Attach(DeviceModel::Model10Extensible, config);
  LinkDialog fm5(state, port, boxes);
  int clickedAt = 0;
  hooks.watch = [&](int call) {
    if (call == 20 && fm5.Searching()) {
      clickedAt = call;
      // The click is queued because this code runs while the search's worker waits for it. The
      // look returns first, the worker goes on, and the click comes in like one from the user.
      QMetaObject::invokeMethod(fm5.Button2, "click", Qt::QueuedConnection);
    }
  };
  int result = -1;
  WithModal([&] { result = fm5.exec(); }, [&](QWidget*) { fm5.Button1->click(); });
  // The function refers to local variables of this test, so it is taken out as soon as the dialog
  // is done.
  hooks.watch = nullptr;

  ASSERT_EQ(clickedAt, 20);
  EXPECT_EQ(result, QDialog::Rejected);
  EXPECT_FALSE(fm5.isVisible());
  EXPECT_TRUE(state.searchCancelled);
  EXPECT_EQ(state.selectedNetworkNumber, 255);
  // Stopped within the attempt that followed the click: a handful of
  // numbers tried, and the controller never reached.
  EXPECT_LE(hooks.calls, clickedAt + 3);
  EXPECT_NE(fm5.TryingNumber->text().toStdString(), "Сетевой номер  100");
  EXPECT_EQ(fm5.LinkResult->text().toStdString(), "не установлена");
  // Reading the version belongs to a link that has been made. Its absence from the simulator's log
  // shows that the search did not reach number 100.
  for (const LogEntry& e : Sim().Log()) EXPECT_NE(e.what, Handled::ReadVersion);
}

TEST_F(TransferWindowsTest, KeysAreFilteredInBothFieldsAndTooLargeANumberStopsTheSearch) {
  LinkDialog fm5(state, port, boxes);
  fm5.show();
  fm5.CheckBox1->click();  // the manual fields
  // Sends real key events, since the filter works on keystrokes. Latin letters carry the key code
  // of their capital, with the text left as typed.
  auto type = [](QLineEdit* field, const QString& text) {
    for (QChar c : text) {
      const int key = c.isLetter() && c.unicode() < 0x80 ? c.toUpper().unicode() : c.unicode();
      QTest::sendKeyEvent(QTest::Click, field, static_cast<Qt::Key>(key), QString(c), Qt::NoModifier);
    }
  };
  struct Case {
    bool hex;
    bool password;
    QString key;
    bool accepted;
  };
  // The number field follows the Hex/Dec choice: "b" is refused in Dec and taken in Hex. The
  // password field takes hex digits of either case even while Dec is chosen, but not "z" or a
  // blank.
  const Case cases[] = {
      {false, false, "7", true},  {false, false, "b", false}, {true, false, "b", true},
      {true, false, "g", false},  {false, true, "b", true},   {false, true, "F", true},
      {false, true, "z", false},  {false, false, "ж", false}, {false, true, " ", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE((c.key + (c.hex ? " hex" : " dec") + (c.password ? " password" : " number")).toStdString());
    fm5.RadioGroup1->Button(c.hex ? 0 : 1)->click();
    QLineEdit* field = c.password ? fm5.Edit2 : fm5.Edit1;
    field->clear();
    type(field, c.key);
    EXPECT_EQ(field->text(), c.accepted ? c.key : QString());
    // An accepted key also clears the message of an earlier refused one, which the second and
    // third rows show with the same "b".
    EXPECT_EQ(Status(fm5.StatusBar1), c.accepted ? QString() : QStringLiteral("Недопустимый символ  ") + c.key);
  }

  // "200" in Dec: the message at the keystroke that passes 127; the search does not start.
  fm5.RadioGroup1->Button(1)->click();
  fm5.Edit1->clear();
  // 20 is within the limit of 127, and the next zero makes it 200. The message must therefore come
  // with the third key and not before.
  type(fm5.Edit1, "20");
  EXPECT_EQ(Status(fm5.StatusBar1), QString());
  type(fm5.Edit1, "0");
  EXPECT_EQ(Status(fm5.StatusBar1).toStdString(), "Сетевой номер больше допустимого");
  fm5.Button1->click();
  EXPECT_EQ(Status(fm5.StatusBar1).toStdString(), "Сетевой номер больше допустимого");
  // The line keeps what the program has sent. Nothing there means that the search was refused
  // before the first request went out.
  EXPECT_TRUE(line.HostSent().empty());
  SaveScreen(&fm5, "LinkDialog-manual-number-too-large");
  fm5.close();
}

TEST_F(TransferWindowsTest, ClosingByTheTitleBarKeepsTheTypedNumberAndTheNextShowingShowsIt) {
  LinkDialog fm5(state, port, boxes);
  fm5.show();
  fm5.CheckBox1->click();
  fm5.RadioGroup1->Button(0)->click();  // Hex
  fm5.Edit1->setText(QStringLiteral("1F"));
  // The number goes into state as soon as the text changes, read by the chosen base: 1F in Hex is
  // 31. Closing the window therefore has nothing more to store and must not reset it.
  EXPECT_EQ(state.selectedNetworkNumber, 31);
  fm5.close();
  EXPECT_FALSE(fm5.Timer1->isActive());
  EXPECT_EQ(state.selectedNetworkNumber, 31);

  fm5.show();
  // The field is filled from the stored 31 and turned back into "1F", because Hex is still chosen.
  // The rate goes back to the search entry and the password is empty.
  EXPECT_EQ(fm5.Edit1->text().toStdString(), "1F");
  EXPECT_EQ(fm5.Combobox1->currentIndex(), 0);
  EXPECT_TRUE(fm5.Edit2->text().isEmpty());
  fm5.close();
}

TEST_F(TransferWindowsTest, KeyQuestionAnsweredYesIsAskedAgainAtTheNextTickUntilTheKeyIsIn) {
  ControllerConfig config;
  config.keyMissing = true;
  // The first state request reports the key as missing and the next one finds it. The question is
  // thus asked once, and the repeat at the next tick succeeds.
  config.keyMissingReads = 1;  // the key is in after the first state request
  Attach(DeviceModel::Model17, config);
  boxes.answer = true;
  LinkDialog fm5(state, port, boxes);
  fm5.show();
  fm5.Button1->click();
  EXPECT_EQ(log, (EventLog{"question: Установите электронный ключ "}));
  // A "yes" leaves the attempt open, with neither success nor failure, so the result line stays
  // empty and the window waits for the timer.
  EXPECT_TRUE(fm5.LinkResult->text().isEmpty());
  EXPECT_TRUE(fm5.isVisible());

  // The slot is called directly instead of waiting a second. This one tick repeats the check,
  // finishes the link and closes the dialog.
  fm5.OnTimer();  // the status check again: the key is in, the password, the version
  EXPECT_EQ(fm5.LinkResult->text().toStdString(), "OK");
  EXPECT_FALSE(fm5.isVisible());
  EXPECT_EQ(state.selectedNetworkNumber, 0);
}

TEST_F(TransferWindowsTest, ModelMismatchShowsTheBoxAndEndsWithoutALink) {
  Attach(DeviceModel::Model10Minimal);
  // Set after Attach() has made both ends alike. The controller is still model 1, which gives the
  // two kinds named in the box.
  state.settings.Model = 2;  // configured: extensible
  LinkDialog fm5(state, port, boxes);
  fm5.show();
  fm5.Button1->click();
  EXPECT_EQ(log, (EventLog{"confirm: Несоответствие выбранного  ( расширяемый )\n и фактического комплекта ЛОРИМ\n"
                           "Фактический комплект ЛОРИМ: 1 минимальный"}));
  // The controller did answer, but with the wrong model no number is kept, so later steps do not
  // find a link.
  EXPECT_EQ(state.selectedNetworkNumber, 255);
  EXPECT_EQ(state.transferResult, 18);
  fm5.OnTimer();  // "OK" stands: the timer closes the dialog
  EXPECT_FALSE(fm5.isVisible());
}

// ---------------------------------------------------------------------------
// The transfer window

TEST_F(TransferWindowsTest, TransferWindowHasItsControlsFixedSizeAndNoBorderIcons) {
  TransferWindow fm4(state, port, boxes);
  EXPECT_EQ(fm4.ReadHeading->text().toStdString(), "Прочитано из ЛОРИМ");
  EXPECT_EQ(fm4.WriteHeading->text().toStdString(), "Записано в ЛОРИМ");
  EXPECT_EQ(fm4.Button1->text().toStdString(), "Выход");
  EXPECT_EQ(fm4.Button2->text().toStdString(), "Повтор");
  EXPECT_EQ(fm4.ProgressBar1->minimum(), 0);
  // The bar has 17 steps for the wait until the controller stops. A wait that runs out leaves it
  // at 17.
  EXPECT_EQ(fm4.ProgressBar1->maximum(), 17);
  EXPECT_EQ(fm4.Gauge1->maximum(), 100);
  EXPECT_TRUE(fm4.ModeLine->wordWrap());
  EXPECT_EQ(fm4.Timer1->interval(), 500);
  // Equal minimum and maximum sizes are what makes the window fixed. It has no close button
  // either, so it is left by the exit button or by the timer after a completed run.
  EXPECT_EQ(fm4.minimumSize(), fm4.maximumSize());
  const Qt::WindowFlags flags = fm4.windowFlags();
  EXPECT_FALSE(flags & Qt::WindowCloseButtonHint);
  EXPECT_FALSE(flags & Qt::WindowMinMaxButtonsHint);
  EXPECT_FALSE(flags & Qt::WindowContextHelpButtonHint);
}

TEST_F(TransferWindowsTest, ReadFillsTheListAndTheTimerClosesTheWindowOnSeven) {
  Attach(DeviceModel::Model17);
  LoadNamesIntoController();
  // The names and the link must be ready before the window opens, since the run starts by itself
  // once the window is up.
  Connect();
  TransferWindow fm4(state, port, boxes);
  fm4.setWindowTitle(QStringLiteral("Чтение списка имен из ЛОРИМ-17"));
  bool exitDisabledDuringRun = false;
  bool shot = false;
  // The function sees the window at each stop of the worker, which is the one way to catch states
  // that are over when the run ends: the disabled exit button, and the gauge on its way for a
  // single picture.
  hooks.watch = [&](int) {
    if (fm4.Running() && !fm4.Button1->isEnabled()) exitDisabledDuringRun = true;
    if (!shot && fm4.Running() && fm4.Gauge1->value() >= 40) {
      SaveScreen(&fm4, "read-in-progress");
      shot = true;
    }
  };
  int result = -1;
  WithModal([&] { result = fm4.exec(); },
            [&](QWidget* w) {
              ASSERT_EQ(w, &fm4);
              EXPECT_FALSE(fm4.Button2->isVisible());  // not in service mode
              // The run starts by itself once the window is up.
              QTRY_COMPARE_WITH_TIMEOUT(state.transferResult, 7, 5000);
              EXPECT_EQ(fm4.Gauge1->value(), 100);
              EXPECT_EQ(fm4.Gauge1->text().toStdString(), "100%");
              EXPECT_TRUE(fm4.Button1->isEnabled());
              EXPECT_TRUE(fm4.Timer1->isActive());
              EXPECT_FALSE(fm4.WriteHeading->isVisible());
              EXPECT_NE(Status(fm4.StatusBar1).toStdString().find("Чтение списка имен по адресу  "),
                        std::string::npos);
              // The completed read leaves the window open until a tick. The slot is called here so
              // that the test need not wait for the real half-second timer.
              fm4.OnTimer();  // the next tick
            }, /*afterItsRun=*/true);
  hooks.watch = nullptr;
  EXPECT_EQ(result, QDialog::Accepted);
  EXPECT_TRUE(exitDisabledDuringRun);
  EXPECT_EQ(state.transferResult, 7);
  // Stops at the first name that differs and gives its number, instead of reporting the whole
  // list.
  for (int i = 0; i < state.layout.NameCount; ++i) ASSERT_EQ(state.names[static_cast<std::size_t>(i)].Str(), NameOf(i)) << i;
  // FormClose: the gauges back to 0, the status bar empty.
  EXPECT_EQ(fm4.Gauge1->value(), 0);
  EXPECT_EQ(Status(fm4.StatusBar1), QString());
  EXPECT_FALSE(fm4.Timer1->isActive());
  EXPECT_TRUE(log.empty()) << log.front();
}

TEST_F(TransferWindowsTest, InServiceModeTheWindowStaysOpenAndRetryRepeatsTheRun) {
  Attach(DeviceModel::Model10Extensible);
  LoadNamesIntoController();
  Connect();
  // In service mode the window has the retry button and does not close on a completed run. Both
  // are checked below, first after the run that starts by itself and then after the repeated one.
  state.serviceMode = true;
  TransferWindow fm4(state, port, boxes);
  // Counts the block reads in the simulator's log from the beginning, so the count grows over both
  // runs.
  auto blockReads = [&] {
    int n = 0;
    for (const LogEntry& e : Sim().Log()) n += e.what == Handled::ReadBlock64;
    return n;
  };
  WithModal([&] { fm4.exec(); },
            [&](QWidget*) {
              EXPECT_TRUE(fm4.Button2->isVisible());
              QTRY_COMPARE_WITH_TIMEOUT(state.transferResult, 7, 5000);
              fm4.OnTimer();
              EXPECT_TRUE(fm4.isVisible());
              const int firstRun = blockReads();
              // Each 128-byte transfer block is read as two halves of 64 bytes, hence twice the
              // number of blocks.
              EXPECT_EQ(firstRun, 2 * state.layout.TransferBlocks());

              // This click returns after the whole run, so the doubled count can be checked at
              // once.
              fm4.Button2->click();  // "Повтор": the whole run again
              EXPECT_EQ(blockReads(), 2 * firstRun);
              EXPECT_EQ(state.transferResult, 7);
              fm4.OnTimer();
              EXPECT_TRUE(fm4.isVisible());
              fm4.Button1->click();  // "Выход"
            }, /*afterItsRun=*/true);
  EXPECT_FALSE(fm4.isVisible());
  EXPECT_EQ(state.transferResult, 7);
}

TEST_F(TransferWindowsTest, PagedWriteShowsTheWriteCaptionAndWaitsWithTheBusyCursorThenClosesOnNine) {
  ControllerConfig config;
  // The delay passes on the virtual clock. It makes the program ask for the state several times,
  // which gives the wait bar and the busy cursor time to be seen.
  config.stopDelay = std::chrono::milliseconds(2500);  // the stop takes a few state polls
  Attach(DeviceModel::Model17, config);
  Connect();
  // A write needs the names, the image built from them, and listFromFile, which turns the run that
  // starts by itself from a read into a write.
  for (int i = 0; i < state.layout.NameCount; ++i) StoreName(state.names, i, NameOf(i));
  BuildImageFromList(state.names, state.model(), state.layout, state.writeImage);
  state.listFromFile = true;

  TransferWindow fm4(state, port, boxes);
  QStringList captions;
  bool busyWhileWaiting = false, progressShown = false;
  hooks.watch = [&](int) {
    // A caption is added only when it differs from the last one. The list thus gives the order of
    // the changes, however many stops fall between them.
    if (captions.isEmpty() || captions.back() != fm4.ReadHeading->text()) captions << fm4.ReadHeading->text();
    const QCursor* cursor = QApplication::overrideCursor();
    if (fm4.ProgressBar1->isVisible()) {
      progressShown = true;
      if (cursor && cursor->shape() == Qt::BusyCursor) busyWhileWaiting = true;
    }
  };
  int result = -1;
  WithModal([&] { result = fm4.exec(); },
            [&](QWidget*) {
              // 9 is the result of a completed write, as 7 is that of a read. The timer closes the
              // window on either.
              QTRY_COMPARE_WITH_TIMEOUT(state.transferResult, 9, 10000);
              EXPECT_EQ(fm4.ReadHeading->text().toStdString(), "Прочитано из ЛОРИМ");
              fm4.OnTimer();
            }, /*afterItsRun=*/true);
  hooks.watch = nullptr;
  EXPECT_EQ(result, QDialog::Accepted);
  // The write reports on Gauge1 under the write caption; the read caption is back afterwards.
  EXPECT_EQ(captions, (QStringList{"Прочитано из ЛОРИМ", "Записано в ЛОРИМ"}));
  EXPECT_TRUE(progressShown);
  EXPECT_TRUE(busyWhileWaiting);
  // The busy cursor is set for the whole application, so one left behind would stay after this
  // window. It has to be taken back by the end of the run.
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  EXPECT_FALSE(fm4.ProgressBar1->isVisible());
  EXPECT_EQ(log, (EventLog{"question: Перезапустить ЛОРИМ?"}));
  const auto area = Sim().NamesArea();
  const auto bytes = static_cast<std::size_t>(128 * state.layout.TransferBlocks());
  // Checked before the comparison, because std::equal reads as many bytes from the area as it is
  // told and a shorter area would be read past its end.
  ASSERT_GE(area.size(), bytes);
  EXPECT_TRUE(std::equal(area.begin(), area.begin() + static_cast<long>(bytes), state.writeImage.Bytes.begin()));
}

TEST_F(TransferWindowsTest, AWriteCutHalfwayKeepsItsCaptionAndGaugeAndSaysHowFarItCame) {
  Attach(DeviceModel::Model17);
  Connect();
  for (int i = 0; i < state.layout.NameCount; ++i) StoreName(state.names, i, NameOf(i));
  BuildImageFromList(state.names, state.model(), state.layout, state.writeImage);
  state.listFromFile = true;

  TransferWindow fm4(state, port, boxes);
  // From half the gauge on the simulator no longer answers. The write has begun by then but cannot
  // finish, which gives a gauge between 50 and 99 and a list stored in part.
  hooks.watch = [&](int) {
    if (fm4.Gauge1->value() >= 50) Sim().Faults().silent = true;  // the line goes dead
  };
  WithModal([&] { fm4.exec(); },
            [&](QWidget*) {
              // Both conditions are needed. The first message is logged while the run is still
              // going, and the write's own account comes later, so a message alone would end the
              // wait too early.
              QTRY_VERIFY_WITH_TIMEOUT(!log.empty() && !fm4.Running(), 10000);
              hooks.watch = nullptr;
              EXPECT_EQ(fm4.ReadHeading->text().toStdString(), "Записано в ЛОРИМ");
              EXPECT_GE(fm4.Gauge1->value(), 50);
              EXPECT_LT(fm4.Gauge1->value(), 100);
              const std::string status = Status(fm4.StatusBar1).toStdString();
              // rfind with position 0 can match only at the start, so this checks what the text
              // begins with.
              EXPECT_EQ(status.rfind("Список записан не полностью: ", 0), 0u) << status;
              EXPECT_NE(status.find("; режим ЛОРИМ: ОСТАНОВ"), std::string::npos) << status;
              // The width is measured in the label's own font, so a longer wording that would be
              // cut off in the status bar fails here.
              EXPECT_LE(fm4.StatusText->fontMetrics().horizontalAdvance(QString::fromStdString(status)),
                        fm4.StatusText->contentsRect().width())
                  << "the note fits the status bar";
              SaveScreen(&fm4, "TransferWindow-write-cut");
              fm4.OnTimer();  // not written: the window stays
              EXPECT_TRUE(fm4.isVisible());
              fm4.Button1->click();
            }, /*afterItsRun=*/true);
  // The exchange's own failure message, then the write's account: how far
  // it came, the mode last read, the cause, what to do.
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log.front().rfind("error: ", 0), 0u) << "the exchange's own failure message: " << log.front();
  EXPECT_EQ(log.back().rfind("error: Список записан не полностью: ", 0), 0u) << log.back();
  EXPECT_NE(log.back().find("Режим ЛОРИМ при последнем опросе: ОСТАНОВ"), std::string::npos) << log.back();
  EXPECT_NE(log.back().find("Причина: обмен с ЛОРИМ прерван"), std::string::npos) << log.back();
  EXPECT_NE(log.back().find("Повторите запись"), std::string::npos) << log.back();
}

TEST_F(TransferWindowsTest, AStopThatNeverComesShowsTheWaitThenTheNoteAndTheWindowStaysOpen) {
  Attach(DeviceModel::Model10Extensible);
  Connect();
  Sim().Faults().refuseStop = true;
  // No names or image are prepared. The controller refuses to stop, so the run gives up before it
  // writes.
  state.listFromFile = true;

  TransferWindow fm4(state, port, boxes);
  int highestProgress = 0;
  bool busy = false, shot = false;
  hooks.watch = [&](int) {
    // The bar is visible only during the wait for the stop. Leaving early keeps the rest of the
    // run out of the highest value and the cursor check.
    if (!fm4.ProgressBar1->isVisible()) return;
    highestProgress = std::max(highestProgress, fm4.ProgressBar1->value());
    const QCursor* cursor = QApplication::overrideCursor();
    busy = busy || (cursor && cursor->shape() == Qt::BusyCursor);
    if (!shot && fm4.ProgressBar1->value() == 8) {
      shot = true;
      SaveScreen(&fm4, "TransferWindow-waiting-for-stop");
    }
  };
  WithModal([&] { fm4.exec(); },
            [&](QWidget*) {
              QTRY_VERIFY_WITH_TIMEOUT(!log.empty() && !fm4.Running(), 10000);
              hooks.watch = nullptr;
              EXPECT_EQ(fm4.ModeLine->text().toStdString(),
                        "Ничего мне Блок не отвечает ... Попробуйте перевключить ЛОРИМ ");
              EXPECT_FALSE(fm4.ProgressBar1->isVisible());
              EXPECT_EQ(fm4.ProgressBar1->value(), 17);  // a step for each of the 17 units
              EXPECT_NE(state.transferResult, 9);
              SaveScreen(&fm4, "TransferWindow-no-answer");
              // The tick closes the window only after a completed transfer. Here it must leave the
              // window open, so that the advice can be read and the exit button used.
              fm4.OnTimer();  // no completed transfer: the window stays
              EXPECT_TRUE(fm4.isVisible());
              EXPECT_TRUE(fm4.Button1->isEnabled());
              fm4.Button1->click();
            }, /*afterItsRun=*/true);
  EXPECT_FALSE(fm4.isVisible());
  EXPECT_GE(highestProgress, 8);  // the bar moved while the state was polled
  EXPECT_TRUE(busy);
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  // front() on an empty log would be undefined, so the test ends here if no message came.
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.front(), "message: Невозможно перевести ЛОРИМ в состояние СТОП\n"
                         "проверьте достоверность введенного пароля ЛОРИМ");
}

TEST_F(TransferWindowsTest, BaseWriteShowsTheSecondGaugeWhichTheNextRunAndCloseHideAgain) {
  Attach(DeviceModel::Model10Base);
  Connect();
  for (int i = 0; i < state.layout.NameCount; ++i) StoreName(state.names, i, NameOf(i));
  BuildImageFromList(state.names, state.model(), state.layout, state.writeImage);
  state.listFromFile = true;
  // Service mode keeps the window open after the completed write, so the second gauge can be
  // looked at and the run repeated.
  state.serviceMode = true;
  boxes.answer = false;  // no restart; no overwrite on the second run

  TransferWindow fm4(state, port, boxes);
  // Holds the state at the first stop of the second run only. Left empty it shows that no stop
  // came, which a plain bool could not tell from a hidden gauge.
  std::optional<bool> gauge2AtSecondStart;
  WithModal([&] { fm4.exec(); },
            [&](QWidget*) {
              QTRY_COMPARE_WITH_TIMEOUT(state.transferResult, 9, 10000);
              EXPECT_TRUE(fm4.Gauge2->isVisible());
              EXPECT_TRUE(fm4.WriteHeading->isVisible());
              EXPECT_TRUE(fm4.Bevel2->isVisible());
              EXPECT_EQ(fm4.Gauge2->value(), 100);

              // Put in after the first run is over, so the first look belongs to the repeated run.
              // By then the gauge of the run before must be hidden again.
              hooks.watch = [&](int) {
                if (!gauge2AtSecondStart) gauge2AtSecondStart = fm4.Gauge2->isVisible();
              };
              fm4.Button2->click();  // "Повтор"
              hooks.watch = nullptr;
              fm4.Button1->click();
            }, /*afterItsRun=*/true);
  ASSERT_TRUE(gauge2AtSecondStart.has_value());
  EXPECT_FALSE(*gauge2AtSecondStart);
  // The window is closed by now, so isVisible() would be false in any case. isVisibleTo() tells
  // whether the gauge would appear with the window if it were shown again.
  EXPECT_FALSE(fm4.Gauge2->isVisibleTo(&fm4));
  EXPECT_FALSE(fm4.WriteHeading->isVisibleTo(&fm4));
  EXPECT_FALSE(fm4.Bevel2->isVisibleTo(&fm4));
  EXPECT_EQ(fm4.Gauge2->value(), 0);
}

}  // namespace
}  // namespace namelor
