// Request exchanges in both protocols against scripted controllers on the
// simulated line, with virtual time.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>

#include "link/crc16.h"
#include "link/exchange.h"
#include "tests/rig.h"
#include "tests/script_peers.h"

using namespace namelor;
using namespace namelor::testing;
using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

namespace {

// Values wrap modulo 256 and count up from 0x10 by default: Seq(20) is 0x10 to 0x23, and Seq(128,
// 0x60) runs from 0x60 to 0xDF. With all bytes distinct, a byte lost or shifted on its way to the
// reply buffer shows up in the comparison.
Bytes Seq(std::size_t n, std::uint8_t first = 0x10) {
  Bytes b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(first + i);
  return b;
}

// Data followed by the checksum that makes their sum 0.
Bytes WithSum(Bytes data) {
  std::uint8_t sum = 0;
  for (auto b : data) sum = static_cast<std::uint8_t>(sum + b);
  // The unsigned cast takes the difference modulo 256: for 0x12 0x34 the sum is 0x46 and the
  // checksum 0xBA, the same bytes the short answers below spell out by hand.
  data.push_back(static_cast<std::uint8_t>(0 - sum));
  return data;
}

double Secs(Nanos d) { return std::chrono::duration<double>(d).count(); }

// A rig on the traditional protocol with a controller model attached.
struct TraditionalRig : Rig {
  TraditionalPeer peer;
  explicit TraditionalRig(LinkType link = LinkType::Rs232) : Rig(link) {
    // The peer goes on the line before the port opens, so it is there for the first byte sent. An
    // EXPECT is used because gtest's ASSERT macros return from the function, which a constructor
    // does not allow.
    line.AttachPeer(&peer);
    EXPECT_TRUE(Open());
  }
  // The request is taken by value, so the checksum that the exchange writes into the descriptor
  // stays in this copy. A test that wants to see it has to call ExchangeRequest with its own
  // descriptor.
  ExchangeStatus Run(RequestDescriptor request, std::span<std::uint8_t> reply, std::size_t expected) {
    return ExchangeRequest(port, request, reply, expected);
  }
};

struct Ft12Rig : Rig {
  Ft12Peer peer;
  // As the frames show, crcMode 0 means no CRC, 1 a CRC inside the data ahead of the checksum, and
  // 2 a CRC in place of the checksum and end byte. The peer is told only whether mode 1 is on: a
  // ReadVersion request is 9 bytes long in modes 0 and 2, but 11 in mode 1.
  explicit Ft12Rig(int crcMode = 0, std::uint8_t network = 1, LinkType link = LinkType::Rs232,
                   int baudIndex = 5)
      : Rig(link), peer(crcMode == 1) {
    // Protocol 1 is what makes ExchangeRequest take the FT1.2 path. The settings are filled in
    // before Open, so the port opens with the final network number and rate.
    state.settings.Protocol = 1;
    state.settings.Crc = static_cast<std::uint8_t>(crcMode);
    state.settings.NetworkNumber = network;
    state.settings.BaudIndex = static_cast<std::uint8_t>(baudIndex);
    line.AttachPeer(&peer);
    EXPECT_TRUE(Open(baudIndex, 1));
  }
  void Answer(Bytes bytes) {
    // The bytes are captured by value because the callback outlives the argument. The same answer
    // is given to each later frame until Answer is called again, and an empty one plays a silent
    // controller.
    peer.onFrame = [bytes](const Bytes&) { return bytes; };
  }
  ExchangeStatus Run(RequestDescriptor request, std::span<std::uint8_t> reply, std::size_t expected) {
    return ExchangeRequest(port, request, reply, expected);
  }
};

}  // namespace

// ---------------------------------------------------------------- traditional

TEST(Traditional, ReadStatusFrameAndAnswer) {
  TraditionalRig rig;
  // ACK, two data bytes and their checksum: 0x12 + 0x34 + 0xBA = 0x100, which is 0 in eight bits.
  rig.peer.onFrame = [](const Bytes&) { return Bytes{0x06, 0x12, 0x34, 0xBA}; };
  std::array<std::uint8_t, 141> reply{};
  auto request = ReadStatus();
  EXPECT_EQ(ExchangeRequest(rig.port, request, reply, 2), ExchangeStatus::Ok);
  EXPECT_EQ(request.bytes[4], 0xBF);
  ASSERT_EQ(rig.peer.frames.size(), 1u);
  // Count, three command bytes, checksum. The count is left out of the sum: 0x01 + 0x40 + 0x00 =
  // 0x41, and 0x100 - 0x41 = 0xBF. The same value must appear in the caller's descriptor at
  // bytes[4].
  EXPECT_EQ(rig.peer.frames[0], (Bytes{0x03, 0x01, 0x40, 0x00, 0xBF}));
  EXPECT_EQ(rig.peer.enqs, 1);
  EXPECT_EQ(reply[0], 0x12);
  EXPECT_EQ(reply[1], 0x34);
  EXPECT_EQ(reply[2], 0xBA);
  // The last step turns the line back to sending and lets messages run.
  EXPECT_EQ(rig.hooks.messageRuns, 1);
}

TEST(Traditional, StepsInOrder) {
  TraditionalRig rig;
  std::array<std::uint8_t, 4> reply{};
  EXPECT_EQ(rig.Run(RestartController(), reply, 0), ExchangeStatus::Ok);
  // ENQ under a 1 s time-out, then a purge before the frame.
  const std::vector<std::string> want = {"Timeout 1000", "Write 1", "Purge", "Write 3"};
  // Only the last four calls are compared, which leaves out those made while opening. Write 3 is
  // count, command byte and checksum. No Timeout follows it, so the wait for the ACK still runs
  // under the 1 s set for the ENQ.
  std::vector<std::string> calls(rig.device.calls.end() - 4, rig.device.calls.end());
  EXPECT_EQ(calls, want);
}

TEST(Traditional, NoAnswerToEnqIsNoStartAckAfterOneSecond) {
  TraditionalRig rig;
  // Complete silence after the ENQ gives NoStartAck. Bytes that arrive but do not say ready give
  // NoAck, as the next two tests show.
  rig.peer.enqAnswer.clear();
  std::array<std::uint8_t, 4> reply{};
  const Nanos t0 = rig.clock.Now();
  EXPECT_EQ(rig.Run(ReadVersion(), reply, 2), ExchangeStatus::NoStartAck);
  EXPECT_EQ(rig.clock.Now() - t0, Nanos(1s));
  EXPECT_TRUE(rig.peer.frames.empty());
}

TEST(Traditional, GarbageWithoutReadyIsNoAckAfterTwoUnits) {
  TraditionalRig rig;
  // At 9600 baud and 11 bits a character, 3000 bytes last about 3.4 s. The garbage therefore
  // outlasts the limit of two units, and no read runs out first.
  rig.peer.enqAnswer = Bytes(3000, 0x55);
  std::array<std::uint8_t, 4> reply{};
  const Nanos t0 = rig.clock.Now();
  EXPECT_EQ(rig.Run(ReadVersion(), reply, 2), ExchangeStatus::NoAck);
  const Nanos elapsed = rig.clock.Now() - t0;
  EXPECT_GE(elapsed, 2 * kLinkTimeUnit);
  // The limit is looked at between reads, so the exchange may overrun it by the byte being
  // received; two character times are allowed for that.
  EXPECT_LE(elapsed, 2 * kLinkTimeUnit + 2 * SimLine::CharTime(9600));
  EXPECT_TRUE(rig.peer.frames.empty());
}

TEST(Traditional, SparseGarbageStillEndsAfterTwoUnits) {
  // A byte every 0.9 s keeps each 1 s read from running out.
  TraditionalRig rig;
  rig.peer.enqAnswer.clear();
  // The bytes come at 0.9, 1.8, 2.7 and 3.6 s. The one at 0.9 s is still inside the two units, and
  // the exchange ends on the one at 1.8 s, well before the script runs dry.
  for (int i = 1; i <= 4; ++i) rig.line.PeerSend({0x55}, Nanos(900ms) * i);
  std::array<std::uint8_t, 4> reply{};
  EXPECT_EQ(rig.Run(ReadVersion(), reply, 2), ExchangeStatus::NoAck);
  EXPECT_NEAR(Secs(rig.clock.Now()), 1.8, 0.01);
}

TEST(Traditional, NakIsSendChecksumRejectedWithoutReadingData) {
  TraditionalRig rig;
  rig.peer.onFrame = [](const Bytes&) { return Bytes{0x15, 0x12, 0x34, 0xBA}; };
  // The buffer is filled with 0xEE so that any write to it would show; zeros could hide one.
  std::array<std::uint8_t, 4> reply{0xEE, 0xEE, 0xEE, 0xEE};
  EXPECT_EQ(rig.Run(ReadStatus(), reply, 2), ExchangeStatus::SendChecksumRejected);
  EXPECT_EQ(reply, (std::array<std::uint8_t, 4>{0xEE, 0xEE, 0xEE, 0xEE}));
  // The exchange ended with the NAK: the data are still waiting.
  std::uint8_t rest[3] = {};
  // The three bytes after the NAK must still come out of the port. The short time-out lets the
  // test end quickly if they do not.
  rig.port.SetReadTimeout(std::chrono::milliseconds(100));
  EXPECT_EQ(rig.port.PortRead(rest, 3), 3u);
}

TEST(Traditional, AckWithNoDataExpectedEndsAtTheAck) {
  TraditionalRig rig;
  rig.peer.onFrame = [](const Bytes&) { return Bytes{0x06, 0x77}; };
  std::array<std::uint8_t, 4> reply{};
  EXPECT_EQ(rig.Run(StopController(), reply, 0), ExchangeStatus::Ok);
  // Had the exchange tried to read data after the ACK, it would have sat in a time-out of seconds;
  // staying under 50 ms shows that it returned at once. The extra 0x77 is not reported as an
  // error.
  EXPECT_LT(rig.clock.Now(), Nanos(50ms));
}

TEST(Traditional, NoAckOrNakAfterTheFrameIsNoAck) {
  TraditionalRig rig;
  // A stray 0x33 is neither ACK nor NAK, so it is passed over and the wait goes on. The lower
  // bound shows that the byte did not end the exchange early, the upper one that the wait is
  // limited.
  rig.peer.onFrame = [](const Bytes&) { return Bytes{0x33}; };
  std::array<std::uint8_t, 4> reply{};
  const Nanos t0 = rig.clock.Now();
  EXPECT_EQ(rig.Run(StopController(), reply, 0), ExchangeStatus::NoAck);
  EXPECT_GE(rig.clock.Now() - t0, 2 * kLinkTimeUnit);
  EXPECT_LT(rig.clock.Now() - t0, 4s);
}

TEST(Traditional, ShortAnswerIsIncompleteDataAfterFourSecondsAndKeepsTheBytes) {
  TraditionalRig rig;
  // Two data bytes and a checksum are due, but only 0x12 follows the ACK. What did arrive is
  // stored, the rest of the buffer keeps its 0xEE, and the status alone tells the caller that the
  // data are not complete.
  rig.peer.onFrame = [](const Bytes&) { return Bytes{0x06, 0x12}; };
  std::array<std::uint8_t, 4> reply{0xEE, 0xEE, 0xEE, 0xEE};
  EXPECT_EQ(rig.Run(ReadStatus(), reply, 2), ExchangeStatus::IncompleteData);
  EXPECT_EQ(reply, (std::array<std::uint8_t, 4>{0x12, 0xEE, 0xEE, 0xEE}));
  EXPECT_NEAR(Secs(rig.clock.Now()), 4.0, 0.05);
}

TEST(Traditional, AnswerNotSummingToZeroIsReplyChecksumError) {
  TraditionalRig rig;
  // 0x12 + 0x34 + 0xBB = 0x101, which leaves 1 in eight bits. The bytes are in the reply buffer in
  // spite of the error, so callers must look at the status before using them.
  rig.peer.onFrame = [](const Bytes&) { return Bytes{0x06, 0x12, 0x34, 0xBB}; };
  std::array<std::uint8_t, 4> reply{};
  EXPECT_EQ(rig.Run(ReadStatus(), reply, 2), ExchangeStatus::ReplyChecksumError);
  EXPECT_EQ(reply[2], 0xBB);
}

TEST(Traditional, BlockOf128Bytes) {
  TraditionalRig rig;
  const Bytes data = Seq(128);
  rig.peer.onFrame = [&](const Bytes& frame) {
    Bytes answer = {0x06};
    // The data are sent only for this exact frame; for another one the peer gives a bare ACK and
    // the exchange fails for want of data. The checksum is 0x3E because 0x02 + 0xC0 + 0x80 + 0x80
    // is 0xC2 in eight bits.
    if (frame == Bytes{0x04, 0x02, 0xC0, 0x80, 0x80, 0x3E}) {
      auto d = WithSum(data);
      answer.insert(answer.end(), d.begin(), d.end());
    }
    return answer;
  };
  std::array<std::uint8_t, 141> reply{};
  EXPECT_EQ(rig.Run(ReadBlock128(0xC0, 0x80), reply, 128), ExchangeStatus::Ok);
  EXPECT_TRUE(std::equal(data.begin(), data.end(), reply.begin()));
}

TEST(Traditional, ReplyBufferSmallerThanTheChecksumKeepsToItsSize) {
  TraditionalRig rig;
  rig.peer.onFrame = [](const Bytes&) { return Bytes{0x06, 0x12, 0x34, 0xBA}; };
  // The buffer has room for the data but not for the checksum. The checksum is still read and
  // checked, and just not stored, whereas a larger buffer receives it as reply[2] in the tests
  // above.
  std::vector<std::uint8_t> reply(2);
  EXPECT_EQ(rig.Run(ReadStatus(), reply, 2), ExchangeStatus::Ok);
  EXPECT_EQ(reply, (Bytes{0x12, 0x34}));
}

TEST(Traditional, TwoWireLineIgnoresTheEchoOfEnqAndOfTheFrame) {
  // Command bytes that are ACK and NAK themselves: their echo must not be
  // taken for the controller's answer.
  const auto request = RequestDescriptor::Of({0x05, 0x15, 0x06, 0x04});
  for (auto answerByte : {std::uint8_t{0x06}, std::uint8_t{0x15}}) {
    TraditionalRig rig(LinkType::CurrentLoopTwoWire);
    rig.line.SetEcho(true);
    rig.peer.onFrame = [&](const Bytes&) { return Bytes{answerByte}; };
    std::array<std::uint8_t, 4> reply{};
    auto status = rig.Run(request, reply, 0);
    EXPECT_EQ(status, answerByte == 0x06 ? ExchangeStatus::Ok : ExchangeStatus::SendChecksumRejected);
    EXPECT_EQ(rig.peer.frames.size(), 1u);
  }
}

TEST(Traditional, FourWireLoopTakesTheFirstAnswerByte) {
  // A four-wire loop carries no echo. Were the two-wire skipping applied here too, it would
  // swallow the ACK and the first data bytes.
  TraditionalRig rig(LinkType::CurrentLoop);
  rig.peer.onFrame = [](const Bytes&) { return Bytes{0x06, 0x12, 0x34, 0xBA}; };
  std::array<std::uint8_t, 4> reply{};
  EXPECT_EQ(rig.Run(ReadStatus(), reply, 2), ExchangeStatus::Ok);
  EXPECT_EQ(reply[0], 0x12);
}

TEST(Traditional, RefusesRequestsThatDoNotFit) {
  TraditionalRig rig;
  std::array<std::uint8_t, 4> reply{};
  // 139 command bytes are the most that fit, and a reply buffer must hold at least the expected
  // data. Both are checked before the ENQ, so a refused request puts nothing on the line.
  EXPECT_EQ(rig.Run(RequestDescriptor::Of(Bytes(140, 1)), reply, 0), ExchangeStatus::BadRequest);
  EXPECT_EQ(rig.Run(ReadBlock128(0, 0), reply, 128), ExchangeStatus::BadRequest);
  EXPECT_TRUE(rig.line.HostSent().empty());
}

// ---------------------------------------------------------------- FT1.2

TEST(Ft12, ReadVersionInEachCrcModeWithFixedAnswer) {
  for (int mode : {0, 1, 2}) {
    Ft12Rig rig(mode, 1);
    // A fixed answer carries four data bytes, of which the caller asks for two. The two surplus
    // zeros are still part of the checksum or CRC.
    rig.Answer(Ft12Answer(1, {0x34, 0x12, 0x00, 0x00}, mode, /*fixed=*/true));
    std::array<std::uint8_t, 11> reply{};
    EXPECT_EQ(rig.Run(ReadVersion(), reply, 2), ExchangeStatus::Ok) << mode;
    EXPECT_EQ(reply[0], 0x34);
    EXPECT_EQ(reply[1], 0x12);
    EXPECT_EQ(reply[2], 0x00);
    ASSERT_EQ(rig.peer.frames.size(), 1u);
    EXPECT_EQ(rig.peer.frames[0], BuildFt12Frame(ReadVersion(), 1, static_cast<std::uint8_t>(mode)).Bytes());
    // The traditional exchange lets messages run once as it turns the line back; an FT1.2 exchange
    // does not run them at all.
    EXPECT_EQ(rig.hooks.messageRuns, 0);
  }
}

TEST(Ft12, StepsInOrderAndTheLinesStayReceiving) {
  Ft12Rig rig(0, 1, LinkType::Rs485);
  rig.Answer(Ft12Answer(1, {0x34, 0x12, 0, 0}, 0, true));
  std::array<std::uint8_t, 4> reply{};
  // Calls made while opening are dropped, so the whole sequence can be compared and an extra call
  // anywhere fails the test.
  rig.device.calls.clear();
  EXPECT_EQ(rig.Run(ReadVersion(), reply, 2), ExchangeStatus::Ok);
  // After the purge the line is given a few character times to fall quiet.
  // The body is waited for on the line (6 ms), and that wait is taken off
  // the time-out of its first byte.
  const std::vector<std::string> head = {"Timeout 1000", "Purge", "Timeout 5", "Timeout 1000",
                                         "Write 1", "Write 6", "Write 2",
                                         "WaitTransmitterEmpty", "Timeout 1000", "Timeout 2000",
                                         "Timeout 1994", "Timeout 2000"};
  // The three writes are start byte, body and trailer, 9 bytes in all. On RS-485 the transmitter
  // has to run empty before the line is turned to receiving, or the end of the frame would be cut
  // off.
  EXPECT_EQ(rig.device.calls, head);
  // RTS off with break on is the receiving state. A refused write leaves the opposite pair, as the
  // test of refused writes shows.
  EXPECT_FALSE(rig.line.Rts());
  EXPECT_TRUE(rig.line.Break());
}

TEST(Ft12, VariableAnswerOf128BytesInEachCrcMode) {
  const Bytes data = Seq(128, 0x60);
  for (int mode : {0, 1, 2}) {
    Ft12Rig rig(mode, 7);
    rig.Answer(Ft12Answer(7, data, mode));
    std::array<std::uint8_t, 141> reply{};
    EXPECT_EQ(rig.Run(ReadBlock128(0xC0, 0x00), reply, 128), ExchangeStatus::Ok) << mode;
    EXPECT_TRUE(std::equal(data.begin(), data.end(), reply.begin())) << mode;
    // Unlike the traditional exchange, this one does not store the checksum behind the data even
    // where there is room. In mode 1 the CRC that follows the data stays out as well, because the
    // count of 128 ends before it.
    EXPECT_EQ(reply[128], 0) << mode;
  }
}

TEST(Ft12, CrcInDataDeliversTheCrcAsDataWhenTheCountReachesIt) {
  Ft12Rig rig(1, 1);
  const Bytes data = {0xAB, 0xCD};
  rig.Answer(Ft12Answer(1, data, 1));
  std::array<std::uint8_t, 8> reply{};
  // Two data bytes were sent but four are expected, and in mode 1 the CRC counts towards the
  // length. The request therefore succeeds with the CRC in reply[2] and reply[3], where without a
  // CRC it would give IncompleteData.
  EXPECT_EQ(rig.Run(ReadVersion(), reply, 4), ExchangeStatus::Ok);
  Bytes body = {0x00, 0x01, 0xAB, 0xCD};
  // The CRC is taken over control field, address and data, not over the 0x68 header, and travels
  // low byte first.
  auto crc = Crc16(body.data(), body.size());
  EXPECT_EQ(reply[2], crc & 0xFF);
  EXPECT_EQ(reply[3], crc >> 8);
}

TEST(Ft12, MoreDataThanExpectedStoresOnlyTheExpectedButChecksThemAll) {
  Ft12Rig rig(0, 1);
  rig.Answer(Ft12Answer(1, Seq(20), 0));
  std::array<std::uint8_t, 8> reply{};
  reply.fill(0xEE);
  EXPECT_EQ(rig.Run(ReadVersion(), reply, 2), ExchangeStatus::Ok);
  EXPECT_EQ(reply[0], 0x10);
  EXPECT_EQ(reply[1], 0x11);
  EXPECT_EQ(reply[2], 0xEE);

  // A byte beyond the expected data spoils the checksum.
  auto answer = Ft12Answer(1, Seq(20), 0);
  // Four header bytes, control field and address come before the data, so this is data byte 15,
  // which changes from 0x1F to 0x1E. Only bytes 0 and 1 are stored, yet the damage must be
  // noticed.
  answer[4 + 2 + 15] ^= 0x01;
  rig.Answer(answer);
  EXPECT_EQ(rig.Run(ReadVersion(), reply, 2), ExchangeStatus::ChecksumError);
}

TEST(Ft12, NoAnswerIsNoStartAckAfterOneSecond) {
  Ft12Rig rig(0, 1);
  std::array<std::uint8_t, 4> reply{};
  const Nanos t0 = rig.clock.Now();
  EXPECT_EQ(rig.Run(ReadVersion(), reply, 2), ExchangeStatus::NoStartAck);
  // 5 ms of quiet line before the request, then the 1 s read time-out.
  EXPECT_EQ(rig.clock.Now() - t0, Nanos(1s) + Nanos(5ms));
}

TEST(Ft12, QuietLineWaitUntilTwoSoundAnswersInARow) {
  // A late answer can only follow a request that went unanswered, or an
  // answer taken after one (it may have been the late one): the line is
  // heard quiet before each request until two answers in a row were sound.
  Ft12Rig rig(0, 1);
  std::array<std::uint8_t, 4> reply{};
  struct Step {
    bool answered;
    bool quietWait;
  };
  // Requests 0 and 1 wait on the fresh port, and their two sound answers end the waiting. Request
  // 4 goes unanswered without having waited, so 5 and 6 wait again and 7 does not.
  const Step steps[] = {{true, true}, {true, true}, {true, false}, {true, false},
                        {false, false}, {true, true}, {true, true}, {true, false}};
  int n = 0;
  for (const Step& step : steps) {
    rig.Answer(step.answered ? Ft12Answer(1, {0x34, 0x12, 0, 0}, 0, true) : Bytes{});
    rig.device.calls.clear();
    EXPECT_EQ(rig.Run(ReadVersion(), reply, 2), step.answered ? ExchangeStatus::Ok : ExchangeStatus::NoStartAck)
        << "request " << n;
    // The 5 ms time-out is used only for listening to the quiet line, so its presence in the calls
    // shows that the wait took place.
    const bool waited = std::count(rig.device.calls.begin(), rig.device.calls.end(), "Timeout 5") > 0;
    EXPECT_EQ(waited, step.quietWait) << "request " << n;
    ++n;
  }
}

TEST(Ft12, StatusOfEachMalformedAnswer) {
  struct Case {
    const char* what;
    int mode;
    Bytes answer;
    ExchangeStatus status;
  };
  // Start, control field, address, four data bytes, checksum and end byte. The checksum is 0x00 +
  // 0x01 + 0x34 + 0x12 = 0x47 at index 7, and the cases below count their positions from this
  // layout.
  auto good = Ft12Answer(1, {0x34, 0x12, 0, 0}, 0, true);  // 10 00 01 34 12 00 00 47 16
  auto withByte = [](Bytes b, std::size_t at, std::uint8_t v) {
    b[at] = v;
    return b;
  };
  auto cut = [](Bytes b, std::size_t n) {
    b.resize(n);
    return b;
  };
  // In mode 2 the CRC takes indices 7 and 8, where checksum and end byte stand otherwise.
  auto crcGood = Ft12Answer(1, {0x34, 0x12, 0, 0}, 2, true);
  // In mode 1 the CRC is at 7 and 8, the checksum at 9 and the end byte at 10. Damage at 8 must
  // therefore be reported as CrcError and damage at 9 as ChecksumError.
  auto crcInData = Ft12Answer(1, {0x34, 0x12, 0, 0}, 1, true);
  // Some cases pin which error wins. With control field and address both wrong the address is
  // reported, but an empty body, which lacks both, gives BadControlField. A sound answer with one
  // data byte where two are expected counts as IncompleteData.
  const std::vector<Case> cases = {
      {"first byte of no frame", 0, {0x55, 0x00}, ExchangeStatus::NoStartAck},
      {"0x68 then two bytes", 0, {0x68, 0x05, 0x05}, ExchangeStatus::NoReceiveAck},
      {"fourth header byte", 0, {0x68, 0x05, 0x05, 0x69}, ExchangeStatus::BadStartByte},
      {"length bytes differ", 0, {0x68, 0x05, 0x06, 0x68}, ExchangeStatus::LengthMismatch},
      {"control field 0x08", 0, withByte(good, 1, 0x08), ExchangeStatus::BadControlField},
      {"address of another", 0, withByte(good, 2, 0x02), ExchangeStatus::BadAddress},
      {"control and address", 0, withByte(withByte(good, 1, 0x08), 2, 0x02), ExchangeStatus::BadAddress},
      {"no trailer", 0, cut(good, 7), ExchangeStatus::IncompleteData},
      {"one trailer byte", 0, cut(good, 8), ExchangeStatus::IncompleteData},
      {"checksum", 0, withByte(good, 7, 0x48), ExchangeStatus::ChecksumError},
      {"end byte", 0, withByte(good, 8, 0x17), ExchangeStatus::BadEndByte},
      {"crc instead of checksum", 2, withByte(crcGood, 8, crcGood[8] ^ 1), ExchangeStatus::CrcError},
      {"crc in data", 1, withByte(crcInData, 8, crcInData[8] ^ 1), ExchangeStatus::CrcError},
      {"crc in data, checksum", 1, withByte(crcInData, 9, crcInData[9] ^ 1), ExchangeStatus::ChecksumError},
      {"single 0xA2", 0, {0xA2}, ExchangeStatus::SingleCharA2},
      {"single 0xE5", 0, {0xE5}, ExchangeStatus::SingleCharE5},
      {"body cut short", 0, cut(Ft12Answer(1, Seq(10), 0), 9), ExchangeStatus::IncompleteData},
      {"fewer data than expected", 0, Ft12Answer(1, {0x34}, 0), ExchangeStatus::IncompleteData},
      {"empty variable body", 0, {0x68, 0x00, 0x00, 0x68, 0x00, 0x16}, ExchangeStatus::BadControlField},
      {"body of C only", 0, {0x68, 0x01, 0x01, 0x68, 0x00, 0x00, 0x16}, ExchangeStatus::BadAddress},
  };
  for (const auto& c : cases) {
    // A new rig for each case keeps bytes left unread by one malformed answer out of the next.
    Ft12Rig rig(c.mode, 1);
    rig.Answer(c.answer);
    std::array<std::uint8_t, 4> reply{};
    EXPECT_EQ(rig.Run(ReadStatus(), reply, 2), c.status) << c.what;
  }
}

TEST(Ft12, BadControlFieldLeavesTheTrailerUnread) {
  Ft12Rig rig(0, 1);
  auto answer = Ft12Answer(1, {0x34, 0x12, 0, 0}, 0, true);
  answer[1] = 0x08;
  rig.Answer(answer);
  std::array<std::uint8_t, 4> reply{};
  EXPECT_EQ(rig.Run(ReadStatus(), reply, 2), ExchangeStatus::BadControlField);
  std::uint8_t rest[3] = {};
  rig.port.SetReadTimeout(std::chrono::milliseconds(100));
  // Three bytes are asked for and two come, the checksum 0x47 and the end byte. The control field
  // is thus judged after the body and before the trailer; the purge at the start of the next
  // request clears such leftovers.
  ASSERT_EQ(rig.port.PortRead(rest, 3), 2u);
  EXPECT_EQ(rest[0], answer[7]);
  EXPECT_EQ(rest[1], 0x16);
}

TEST(Ft12, SingleA2IsSuccessOnlyWhenNoDataIsExpected) {
  Ft12Rig rig(0, 0);
  rig.Answer({0xA2});
  std::array<std::uint8_t, 4> reply{};
  EXPECT_EQ(rig.Run(RestartController(), reply, 0), ExchangeStatus::Ok);
  ASSERT_EQ(rig.peer.frames.size(), 1u);
  EXPECT_EQ(rig.peer.frames[0], (Bytes{0x10, 0x40, 0x00, 0x08, 0x00, 0x00, 0x00, 0x48, 0x16}));
  EXPECT_EQ(rig.Run(ReadStatus(), reply, 2), ExchangeStatus::SingleCharA2);
  auto request = RestartController();
  // ExchangeFt12 reports the single character as it is. Turning 0xA2 into Ok when no data are
  // expected is done by ExchangeRequest, and 0xE5 is not turned into Ok there.
  EXPECT_EQ(ExchangeFt12(rig.port, request, reply, 0), ExchangeStatus::SingleCharA2);
  rig.Answer({0xE5});
  EXPECT_EQ(rig.Run(RestartController(), reply, 0), ExchangeStatus::SingleCharE5);
}

TEST(Ft12, RefusedWriteIsWriteFailedAndTheLineStaysSending) {
  for (int nth : {0, 1, 2}) {
    Ft12Rig rig(0, 1, LinkType::Rs485);
    // Calls 0, 1 and 2 are the writes of start, body and trailer. Whichever is refused, the
    // exchange ends before the line is turned round, so RTS stays on and break off.
    rig.line.FailWriteCall(nth);
    std::array<std::uint8_t, 4> reply{};
    EXPECT_EQ(rig.Run(ReadVersion(), reply, 2), ExchangeStatus::WriteFailed) << nth;
    EXPECT_TRUE(rig.line.Rts()) << nth;
    EXPECT_FALSE(rig.line.Break()) << nth;
  }
}

TEST(Ft12, TwoWireLineDropsTheEchoOfTheFrame) {
  for (int mode : {0, 1, 2}) {
    Ft12Rig rig(mode, 1, LinkType::CurrentLoopTwoWire);
    rig.line.SetEcho(true);
    rig.Answer(Ft12Answer(1, Seq(6), mode));
    std::array<std::uint8_t, 8> reply{};
    // This request goes out as a variable frame, so its echo begins 68 07 07 68 (68 09 09 68 in
    // mode 1) and could pass for the header of an answer. The echo to drop is 13 bytes long, or 15
    // in mode 1.
    EXPECT_EQ(rig.Run(WritePassword(0x12, 0x34), reply, 6), ExchangeStatus::Ok) << mode;
    EXPECT_EQ(reply[5], 0x15);
  }
}

TEST(Ft12, SlowBodyWaitsLongerAtTheLowRates) {
  // Header at once, the rest of the answer 3 s later.
  for (int baudIndex : {0, 1, 2, 6}) {
    Ft12Rig rig(0, 1, LinkType::Rs232, baudIndex);
    const Bytes answer = Ft12Answer(1, Seq(4), 0);
    // The peer puts the two parts on the line itself and returns nothing, so that no further bytes
    // are added. The time given to PeerSend is a point on the clock, not a delay.
    rig.peer.onFrame = [&](const Bytes&) {
      rig.line.PeerSend({answer.begin(), answer.begin() + 4});
      rig.line.PeerSend({answer.begin() + 4, answer.end()}, rig.clock.Now() + Nanos(3s));
      return Bytes{};
    };
    std::array<std::uint8_t, 4> reply{};
    auto status = rig.Run(ReadStatus(), reply, 2);
    // Indices 0 and 1 (300 and 600 baud) must sit out the 3 s gap. At the higher rates only
    // failure is required, not a particular status.
    if (baudIndex <= 1)
      EXPECT_EQ(status, ExchangeStatus::Ok) << baudIndex;
    else
      EXPECT_NE(status, ExchangeStatus::Ok) << baudIndex;
  }
}

TEST(Ft12, RefusesAReplyBufferSmallerThanTheExpectedData) {
  Ft12Rig rig(0, 1);
  std::array<std::uint8_t, 64> reply{};
  EXPECT_EQ(rig.Run(ReadBlock128(0, 0), reply, 128), ExchangeStatus::BadRequest);
  EXPECT_TRUE(rig.line.HostSent().empty());
}

// ---------------------------------------------------------------- robustness

namespace {

// BadRequest is left out on purpose of the check: a random round that was refused before reaching
// the line would prove nothing, and fails here.
const std::set<ExchangeStatus> kExchangeStatuses = {
    ExchangeStatus::Ok,           ExchangeStatus::NoStartAck,      ExchangeStatus::NoReceiveAck,
    ExchangeStatus::SendChecksumRejected, ExchangeStatus::ReplyChecksumError, ExchangeStatus::IncompleteData,
    ExchangeStatus::NoAck,        ExchangeStatus::WriteFailed,     ExchangeStatus::CrcError,
    ExchangeStatus::BadControlField, ExchangeStatus::BadAddress,   ExchangeStatus::LengthMismatch,
    ExchangeStatus::BadStartByte, ExchangeStatus::BadEndByte,      ExchangeStatus::ChecksumError,
    ExchangeStatus::SingleCharA2, ExchangeStatus::SingleCharE5,
};

Bytes RandomBytes(std::mt19937& rng, std::size_t n) {
  Bytes b(n);
  for (auto& v : b) v = static_cast<std::uint8_t>(rng());
  return b;
}

// An answer that looks more or less like an FT1.2 frame.
Bytes MalformedFt12(std::mt19937& rng, int mode) {
  // Gives 0 to n - 1, so n must be above 0. The output of mt19937 is fixed by the standard while
  // that of the library's distributions is not, so the remainder gives the same rounds everywhere
  // and a failing index can be repeated.
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  switch (pick(6)) {
    case 0: return RandomBytes(rng, static_cast<std::size_t>(pick(600)));
    case 1: {  // variable header with any lengths, then a body of any size
      Bytes b = {0x68, static_cast<std::uint8_t>(rng()), static_cast<std::uint8_t>(rng()), 0x68};
      // Two random length bytes agree once in 256 times, and otherwise the exchange stops at
      // LengthMismatch. Making them equal in half the cases lets the body be read.
      if (pick(2)) b[2] = b[1];
      auto body = RandomBytes(rng, static_cast<std::size_t>(pick(600)));
      b.insert(b.end(), body.begin(), body.end());
      return b;
    }
    case 2: {  // length 255 with a good start of body
      Bytes b = {0x68, 0xFF, 0xFF, 0x68, 0x00, 0x01};
      // Control field and address are 2 of the 255 body bytes, so 253 more and a 2-byte trailer
      // complete the frame. With 250 to 269 random bytes the answer ends inside the body, inside
      // the trailer, or beyond the frame.
      auto body = RandomBytes(rng, static_cast<std::size_t>(250 + pick(20)));
      b.insert(b.end(), body.begin(), body.end());
      return b;
    }
    case 3: {  // a well-formed answer with one byte damaged or the tail cut
      Bytes b = Ft12Answer(1, RandomBytes(rng, static_cast<std::size_t>(pick(253))), mode);
      // XOR with 1 to 255 is sure to change the byte. The cut may take the whole answer or nothing
      // of it.
      if (pick(2))
        b[static_cast<std::size_t>(pick(static_cast<int>(b.size())))] ^= static_cast<std::uint8_t>(1 + pick(255));
      else
        b.resize(static_cast<std::size_t>(pick(static_cast<int>(b.size()) + 1)));
      return b;
    }
    case 4: {  // a fixed start and anything
      Bytes b = {0x10};
      auto rest = RandomBytes(rng, static_cast<std::size_t>(pick(20)));
      b.insert(b.end(), rest.begin(), rest.end());
      return b;
    }
    default: return Ft12Answer(1, RandomBytes(rng, static_cast<std::size_t>(pick(253))), mode);
  }
}

// Checks the reply buffer with guard bytes around it.
struct GuardedReply {
  static constexpr std::size_t kGuard = 16;
  std::vector<std::uint8_t> storage;
  std::size_t size;
  explicit GuardedReply(std::size_t n) : storage(n + 2 * kGuard, 0xC3), size(n) {}
  // The span covers just the middle of the storage, so a write up to 16 bytes before or after it
  // lands in a guard. For n = 0 it is empty but still points between the guards.
  std::span<std::uint8_t> Span() { return {storage.data() + kGuard, size}; }
  bool GuardsIntact() const {
    return std::all_of(storage.begin(), storage.begin() + kGuard, [](auto v) { return v == 0xC3; }) &&
           std::all_of(storage.end() - kGuard, storage.end(), [](auto v) { return v == 0xC3; });
  }
};

}  // namespace

TEST(ExchangeRobustness, NoMalformedFt12AnswerOverrunsABuffer) {
  std::mt19937 rng(20240611);
  const std::size_t expectedCounts[] = {0, 2, 64, 128};
  for (int i = 0; i < 1500; ++i) {
    const int mode = i % 3;
    // Dividing by 3 first gives all three CRC modes of a group the same wiring, so each mode meets
    // both kinds of line. Every seventh round runs at 600 baud, with its longer body wait.
    const bool twoWire = (i / 3) % 4 == 0;
    Ft12Rig rig(mode, 1, twoWire ? LinkType::CurrentLoopTwoWire : LinkType::Rs232, (i % 7 == 0) ? 1 : 5);
    rig.line.SetEcho(twoWire);
    rig.Answer(MalformedFt12(rng, mode));
    const std::size_t expected = expectedCounts[rng() % 4];
    // The buffer is exactly as long as the expected data, so storing even one surplus byte or a
    // checksum would hit the guard.
    GuardedReply reply(expected);
    auto request = expected == 128 ? ReadBlock128(0, 0) : ReadStatus();
    const Nanos t0 = rig.clock.Now();
    auto status = ExchangeRequest(rig.port, request, reply.Span(), expected);
    EXPECT_TRUE(kExchangeStatuses.count(status)) << i << ": " << Code(status);
    EXPECT_TRUE(reply.GuardsIntact()) << i;
    // Virtual time, so the bound costs nothing to run. It must leave room for the slow rounds: 600
    // bytes at 600 baud take about 11 s to arrive.
    EXPECT_LT(rig.clock.Now() - t0, 20s) << i;
  }
}

TEST(ExchangeRobustness, NoMalformedTraditionalAnswerOverrunsABuffer) {
  std::mt19937 rng(7);
  const std::size_t expectedCounts[] = {0, 2, 64, 128};
  for (int i = 0; i < 800; ++i) {
    const bool twoWire = i % 4 == 0;
    TraditionalRig rig(twoWire ? LinkType::CurrentLoopTwoWire : LinkType::Rs232);
    rig.line.SetEcho(twoWire);
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    // A third of the rounds answer the ENQ with garbage alone, a third with a few random bytes
    // before 0x04, and the rest with the peer's own default.
    switch (pick(3)) {
      case 0: rig.peer.enqAnswer = RandomBytes(rng, static_cast<std::size_t>(pick(50))); break;
      case 1: rig.peer.enqAnswer = RandomBytes(rng, static_cast<std::size_t>(pick(5))); rig.peer.enqAnswer.push_back(0x04); break;
      default: break;
    }
    Bytes answer = RandomBytes(rng, static_cast<std::size_t>(pick(400)));
    // A random first byte is seldom ACK, so half the answers are given one; otherwise the reading
    // of data would hardly be reached.
    if (pick(2)) answer.insert(answer.begin(), 0x06);
    rig.peer.onFrame = [answer](const Bytes&) { return answer; };
    const std::size_t expected = expectedCounts[rng() % 4];
    // One byte more than in the FT1.2 test, since the traditional exchange stores the checksum
    // behind the data when there is room.
    GuardedReply reply(expected + 1);
    auto request = expected == 128 ? ReadBlock128(0, 0) : ReadStatus();
    const Nanos t0 = rig.clock.Now();
    auto status = ExchangeRequest(rig.port, request, reply.Span(), expected);
    EXPECT_TRUE(kExchangeStatuses.count(status)) << i << ": " << Code(status);
    EXPECT_TRUE(reply.GuardsIntact()) << i;
    EXPECT_LT(rig.clock.Now() - t0, 12s) << i;
  }
}
