// The serial port on the simulated line: opening, character formats, read
// time-outs, the control lines of each link type, the byte tap, waits cut
// into slices for the windows and stopped by the user, and the texts of
// system errors and of a port that went away.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <optional>

#include "platform/duration_text.h"
#include "tests/rig.h"
#include "tests/script_peers.h"

using namespace namelor;
using namespace namelor::testing;
using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

TEST(SerialPortOpen, SetsFormatTwoSecondTimeOutAndIdleLines) {
  Rig rig(LinkType::CurrentLoop);
  ASSERT_TRUE(rig.Open(5, 1));
  EXPECT_TRUE(rig.port.IsOpen());
  EXPECT_EQ(rig.line.Format(), (CharFormat{9600, Parity::None, 2}));
  EXPECT_EQ(rig.line.ReadTimeout(), 2000ms);
  EXPECT_TRUE(rig.line.Dtr());
  EXPECT_FALSE(rig.line.Rts());
  EXPECT_TRUE(rig.hooks.errors.empty());
}

TEST(SerialPortOpen, FailureShowsTheMessageWithThePortName) {
  Rig rig;
  rig.line.SetOpenFails(true);
  OpenFailure failure;
  EXPECT_FALSE(rig.port.OpenPort("Com3", 5, 1, &failure));
  EXPECT_FALSE(rig.port.IsOpen());
  EXPECT_EQ(failure.device, "/dev/ttyS2");
  EXPECT_EQ(failure.error, ENOENT);
  ASSERT_EQ(rig.hooks.errors.size(), 1u);
  EXPECT_EQ(rig.hooks.errors[0],
            "Ошибка открытия последовательного порта Com3 (/dev/ttyS2): устройство не найдено. "
            "Устройства нет: адаптер не подключен?");
  // The failed port refuses writes and reads nothing.
  const std::uint8_t b = 0x05;
  EXPECT_FALSE(rig.port.PortWrite(&b, 1));
  std::uint8_t in = 0;
  EXPECT_EQ(rig.port.PortRead(&in, 1), 0u);
}

TEST(SerialPortOpen, NameWithoutADeviceFailsWithoutTryingToOpen) {
  Rig rig;
  OpenFailure failure;
  failure.device = failure.systemText = "x";
  failure.error = 1;
  EXPECT_FALSE(rig.port.OpenPort("Com7", 5, 1, &failure));
  EXPECT_TRUE(failure.device.empty());
  EXPECT_EQ(failure.error, 0);
  EXPECT_TRUE(rig.device.openedPaths.empty());
  ASSERT_EQ(rig.hooks.errors.size(), 1u);
  EXPECT_EQ(rig.hooks.errors[0], "Ошибка открытия последовательного порта Com7");
}

TEST(SerialPortOpen, SecondOpenClosesTheFirstAndUsesTheEnvironmentPath) {
  RigOptions options;
  options.env = [](const std::string& name) -> std::optional<std::string> {
    if (name == "NAMELOR_COM2") return "/dev/pts/7";
    return std::nullopt;
  };
  Rig rig(options);
  ASSERT_TRUE(rig.port.OpenPort("Com2", 5, 1));
  ASSERT_TRUE(rig.port.OpenPort("Com1", 5, 1));
  EXPECT_EQ(rig.device.openedPaths, (std::vector<std::string>{"/dev/pts/7", "/dev/ttyS0"}));
  auto open2 = std::find(rig.device.calls.begin() + 1, rig.device.calls.end(), "Open");
  ASSERT_NE(open2, rig.device.calls.end());
  EXPECT_EQ(std::count(rig.device.calls.begin(), open2, "Close"), 1);

  // A failed reopen leaves the port closed.
  rig.line.SetOpenFails(true);
  EXPECT_FALSE(rig.port.OpenPort("Com1", 5, 1));
  EXPECT_FALSE(rig.port.IsOpen());
  EXPECT_FALSE(rig.line.IsOpen());
}

TEST(SerialPortOpen, Rs485ChoosesTheUartAddressByThePortDigit) {
  Rig rig(LinkType::Rs485);
  rig.state.portAddresses[1] = 0x2E0;
  ASSERT_TRUE(rig.port.OpenPort("Com2", 5, 1));
  EXPECT_EQ(rig.port.UartBaseAddress(), 0x2E0);
}

TEST(SerialPortFormat, ReadsTheSettingsAtEachCall) {
  Rig rig;
  ASSERT_TRUE(rig.Open(5, 1));
  rig.state.settings.NetworkNumber = 5;
  rig.port.SetPortFormat(1, 6);
  EXPECT_EQ(rig.line.Format(), (CharFormat{19200, Parity::Mark, 1}));
  rig.port.SetPortFormat(0, 6);
  EXPECT_EQ(rig.line.Format(), (CharFormat{19200, Parity::Space, 1}));
  rig.state.settings.EvenOddParity = 1;
  rig.port.SetPortFormat(1, 4);
  EXPECT_EQ(rig.line.Format(), (CharFormat{4800, Parity::Even, 1}));
  rig.port.SetPortFormat(0, 4);
  EXPECT_EQ(rig.line.Format(), (CharFormat{4800, Parity::Odd, 1}));
  rig.state.settings.NetworkNumber = 0;
  rig.port.SetPortFormat(0, 4);
  EXPECT_EQ(rig.line.Format(), (CharFormat{4800, Parity::None, 2}));
}

TEST(SerialPortFormat, CharactersCarryTheNinthBitOfTheFormat) {
  Rig rig;
  rig.state.settings.NetworkNumber = 9;
  ASSERT_TRUE(rig.Open(5, 1));
  const Bytes data = {0x03, 0x01};  // popcount 2 and 1
  rig.port.PortWrite(data.data(), 2);
  rig.port.SetPortFormat(0, 5, true);
  rig.port.PortWrite(data.data(), 2);
  rig.state.settings.EvenOddParity = 1;
  rig.port.SetPortFormat(1, 5, true);
  rig.port.PortWrite(data.data(), 2);
  std::vector<bool> ninth;
  for (const auto& c : rig.line.HostSent()) ninth.push_back(c.ninth);
  // mark, mark, space, space, even parity of 0x03 (0) and of 0x01 (1)
  EXPECT_EQ(ninth, (std::vector<bool>{true, true, false, false, false, true}));
}

TEST(SerialPortTimeouts, ReadWaitsTheTotalTimeHoweverTheBytesAreSpaced) {
  Rig rig;
  ASSERT_TRUE(rig.Open());
  rig.port.SetReadTimeout(std::chrono::seconds(1));
  // Bytes 300 ms apart: an inter-character time-out would not matter, the
  // total one ends the read after 1 s with the three that came.
  for (int i = 0; i < 5; ++i) rig.line.PeerSend({static_cast<std::uint8_t>(i)}, Nanos(300ms) * (i + 1));
  std::uint8_t buf[5] = {};
  EXPECT_EQ(rig.port.PortRead(buf, 5), 3u);
  EXPECT_EQ(rig.clock.Now(), Nanos(1s));
  rig.port.SetReadTimeout(std::chrono::milliseconds(100));
  EXPECT_EQ(rig.line.ReadTimeout(), 100ms);
  EXPECT_EQ(rig.port.PortRead(buf, 5), 0u);
  EXPECT_EQ(rig.clock.Now(), Nanos(1100ms));
}

TEST(SerialPortTimeouts, PurgeDropsOnlyWhatHasArrived) {
  Rig rig;
  ASSERT_TRUE(rig.Open());
  rig.line.PeerSend({1, 2, 3});
  rig.clock.SleepFor(10ms);
  rig.line.PeerSend({4}, Nanos(20ms));
  rig.port.PurgeInput();
  std::uint8_t buf[4] = {};
  ASSERT_EQ(rig.port.PortRead(buf, 4), 1u);
  EXPECT_EQ(buf[0], 4);
}

namespace {

// nullopt: the operation leaves the line as it was.
struct Lines {
  std::optional<bool> dtr, rts, brk;
};

struct LineCase {
  std::uint8_t link;
  Lines open, transmit, receive;
};

void ExpectLines(const SimLine& line, const Lines& want, bool preset, const std::string& what) {
  EXPECT_EQ(line.Dtr(), want.dtr.value_or(preset)) << what << " DTR";
  EXPECT_EQ(line.Rts(), want.rts.value_or(preset)) << what << " RTS";
  EXPECT_EQ(line.Break(), want.brk.value_or(preset)) << what << " break";
}

void Preset(SimLine& line, bool on) {
  line.SetDtr(on);
  line.SetRts(on);
  line.SetBreak(on);
}

}  // namespace

TEST(SerialPortLines, ControlLinesByLinkType) {
  const std::optional<bool> keep;
  const std::vector<LineCase> cases = {
      {0, {false, false, keep}, {false, false, keep}, {keep, keep, keep}},    // RS-232
      {1, {true, false, keep}, {true, false, keep}, {true, false, keep}},     // current loop
      {2, {true, false, keep}, {true, false, keep}, {true, false, keep}},     // two-wire loop
      {3, {keep, keep, keep}, {false, true, false}, {false, false, true}},    // RS-485
      {8, {keep, keep, keep}, {false, false, keep}, {keep, keep, keep}},      // RS-485+
      {5, {keep, keep, keep}, {keep, keep, keep}, {keep, keep, keep}},        // unknown value
  };
  for (const auto& c : cases) {
    for (bool preset : {false, true}) {
      Rig rig(static_cast<LinkType>(c.link));
      const std::string what = "link " + std::to_string(c.link) + (preset ? " preset on" : " preset off");
      Preset(rig.line, preset);
      ASSERT_TRUE(rig.Open());
      ExpectLines(rig.line, c.open, preset, what + " open");
      Preset(rig.line, preset);
      rig.port.LineToTransmit();
      ExpectLines(rig.line, c.transmit, preset, what + " transmit");
      Preset(rig.line, preset);
      rig.port.LineToReceive();
      ExpectLines(rig.line, c.receive, preset, what + " receive");
    }
  }
}

TEST(SerialPortLines, Rs485PausesAfterRtsAndTurnsRoundOnlyWhenTheTransmitterIsEmpty) {
  Rig rig(LinkType::Rs485);
  ASSERT_TRUE(rig.Open(5, 1));
  const Nanos t0 = rig.clock.Now();
  rig.port.LineToTransmit();
  EXPECT_EQ(rig.clock.Now() - t0, Nanos(1ms));

  // The peer notes the RTS state when each character has fully arrived.
  ScriptPeer peer;
  std::vector<bool> rtsWhenHeard;
  peer.onChar = [&](SimLine& line, const WireChar&) { rtsWhenHeard.push_back(line.Rts()); };
  rig.line.AttachPeer(&peer);
  const Bytes frame(10, 0x55);
  const Nanos written = rig.clock.Now();
  rig.port.PortWrite(frame.data(), frame.size());
  rig.port.LineToReceive();
  EXPECT_EQ(rig.clock.Now() - written, SimLine::CharTime(9600) * 10);
  EXPECT_EQ(rtsWhenHeard, std::vector<bool>(10, true));
  EXPECT_FALSE(rig.line.Rts());
  EXPECT_TRUE(rig.line.Break());
}

TEST(SerialPortLines, Rs485TransmitterWaitEndsAfterTwoUnits) {
  Rig rig(LinkType::Rs485);
  ASSERT_TRUE(rig.Open(0, 1));  // 300 baud: 100 characters take 3.7 s
  const Bytes frame(100, 0x55);
  rig.port.LineToTransmit();
  const Nanos written = rig.clock.Now();
  rig.port.PortWrite(frame.data(), frame.size());
  rig.port.LineToReceive();
  EXPECT_EQ(rig.clock.Now() - written, 2 * kLinkTimeUnit);
  EXPECT_FALSE(rig.line.Rts());
}

TEST(SerialPortLines, OtherLinksDoNotWaitForTheTransmitter) {
  for (auto link : {LinkType::Rs232, LinkType::CurrentLoop, LinkType::Rs485Plus}) {
    Rig rig(link);
    ASSERT_TRUE(rig.Open(0, 1));
    const Bytes frame(10, 0x55);
    rig.port.LineToTransmit();
    const Nanos t0 = rig.clock.Now();
    rig.port.PortWrite(frame.data(), frame.size());
    rig.port.LineToReceive();
    EXPECT_EQ(rig.clock.Now(), t0) << static_cast<int>(link);
  }
}

namespace {

struct TapRecord {
  TapDirection direction;
  Bytes bytes;
  Nanos at;
};

class RecordingTap : public ByteTap {
 public:
  std::vector<TapRecord> records;
  void OnBytes(TapDirection d, std::span<const std::uint8_t> b, Nanos at) override {
    records.push_back({d, Bytes(b.begin(), b.end()), at});
  }
};

}  // namespace

TEST(SerialPortTap, SeesWritesAndReadsWithTheirTimes) {
  Rig rig;
  ASSERT_TRUE(rig.Open());
  RecordingTap tap;
  rig.port.SetTap(&tap);
  const Bytes out = {0x05, 0x06};
  rig.port.PortWrite(out.data(), out.size());
  rig.line.PeerSend({0x04, 0x07}, Nanos(50ms));
  rig.port.SetReadTimeout(std::chrono::milliseconds(100));
  std::uint8_t in[3] = {};
  EXPECT_EQ(rig.port.PortRead(in, 3), 2u);
  rig.port.SetTap(nullptr);
  rig.port.PortWrite(out.data(), out.size());

  ASSERT_EQ(tap.records.size(), 2u);
  EXPECT_EQ(tap.records[0].direction, TapDirection::ToDevice);
  EXPECT_EQ(tap.records[0].bytes, out);
  EXPECT_EQ(tap.records[0].at, Nanos(0));
  EXPECT_EQ(tap.records[1].direction, TapDirection::FromDevice);
  EXPECT_EQ(tap.records[1].bytes, (Bytes{0x04, 0x07}));
  EXPECT_EQ(tap.records[1].at, Nanos(100ms));
}

// ---------------------------------------------------------------------------
// Waits beside the windows

namespace {
// The hooks of a program with windows: waits cut into 10 ms slices. The test
// sees each slice (where the windows' messages would run) and may stop the
// waits there, as "Стоп" does.
struct SlicingHooks : UiHooks {
  Nanos WaitSlice() const override { return 10ms; }
  bool WaitGoesOn() override {
    ++slices;
    if (onSlice) onSlice(slices);
    return !WaitsStopped();
  }
  int slices = 0;
  std::function<void(int)> onSlice;
};

struct SlicedPort {
  Rig rig;
  SlicingHooks hooks;
  SerialPort port{rig.device, rig.clock, rig.state.settings, rig.state.portAddresses, hooks, NoEnv};
  SlicedPort() { port.OpenPort("Com1", 5, 1); }
};
}  // namespace

TEST(SerialPortWaits, AReadRunsInSlicesAndKeepsItsTotalTimeOut) {
  SlicedPort s;
  ASSERT_TRUE(s.port.IsOpen());
  s.port.SetReadTimeout(100ms);
  // Three bytes, the last 55 ms after the start: the read takes them all
  // across its slices and returns at once with the last.
  for (int i = 0; i < 3; ++i) s.rig.line.PeerSend({static_cast<std::uint8_t>(0x10 + i)}, Nanos(5ms + 25ms * i));
  std::uint8_t buf[3] = {};
  EXPECT_EQ(s.port.PortRead(buf, 3), 3u);
  EXPECT_EQ(buf[2], 0x12);
  EXPECT_GE(s.hooks.slices, 5);
  EXPECT_LT(s.rig.clock.Now(), Nanos(70ms));
  // Nothing comes: the read ends after its whole time-out, not after a slice,
  // and the device is left with the port's time-out.
  const Nanos start = s.rig.clock.Now();
  s.hooks.slices = 0;
  EXPECT_EQ(s.port.PortRead(buf, 1), 0u);
  EXPECT_EQ(s.rig.clock.Now() - start, Nanos(100ms));
  EXPECT_GE(s.hooks.slices, 9);
  EXPECT_EQ(s.rig.line.ReadTimeout(), 100ms);
}

TEST(SerialPortWaits, StoppedWaitsEndTheReadAndTheSleepInProgressAndEveryOneAfter) {
  SlicedPort s;
  s.port.SetReadTimeout(2000ms);
  s.hooks.onSlice = [&](int slice) {
    if (slice == 3) s.hooks.StopWaits(true);
  };
  std::uint8_t b = 0;
  EXPECT_EQ(s.port.PortRead(&b, 1), 0u);
  EXPECT_EQ(s.rig.clock.Now(), Nanos(30ms));
  EXPECT_EQ(s.port.PortRead(&b, 1), 0u);  // the next one does not wait
  WaitingClock clock(s.rig.clock, s.hooks);
  clock.SleepFor(1s);
  EXPECT_EQ(s.rig.clock.Now(), Nanos(30ms));

  // Lifted: waits run again; a sleep is cut into slices too.
  s.hooks.StopWaits(false);
  s.hooks.slices = 0;
  s.hooks.onSlice = nullptr;
  clock.SleepFor(95ms);
  EXPECT_EQ(s.rig.clock.Now(), Nanos(125ms));
  EXPECT_EQ(s.hooks.slices, 9);
  clock.SleepFor(2ms);  // shorter than a slice: in one piece
  EXPECT_EQ(s.hooks.slices, 9);
}

TEST(SerialPortTexts, SystemErrorsUsersMeetAreInRussianOthersAsTheSystemSaysThem) {
  const struct {
    int error;
    const char* text;
  } cases[] = {
      {ENOENT, "устройство не найдено"}, {ENODEV, "устройство не найдено"}, {ENXIO, "устройство не найдено"},
      {EACCES, "нет прав доступа"},      {EPERM, "нет прав доступа"},       {EBUSY, "устройство занято"},
      {ECONNREFUSED, "в соединении отказано"}, {ETIMEDOUT, "время ожидания истекло"},
      {EIO, "ошибка ввода-вывода"},
  };
  for (const auto& c : cases) EXPECT_EQ(SystemErrorText(c.error, "system"), c.text) << c.error;
  EXPECT_EQ(SystemErrorText(EINVAL, "Invalid argument"), "Invalid argument");
}

// The wire-end estimate of the backends (termios, Win32, network): counted
// from the start of each write (Windows' own driver returns a write once its
// last byte is in the UART's FIFO, long before that byte has left), after
// the bytes still on their way.
TEST(WireEnd, CountsFromTheStartOfTheWriteAfterTheBytesOnTheirWay) {
  using namespace std::chrono;
  const steady_clock::time_point t0{seconds(1000)};
  const nanoseconds ch(11LL * 1'000'000'000LL / 9600);  // one character at 9600 baud
  struct Case {
    steady_clock::time_point previousEnd;
    steady_clock::time_point start;
    std::size_t count;
    int baud;
    steady_clock::time_point end;
  } cases[] = {
      // An idle line: a 141-byte frame ends 141 characters after the write began.
      {t0 - seconds(1), t0, 141, 9600, t0 + ch * 141},
      // Bytes still on their way: the new ones follow them.
      {t0 + ch * 10, t0, 5, 9600, t0 + ch * 15},
      {t0, t0, 1, 19200, t0 + nanoseconds(11LL * 1'000'000'000LL / 19200)},
      {t0, t0, 0, 9600, t0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(WireEndOfWrite(c.previousEnd, c.start, c.count, c.baud), c.end)
        << c.count << " at " << c.baud;
}

// Lengths of time in the messages: the network ports' time-outs and the
// scan's bounds and durations speak alike.
TEST(SerialPortTexts, LengthsOfTimeInWords) {
  using namespace std::chrono;
  const struct {
    Nanos t;
    const char* text;
  } cases[] = {
      {milliseconds(0), "0 мс"},         {milliseconds(250), "250 мс"},     {milliseconds(999), "999 мс"},
      {seconds(1), "1 с"},               {seconds(5), "5 с"},               {milliseconds(1800), "1,8 с"},
      {milliseconds(13'649), "13,6 с"},  {milliseconds(1'951), "2,0 с"},    {milliseconds(99'960), "1 мин 40 с"},
      {seconds(100), "1 мин 40 с"},      {seconds(905), "15 мин 05 с"},
  };
  for (const auto& c : cases) EXPECT_EQ(Seconds(c.t), c.text) << c.t.count();
}

TEST(SerialPortTexts, AGonePortIsNamedWithItsDevice) {
  Rig rig;
  ASSERT_TRUE(rig.Open());
  EXPECT_EQ(PortGoneText(rig.port, false),
            "Порт Com1 (" + rig.port.DevicePath() +
                ") отключен: адаптер вынут, устройство удалено или соединение с сервером портов разорвано");
  EXPECT_EQ(PortGoneText(rig.port), PortGoneText(rig.port, false) + ". Проверьте подключение и повторите команду");
}
