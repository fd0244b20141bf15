// The termios backend on a pseudo-terminal pair: the slave is opened through
// the backend, the test drives the master. A pty refuses parity and the
// modem-line ioctls; nothing here depends on those results.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <grp.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>

#include <chrono>
#include <cstdio>
#include <thread>

#include "link/exchange.h"
#include "link/probes.h"
#include "link/posix_serial.h"
#include "link/serial_port.h"
#include "tests/rig.h"
#include "transfer/line_scan.h"

using namespace namelor;
using namespace namelor::testing;
using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

namespace {

class PtyPair : public ::testing::Test {
 protected:
  void SetUp() override {
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(master_, 0);
    ASSERT_EQ(grantpt(master_), 0);
    ASSERT_EQ(unlockpt(master_), 0);
    char name[128] = {};
    ASSERT_EQ(ptsname_r(master_, name, sizeof name), 0);
    slavePath_ = name;
  }
  void TearDown() override {
    if (master_ >= 0) close(master_);
  }

  // The environment of a program whose Com1 is this pty's slave end.
  EnvLookup Com1IsThePty() const {
    return [path = slavePath_](const std::string& name) -> std::optional<std::string> {
      if (name == "NAMELOR_COM1") return path;
      return std::nullopt;
    };
  }

  void MasterWrite(const Bytes& bytes) {
    ASSERT_EQ(write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  // Reads from the master until `count` bytes came or 2 s passed.
  Bytes MasterRead(std::size_t count) {
    Bytes out;
    auto deadline = std::chrono::steady_clock::now() + 2s;
    while (out.size() < count && std::chrono::steady_clock::now() < deadline) {
      pollfd p{master_, POLLIN, 0};
      if (poll(&p, 1, 50) <= 0) continue;
      std::uint8_t buf[512];
      ssize_t n = read(master_, buf, std::min(sizeof buf, count - out.size()));
      if (n > 0) out.insert(out.end(), buf, buf + n);
    }
    return out;
  }
  // Waits until the slave has `count` bytes ready to read.
  bool WaitSlaveInput(int slaveFd, int count) {
    for (int i = 0; i < 200; ++i) {
      int ready = 0;
      if (ioctl(slaveFd, FIONREAD, &ready) == 0 && ready >= count) return true;
      std::this_thread::sleep_for(5ms);
    }
    return false;
  }

  int master_ = -1;
  std::string slavePath_;
};

double MillisSince(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace

TEST_F(PtyPair, TotalTimeOutsHold) {
  PosixSerial port;
  OpenFailure failure;
  ASSERT_TRUE(port.Open(slavePath_, &failure)) << failure.systemText;
  std::uint8_t buf[4];
  for (auto timeout : {100ms, 1000ms}) {
    port.SetReadTimeout(timeout);
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(port.Read(buf, 1), 0u);
    double ms = MillisSince(t0);
    EXPECT_GE(ms, timeout.count() - 1.0);
    EXPECT_LE(ms, timeout.count() + 300.0);
  }
}

TEST_F(PtyPair, TimeOutIsTotalNotBetweenCharacters) {
  PosixSerial port;
  ASSERT_TRUE(port.Open(slavePath_, nullptr));
  port.SetReadTimeout(100ms);
  // A byte every 40 ms: an inter-character time-out would wait for all ten.
  std::thread feeder([this] {
    for (std::uint8_t i = 0; i < 10; ++i) {
      std::uint8_t b = i;
      (void)!write(master_, &b, 1);
      std::this_thread::sleep_for(40ms);
    }
  });
  std::uint8_t buf[10] = {};
  auto t0 = std::chrono::steady_clock::now();
  std::size_t got = port.Read(buf, 10);
  double ms = MillisSince(t0);
  feeder.join();
  EXPECT_LT(got, 10u);
  EXPECT_GE(ms, 99.0);
  EXPECT_LE(ms, 350.0);
  // The rest is there to read, in order.
  port.SetReadTimeout(2s);
  got += port.Read(buf + got, 10 - got);
  ASSERT_EQ(got, 10u);
  for (std::uint8_t i = 0; i < 10; ++i) EXPECT_EQ(buf[i], i);
}

TEST_F(PtyPair, ReadReturnsOnceAllBytesCame) {
  PosixSerial port;
  ASSERT_TRUE(port.Open(slavePath_, nullptr));
  port.SetReadTimeout(1s);
  MasterWrite({1, 2, 3});
  std::uint8_t buf[3] = {};
  auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(port.Read(buf, 3), 3u);
  EXPECT_LT(MillisSince(t0), 500.0);
}

TEST_F(PtyPair, EveryByteValuePassesUnchangedBothWays) {
  PosixSerial port;
  ASSERT_TRUE(port.Open(slavePath_, nullptr));
  Bytes all(256);
  for (int i = 0; i < 256; ++i) all[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i);
  MasterWrite(all);
  Bytes in(256);
  port.SetReadTimeout(2s);
  ASSERT_EQ(port.Read(in.data(), in.size()), 256u);
  EXPECT_EQ(in, all);
  ASSERT_TRUE(port.Write(all.data(), all.size()));
  EXPECT_EQ(MasterRead(256), all);
}

TEST_F(PtyPair, PurgeDropsPendingInput) {
  PosixSerial port;
  ASSERT_TRUE(port.Open(slavePath_, nullptr));
  MasterWrite({7, 8, 9});
  ASSERT_TRUE(WaitSlaveInput(port.Fd(), 3));
  port.PurgeInput();
  port.SetReadTimeout(100ms);
  std::uint8_t buf[3] = {};
  EXPECT_EQ(port.Read(buf, 3), 0u);
  MasterWrite({4});
  EXPECT_EQ(port.Read(buf, 1), 1u);
  EXPECT_EQ(buf[0], 4);
}

// Runs `body` in a child process and returns what it wrote to the pipe.
std::string InChild(const std::function<std::string()>& body) {
  int pipeFd[2];
  if (pipe(pipeFd) != 0) return "pipe failed";
  pid_t pid = fork();
  if (pid == 0) {
    close(pipeFd[0]);
    const std::string out = body();
    (void)!write(pipeFd[1], out.data(), out.size());
    _exit(0);
  }
  close(pipeFd[1]);
  std::string out;
  char buf[512];
  for (ssize_t n; (n = read(pipeFd[0], buf, sizeof buf)) > 0;) out.append(buf, static_cast<std::size_t>(n));
  close(pipeFd[0]);
  waitpid(pid, nullptr, 0);
  return out;
}

TEST_F(PtyPair, SecondOpenerIsRefusedUntilTheFirstCloses) {
  PosixSerial first, second;
  ASSERT_TRUE(first.Open(slavePath_, nullptr));
  OpenFailure failure;
  EXPECT_FALSE(second.Open(slavePath_, &failure));
  EXPECT_EQ(failure.error, EBUSY);
  EXPECT_EQ(failure.device, slavePath_);
  EXPECT_FALSE(second.IsOpen());
  first.Close();
  EXPECT_TRUE(second.Open(slavePath_, &failure)) << failure.systemText;
}

// Each refusal the user can act on carries its facts, and the message puts
// them into words after the traditional text.
TEST_F(PtyPair, OpenRefusalsSayWhy) {
  // Absent device.
  {
    PosixSerial port;
    OpenFailure failure;
    EXPECT_FALSE(port.Open("/nonexistent/namelor-tty", &failure));
    EXPECT_EQ(failure.error, ENOENT);
    EXPECT_EQ(OpenFailureText("Com2", failure),
              "Ошибка открытия последовательного порта Com2 (/nonexistent/namelor-tty): устройство не найдено. "
              "Устройства нет: адаптер не подключен?");
  }
  // Not a terminal.
  {
    char file[] = "/tmp/namelor-notatty-XXXXXX";
    int fd = mkstemp(file);
    ASSERT_GE(fd, 0);
    close(fd);
    PosixSerial port;
    OpenFailure failure;
    EXPECT_FALSE(port.Open(file, &failure));
    EXPECT_EQ(failure.error, ENOTTY);
    EXPECT_FALSE(port.IsOpen());
    unlink(file);
  }
  // Held by another program: its pid and name.
  {
    int ready[2], release[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(release), 0);
    const std::string path = slavePath_;
    pid_t holder = fork();
    if (holder == 0) {
      prctl(PR_SET_NAME, "portholder");
      PosixSerial port;
      char c = port.Open(path, nullptr) ? '1' : '0';
      (void)!write(ready[1], &c, 1);
      (void)!read(release[0], &c, 1);
      _exit(0);
    }
    char c = 0;
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    ASSERT_EQ(c, '1');
    PosixSerial port;
    OpenFailure failure;
    EXPECT_FALSE(port.Open(slavePath_, &failure));
    (void)!write(release[1], &c, 1);
    waitpid(holder, nullptr, 0);
    for (int fd : {ready[0], ready[1], release[0], release[1]}) close(fd);
    EXPECT_EQ(failure.error, EBUSY);
    EXPECT_EQ(failure.holderPid, holder);
    EXPECT_EQ(failure.holderName, "portholder");
    EXPECT_EQ(OpenFailureText("Com1", failure),
              "Ошибка открытия последовательного порта Com1 (" + slavePath_ +
                  "): устройство занято. Порт занят другой программой: portholder (pid " + std::to_string(holder) + ")");
    EXPECT_TRUE(port.Open(slavePath_, &failure)) << "free again once the holder has gone";
  }
}

TEST_F(PtyPair, NoPermissionNamesTheGroupAndTheCommand) {
  // The device as udev leaves it: root, a group, 0660; opened by a user
  // outside that group (the tests run as root, so a child drops to nobody).
  group* dialout = getgrnam("dialout");
  const gid_t gid = dialout ? dialout->gr_gid : 20;
  group* owner = getgrgid(gid);
  const std::string groupName = owner ? owner->gr_name : std::to_string(gid);
  ASSERT_EQ(chown(slavePath_.c_str(), 0, gid), 0);
  ASSERT_EQ(chmod(slavePath_.c_str(), 0660), 0);
  const std::string path = slavePath_;
  const std::string text = InChild([&] {
    if (getuid() == 0 && (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0))
      return std::string("could not drop privileges");
    PosixSerial port;
    OpenFailure failure;
    if (port.Open(path, &failure)) return std::string("opened");
    return OpenFailureText("Com1", failure);
  });
  EXPECT_EQ(text, "Ошибка открытия последовательного порта Com1 (" + slavePath_ +
                      "): нет прав доступа. Нет прав на устройство; оно принадлежит группе " + groupName +
                      ". Добавьте пользователя в группу командой: sudo usermod -aG " + groupName +
                      " $USER - и войдите в систему заново");
}

TEST_F(PtyPair, MissingDeviceShowsTheOpenErrorWithThePortNameAndReason) {
  PosixSerial device;
  SteadyClock clock;
  LinkSettings settings;
  PortAddressTable table{};
  RecordingHooks hooks;
  SerialPort port(device, clock, settings, table, hooks, [](const std::string& name) -> std::optional<std::string> {
    if (name == "NAMELOR_COM3") return "/nonexistent/namelor-tty";
    return std::nullopt;
  });
  OpenFailure failure;
  EXPECT_FALSE(port.OpenPort("Com3", 5, 1, &failure));
  EXPECT_FALSE(port.IsOpen());
  EXPECT_EQ(failure.device, "/nonexistent/namelor-tty");
  EXPECT_EQ(failure.error, ENOENT);
  EXPECT_EQ(failure.systemText, strerror(ENOENT));
  ASSERT_EQ(hooks.errors.size(), 1u);
  EXPECT_EQ(hooks.errors[0], OpenFailureText("Com3", failure));
  EXPECT_EQ(hooks.errors[0].rfind("Ошибка открытия последовательного порта Com3 (/nonexistent/namelor-tty): ", 0), 0u);
}

// The far end of a pty closed is what a pulled USB adapter looks like to a
// reader: a hang-up. Reads and writes stop at once instead of lasting their
// time-outs, and the exchange says the device has gone.
TEST_F(PtyPair, HungUpDeviceIsGoneAtOnce) {
  PosixSerial device;
  SteadyClock clock;
  LinkSettings settings;
  settings.Protocol = 1;
  settings.NetworkNumber = 5;
  PortAddressTable table{};
  RecordingHooks hooks;
  SerialPort port(device, clock, settings, table, hooks, Com1IsThePty());
  ASSERT_TRUE(port.OpenPort("Com1", 5, 1));
  EXPECT_FALSE(port.Gone());
  close(master_);
  master_ = -1;
  for (auto protocol : {1, 0}) {
    settings.Protocol = static_cast<std::uint8_t>(protocol);
    RequestDescriptor request = ReadVersion();
    std::array<std::uint8_t, 11> reply{};
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(ExchangeRequest(port, request, reply, 2), ExchangeStatus::DeviceGone) << "protocol " << protocol;
    EXPECT_LT(MillisSince(t0), 500.0) << "the 1 s answer time-out is not waited for";
  }
  EXPECT_TRUE(port.Gone());
  EXPECT_TRUE(device.Gone());
  const std::uint8_t b = 0x05;
  EXPECT_FALSE(port.PortWrite(&b, 1));
  // Plugged in again: a new pty stands for the new device, and it opens.
  SetUp();
  const std::string again = slavePath_;
  SerialPort next(device, clock, settings, table, hooks, [again](const std::string&) -> std::optional<std::string> {
    return again;
  });
  ASSERT_TRUE(next.OpenPort("Com1", 5, 1));
  EXPECT_FALSE(next.Gone());
}

// An adapter that has stopped sending: its output queue never empties, its
// transmitter never reports empty, and a drain (TCSADRAIN, tcdrain) would
// wait for ever (here 3 s). The address probe still ends within the bound
// the scan states for it; and the port, closed after it as an interrupt
// closes it, is left in the format it was found in, not in the space parity
// of the probe's data format.
TEST_F(PtyPair, AnAddressProbeOnADeviceThatNeverDrainsEndsWithinItsBound) {
  const int look = open(slavePath_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(look, 0);
  termios found{};
  ASSERT_EQ(tcgetattr(look, &found), 0);

  PosixSerial device;
  int drainWaits = 0;
  device.SetOutputQueueQuery([](int, int* queued) {
    *queued = 1;
    return 0;
  });
  device.SetLineStatusQuery([](int, unsigned int* lsr) {
    *lsr = 0;
    return 0;
  });
  device.SetSettingsCall([&](int fd, int when, const termios* tio) {
    if (when != TCSANOW) {
      ++drainWaits;
      std::this_thread::sleep_for(3s);
    }
    return tcsetattr(fd, when, tio);
  });
  SteadyClock clock;
  LinkSettings settings;
  settings.NetworkNumber = 5;
  PortAddressTable table{};
  RecordingHooks hooks;
  SerialPort port(device, clock, settings, table, hooks, Com1IsThePty());
  ASSERT_TRUE(port.OpenPort("Com1", 5, 1));
  const double bound = std::chrono::duration<double, std::milli>(ScanBoundEmptyLine(settings, {{5}, {5}})).count();
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_FALSE(ProbeAddress(port, 5));
  const double took = MillisSince(t0);
  // Within the bound, but for what a loaded machine (a sanitizer build, tests
  // side by side) adds to the sleeps; a drain would add its 3 s.
  EXPECT_LE(took, bound + 50.0);
  EXPECT_GE(took, 100.0);  // the 100 ms of listening
  EXPECT_EQ(drainWaits, 0);
  std::printf("probe on a device that never drains: %.1f ms, bound %.1f ms\n", took, bound);

  termios probing{};
  ASSERT_EQ(tcgetattr(look, &probing), 0);
  EXPECT_NE(probing.c_cflag & CMSPAR, 0u) << "the probe left the data format (space parity)";
  device.Close();
  termios after{};
  ASSERT_EQ(tcgetattr(look, &after), 0);
  EXPECT_EQ(after.c_cflag & CMSPAR, 0u);
  EXPECT_EQ(after.c_cflag, found.c_cflag);
  EXPECT_EQ(after.c_iflag, found.c_iflag);
  EXPECT_EQ(after.c_lflag, found.c_lflag);
  EXPECT_EQ(cfgetospeed(&after), cfgetospeed(&found));
  close(look);
}

// How the transmitter-empty wait learns the driver: a register that reports
// empty is trusted; ENOTTY leaves the wire time; a register that never
// reports empty once the frame must have left is not asked again on that port.
TEST_F(PtyPair, TransmitterReportIsLearntPerOpenPort) {
  struct Case {
    const char* name;
    int error;            // errno of the query; 0: it answers
    unsigned int lsr;     // what it answers
    PosixSerial::TransmitterReport learnt;
    int queriesOnSecondFrame;  // 0: no longer asked
  };
  const Case cases[] = {
      {"empty", 0, TIOCSER_TEMT, PosixSerial::TransmitterReport::Trusted, 1},
      {"ENOTTY", ENOTTY, 0, PosixSerial::TransmitterReport::Missing, 0},
      {"never empty", 0, 0, PosixSerial::TransmitterReport::Stuck, 0},
  };
  std::thread drain([this] { MasterRead(8); });
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PosixSerial port;
    ASSERT_TRUE(port.Open(slavePath_, nullptr));
    port.SetFormat(CharFormat{115200, Parity::None, 1});
    int queries = 0;
    port.SetLineStatusQuery([&](int, unsigned int* lsr) {
      ++queries;
      if (c.error) {
        errno = c.error;
        return -1;
      }
      *lsr = c.lsr;
      return 0;
    });
    const std::uint8_t frame[] = {0x10, 0x40};
    ASSERT_TRUE(port.Write(frame, 1));
    EXPECT_EQ(port.WaitTransmitterEmpty(1728ms), true);
    EXPECT_EQ(port.Report(), c.learnt);
    queries = 0;
    ASSERT_TRUE(port.Write(frame + 1, 1));
    EXPECT_TRUE(port.WaitTransmitterEmpty(1728ms));
    EXPECT_EQ(queries > 0 ? 1 : 0, c.queriesOnSecondFrame);
    port.Close();
    port.Open(slavePath_, nullptr);
    EXPECT_EQ(port.Report(), PosixSerial::TransmitterReport::Unknown) << "learnt anew on each open";
  }
  drain.join();
}

// After a read that emptied the driver's queue (or a purge) the port waits
// for the next character before reading; what has come meanwhile is still
// taken at once, with no time-out left to wait as well.
TEST_F(PtyPair, AReadAfterTheQueueWasEmptiedTakesWhatHasComeEvenWithoutTimeLeft) {
  PosixSerial port;
  ASSERT_TRUE(port.Open(slavePath_, nullptr));
  port.SetFormat(CharFormat{9600, Parity::None, 1});
  std::uint8_t got[8] = {};
  port.SetReadTimeout(20ms);
  EXPECT_EQ(port.Read(got, 1), 0u);  // nothing has come: the queue is empty
  for (bool purged : {false, true}) {
    SCOPED_TRACE(purged ? "after a purge" : "after an empty read");
    if (purged) port.PurgeInput();
    MasterWrite({0x10, 0x20, 0x30});
    pollfd p{port.Fd(), POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, 2000), 1) << "the characters reach the driver";
    port.SetReadTimeout(0ms);
    ASSERT_EQ(port.Read(got, 3), 3u);
    EXPECT_EQ(Bytes(got, got + 3), (Bytes{0x10, 0x20, 0x30}));
  }
}

// A pty has no modem lines. The refusal is learnt once per open port (the
// RS-485 direction switch asks before every request) and still reported on
// every later call, after a settings call that succeeded in between too.
TEST_F(PtyPair, ModemLineRefusalIsReportedOnEveryCallOfTheOpenPort) {
  PosixSerial port;
  for (int open = 0; open < 2; ++open) {
    SCOPED_TRACE(open == 0 ? "first open" : "opened again");
    ASSERT_TRUE(port.Open(slavePath_, nullptr));
    EXPECT_EQ(port.LastSettingsError(), 0);
    port.SetRts(true);
    EXPECT_EQ(port.LastSettingsError(), ENOTTY);
    port.SetFormat(CharFormat{9600, Parity::None, 1});
    EXPECT_EQ(port.LastSettingsError(), 0);
    port.SetDtr(false);
    EXPECT_EQ(port.LastSettingsError(), ENOTTY);
    port.SetRts(false);
    EXPECT_EQ(port.LastSettingsError(), ENOTTY);
    port.Close();
  }
}

TEST_F(PtyPair, PortKeepsWorkingWhereTheDriverRefusesParityAndLines) {
  // RS-485 with a network number: parity, modem lines, break and the
  // transmitter state are all asked of a pty, which refuses or ignores them.
  PosixSerial device;
  SteadyClock clock;
  LinkSettings settings;
  settings.Link = static_cast<std::uint8_t>(LinkType::Rs485);
  settings.NetworkNumber = 5;
  settings.Protocol = 1;
  PortAddressTable table{};
  RecordingHooks hooks;
  SerialPort port(device, clock, settings, table, hooks, Com1IsThePty());
  ASSERT_TRUE(port.OpenPort("Com1", 6, 1));
  // The controller's answer is sent as soon as the request has come.
  std::thread controller([this] {
    Bytes request = MasterRead(9);
    if (request.size() == 9) MasterWrite({0x10, 0x00, 0x05, 0x34, 0x12, 0x00, 0x00, 0x4B, 0x16});
  });
  RequestDescriptor request = ReadVersion();
  std::array<std::uint8_t, 11> reply{};
  auto t0 = std::chrono::steady_clock::now();
  auto status = ExchangeRequest(port, request, reply, 2);
  controller.join();
  EXPECT_EQ(status, ExchangeStatus::Ok);
  EXPECT_EQ(reply[0], 0x34);
  EXPECT_EQ(reply[1], 0x12);
  EXPECT_LT(MillisSince(t0), 1000.0);
}
