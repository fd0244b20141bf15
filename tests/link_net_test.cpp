// The network port against a recording RFC 2217 peer on loopback: the exact
// bytes of the opening, of a format change after an address character, of
// the lines of each link kind and of a purge; IAC doubling both ways; the
// port names; the failures, each named with the host and the reason; and
// servers that flood the port or stream random Telnet at it, each wait ended
// within its bound, the memory flat.
#include <gtest/gtest.h>
#include <netdb.h>

#include <algorithm>
#include <vector>
#include <thread>
#include <cstring>
#include <cerrno>
#include <optional>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>

#include "link/port_device.h"
#include "link/serial_port.h"
#include "platform/clock.h"
#include "tests/rig.h"
#include "tests/net_peer.h"

using namespace namelor;
using namespace namelor::nettest;
using namespace std::chrono_literals;

namespace {

// Short bounds, so that the failure cases stay quick.
constexpr NetTimeouts kQuick{1000ms, 500ms, 100ms, 1000ms};

Bytes Sub(std::initializer_list<std::uint8_t> body) {
  Bytes b{0xFF, 0xFA, 0x2C};
  b.insert(b.end(), body);
  b.insert(b.end(), {0xFF, 0xF0});
  return b;
}

Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// WILL/DO BINARY, WILL/DO SGA, WILL COM-PORT-OPTION.
const Bytes kHello{0xFF, 0xFB, 0x00, 0xFF, 0xFD, 0x00, 0xFF, 0xFB, 0x03, 0xFF, 0xFD, 0x03, 0xFF, 0xFB, 0x2C};
// Once the server agreed: no line or modem state notices (SET-LINESTATE-MASK 0, SET-MODEMSTATE-MASK 0).
const Bytes kOpening = Cat({kHello, Sub({10, 0}), Sub({11, 0})});
// 9600 baud, 8 data bits, no parity, 2 stop bits.
const Bytes kFormatNet0 = Cat({Sub({1, 0x00, 0x00, 0x25, 0x80}), Sub({2, 8}), Sub({3, 1}), Sub({4, 2})});

std::string Hex(const Bytes& b) {
  std::string s;
  char buf[4];
  for (auto v : b) {
    std::snprintf(buf, sizeof buf, "%02X ", v);
    s += buf;
  }
  return s;
}

// The program's port on a PortDevice, Com1 mapped to `url`.
struct NetRig {
  explicit NetRig(const std::string& url, LinkType link = LinkType::Rs232, int net = 0, NetTimeouts t = kQuick)
      : device(t),
        port(device, clock, settings, table, hooks,
             [url](const std::string& name) -> std::optional<std::string> {
               if (name == "NAMELOR_COM1") return url;
               return std::nullopt;
             }) {
    settings.Link = static_cast<std::uint8_t>(link);
    settings.NetworkNumber = static_cast<std::uint8_t>(net);
  }
  SteadyClock clock;
  LinkSettings settings;
  PortAddressTable table{};
  namelor::testing::RecordingHooks hooks;
  PortDevice device;
  SerialPort port;
};

}  // namespace

struct LineCase {
  const char* name;
  LinkType link;
  Bytes atOpen, toTransmit, toReceive;
};
void PrintTo(const LineCase& c, std::ostream* os) { *os << c.name; }

class Rfc2217Lines : public ::testing::TestWithParam<LineCase> {};

// The lines as each link kind drives them at the open and around a request;
// a line already in the state asked for is not sent again.
TEST_P(Rfc2217Lines, OpeningAndTurnsSendTheExactCommands) {
  const LineCase& c = GetParam();
  Rfc2217Peer peer({});
  {
    NetRig rig(peer.Url(), c.link);
    ASSERT_TRUE(rig.port.OpenPort("Com1", 5, 1)) << rig.device.NetworkFailure();
    rig.port.LineToTransmit();
    rig.port.LineToReceive();
    EXPECT_EQ(rig.device.NetworkFailure(), "");
  }
  const Bytes expected = Cat({kOpening, kFormatNet0, c.atOpen, c.toTransmit, c.toReceive});
  EXPECT_EQ(Hex(peer.Received()), Hex(expected));
}

INSTANTIATE_TEST_SUITE_P(
    Link, Rfc2217Lines,
    ::testing::Values(
        LineCase{"Rs232", LinkType::Rs232, Cat({Sub({5, 9}), Sub({5, 12})}), {}, {}},
        LineCase{"CurrentLoop", LinkType::CurrentLoop, Cat({Sub({5, 8}), Sub({5, 12})}), {}, {}},
        // RS-485: break off, DTR off, RTS on to send; RTS off and break on to receive.
        LineCase{"Rs485", LinkType::Rs485, {}, Cat({Sub({5, 6}), Sub({5, 9}), Sub({5, 11})}),
                 Cat({Sub({5, 12}), Sub({5, 5})})},
        LineCase{"Rs485Plus", LinkType::Rs485Plus, {}, Cat({Sub({5, 9}), Sub({5, 12})}), {}}),
    [](const ::testing::TestParamInfo<LineCase>& info) { return std::string(info.param.name); });

TEST(Rfc2217Port, AddressCharacterGoesInMarkThenOnlyTheParityChangesToSpace) {
  Rfc2217Peer peer({});
  {
    NetRig rig(peer.Url(), LinkType::Rs232, 5);
    ASSERT_TRUE(rig.port.OpenPort("Com1", 5, 1));
    const std::uint8_t address = 5;
    ASSERT_TRUE(rig.port.PortWrite(&address, 1));
    rig.port.SetPortFormat(0, 5, /*drainFirst=*/true);
    rig.port.SetPortFormat(0, 5);  // unchanged: nothing is sent
    EXPECT_EQ(rig.device.NetworkFailure(), "");
  }
  const Bytes expected = Cat({kOpening, Sub({1, 0x00, 0x00, 0x25, 0x80}), Sub({2, 8}), Sub({3, 4}), Sub({4, 1}),
                              Sub({5, 9}), Sub({5, 12}), Bytes{0x05}, Sub({3, 5})});
  EXPECT_EQ(Hex(peer.Received()), Hex(expected));
}

TEST(Rfc2217Port, PurgeDropsWhatArrivedBeforeItsAnswer) {
  Rfc2217Peer::Script script;
  script.dataOnConnect = {0x11, 0x22, 0xFF, 0xFF};
  Rfc2217Peer peer(script);
  {
    NetRig rig(peer.Url());
    ASSERT_TRUE(rig.port.OpenPort("Com1", 5, 1));
    rig.port.PurgeInput();
    rig.port.SetReadTimeout(std::chrono::milliseconds(200));
    std::uint8_t b[4];
    EXPECT_EQ(rig.port.PortRead(b, 4), 0u);
  }
  const Bytes expected = Cat({kOpening, kFormatNet0, Sub({5, 9}), Sub({5, 12}), Sub({12, 1})});
  EXPECT_EQ(Hex(peer.Received()), Hex(expected));
}

TEST(Rfc2217Port, BlocksFullOf0xFFAreDoubledOutAndUndoubledIn) {
  // A names block of unused entries: 0xFF throughout, each doubled on the wire.
  Bytes block(64, 0xFF);
  block.insert(block.end(), {0x01, 0xFF, 0x02});
  Bytes doubled;
  for (auto b : block) {
    doubled.push_back(b);
    if (b == 0xFF) doubled.push_back(0xFF);
  }
  Rfc2217Peer::Script script;
  script.dataOnConnect = doubled;
  Rfc2217Peer peer(script);
  {
    NetRig rig(peer.Url());
    ASSERT_TRUE(rig.port.OpenPort("Com1", 5, 1));
    Bytes in(block.size() + 1);
    rig.port.SetReadTimeout(std::chrono::milliseconds(300));
    EXPECT_EQ(rig.port.PortRead(in.data(), in.size()), block.size());
    in.resize(block.size());
    EXPECT_EQ(Hex(in), Hex(block));
    ASSERT_TRUE(rig.port.PortWrite(block));
  }
  EXPECT_EQ(Hex(peer.Received()), Hex(Cat({kOpening, kFormatNet0, Sub({5, 9}), Sub({5, 12}), doubled})));
}

TEST(Rfc2217Port, ABaudRateWith0xFFIsDoubledInsideTheCommand) {
  // 65535 baud is not one of the program's rates, but the escaping of a
  // command's value is the same for all.
  Rfc2217Peer peer({});
  {
    Rfc2217Serial serial(kQuick);
    ASSERT_TRUE(serial.Open(peer.Url(), nullptr)) << serial.Failure();
    serial.SetFormat(CharFormat{65535, Parity::None, 2});
    EXPECT_EQ(serial.Failure(), "");
  }
  EXPECT_EQ(Hex(peer.Received()),
            Hex(Cat({kOpening, Sub({1, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF}), Sub({2, 8}), Sub({3, 1}), Sub({4, 2})})));
}

struct FailureCase {
  const char* name;
  Rfc2217Peer::Script script;
  bool opens;              // the open itself succeeds (the failure comes with the format)
  const char* reason;      // part of the text
};
void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

Rfc2217Peer::Script Refusing() {
  Rfc2217Peer::Script s;
  s.refuseComPort = true;
  return s;
}
Rfc2217Peer::Script Silent() {
  Rfc2217Peer::Script s;
  s.telnet = false;
  return s;
}
Rfc2217Peer::Script Unanswered(std::uint8_t command) {
  Rfc2217Peer::Script s;
  s.unanswered = {command};
  return s;
}

class Rfc2217Failures : public ::testing::TestWithParam<FailureCase> {};

TEST_P(Rfc2217Failures, NameTheHostAndTheReasonWithinTheBound) {
  const FailureCase& c = GetParam();
  Rfc2217Peer peer(c.script);
  NetRig rig(peer.Url());
  const auto start = std::chrono::steady_clock::now();
  const bool opened = rig.port.OpenPort("Com1", 5, 1);
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_LT(took, 2s);
  EXPECT_EQ(opened, c.opens);
  const std::string failure = rig.device.NetworkFailure();
  EXPECT_NE(failure.find("127.0.0.1"), std::string::npos) << failure;
  EXPECT_NE(failure.find(c.reason), std::string::npos) << failure;
  // Nothing goes out after a failure.
  const std::uint8_t b = 0x05;
  EXPECT_FALSE(rig.port.PortWrite(&b, 1));
}

INSTANTIATE_TEST_SUITE_P(
    Server, Rfc2217Failures,
    ::testing::Values(FailureCase{"RefusesComPortOption", Refusing(), false, "COM-PORT-OPTION"},
                      FailureCase{"SaysNothing", Silent(), false, "не ответил на COM-PORT-OPTION"},
                      FailureCase{"NeverAnswersSetParity", Unanswered(3), true, "не ответил на SET-PARITY"}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

// A port on the network that cannot be reached: the open failure carries the
// host, the TCP port and the system's reason, and the open message (the
// windows' error box, the command line's line) words them.
TEST(Rfc2217Port, OpenFailuresNameTheHostTheTcpPortAndTheReason) {
  int port = 0;
  int fd = ListenLoopback(port);
  ASSERT_GE(fd, 0);
  close(fd);  // nobody listens there now
  const std::string refusedUrl = "rfc2217://127.0.0.1:" + std::to_string(port);
  PortDevice device(kQuick);
  OpenFailure failure;
  EXPECT_FALSE(device.Open(refusedUrl, &failure));
  EXPECT_EQ(failure.device, refusedUrl);
  EXPECT_EQ(failure.host, "127.0.0.1");
  EXPECT_EQ(failure.tcpPort, std::to_string(port));
  EXPECT_EQ(failure.error, ECONNREFUSED);
  EXPECT_EQ(OpenFailureText("Com2", failure),
            "Ошибка открытия последовательного порта Com2 (" + refusedUrl + "): нет соединения с узлом 127.0.0.1, "
            "порт TCP " + std::to_string(port) + ": в соединении отказано" +
            ". Узел отказал в соединении: сервер портов на нем не запущен или порт TCP не тот");
  // The connection's own account stays for the end of a command.
  EXPECT_NE(device.NetworkFailure().find(std::strerror(ECONNREFUSED)), std::string::npos) << device.NetworkFailure();

  EXPECT_FALSE(device.Open("tcp://no-such-host.invalid:4001", &failure));
  EXPECT_TRUE(failure.hostUnknown);
  EXPECT_EQ(failure.error, 0);
  EXPECT_FALSE(failure.systemText.empty());
  EXPECT_EQ(OpenFailureText("Com1", failure),
            "Ошибка открытия последовательного порта Com1 (tcp://no-such-host.invalid:4001): узел no-such-host.invalid "
            "не найден. Проверьте имя узла или укажите его адрес");

  // A listener whose queue is full drops the connection request: no answer
  // within the connection time.
  const int full = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(full, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(listen(full, 0), 0);
  socklen_t len = sizeof a;
  getsockname(full, reinterpret_cast<sockaddr*>(&a), &len);
  std::vector<int> queued;
  for (int i = 0; i < 2; ++i) {
    queued.push_back(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    connect(queued.back(), reinterpret_cast<sockaddr*>(&a), sizeof a);
  }
  std::this_thread::sleep_for(50ms);
  const std::string silentUrl = "rfc2217://127.0.0.1:" + std::to_string(ntohs(a.sin_port));
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(device.Open(silentUrl, &failure));
  EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
  EXPECT_EQ(failure.error, ETIMEDOUT);
  EXPECT_EQ(OpenFailureText("Com1", failure),
            "Ошибка открытия последовательного порта Com1 (" + silentUrl + "): нет соединения с узлом 127.0.0.1, "
            "порт TCP " + std::to_string(ntohs(a.sin_port)) + ": время ожидания истекло" +
            ". Узел не ответил: он выключен, недоступен или соединение не пропускает сетевой экран");
  for (int q : queued) close(q);
  close(full);

  // A server that answers but will not serve the port: its refusal as it was.
  Rfc2217Peer::Script refusing;
  refusing.refuseComPort = true;
  Rfc2217Peer peer(refusing);
  EXPECT_FALSE(device.Open(peer.Url(), &failure));
  EXPECT_EQ(failure.host, "127.0.0.1");
  EXPECT_EQ(OpenFailureText("Com1", failure), "Ошибка открытия последовательного порта Com1 (" + peer.Url() +
                                                  "): сервер 127.0.0.1 не поддерживает RFC 2217 (отказ от "
                                                  "COM-PORT-OPTION)");
}

TEST(Rfc2217Port, AConnectionClosedDuringAWriteFailsTheWriteAndLaterReadsAtOnce) {
  Rfc2217Peer::Script script;
  script.closeAfterBytes = 200;
  Rfc2217Peer peer(script);
  NetRig rig(peer.Url());
  ASSERT_TRUE(rig.port.OpenPort("Com1", 5, 1));
  const Bytes block(64, 0x20);
  bool failed = false;
  for (int i = 0; i < 200 && !failed; ++i) {
    failed = !rig.port.PortWrite(block);
    std::this_thread::sleep_for(1ms);
  }
  EXPECT_TRUE(failed);
  const std::string failure = rig.device.NetworkFailure();
  EXPECT_NE(failure.find("127.0.0.1"), std::string::npos) << failure;
  EXPECT_TRUE(failure.find("закрыто") != std::string::npos || failure.find("разорвано") != std::string::npos)
      << failure;
  const auto start = std::chrono::steady_clock::now();
  std::uint8_t b = 0;
  EXPECT_EQ(rig.port.PortRead(&b, 1), 0u);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 500ms);
}

TEST(RawTcpPort, PassesBytesAsTheyAreAndRefusesAParityOrRs485Switching) {
  Rfc2217Peer::Script raw;
  raw.telnet = false;
  Bytes block(16, 0xFF);
  {
    Rfc2217Peer peer(raw);
    NetRig rig(peer.Url("tcp"));
    ASSERT_TRUE(rig.port.OpenPort("Com1", 5, 1));
    ASSERT_TRUE(rig.port.PortWrite(block));
    EXPECT_EQ(rig.device.NetworkFailure(), "");
    rig.device.Close();
    EXPECT_EQ(Hex(peer.Received()), Hex(block));
  }
  struct Refused {
    LinkType link;
    int net;
    const char* reason;
  };
  for (const Refused& r : {Refused{LinkType::Rs232, 5, "четность MARK"}, Refused{LinkType::Rs485, 0, "RTS"}}) {
    Rfc2217Peer peer(raw);
    NetRig rig(peer.Url("tcp"), r.link, r.net);
    rig.port.OpenPort("Com1", 5, 1);
    rig.port.LineToTransmit();
    EXPECT_FALSE(rig.port.PortWrite(block));
    const std::string failure = rig.device.NetworkFailure();
    EXPECT_NE(failure.find(r.reason), std::string::npos) << failure;
    EXPECT_NE(failure.find("rfc2217://"), std::string::npos) << failure;
    rig.device.Close();
    EXPECT_TRUE(peer.Received().empty());
  }
}

TEST(NetPortNames, UrlsAreParsedAndMalformedOnesExplained) {
  struct Case {
    const char* name;
    bool ok;
    const char* host;
    const char* port;
  };
  for (const Case& c : {Case{"rfc2217://10.0.0.7:4001", true, "10.0.0.7", "4001"},
                        Case{"tcp://plant-server:2001", true, "plant-server", "2001"},
                        Case{"rfc2217://[::1]:4001", true, "::1", "4001"},
                        Case{"rfc2217://[fe80::1%eth0]:7000", true, "fe80::1%eth0", "7000"},
                        Case{"rfc2217://::1:4001", false, "", ""},
                        Case{"rfc2217://host", false, "", ""},
                        Case{"tcp://:4001", false, "", ""},
                        Case{"tcp://host:70000", false, "", ""},
                        Case{"tcp://host:40x1", false, "", ""}}) {
    std::string error;
    auto e = ParseNetEndpoint(c.name, &error);
    EXPECT_EQ(e.has_value(), c.ok) << c.name << ": " << error;
    if (e) {
      EXPECT_EQ(e->host, c.host);
      EXPECT_EQ(e->port, c.port);
    } else {
      EXPECT_EQ(error.rfind(c.name, 0), 0u) << error;
    }
  }
  EXPECT_TRUE(IsNetworkPortName("tcp://h:1"));
  EXPECT_FALSE(IsNetworkPortName("/dev/ttyUSB0"));
}

// Servers as they are in the field: an answer with bytes after the value in
// force is that value; line and modem state notices are dropped, not taken
// for answers; binary mode refused either way ends the open with that reason.
struct LooseCase {
  const char* name;
  Rfc2217Peer::Script script;
  const char* reason;  // empty: the port opens and takes the format
};
void PrintTo(const LooseCase& c, std::ostream* os) { *os << c.name; }

Rfc2217Peer::Script Loose(void (*change)(Rfc2217Peer::Script&)) {
  Rfc2217Peer::Script s;
  change(s);
  return s;
}

class Rfc2217LooseServers : public ::testing::TestWithParam<LooseCase> {};

TEST_P(Rfc2217LooseServers, TakeTheValueInForceAndRefuseOnlyWhatMatters) {
  const LooseCase& c = GetParam();
  Rfc2217Peer peer(c.script);
  NetRig rig(peer.Url(), LinkType::Rs232, 5);
  const bool opened = rig.port.OpenPort("Com1", 5, 1);
  const std::string failure = rig.device.NetworkFailure();
  if (std::string(c.reason).empty()) {
    ASSERT_TRUE(opened) << failure;
    // A change of parity only after the address character: answered as well.
    rig.port.SetPortFormat(0, 5);
    const std::uint8_t b = 0x05;
    EXPECT_TRUE(rig.port.PortWrite(&b, 1));
    EXPECT_EQ(rig.device.NetworkFailure(), "");
    rig.device.Close();
    const Bytes got = peer.Received();
    EXPECT_EQ(Hex(Bytes(got.end() - std::min<std::size_t>(got.size(), 8), got.end())), Hex(Cat({Sub({3, 5}), {0x05}})));
  } else {
    EXPECT_FALSE(opened);
    EXPECT_NE(failure.find("127.0.0.1"), std::string::npos) << failure;
    EXPECT_NE(failure.find(c.reason), std::string::npos) << failure;
    rig.device.Close();
    // After the negotiation only Telnet's acknowledgement of the refusal
    // (WONT/DONT BINARY): no port command, no format, no data.
    const Bytes got = peer.Received();
    ASSERT_GE(got.size(), kHello.size());
    EXPECT_EQ(Hex(Bytes(got.begin(), got.begin() + static_cast<std::ptrdiff_t>(kHello.size()))), Hex(kHello));
    const Bytes after(got.begin() + static_cast<std::ptrdiff_t>(kHello.size()), got.end());
    for (std::size_t i = 0; i < after.size(); i += 3)
      EXPECT_TRUE(i + 2 < after.size() && after[i] == 0xFF && (after[i + 1] == 0xFC || after[i + 1] == 0xFE) &&
                  after[i + 2] == 0x00)
          << Hex(after);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Server, Rfc2217LooseServers,
    ::testing::Values(
        LooseCase{"ExtraBytesAfterEachValue", Loose([](auto& s) { s.answerExtra = {0x00, 0x7F}; }), ""},
        LooseCase{"ExtraIacAfterEachValue", Loose([](auto& s) { s.answerExtra = {0xFF}; }), ""},
        LooseCase{"NoticesBeforeEachAnswer", Loose([](auto& s) { s.notices = true; }), ""},
        LooseCase{"NoticesAndExtraBytes", Loose([](auto& s) { s.notices = true, s.answerExtra = {0x01}; }), ""},
        LooseCase{"BinaryRefusedToTheServer", Loose([](auto& s) { s.refuseBinaryIn = true; }),
                  "BINARY) для данных к серверу"},
        LooseCase{"BinaryRefusedFromTheServer", Loose([](auto& s) { s.refuseBinaryOut = true; }),
                  "BINARY) для данных от сервера"},
        LooseCase{"BinaryRefusedBothWays", Loose([](auto& s) { s.refuseBinaryIn = s.refuseBinaryOut = true; }),
                  "BINARY) в обе стороны"}),
    [](const ::testing::TestParamInfo<LooseCase>& info) { return std::string(info.param.name); });

namespace {

// Hooks of a program with windows: waits cut into 10 ms slices, each
// between-slices call counted; the waits stop after `stopAfter` of them.
struct SlicingHooks : UiHooks {
  int calls = 0;
  int stopAfter = -1;
  Nanos WaitSlice() const override { return std::chrono::milliseconds(10); }
  bool WaitGoesOn() override {
    ++calls;
    if (stopAfter >= 0 && calls >= stopAfter) StopWaits(true);
    return UiHooks::WaitGoesOn();
  }
};

// A listener whose queue is full: a connection to it gets no answer.
struct FullListener {
  FullListener() {
    fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd, 0) != 0) return;
    socklen_t len = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
    for (int i = 0; i < 2; ++i) {
      queued.push_back(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
      connect(queued.back(), reinterpret_cast<sockaddr*>(&a), sizeof a);
    }
    std::this_thread::sleep_for(50ms);
  }
  ~FullListener() {
    for (int q : queued) close(q);
    close(fd);
  }
  int fd = -1;
  int port = 0;
  std::vector<int> queued;
};

}  // namespace

// The windows stay alive while a port server is awaited: the connection's
// wait is cut into the hooks' slices, and the user's stop ends it at once.
TEST(NetPortWaits, TheConnectionWaitsInTheHooksSlicesAndEndsOnAStop) {
  FullListener full;
  ASSERT_GT(full.port, 0);
  const std::string url = "rfc2217://127.0.0.1:" + std::to_string(full.port);
  {
    SlicingHooks hooks;
    PortDevice device(kQuick);  // 1 s to connect
    device.SetWaitHooks(&hooks);
    OpenFailure failure;
    EXPECT_FALSE(device.Open(url, &failure));
    EXPECT_EQ(failure.error, ETIMEDOUT);
    // About 100 slices of 10 ms; none of them longer than a few slices.
    EXPECT_GE(hooks.calls, 40);
  }
  {
    SlicingHooks hooks;
    hooks.stopAfter = 5;
    PortDevice device(NetTimeouts{20s, 500ms, 100ms, 1000ms});
    device.SetWaitHooks(&hooks);
    OpenFailure failure;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(device.Open(url, &failure));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
    EXPECT_EQ(hooks.calls, 5);
    EXPECT_EQ(failure.error, ECANCELED);
  }
  // Through the program's port: SerialPort hands its hooks to the device.
  {
    SlicingHooks hooks;
    hooks.stopAfter = 3;
    SteadyClock clock;
    LinkSettings settings;
    PortAddressTable table{};
    PortDevice device(NetTimeouts{20s, 500ms, 100ms, 1000ms});
    SerialPort port(device, clock, settings, table, hooks, [url](const std::string& name) -> std::optional<std::string> {
      if (name == "NAMELOR_COM1") return url;
      return std::nullopt;
    });
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(port.OpenPort("Com1", 5, 1));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
    EXPECT_EQ(hooks.calls, 3);
  }
}

// A name with several addresses, the first of which never answers (an IPv6
// address on a network without IPv6): each has its share of the bound, so
// the next is reached within it; when none answers, the whole bound is kept.
TEST(NetPortWaits, EachAddressOfANameHasItsShareOfTheBound) {
  FullListener full;
  ASSERT_GT(full.port, 0);
  Rfc2217Peer peer({});
  sockaddr_in silent{}, server{};
  silent.sin_family = server.sin_family = AF_INET;
  silent.sin_addr.s_addr = server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  silent.sin_port = htons(static_cast<std::uint16_t>(full.port));
  server.sin_port = htons(static_cast<std::uint16_t>(peer.Port()));
  auto address = [](sockaddr_in& to, addrinfo* next) {
    addrinfo a{};
    a.ai_family = AF_INET;
    a.ai_socktype = SOCK_STREAM;
    a.ai_addr = reinterpret_cast<sockaddr*>(&to);
    a.ai_addrlen = sizeof to;
    a.ai_next = next;
    return a;
  };
  auto plainWait = [](net::SocketHandle s, std::chrono::steady_clock::time_point until) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    return net::WaitSocket(s, true, static_cast<int>(std::max<long long>(left.count(), 0)));
  };
  addrinfo second = address(server, nullptr);
  addrinfo first = address(silent, &second);
  auto start = std::chrono::steady_clock::now();
  ConnectOutcome reached = ConnectInTurn(&first, start + 2s, plainWait);
  auto took = std::chrono::steady_clock::now() - start;
  EXPECT_NE(reached.socket, net::kNoSocket);
  // The silent one had half of the 2 s.
  EXPECT_GE(took, 900ms);
  EXPECT_LT(took, 1500ms);
  net::CloseSocket(reached.socket);

  // Three silent ones: a third each, the bound kept, the reason a time-out.
  addrinfo third = address(silent, nullptr);
  addrinfo middle = address(silent, &third);
  addrinfo head = address(silent, &middle);
  std::vector<std::chrono::steady_clock::duration> waits;
  start = std::chrono::steady_clock::now();
  ConnectOutcome none = ConnectInTurn(&head, start + 1500ms, [&](net::SocketHandle s, auto until) {
    const auto begun = std::chrono::steady_clock::now();
    const int r = plainWait(s, until);
    waits.push_back(std::chrono::steady_clock::now() - begun);
    return r;
  });
  took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(none.socket, net::kNoSocket);
  EXPECT_EQ(none.last.code, ETIMEDOUT);
  EXPECT_LT(took, 1700ms);
  ASSERT_EQ(waits.size(), 3u);
  for (auto w : waits) {
    EXPECT_GE(w, 400ms);
    EXPECT_LT(w, 700ms);
  }
}

TEST(NetPortNames, TlsSchemesAndTheirFilesRoundTrip) {
  struct Case {
    const char* name;
    bool ok;
    bool tls;
    net::TlsFiles files;
  };
  for (const Case& c :
       {Case{"rfc2217+tls://10.0.0.7:4002", true, true, {}},
        Case{"tcp+tls://[::1]:4002?ca=/etc/ca.pem", true, true, {"/etc/ca.pem", "", ""}},
        Case{"rfc2217+tls://h:1?cert=me.pem&key=my%20key%26.pem&ca=c", true, true, {"c", "me.pem", "my key&.pem"}},
        Case{"rfc2217://h:1?ca=c", false, false, {}},
        Case{"rfc2217+tls://h:1?ca=", false, true, {}},
        Case{"rfc2217+tls://h:1?ca=a&ca=b", false, true, {}},
        Case{"rfc2217+tls://h:1?pin=x", false, true, {}},
        Case{"rfc2217+tls://h:1?ca=%4", false, true, {}}}) {
    std::string error;
    const auto e = ParseNetEndpoint(c.name, &error);
    EXPECT_EQ(e.has_value(), c.ok) << c.name << ": " << error;
    EXPECT_TRUE(IsNetworkPortName(c.name)) << c.name;
    if (!e) continue;
    EXPECT_EQ(e->tls, c.tls) << c.name;
    EXPECT_EQ(e->tlsFiles, c.files) << c.name;
    const auto again = ParseNetEndpoint(NetEndpointUrl(*e), &error);
    ASSERT_TRUE(again) << NetEndpointUrl(*e) << ": " << error;
    EXPECT_EQ(again->tlsFiles, c.files);
    EXPECT_EQ(again->host, e->host);
    EXPECT_EQ(again->kind, e->kind);
  }
}

namespace {

// What a step run in a child process gave back: how long its parts took, the
// growth of the child's memory (its peak resident size over the resident
// size when it began, which holds whatever the test program holds besides),
// and what the port said.
struct ChildRun {
  bool ended = false;  // within the patience of the parent
  bool opened = false;
  double openSeconds = 0, readSeconds = 0;
  long growthKb = 0;
  std::string failure;
};

long StatusKb(const std::string& field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(field + ":", 0) == 0) return std::atol(line.c_str() + field.size() + 1);
  return -1;
}

// Runs `step` in a child process, so that its peak memory is its own and a
// port that never returns is ended after `patience`; `meanwhile` runs in the
// parent. The step fills in everything but `ended` and `growthKb`.
ChildRun InChild(std::chrono::milliseconds patience, const std::function<void(ChildRun&)>& step,
                 const std::function<void()>& meanwhile = {}) {
  int fds[2];
  ChildRun run;
  if (pipe(fds) != 0) return run;
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    const long before = StatusKb("VmRSS");
    ChildRun r;
    step(r);
    r.growthKb = StatusKb("VmHWM") - before;
    std::ostringstream out;
    out << r.opened << ' ' << r.openSeconds << ' ' << r.readSeconds << ' ' << r.growthKb << ' ' << r.failure;
    const std::string text = out.str();
    (void)!write(fds[1], text.data(), text.size());
    _exit(0);
  }
  close(fds[1]);
  const auto until = std::chrono::steady_clock::now() + patience;
  if (meanwhile) meanwhile();
  std::string text;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    pollfd p{fds[0], POLLIN, 0};
    if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
    char buf[512];
    const ssize_t n = read(fds[0], buf, sizeof buf);
    if (n <= 0) {
      run.ended = true;
      break;
    }
    text.append(buf, static_cast<std::size_t>(n));
  }
  close(fds[0]);
  if (!run.ended) kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  std::istringstream in(text);
  in >> run.opened >> run.openSeconds >> run.readSeconds >> run.growthKb;
  std::getline(in >> std::ws, run.failure);
  return run;
}

constexpr long kMaxGrowthKb = 50 * 1024;

// Under AddressSanitizer freed memory waits in quarantine and every chunk
// costs several times its plain time, so a flood can outlast its bound
// before it reaches the cap. There the cases run for the sanitizer's checks
// of every byte handled and for their logic; their figures (the time, the
// memory, which limit ended the wait) are held by the plain build.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kFiguresHold = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kFiguresHold = false;
#else
constexpr bool kFiguresHold = true;
#endif
#else
constexpr bool kFiguresHold = true;
#endif

}  // namespace

// Servers that keep sending: every wait of the port ends within its bound
// (plus a slice) whatever comes, what is held stays bounded, and a server
// that sends far more data than any answer fails the connection as a fault
// of the line.
struct FloodCase {
  const char* name;
  Rfc2217Peer::Script script;
  bool opens;
  const char* reason;  // part of the failure; empty: none
};
void PrintTo(const FloodCase& c, std::ostream* os) { *os << c.name; }

Rfc2217Peer::Script Flooding(bool telnet, long after, Bytes repeat) {
  Rfc2217Peer::Script s;
  s.telnet = telnet;
  s.repeatAfterBytes = after;
  s.repeat = std::move(repeat);
  return s;
}

// COM-PORT-OPTION answers nobody asked for (command 50), and DO and WILL of an
// option the program does not take, over and over.
const Bytes kJunk = Cat({Sub({150}), Sub({112, 1}), {0xFF, 0xFD, 0x63, 0xFF, 0xFB, 0x63}});

// DONT and DO BINARY, WONT and WILL BINARY: each pair is answered.
const Bytes kTurns{0xFF, 0xFE, 0x00, 0xFF, 0xFD, 0x00, 0xFF, 0xFC, 0x00, 0xFF, 0xFB, 0x00};

Rfc2217Peer::Script Deaf(Rfc2217Peer::Script s) {
  s.deafWhileRepeating = true;
  return s;
}

class Rfc2217Floods : public ::testing::TestWithParam<FloodCase> {};

TEST_P(Rfc2217Floods, EndEachWaitWithinItsBoundWithFlatMemory) {
  const FloodCase& c = GetParam();
  Rfc2217Peer peer(c.script);
  const auto bound = kQuick.setting + 100ms;
  const auto readBound = kQuick.control + 300ms + 100ms;  // the purge's answer, then the read's time-out
  const ChildRun run = InChild(10s, [&](ChildRun& r) {
    NetRig rig(peer.Url());
    auto start = std::chrono::steady_clock::now();
    r.opened = rig.port.OpenPort("Com1", 5, 1);
    r.openSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    rig.port.SetReadTimeout(300ms);
    rig.port.PurgeInput();
    std::uint8_t b[4];
    start = std::chrono::steady_clock::now();
    rig.port.PortRead(b, sizeof b);
    r.readSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    r.failure = rig.device.NetworkFailure();
  });
  ASSERT_TRUE(run.ended) << "the port was still waiting after 10 s";
  if (kFiguresHold) {
    EXPECT_EQ(run.opened, c.opens) << run.failure;
    EXPECT_LT(run.openSeconds, std::chrono::duration<double>(bound).count());
    EXPECT_LT(run.readSeconds, std::chrono::duration<double>(readBound).count());
    EXPECT_LT(run.growthKb, kMaxGrowthKb);
    if (std::string(c.reason).empty()) {
      EXPECT_EQ(run.failure, "");
    } else {
      EXPECT_NE(run.failure.find("127.0.0.1"), std::string::npos) << run.failure;
      EXPECT_NE(run.failure.find(c.reason), std::string::npos) << run.failure;
    }
  }
  if (kFiguresHold && c.script.repeat == kJunk) {
    // Each refusal once, however often the server asks again.
    const Bytes got = peer.Received();
    int wont = 0, dont = 0;
    for (std::size_t i = 0; i + 2 < got.size(); ++i) {
      if (got[i] != 0xFF || got[i + 2] != 0x63) continue;
      wont += got[i + 1] == 0xFC;
      dont += got[i + 1] == 0xFE;
    }
    EXPECT_EQ(wont, 1);
    EXPECT_EQ(dont, 1);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Server, Rfc2217Floods,
    ::testing::Values(
        // Data bytes in place of the negotiation, from the connection on.
        FloodCase{"DataInsteadOfTheNegotiation", Flooding(false, 0, Bytes(1024, 0x55)), false, "разорвано"},
        // Telnet commands that carry nothing, and no answer to the negotiation.
        FloodCase{"CommandsInsteadOfTheNegotiation", Flooding(false, 0, {0xFF, 0xF1, 0xFF, 0xFA, 0x18, 0x01, 0xFF, 0xF0}),
                  false, "не ответил на COM-PORT-OPTION"},
        // A server that agrees to all, then floods data once the opening is through.
        FloodCase{"DataOnceOpened", Flooding(true, static_cast<long>(kOpening.size()), Bytes(1024, 0x55)), true,
                  "разорвано"},
        // A server that agrees to all and answers each command, amid junk.
        FloodCase{"JunkAmidTheAnswers", Flooding(true, 0, kJunk), true, ""},
        // A server that turns binary mode off and on again and again, and
        // reads none of the answers (nor anything else).
        FloodCase{"TurnsAndReadsNoAnswer", Deaf(Flooding(false, 0, kTurns)), false, "не ответил на COM-PORT-OPTION"}),
    [](const ::testing::TestParamInfo<FloodCase>& info) { return std::string(info.param.name); });

// A write that the server takes nothing of, and the wait for the bytes
// written to leave the server's port, end on the user's stop as the other
// waits do, in the hooks' slices.
TEST(NetPortWaits, AStalledWriteAndTheTransmitterWaitEndOnAStop) {
  {
    // A listener that never takes its connection: what is sent fills the
    // buffers of the system, then the write stalls.
    int port = 0;
    const int fd = ListenLoopback(port);
    ASSERT_GE(fd, 0);
    RawTcpSerial serial(NetTimeouts{1000ms, 500ms, 100ms, 20s});
    ASSERT_TRUE(serial.Open("tcp://127.0.0.1:" + std::to_string(port), nullptr)) << serial.Failure();
    SlicingHooks hooks;
    hooks.stopAfter = 3;
    serial.SetWaitHooks(&hooks);
    const Bytes block(32 << 20, 0x20);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(serial.Write(block.data(), block.size()));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
    EXPECT_EQ(hooks.calls, 3);
    EXPECT_NE(serial.Failure().find("соединение прервано"), std::string::npos) << serial.Failure();
    close(fd);
  }
  {
    Rfc2217Peer peer({});
    Rfc2217Serial serial(kQuick);
    ASSERT_TRUE(serial.Open(peer.Url(), nullptr)) << serial.Failure();
    serial.SetFormat(CharFormat{300, Parity::None, 1});
    ASSERT_EQ(serial.Failure(), "");
    // A thousand characters at 300 baud: half a minute on the server's line.
    const Bytes block(1000, 0x20);
    ASSERT_TRUE(serial.Write(block.data(), block.size()));
    SlicingHooks hooks;
    hooks.stopAfter = 3;
    serial.SetWaitHooks(&hooks);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(serial.WaitTransmitterEmpty(Nanos(std::chrono::seconds(10))));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
    EXPECT_EQ(hooks.calls, 3);
  }
}

namespace {

// Random Telnet, from a seeded generator: runs of data, doubled IACs, verbs
// (mostly for the options the port negotiates), COM-PORT-OPTION answers and
// notices of every length (some beyond what the decoder keeps), other
// options' sub-negotiations, one-byte commands, and sub-negotiations cut by
// a command or never ended.
Bytes RandomTelnet(std::mt19937& rng, std::size_t size) {
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  auto byte = [&] { return static_cast<std::uint8_t>(rng()); };
  const std::uint8_t options[] = {0, 3, 44, 44, 99, 24, 255};
  Bytes out;
  while (out.size() < size) {
    switch (pick(8)) {
      case 0:
      case 1:
        for (int n = pick(40); n > 0; --n) {
          const std::uint8_t b = byte();
          out.push_back(b);
          if (b == 0xFF) out.push_back(0xFF);
        }
        break;
      case 2:
        out.insert(out.end(), {0xFF, static_cast<std::uint8_t>(251 + pick(4)), options[pick(7)]});
        break;
      case 3:
      case 4: {
        out.insert(out.end(), {0xFF, 0xFA, pick(4) ? std::uint8_t{44} : options[pick(7)],
                               static_cast<std::uint8_t>(pick(3) ? 100 + pick(14) : byte())});
        for (int n = pick(5) ? pick(6) : pick(100); n > 0; --n) {
          const std::uint8_t b = byte();
          out.push_back(b);
          if (b == 0xFF) out.push_back(0xFF);
        }
        if (pick(10)) out.insert(out.end(), {0xFF, 0xF0});
        break;
      }
      case 5:
        out.insert(out.end(), {0xFF, static_cast<std::uint8_t>(240 + pick(10))});
        break;
      case 6:
        out.push_back(0xFF);  // and whatever comes next
        break;
      default:
        out.push_back(byte());
        break;
    }
  }
  return out;
}

}  // namespace

// A minute (NAMELOR_FUZZ_SECONDS) of servers that answer the negotiation or
// not and then stream random Telnet, from the connection on or once some of
// the host's bytes came, each with a seed of its own: every step of the port
// ends within its bound plus 0.1 s, and the memory stays flat. Runs apart
// from the other tests' discovery, labelled fuzz (tests/CMakeLists.txt).
TEST(NetPortFuzz, RandomTelnetEndsEveryStepInItsBoundWithFlatMemory) {
  const char* env = std::getenv("NAMELOR_FUZZ_SECONDS");
  const auto length = std::chrono::seconds(env ? std::atoi(env) : 60);
  const unsigned firstSeed = 20261218;
  // The parent runs one server after another, each with its seed, and hands
  // the seed and the server's port to the child through a pipe; the child
  // says when it is through with a server, and in the end the worst step.
  int jobs[2], through[2];
  ASSERT_EQ(pipe(jobs), 0);
  ASSERT_EQ(pipe(through), 0);
  struct Job {
    unsigned seed;
    int port;
  };
  unsigned servers = 0;
  const ChildRun run = InChild(
      length + 60s,
      [&](ChildRun& r) {
        close(jobs[1]);
        close(through[0]);
        double worst = -1;
        std::string worstStep;
        unsigned steps = 0;
        Job job{};
        while (read(jobs[0], &job, sizeof job) == static_cast<ssize_t>(sizeof job)) {
          std::mt19937 rng(job.seed + 1);
          const bool raw = rng() % 4 == 0;
          auto timed = [&](const char* what, std::chrono::milliseconds bound, auto&& step) {
            const auto start = std::chrono::steady_clock::now();
            step();
            const double over =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start - bound).count();
            ++steps;
            if (over > worst) worst = over, worstStep = std::string(what) + ", seed " + std::to_string(job.seed);
          };
          std::unique_ptr<NetSerial> port;
          if (raw)
            port = std::make_unique<RawTcpSerial>(kQuick);
          else
            port = std::make_unique<Rfc2217Serial>(kQuick);
          const std::string url = (raw ? "tcp://127.0.0.1:" : "rfc2217://127.0.0.1:") + std::to_string(job.port);
          port->SetReadTimeout(200ms);
          timed("open", kQuick.connect + kQuick.setting, [&] { port->Open(url, nullptr); });
          for (int i = 0; i < 6 && port->IsOpen(); ++i) {
            std::uint8_t buf[300] = {};
            const CharFormat format{rng() % 2 ? 9600 : 1200, Parity::None, 2};
            timed("format", kQuick.setting, [&] { port->SetFormat(format); });
            timed("dtr", kQuick.control, [&] { port->SetDtr(rng() % 2); });
            timed("purge", 50ms, [&] { port->PurgeInput(); });
            timed("write", kQuick.stall, [&] { port->Write(buf, 1 + rng() % 140); });
            timed("read", kQuick.control + 200ms, [&] { port->Read(buf, 1 + rng() % 140); });
          }
          port.reset();
          const char done = 1;
          if (write(through[1], &done, 1) != 1) break;
        }
        r.opened = steps > 0;
        r.openSeconds = worst;
        r.failure = worstStep;
      },
      [&] {
        close(jobs[0]);
        close(through[1]);
        const auto end = std::chrono::steady_clock::now() + length;
        for (unsigned seed = firstSeed; std::chrono::steady_clock::now() < end; ++seed, ++servers) {
          std::mt19937 rng(seed);
          Rfc2217Peer::Script script;
          script.telnet = rng() % 4 != 0;
          const long after[] = {0, 0, static_cast<long>(kHello.size()), static_cast<long>(kOpening.size()), 300};
          script.repeatAfterBytes = after[rng() % 5];
          script.repeat = RandomTelnet(rng, 1 + rng() % 20000);
          if (rng() % 4 == 0) script.unanswered = {static_cast<std::uint8_t>(1 + rng() % 5)};
          Rfc2217Peer peer(script);
          const Job job{seed, peer.Port()};
          if (write(jobs[1], &job, sizeof job) != static_cast<ssize_t>(sizeof job)) break;
          pollfd p{through[0], POLLIN, 0};
          char done = 0;
          if (poll(&p, 1, 30'000) <= 0 || read(through[0], &done, 1) != 1) break;
        }
        close(jobs[1]);
      });
  close(through[0]);
  ASSERT_TRUE(run.ended) << "the port was still busy " << (length + 60s).count() << " s on";
  EXPECT_GT(servers, 0u);
  EXPECT_TRUE(run.opened) << "no step ran";
  if (kFiguresHold) {
    EXPECT_LT(run.openSeconds, 0.1) << "the worst step went beyond its bound: " << run.failure;
    EXPECT_LT(run.growthKb, kMaxGrowthKb);
  }
  std::printf("%u servers of random Telnet; the worst step %.3f s within its bound (%s); memory grew %ld kB\n",
              servers, -run.openSeconds, run.failure.c_str(), run.growthKb);
}
