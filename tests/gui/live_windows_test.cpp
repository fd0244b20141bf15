// The windows while the program waits on the line, end to end: the program as
// main() makes it against lorim-sim on a pseudo-terminal (or listening on
// loopback), in real time. A driver plays the user in the modal windows.
//   - The event loop never stalls for more than 50 ms during whole commands:
//     a search that ends on a wrong password (and the read it refuses), a
//     read, a write, a write whose controller stops answering part way, and
//     a scan of the line. A 5 ms timer records the longest gap between its
//     ticks; each command's figure is printed.
//   - "Стоп" of a scan and "Выход" of a search end them within 200 ms, in the
//     middle of a wait for an answer.
//   - A network port is left to other clients between two commands.
//   - A port that goes away during a write is named as such, never as a
//     wrong password, and a write that ends part way says in a box how far
//     it came, the mode the controller was last seen in, why, and what to do.
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <functional>
#include <initializer_list>
#include <iostream>
#include <string>

#include "app/gui/program.h"
#include "link/net_serial.h"
#include "main_test_support.h"
#include "names/cp1251.h"
#include "names/image_codec.h"
#include "names/list_files.h"
#include "program_test_support.h"

namespace namelor {
namespace {

using namespace namelor::testing;
using namespace std::chrono_literals;
using SteadyTime = std::chrono::steady_clock;

std::string NameOf(int i) { return Utf8ToCp1251("Уч. " + std::to_string(i)); }

// The time this thread has waited to be run by the system while ready to
// run (the second field of /proc/thread-self/schedstat); zero where the
// system does not keep it.
SteadyTime::duration RunQueueWait() {
  std::FILE* f = std::fopen("/proc/thread-self/schedstat", "r");
  if (!f) return {};
  unsigned long long running = 0, waiting = 0;
  const int fields = std::fscanf(f, "%llu %llu", &running, &waiting);
  std::fclose(f);
  return fields == 2 ? std::chrono::duration_cast<SteadyTime::duration>(std::chrono::nanoseconds(waiting))
                     : SteadyTime::duration{};
}

// The longest time the event loop went without running a timer due every
// 5 ms. A gap counts the time the program kept the loop from running, not the
// time the system gave the processor to other programs while the loop was
// ready to run (a busy machine): that is taken off, and shown beside.
class StallMeter {
 public:
  StallMeter() {
    timer_.setTimerType(Qt::PreciseTimer);
    timer_.setInterval(5);
    QObject::connect(&timer_, &QTimer::timeout, [this] { Tick(); });
  }
  void Start() {
    longest_ = longestWall_ = {};
    last_ = SteadyTime::now();
    lastWait_ = RunQueueWait();
    timer_.start();
  }
  std::chrono::milliseconds Stop() {
    Tick();
    timer_.stop();
    return std::chrono::duration_cast<std::chrono::milliseconds>(longest_);
  }
  // The longest gap on the wall clock, the system's share included.
  std::chrono::milliseconds LongestWall() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(longestWall_);
  }

 private:
  void Tick() {
    const auto now = SteadyTime::now();
    const auto wait = RunQueueWait();
    const auto gap = now - last_;
    longestWall_ = std::max(longestWall_, gap);
    longest_ = std::max(longest_, gap - std::min(gap, wait - lastWait_));
    last_ = now;
    lastWait_ = wait;
  }
  QTimer timer_;
  SteadyTime::time_point last_;
  SteadyTime::duration lastWait_{};
  SteadyTime::duration longest_{}, longestWall_{};
};

bool Contains(const EventLog& log, const std::string& part) {
  for (const std::string& e : log)
    if (e.find(part) != std::string::npos) return true;
  return false;
}

std::string Joined(const EventLog& log) {
  std::string all;
  for (const std::string& e : log) all += e + "\n";
  return all;
}

class LiveWindowsTest : public ProgramFixture {
 protected:
  void SetUp() override {
    ProgramFixture::SetUp();
    ASSERT_TRUE(sim.Built()) << "lorim-sim is not built; the build always makes it";
    NameList list;
    const ModelLayout layout = *ModelLayoutFor(3);
    for (int i = 0; i < layout.NameCount; ++i) StoreName(list, i, NameOf(i));
    DeviceImage image;
    BuildImageFromList(list, DeviceModel::Model17, layout, image);
    WriteFile(work / "names.img", std::string(image.Bytes.begin(), image.Bytes.end()));
    listPath = work / "Котельная.l17";
    ASSERT_TRUE(SaveListFile(listPath, DeviceModel::Model17, list));
  }

  void TearDown() override {
    if (sim.process.state() != QProcess::NotRunning) ::kill(static_cast<pid_t>(sim.process.processId()), SIGCONT);
    ProgramFixture::TearDown();
  }

  // lorim-sim holding the list on a new pty, seen by the program as Com1.
  void StartSimulator(const QStringList& extra) {
    ASSERT_TRUE(sim.StartOnPty(work / "com1", QStringList{"--model", "3", "--image",
                                                          QString::fromStdString(work / "names.img")} + extra))
        << "lorim-sim made no pty link";
    qputenv("NAMELOR_COM1", QByteArray::fromStdString(work / "com1"));
    ShowProgram();
    PaintTheWindowsOnce();
  }

  // The first painting of a window in a process loads its fonts and styles,
  // which takes the event loop a while whatever the line does; the windows
  // of the commands are painted once before anything is measured.
  void PaintTheWindowsOnce() {
    for (QWidget* w : std::initializer_list<QWidget*>{&program->fm4, &program->fm5, &program->lineScan,
                                                      &program->fm3})
      w->grab();
  }

  // Runs a menu command to its end as the user would: "Подбор" in the link
  // dialog (after typing `password`), "Выход" in a transfer window that
  // stays open after a failure, the editor closed once it shows. `during`
  // sees the transfer window at every tick of the driver. Returns the
  // longest stall of the event loop meanwhile.
  std::chrono::milliseconds Run(QAction* item, const QString& password = {},
                                const std::function<void(TransferWindow&)>& during = {}) {
    Program& p = *program;
    bool searchClicked = false, exitClicked = false;
    StallMeter meter;
    meter.Start();
    const bool ended = RunDriven(p, item, [&](QWidget* modal) {
      if (modal == &p.fm5 && !searchClicked) {
        searchClicked = true;
        if (!password.isEmpty()) p.fm5.Edit2->setText(password);
        QMetaObject::invokeMethod(p.fm5.Button1, "click", Qt::QueuedConnection);
      } else if (modal == &p.fm4) {
        if (during) during(p.fm4);
        const int r = p.state.transferResult;
        if (!p.fm4.Running() && r != 0 && r != 7 && r != 9 && !exitClicked) {
          exitClicked = true;
          QMetaObject::invokeMethod(p.fm4.Button1, "click", Qt::QueuedConnection);
        }
      } else if (modal == &p.fm3) {
        p.fm3.accept();
      }
    });
    const auto longest = meter.Stop();
    lastWall = meter.LongestWall();
    EXPECT_TRUE(ended) << "the driver gave up";
    return longest;
  }

  void Report(const char* what, std::chrono::milliseconds stall) const {
    std::cout << "[ stall    ] " << what << ": " << stall.count() << " ms (" << lastWall.count()
              << " ms on the wall clock)" << std::endl;
  }

  void ExpectTheSimulatorsNames() {
    for (int i = 0; i < program->state.layout.NameCount; ++i)
      ASSERT_EQ(program->state.names[static_cast<std::size_t>(i)].Str(), NameOf(i)) << i;
  }

  // Freezes lorim-sim (it keeps the pty open and answers nothing) or ends it
  // (the pty goes away under the program).
  void FreezeSimulator() { ::kill(static_cast<pid_t>(sim.process.processId()), SIGSTOP); }
  void KillSimulator() {
    sim.process.kill();
    sim.process.waitForFinished(5000);
  }

  std::string listPath;
  std::chrono::milliseconds lastWall{};  // the last run's longest gap on the wall clock
};

constexpr auto kLongestStall = 50ms;

// ---------------------------------------------------------------------------
// The event loop keeps running

TEST_F(LiveWindowsTest, ASearchThatEndsOnAWrongPasswordNeverStallsTheWindows) {
  StartSimulator({"--password", "1234"});
  const auto stall = Run(program->fm1.N8, QStringLiteral("4321"));
  Report("search, wrong password and the refused read", stall);
  EXPECT_NE(program->state.transferResult, 7);
  EXPECT_TRUE(Contains(log, "пароля")) << Joined(log);
  EXPECT_LE(stall, kLongestStall);
}

TEST_F(LiveWindowsTest, AReadNeverStallsTheWindows) {
  StartSimulator({});
  const auto stall = Run(program->fm1.N8);
  Report("read", stall);
  EXPECT_EQ(program->state.transferResult, 7);
  ExpectTheSimulatorsNames();
  EXPECT_LE(stall, kLongestStall);
}

TEST_F(LiveWindowsTest, AWriteNeverStallsTheWindows) {
  StartSimulator({"--stop-time", "300", "--restart-time", "300"});
  files.answers.push_back(QString::fromStdString(listPath));
  boxes.answer = false;  // no restart after the write
  const auto stall = Run(program->fm1.N11);
  Report("write", stall);
  EXPECT_EQ(program->state.transferResult, 9);
  EXPECT_LE(stall, kLongestStall);
}

// The controller stops answering a third of the way through the list: the
// retries and time-outs of the block in progress run beside the windows, and
// the box that ends the write says what became of it.
TEST_F(LiveWindowsTest, AWriteThatStopsPartWayNeverStallsTheWindowsAndSaysHowFarItCame) {
  StartSimulator({"--stop-time", "300", "--restart-time", "300"});
  files.answers.push_back(QString::fromStdString(listPath));
  bool frozen = false;
  const auto stall = Run(program->fm1.N11, {}, [&](TransferWindow& fm4) {
    if (!frozen && fm4.Gauge1->value() >= 30) {
      frozen = true;
      FreezeSimulator();
    }
  });
  Report("write that stops part way", stall);
  ASSERT_TRUE(frozen) << "the write ended before the controller was frozen";
  const int blocks = program->state.layout.TransferBlocks();
  EXPECT_NE(program->state.transferResult, 9);
  EXPECT_LE(stall, kLongestStall);

  // One box with the whole account: blocks written of the total, the mode
  // last read, the cause, what to do.
  std::string box;
  for (const std::string& e : log)
    if (e.find("Список записан не полностью") != std::string::npos) box = e;
  ASSERT_FALSE(box.empty()) << Joined(log);
  EXPECT_NE(box.find(" из " + std::to_string(blocks) + " блоков"), std::string::npos) << box;
  EXPECT_NE(box.find("ОСТАНОВ"), std::string::npos) << box;
  EXPECT_NE(box.find("Причина: "), std::string::npos) << box;
  EXPECT_NE(box.find("Повторите запись"), std::string::npos) << box;
  EXPECT_EQ(box.find("пароля"), std::string::npos) << box;
}

TEST_F(LiveWindowsTest, AScanNeverStallsTheWindows) {
  StartSimulator({"--net", "5"});
  Program& p = *program;
  p.lineScan.Combobox1->setCurrentIndex(6);  // 9600 baud only: 127 numbers
  p.lineScan.show();
  StallMeter meter;
  meter.Start();
  p.lineScan.ScanClicked();
  const auto stall = meter.Stop();
  lastWall = meter.LongestWall();
  Report("scan", stall);
  ASSERT_EQ(p.lineScan.Found().size(), 1u);
  EXPECT_EQ(p.lineScan.Found().front().network, 5);
  EXPECT_LE(stall, kLongestStall);
}

// ---------------------------------------------------------------------------
// "Стоп" and "Выход" end a wait at once

TEST_F(LiveWindowsTest, StopEndsAScanWithinTwoHundredMilliseconds) {
  StartSimulator({"--net", "120"});
  Program& p = *program;
  p.lineScan.Combobox1->setCurrentIndex(0);  // every rate: a long scan
  p.lineScan.show();
  // The user presses when the press is due; a window that is not taking
  // messages then takes it late, and that counts.
  bool pressed = false;
  const auto due = SteadyTime::now() + 1500ms;
  QTimer::singleShot(1500, &p.lineScan, [&] {
    pressed = true;
    p.lineScan.Button3->click();
  });
  p.lineScan.ScanClicked();
  const auto ended = SteadyTime::now();
  ASSERT_TRUE(pressed) << "the scan ended before the press";
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(ended - due);
  std::cout << "[ stop     ] scan ended " << took.count() << " ms after the press" << std::endl;
  EXPECT_LE(took, 200ms);
  EXPECT_FALSE(p.lineScan.Scanning());
  EXPECT_TRUE(p.lineScan.ScanStatus->text().startsWith(QStringLiteral("Опрос остановлен")))
      << p.lineScan.ScanStatus->text().toStdString();
}

// A controller that answers nothing: the search waits a second for each
// answer that does not come; "Выход" ends the wait and the search at once.
TEST_F(LiveWindowsTest, ExitEndsASearchWithinTwoHundredMilliseconds) {
  StartSimulator({"--silent"});
  Program& p = *program;
  ASSERT_TRUE(p.port.OpenPort("Com1", 5, 1));
  bool pressed = false;
  SteadyTime::time_point due{};
  QTimer::singleShot(0, &p.fm5, [&] {
    due = SteadyTime::now() + 1500ms;
    QTimer::singleShot(1500, &p.fm5, [&] {
      if (!p.fm5.Searching()) return;
      pressed = true;
      p.fm5.Button2->click();
    });
    p.fm5.Button1->click();
  });
  const int result = p.fm5.exec();
  const auto ended = SteadyTime::now();
  ASSERT_TRUE(pressed) << "the search ended before the press";
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(ended - due);
  std::cout << "[ stop     ] search ended " << took.count() << " ms after the press" << std::endl;
  EXPECT_LE(took, 200ms);
  EXPECT_EQ(result, QDialog::Rejected);
  EXPECT_EQ(p.state.selectedNetworkNumber, 255);
  EXPECT_FALSE(p.fm5.Searching());
}

// ---------------------------------------------------------------------------
// A network port is free between commands

TEST_F(LiveWindowsTest, ANetworkPortIsLeftToOtherClientsBetweenTwoReads) {
  const QString url = sim.StartListening(
      QStringList{"--model", "3", "--image", QString::fromStdString(work / "names.img")});
  ASSERT_TRUE(url.startsWith(QStringLiteral("rfc2217://127.0.0.1:"))) << url.toStdString();
  qputenv("NAMELOR_COM1", url.toLocal8Bit());
  ShowProgram();
  PaintTheWindowsOnce();

  Run(program->fm1.N8);
  ASSERT_EQ(program->state.transferResult, 7);
  EXPECT_FALSE(program->port.IsOpen());

  // Another engineer's client: it gets the server's port and gives it back.
  NetTimeouts quick;
  quick.connect = 2000ms;
  quick.setting = 1000ms;
  Rfc2217Serial other(quick);
  OpenFailure failure;
  EXPECT_TRUE(other.Open(url.toStdString(), &failure)) << failure.systemText;
  other.Close();

  ClearNames(program->state.names);
  Run(program->fm1.N8);
  EXPECT_EQ(program->state.transferResult, 7);
  ExpectTheSimulatorsNames();
  EXPECT_FALSE(program->port.IsOpen());
  EXPECT_TRUE(log.empty()) << Joined(log);
}

// A local port stays open after the command, as before: a line adapter
// powered from DTR and RTS keeps its power.
TEST_F(LiveWindowsTest, ALocalPortStaysOpenAfterTheCommand) {
  StartSimulator({});
  Run(program->fm1.N8);
  ASSERT_EQ(program->state.transferResult, 7);
  EXPECT_TRUE(program->port.IsOpen());
}

// ---------------------------------------------------------------------------
// A port that goes away is named as such

struct LostPortCase {
  const char* what;
  QStringList options;
  // When to end the simulator, seen in the transfer window: its controls and
  // the time since it first showed.
  std::function<bool(TransferWindow&, std::chrono::milliseconds shown)> now;
  bool partWay;  // data blocks were written: the write-stopped box
};
std::ostream& operator<<(std::ostream& os, const LostPortCase& c) { return os << c.what; }

class LostPortTest : public LiveWindowsTest, public ::testing::WithParamInterface<LostPortCase> {};

TEST_P(LostPortTest, AWriteCutByALostPortNamesThePortNotThePassword) {
  const LostPortCase& c = GetParam();
  StartSimulator(c.options);
  files.answers.push_back(QString::fromStdString(listPath));
  bool killed = false;
  SteadyTime::time_point shown{};
  Run(program->fm1.N11, {}, [&](TransferWindow& fm4) {
    if (shown == SteadyTime::time_point{}) shown = SteadyTime::now();
    const auto since = std::chrono::duration_cast<std::chrono::milliseconds>(SteadyTime::now() - shown);
    if (!killed && c.now(fm4, since)) {
      killed = true;
      KillSimulator();
    }
  });
  ASSERT_TRUE(killed) << "the write ended before the port went";
  EXPECT_NE(program->state.transferResult, 9);
  EXPECT_FALSE(Contains(log, "пароля")) << Joined(log);
  // A box names the port, its device and that it went away.
  const std::string device = work / "com1";
  bool named = false;
  for (const std::string& e : log)
    if (e.find("Com1") != std::string::npos && e.find(device) != std::string::npos &&
        e.find("отключен") != std::string::npos)
      named = true;
  EXPECT_TRUE(named) << Joined(log);
  if (c.partWay) {
    EXPECT_TRUE(Contains(log, "Список записан не полностью")) << Joined(log);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Write, LostPortTest,
    ::testing::Values(
        // The controller's stop takes 3 s; the port goes 1.5 s into it.
        LostPortCase{"during the wait for the stop",
                     {"--stop-time", "3000"},
                     [](TransferWindow&, std::chrono::milliseconds shown) { return shown >= 1500ms; },
                     false},
        LostPortCase{"a third of the way through the list",
                     {"--stop-time", "300"},
                     [](TransferWindow& fm4, std::chrono::milliseconds) { return fm4.Gauge1->value() >= 30; },
                     true}),
    [](const ::testing::TestParamInfo<LostPortCase>& info) {
      return info.index == 0 ? std::string("DuringTheStop") : std::string("PartWay");
    });

}  // namespace
}  // namespace namelor
