// Several controllers on one line: the simulator's shared line (the ninth bit
// on the in-process line, the line's own decision on a line without it), the
// scan of the line on the virtual clock, its time bound, and the lists of
// network numbers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#include "link/exchange.h"
#include "link/probes.h"
#include "sim/controller_line.h"
#include "sim/pty_server.h"
#include "tests/rig.h"
#include "transfer/line_scan.h"

using namespace namelor;
using namespace namelor::testing;
using namespace std::chrono_literals;

namespace {

ControllerConfig At(int net, int baud, DeviceModel model = DeviceModel::Model10Extensible,
                    ExchangeProtocol protocol = ExchangeProtocol::Traditional) {
  ControllerConfig c;
  c.networkNumber = static_cast<std::uint8_t>(net);
  c.baud = baud;
  c.model = model;
  c.protocol = protocol;
  return c;
}

bool Saw(const Controller& c, namelor::Handled what) {
  return std::any_of(c.Log().begin(), c.Log().end(), [&](const LogEntry& e) { return e.what == what; });
}

// The plant of the tests: 3 and 9 at 9600 baud, 5 at 2400; 9 of the minimal
// set with a version of its own, stopped and waiting for its key; 5 with a password.
std::vector<ControllerConfig> Plant(ExchangeProtocol protocol) {
  auto c3 = At(3, 9600, DeviceModel::Model10Extensible, protocol);
  auto c5 = At(5, 2400, DeviceModel::Model10Extensible, protocol);
  c5.password = 0x1234;
  auto c9 = At(9, 9600, DeviceModel::Model10Minimal, protocol);
  c9.version = 0x0611;
  c9.initialMode = ControllerRunMode::Stopped;
  c9.keyMissing = true;
  return {c3, c5, c9};
}

class CollectingProgress final : public ScanProgress {
 public:
  int tried = 0, total = 0;
  std::vector<int> found;
  void Trying(int, int, int done, int all) override {
    EXPECT_EQ(done, tried);
    ++tried;
    total = all;
  }
  void Found(const FoundController& c) override { found.push_back(c.network); }
};

}  // namespace

// ---------------------------------------------------------------- the shared line

TEST(ControllerLine, OnlyTheAddressedControllerAnswersOnALineWithTheNinthBit) {
  Rig rig;
  SimControllerLine plant(rig.line, Plant(ExchangeProtocol::Traditional));
  rig.state.settings.NetworkNumber = 9;
  ASSERT_TRUE(rig.Open());
  ASSERT_TRUE(ProbeAddress(rig.port, 5));
  std::array<std::uint8_t, 141> reply{};
  RequestDescriptor version = ReadVersion();
  ASSERT_EQ(ExchangeRequest(rig.port, version, reply, 2), ExchangeStatus::Ok);
  EXPECT_EQ(reply[0], 0x06);
  EXPECT_EQ(reply[1], 0x11);
  // 3 hears the same rate but not its address; 5 listens at another rate.
  EXPECT_FALSE(Saw(plant.Controllers().At(0), namelor::Handled::Enq));
  EXPECT_TRUE(plant.Controllers().At(1).Log().empty());
  // Number 5 at 9600 baud: nobody; at 2400 baud: the controller 5.
  rig.state.settings.NetworkNumber = 5;
  EXPECT_FALSE(ProbeAddress(rig.port, 5));
  EXPECT_TRUE(ProbeAddress(rig.port, 3));
}

TEST(ControllerLine, Ft12FramesReachOnlyTheControllerOfTheirAddress) {
  Rig rig;
  SimControllerLine plant(rig.line, Plant(ExchangeProtocol::Ft12));
  rig.state.settings.Protocol = 1;
  ASSERT_TRUE(rig.Open());
  std::array<std::uint8_t, 141> reply{};
  for (int net : {3, 9, 4}) {
    rig.state.settings.NetworkNumber = static_cast<std::uint8_t>(net);
    RequestDescriptor mark = ReadModelMark();
    const ExchangeStatus status = ExchangeRequest(rig.port, mark, reply, 2);
    if (net == 4) {
      EXPECT_EQ(status, ExchangeStatus::NoStartAck);
      continue;
    }
    ASSERT_EQ(status, ExchangeStatus::Ok) << net;
    EXPECT_EQ(reply[0], net == 3 ? 2 : 1) << net;
  }
  EXPECT_EQ(plant.Controllers().At(0).RequestsReceived(), 1);
  EXPECT_EQ(plant.Controllers().At(2).RequestsReceived(), 1);
}

// A pty carries no ninth bit: the line takes a character for an address
// between requests, and for data inside one.
TEST(ControllerLine, WithoutTheNinthBitTheLineTellsAddressesFromData) {
  ControllerLine line({At(3, 9600), At(9, 9600), At(5, 9600)});
  Nanos t = 0ns;
  auto send = [&](std::vector<std::uint8_t> bytes) {
    std::vector<std::uint8_t> answered;
    for (auto b : bytes) {
      t += 10ms;
      for (auto& a : line.Receive(b, 9600, std::nullopt, t)) answered.insert(answered.end(), a.bytes.begin(), a.bytes.end());
    }
    t += 10ms;
    return answered;
  };
  struct Step {
    std::vector<std::uint8_t> sent;
    std::vector<std::uint8_t> answer;
    const char* what;
  };
  const std::vector<Step> steps = {
      {{3}, {3}, "address 3 selects 3"},
      {{0x05}, {0x04}, "ENQ while 3 is selected is ENQ, not the address of 5"},
      // A frame whose count and data bytes hold 5 and 9: data for 3, nothing for 9 or 5.
      {{5, 5, 0x40, 0x07, 0x09, 0x05, static_cast<std::uint8_t>(0x100 - 5 - 0x40 - 7 - 9 - 5)}, {0x06}, "frame"},
      {{9}, {9}, "address 9 moves the selection"},
      {{11}, {}, "between requests the byte 11 is an address nobody has"},
      {{0x05}, {0x05}, "nobody selected: 0x05 is the address of 5"},
  };
  for (const auto& s : steps) EXPECT_EQ(send(s.sent), s.answer) << s.what;
  EXPECT_FALSE(line.At(0).Selected());
  EXPECT_FALSE(line.At(1).Selected());
  EXPECT_TRUE(line.At(2).Selected());
}

TEST(ControllerLine, LorimSimTakesALineAndValuesPerController) {
  SimServerOptions o;
  std::string error;
  ASSERT_TRUE(ParseSimOptions({"--net", "3,5,9-10", "--model", "9:1", "--version=9:0611", "--baud", "5:2400",
                               "--password", "5:12AB", "--silent-after", "10:4", "--model", "3"},
                              o, &error))
      << error;
  auto configs = LineConfigs(o.controller, o.line, error);
  ASSERT_TRUE(configs) << error;
  ASSERT_EQ(configs->size(), 4u);
  EXPECT_EQ((*configs)[0].networkNumber, 3);
  EXPECT_EQ((*configs)[0].model, DeviceModel::Model17);  // the plain option is every controller's
  EXPECT_EQ((*configs)[1].baud, 2400);
  EXPECT_EQ((*configs)[1].password, 0x12AB);
  EXPECT_EQ((*configs)[2].model, DeviceModel::Model10Minimal);
  EXPECT_EQ((*configs)[2].version, 0x0611);
  EXPECT_EQ((*configs)[3].baud, 9600);
  EXPECT_EQ(o.line.silentAfter.at(10), 4);

  // A single controller keeps its options as they were.
  SimServerOptions single;
  ASSERT_TRUE(ParseSimOptions({"--net", "7", "--model", "1"}, single, &error)) << error;
  EXPECT_FALSE(single.line.Any());
  EXPECT_EQ(single.controller.networkNumber, 7);

  for (std::vector<std::string> bad : {std::vector<std::string>{"--net", "3,5", "--model", "4:1"},
                                       {"--net", "3,200"}, {"--net", "3,5", "--baud", "5:2500"},
                                       {"--net", "9-3"}}) {
    SimServerOptions o2;
    EXPECT_FALSE(ParseSimOptions(bad, o2, &error)) << bad[1] << " " << bad.back();
  }
}

// ---------------------------------------------------------------- the scan

class LineScan : public ::testing::TestWithParam<ExchangeProtocol> {};

TEST_P(LineScan, FindsEveryControllerWithItsFieldsAndChangesNothing) {
  const ExchangeProtocol protocol = GetParam();
  Rig rig;
  SimControllerLine plant(rig.line, Plant(protocol));
  rig.state.settings.Protocol = static_cast<std::uint8_t>(protocol);
  ASSERT_TRUE(rig.Open());
  ScanRange range;
  range.networks = {2, 3, 4, 5, 9, 10};
  range.baudIndices = {3, 5};  // 2400, 9600
  CollectingProgress progress;
  const auto found = ScanLine(rig.port, rig.state.settings, range, progress);

  EXPECT_EQ(progress.tried, 12);
  EXPECT_EQ(progress.total, 12);
  ASSERT_EQ(found.size(), 3u);
  EXPECT_EQ(progress.found, (std::vector<int>{5, 3, 9}));  // 2400 baud first
  const FoundController& c5 = found[0];
  const FoundController& c3 = found[1];
  const FoundController& c9 = found[2];
  EXPECT_EQ(c5.network, 5);
  EXPECT_EQ(c5.baudIndex, 3);
  EXPECT_EQ(c3.baudIndex, 5);
  EXPECT_EQ(c3.version, 0x0523);
  EXPECT_EQ(c3.model, DeviceModel::Model10Extensible);
  EXPECT_EQ(ScanStateText(c3), "РАБОТА");
  EXPECT_EQ(c9.model, DeviceModel::Model10Minimal);
  EXPECT_EQ(c9.mark, 0x01FE);
  EXPECT_EQ(c9.version, 0x0611);
  EXPECT_TRUE(c9.KeyWanted());
  EXPECT_EQ(ScanStateText(c9), "ОСТАНОВ, нужен ключ");
  EXPECT_EQ(ScanModelText(c9), "1 минимальный");

  // No controller was stopped, restarted or sent a password; each is in the mode it was.
  for (std::size_t i = 0; i < plant.Controllers().Size(); ++i) {
    const Controller& c = plant.Controllers().At(i);
    for (auto what : {namelor::Handled::Stop, namelor::Handled::Restart, namelor::Handled::WritePassword, namelor::Handled::WritePasswordComplement,
                      namelor::Handled::Buffer})
      EXPECT_FALSE(Saw(c, what)) << "controller " << static_cast<int>(c.Config().networkNumber);
    EXPECT_EQ(c.Mode(rig.clock.Now()), c.Config().initialMode);
    // Under the traditional protocol each is released again before the next
    // probe (on a line without the ninth bit the next number could be taken as ENQ).
    if (protocol == ExchangeProtocol::Traditional) {
      EXPECT_TRUE(Saw(c, namelor::Handled::Release)) << static_cast<int>(c.Config().networkNumber);
      EXPECT_FALSE(c.Selected());
    }
  }
}

namespace namelor {
// The protocol by name where gtest lists the parameter.
static void PrintTo(ExchangeProtocol p, std::ostream* os) {
  *os << (p == ExchangeProtocol::Traditional ? "Traditional" : "Ft12");
}
}  // namespace namelor

INSTANTIATE_TEST_SUITE_P(Protocols, LineScan,
                         ::testing::Values(ExchangeProtocol::Traditional, ExchangeProtocol::Ft12),
                         [](const auto& info) {
                           return info.param == ExchangeProtocol::Traditional ? "Traditional" : "Ft12";
                         });

TEST(LineScan, TheSetMarkNamesTheSetOrIsShownAsItIs) {
  Rig rig;
  auto base = At(4, 9600, DeviceModel::Model10Base);
  auto seventeen = At(6, 9600, DeviceModel::Model17);
  SimControllerLine plant(rig.line, {base, seventeen});
  ASSERT_TRUE(rig.Open());
  CollectingProgress progress;
  const auto found = ScanLine(rig.port, rig.state.settings, ScanRange{{4, 6}, {5}}, progress);
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0].model, DeviceModel::Model10Base);
  EXPECT_EQ(found[0].mark, found[0].version);
  EXPECT_EQ(found[1].model, DeviceModel::Model17);

  FoundController odd;
  odd.mark = 0x0203;  // neither the version nor a number and its complement
  EXPECT_EQ(ScanModelText(odd), "? (метка 0203)");
  odd.mark.reset();
  odd.markStatus = 1;
  EXPECT_EQ(ScanModelText(odd), "? (нет подтв. начала обмена)");
}

// A line where nothing answers: 127 numbers at one rate end within the bound
// that the help states, and the bound is not loose by more than the margins.
TEST(LineScan, AnEmptyLineEndsWithinTheStatedBound) {
  for (auto protocol : {ExchangeProtocol::Traditional, ExchangeProtocol::Ft12}) {
    Rig rig;
    rig.state.settings.Protocol = static_cast<std::uint8_t>(protocol);
    ASSERT_TRUE(rig.Open());
    ScanRange range = DefaultScanRange();
    range.baudIndices = {5};
    CollectingProgress progress;
    const Nanos start = rig.clock.Now();
    EXPECT_TRUE(ScanLine(rig.port, rig.state.settings, range, progress).empty());
    const Nanos took = rig.clock.Now() - start;
    const Nanos bound = ScanBoundEmptyLine(rig.state.settings, range);
    EXPECT_LE(took, bound) << static_cast<int>(protocol);
    // Each number costs at least the time-out of its probe.
    const Nanos timeout = protocol == ExchangeProtocol::Traditional ? Nanos(100ms) : Nanos(1s);
    EXPECT_GE(took, 127 * timeout) << static_cast<int>(protocol);
    EXPECT_EQ(progress.tried, 127);
  }
}

// A two-wire current loop returns every character the host sends. An empty
// number costs its address probe (the line's echo of the address is not a
// controller's answer), so the scan keeps the bound it states; a controller
// on the loop is still found.
TEST(LineScan, OnATwoWireLoopTheLinesEchoIsNoAnswerAndTheBoundHolds) {
  for (auto protocol : {ExchangeProtocol::Traditional, ExchangeProtocol::Ft12}) {
    SCOPED_TRACE(protocol == ExchangeProtocol::Traditional ? "traditional" : "FT1.2");
    Rig empty;
    empty.line.SetEcho(true);
    empty.state.settings.Link = static_cast<std::uint8_t>(LinkType::CurrentLoopTwoWire);
    empty.state.settings.Protocol = static_cast<std::uint8_t>(protocol);
    ASSERT_TRUE(empty.Open());
    ScanRange range;
    for (int n = 1; n <= 20; ++n) range.networks.push_back(n);
    range.baudIndices = {5};
    CollectingProgress progress;
    const Nanos start = empty.clock.Now();
    EXPECT_TRUE(ScanLine(empty.port, empty.state.settings, range, progress).empty());
    const Nanos took = empty.clock.Now() - start;
    const Nanos bound = ScanBoundEmptyLine(empty.state.settings, range);
    EXPECT_LE(took, bound);
    EXPECT_EQ(progress.tried, 20);
    std::printf("two-wire %s, 20 empty numbers at 9600: %.3f s, bound %.3f s\n",
                protocol == ExchangeProtocol::Traditional ? "traditional" : "FT1.2",
                std::chrono::duration<double>(took).count(), std::chrono::duration<double>(bound).count());

    Rig loop;
    loop.state.settings.Link = static_cast<std::uint8_t>(LinkType::CurrentLoopTwoWire);
    loop.state.settings.Protocol = static_cast<std::uint8_t>(protocol);
    SimControllerLine plant(loop.line, {At(7, 9600, DeviceModel::Model10Extensible, protocol)});
    loop.line.SetEcho(true);  // after the plant, which takes the line as four-wire
    ASSERT_TRUE(loop.Open());
    CollectingProgress found;
    const auto controllers = ScanLine(loop.port, loop.state.settings, ScanRange{{6, 7, 8}, {5}}, found);
    ASSERT_EQ(controllers.size(), 1u);
    EXPECT_EQ(controllers[0].network, 7);
    EXPECT_EQ(controllers[0].version, 0x0523);
    EXPECT_EQ(ScanStateText(controllers[0]), "РАБОТА");
  }
}

// Bytes that come late, just after the 100 ms of the number probed before
// (an answer or an echo held up on the line or in an adapter, noise), while
// the host moves on to the next number (5 ms here), are not read as the next
// number's answer: the controller at 3 is found.
TEST(LineScan, LateBytesOfThePreviousNumberDoNotHideTheNextController) {
  struct Case {
    const char* name;
    bool twoWire;
    std::vector<std::uint8_t> late;
  };
  const Case cases[] = {
      {"four-wire, a late answer of 2", false, {0x02}},
      {"four-wire, noise", false, {0x55, 0xAA, 0x55}},
      {"two-wire, a late echo of 2", true, {0x02}},
      {"two-wire, noise", true, {0x55, 0xAA}},
  };
  // The host's time between two numbers (the progress shown, the system).
  class Pacing final : public ScanProgress {
   public:
    explicit Pacing(VirtualClock& clock) : clock_(clock) {}
    void Trying(int, int, int, int) override { clock_.SleepFor(5ms); }

   private:
    VirtualClock& clock_;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig;
    if (c.twoWire) rig.state.settings.Link = static_cast<std::uint8_t>(LinkType::CurrentLoopTwoWire);
    SimControllerLine plant(rig.line, {At(3, 9600)});
    rig.line.SetEcho(c.twoWire);
    ASSERT_TRUE(rig.Open());
    // The probe of 2 begins after the first 5 ms and ends when its address
    // has left and 100 ms have passed; the late bytes come right after.
    rig.line.PeerSend(c.late, rig.clock.Now() + 5ms + SimLine::CharTime(9600) + 100ms);
    Pacing pacing(rig.clock);
    const auto found = ScanLine(rig.port, rig.state.settings, ScanRange{{2, 3}, {5}}, pacing);
    EXPECT_EQ(found.size(), 1u);
    if (found.empty()) continue;
    EXPECT_EQ(found[0].network, 3);
    EXPECT_EQ(found[0].version, 0x0523);
  }
}

TEST(LineScan, NetworkListsTakeNumbersAndRanges) {
  struct Case {
    const char* text;
    std::vector<int> numbers;  // empty: refused
  };
  const Case cases[] = {
      {"3", {3}},
      {"3,5,9-12", {3, 5, 9, 10, 11, 12}},
      {"0-2,1", {0, 1, 2}},
      {"127", {127}},
      {"128", {}},
      {"5-3", {}},
      {"3,,5", {}},
      {"3,", {}},
      {"", {}},
      {"a", {}},
      {"-3", {}},
      {"-0", {}},
      {"+5", {}},
      {" 5", {}},
      {"0x5", {}},
      {"0000000005", {5}},
  };
  for (const auto& c : cases) {
    std::vector<int> out{99};
    const bool ok = ParseNetworkList(c.text, out);
    EXPECT_EQ(ok, !c.numbers.empty()) << c.text;
    if (ok) {
      EXPECT_EQ(out, c.numbers) << c.text;
    }
  }
}
