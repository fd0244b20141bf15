// The exchange waits for an answer's characters on the line before reading
// them: it must wake for a handful of characters only, never take the answer
// later than its last character arrived, and keep every time-out where it was.
// On the simulated line with virtual time; the rig's device counts the
// characters that arrived while a read was waiting for them (on a line that
// delivers one character at a time, each of them is a wake-up of the program).
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "link/crc16.h"
#include "link/exchange.h"
#include "tests/rig.h"
#include "tests/script_peers.h"

using namespace namelor;
using namespace namelor::testing;
using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

namespace {

Bytes Seq(std::size_t n) {
  Bytes b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(0x20 + i);
  return b;
}

Bytes TraditionalAnswer(const Bytes& data) {
  Bytes a{0x06};
  std::uint8_t sum = 0;
  for (auto v : data) sum = static_cast<std::uint8_t>(sum + v);
  a.insert(a.end(), data.begin(), data.end());
  a.push_back(static_cast<std::uint8_t>(0 - sum));
  return a;
}

// A variable FT1.2 answer (a fixed one for exactly four data bytes) with the
// trailer of the CRC mode.
Bytes Ft12AnswerOf(std::uint8_t network, const Bytes& data, int crcMode) {
  return Ft12Answer(network, data, crcMode, data.size() == 4 && crcMode != 1);
}

// A controller that answers a whole request frame after `delay` with the
// first `sent` bytes of `answer` (all by default), and notes when the last of
// them reaches the host.
class Responder : public SimPeer {
 public:
  bool ft12 = false;
  bool crcInData = false;
  const Clock* clock = nullptr;
  Bytes answer;
  std::optional<std::size_t> sent;
  Nanos delay{0};
  Nanos lastArrival{-1};

  void OnChar(SimLine& line, const WireChar& c, Nanos at) override {
    if (!ft12 && frame_.empty() && !inFrame_ && c.value == 0x05) {
      inFrame_ = true;
      line.PeerSend({0x04}, at);
      return;
    }
    if (ft12 && frame_.empty() && c.value != 0x10 && c.value != 0x68) return;
    if (!ft12 && !inFrame_) return;
    frame_.push_back(c.value);
    std::size_t need = 0;
    if (!ft12)
      need = static_cast<std::size_t>(frame_[0]) + 2;
    else if (frame_[0] == 0x10)
      need = crcInData ? 11 : 9;
    else if (frame_.size() >= 2)
      need = 4 + frame_[1] + 2;
    if (need == 0 || frame_.size() < need) return;
    frame_.clear();
    inFrame_ = false;
    const Bytes out(answer.begin(), answer.begin() + static_cast<std::ptrdiff_t>(sent.value_or(answer.size())));
    // Characters go out no earlier than the present moment of the line.
    const Nanos start = std::max(at + delay, clock->Now());
    line.PeerSend(out, start);
    lastArrival = start + SimLine::CharTime(line.Format().baud) * static_cast<long long>(out.size());
  }

 private:
  bool inFrame_ = false;
  Bytes frame_;
};

// The rig with the responder at the far end and the port opened.
struct AnswerRig : Rig {
  Responder peer;

  AnswerRig(bool ft12, int baudIndex, int crcMode = 0) {
    state.settings.Protocol = ft12 ? 1 : 0;
    state.settings.Crc = static_cast<std::uint8_t>(crcMode);
    state.settings.NetworkNumber = ft12 ? 3 : 0;
    state.settings.BaudIndex = static_cast<std::uint8_t>(baudIndex);
    peer.ft12 = ft12;
    peer.crcInData = crcMode == 1;
    peer.clock = &clock;
    line.AttachPeer(&peer);
    EXPECT_TRUE(port.OpenPort("Com1", baudIndex, 1));
  }
  // A block read: 64 or 128 data bytes, or a status read of 2.
  ExchangeStatus Run(std::size_t expected, std::vector<std::uint8_t>& reply) {
    RequestDescriptor request = expected == 128  ? ReadBlock128(0x80, 0x00)
                                : expected == 64 ? ReadBlock64(0x80, 0x00, 0xF8)
                                                 : ReadStatus();
    reply.assign(expected + 1, 0);
    device.wakeUps = 0;
    return ExchangeRequest(port, request, reply, expected);
  }
};

}  // namespace

TEST(AnswerWait, TakesTheAnswerWhenItsLastCharacterArrivesWakingForAFewOnly) {
  struct Case {
    const char* name;
    bool ft12;
    int baudIndex;
    int crcMode;
    std::size_t data;
    Nanos delay;
  };
  const Case cases[] = {
      {"traditional 64 bytes at 9600", false, 5, 0, 64, 0ms},
      {"traditional 128 bytes at 19200", false, 6, 0, 128, 0ms},
      {"traditional 2 bytes at 19200", false, 6, 0, 2, 0ms},
      {"traditional 64 bytes at 1200", false, 2, 0, 64, 0ms},
      {"traditional 64 bytes at 300", false, 0, 0, 64, 0ms},
      {"traditional, the controller 15 ms late", false, 5, 0, 64, 15ms},
      {"FT1.2 64 bytes at 9600", true, 5, 0, 64, 0ms},
      {"FT1.2 128 bytes at 19200, CRC in the data", true, 6, 1, 128, 0ms},
      {"FT1.2 64 bytes at 19200, CRC as trailer", true, 6, 2, 64, 0ms},
      {"FT1.2 fixed answer at 19200", true, 6, 0, 4, 0ms},
      {"FT1.2 128 bytes at 300", true, 0, 0, 128, 0ms},
      {"FT1.2, the controller 15 ms late", true, 5, 0, 64, 15ms},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AnswerRig rig(c.ft12, c.baudIndex, c.crcMode);
    const Bytes data = Seq(c.data);
    rig.peer.answer = c.ft12 ? Ft12AnswerOf(3, data, c.crcMode) : TraditionalAnswer(data);
    rig.peer.delay = c.delay;
    std::vector<std::uint8_t> reply;
    ASSERT_EQ(rig.Run(c.data == 4 ? 2 : c.data, reply), ExchangeStatus::Ok);
    EXPECT_TRUE(std::equal(reply.begin(), reply.begin() + (c.data == 4 ? 2 : c.data), data.begin()));
    // Not a moment after the last character.
    EXPECT_EQ(rig.clock.Now(), rig.peer.lastArrival);
    // A few characters each way of the wait's margin, the handshake's single
    // characters, and every character the controller was late by. (At the
    // low rates an FT1.2 body is waited for 100 ms at the most; a wake-up a
    // character costs nothing there.)
    const Nanos character = SimLine::CharTime(kBaudTable[c.baudIndex]);
    const int late = static_cast<int>(c.delay / character) + 1;
    if (!c.ft12 || kBaudTable[c.baudIndex] >= 9600) {
      EXPECT_LE(rig.device.wakeUps, 16 + (c.delay.count() ? late : 0)) << "of " << rig.peer.answer.size();
    }
  }
}

TEST(AnswerWait, TraditionalDataTimeOutStaysFourSecondsFromTheAcknowledgement) {
  // The data never come, or stop after ten bytes: the read gives up 4 s after
  // the ACK arrived, the wait before it included.
  for (std::size_t sent : {std::size_t{1}, std::size_t{11}}) {
    SCOPED_TRACE(sent);
    AnswerRig rig(false, 5);
    rig.peer.answer = TraditionalAnswer(Seq(64));
    rig.peer.sent = sent;
    std::vector<std::uint8_t> reply;
    EXPECT_EQ(rig.Run(64, reply), ExchangeStatus::IncompleteData);
    const Nanos ack = rig.peer.lastArrival - SimLine::CharTime(9600) * static_cast<long long>(sent - 1);
    EXPECT_EQ(rig.clock.Now(), ack + 4s);
  }
}

TEST(AnswerWait, Ft12BodyTimeOutStaysWhereItWas) {
  struct Case {
    const char* name;
    std::size_t sent;
    Nanos slack;  // how much later than 4 s after the last byte it may be noticed
  };
  const Case cases[] = {
      // The start and the length arrive, then nothing: the body's first byte
      // is given up 2 s after the header (1.728 s bound, 2 s reads), the
      // trailer 2 s later.
      {"the header alone", 4, 0ms},
      // A controller that stops in the middle of the body is noticed at most
      // the wait's 100 ms later than 2 s after its last byte.
      {"stopped in the body", 14, 100ms},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AnswerRig rig(true, 5);
    rig.peer.answer = Ft12AnswerOf(3, Seq(64), 0);
    rig.peer.sent = c.sent;
    std::vector<std::uint8_t> reply;
    EXPECT_NE(rig.Run(64, reply), ExchangeStatus::Ok);
    EXPECT_GE(rig.clock.Now(), rig.peer.lastArrival + 4s);
    EXPECT_LE(rig.clock.Now(), rig.peer.lastArrival + 4s + c.slack);
  }
}
