// The controller simulator on the in-process line: link level (both
// protocols, the three CRC modes, the address character, the baud rate),
// the requests (state, password, stop/restart/release, version and set
// mark, block reads) and the request-level fault hooks.
#include <gtest/gtest.h>

#include <memory>

#include "sim/sim_binding.h"
#include "tests/sim_host.h"

using namespace namelor;
using namespace namelor::simtest;

namespace {

// Adds shorthand to the base fixture, whose Start puts a controller with the given configuration
// on the line and whose Port is the host's end of it.
class SimTest : public SimOnLineTest {
 protected:
  // Protocol, CRC mode and number have to match the configuration given to Start, or the
  // controller will not answer. The defaults fit a plain ControllerConfig.
  Link MakeLink(ExchangeProtocol p = ExchangeProtocol::Traditional, CrcMode crc = CrcMode::CrcOff,
                std::uint8_t net = 0) {
    return Link{*port_, p, crc, net};
  }
  // Reduces the log to the kinds of request, in log order.
  std::vector<Handled> Kinds() const {
    std::vector<Handled> k;
    for (const auto& e : rig_->Sim().Log()) k.push_back(e.what);
    return k;
  }
};

ControllerConfig Ft(CrcMode crc, std::uint8_t net) {
  ControllerConfig c;
  c.protocol = ExchangeProtocol::Ft12;
  c.crc = crc;
  c.networkNumber = net;
  return c;
}

}  // namespace

// ---------------------------------------------------------------- traditional protocol

TEST_F(SimTest, TraditionalReadStatusHandshakeAndAnswer) {
  ControllerConfig c;
  c.keyMissing = true;
  c.initialMode = ControllerRunMode::Stopped;
  Start(c);
  Port().Send({0x05});
  EXPECT_EQ(Port().Read(1, milliseconds(1000)), Bytes{0x04});
  // The first byte counts the data bytes, and the last makes data and checksum add up to 0 modulo
  // 256, the count left out: 0x01 + 0x40 + 0x00 + 0xBF = 0x100.
  Port().Send({0x03, 0x01, 0x40, 0x00, 0xBF});
  // ACK, then S0 S1 and a checksum that makes them add up to 0; nothing more.
  Bytes answer = Port().Read(4, milliseconds(4000));
  ASSERT_EQ(answer.size(), 4u);
  EXPECT_EQ(answer[0], 0x06);
  EXPECT_EQ(answer[1], 0x80);  // key missing
  EXPECT_EQ(answer[2], 0x08);  // stopped
  // The sum starts at index 1 because the ACK is not covered: 0x80 + 0x08 needs a checksum of
  // 0x78.
  EXPECT_EQ(SumOf(answer, 1), 0);
  EXPECT_TRUE(Port().Read(1, milliseconds(500)).empty());
}

TEST_F(SimTest, TraditionalAnswersAreTimedAfterTheLastCharacter) {
  ControllerConfig c;
  c.replyDelay = milliseconds(5);
  Start(c);
  // This is the simulated clock, so the elapsed time can be compared exactly, with no tolerance
  // for the machine's load.
  const Nanos sent = rig_->clock.Now();
  Port().Send({0x05});
  ASSERT_EQ(Port().Read(1, milliseconds(1000)), Bytes{0x04});
  // ENQ travels one character time, the answer waits 5 ms, 0x04 travels one more.
  EXPECT_EQ(rig_->clock.Now() - sent, 2 * SimLine::CharTime(9600) + milliseconds(5));
}

// Just the first frame has a bad checksum (0x01 + 0x40 + 0xBE = 0xFF). The others add up to 0x100,
// so their NAK comes from the content and not from the sum.
TEST_F(SimTest, TraditionalRejectsBrokenAndUnservedFrames) {
  Start(ControllerConfig{});
  struct Case {
    const char* what;
    Bytes frame;
  } cases[] = {
      {"wrong checksum", {0x03, 0x01, 0x40, 0x00, 0xBE}},
      {"unknown function", {0x01, 0x07, 0xF9}},
      {"unknown word address", {0x03, 0x01, 0x40, 0x55, 0x6A}},
      {"count not matching the function", {0x02, 0x01, 0x40, 0xBF}},
      {"unknown buffer code", {0x02, 0x0F, 0x33, 0xBE}},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    Port().Send({0x05});
    ASSERT_EQ(Port().Read(1, milliseconds(1000)), Bytes{0x04});
    Port().Send(k.frame);
    // Two bytes are asked for and one arrives, which shows that nothing follows the NAK. The 0x04
    // at the top of the next turn then shows that the refusal ended the old request.
    EXPECT_EQ(Port().Read(2, milliseconds(1500)), Bytes{0x15});  // NAK and no data
  }
  // The controller is ready for the next request at once.
  EXPECT_TRUE(MakeLink().Status());
}

TEST_F(SimTest, TraditionalFrameCutShortIsDroppedAfterAPause) {
  Start(ControllerConfig{});
  Port().Send({0x05});
  ASSERT_EQ(Port().Read(1, milliseconds(1000)), Bytes{0x04});
  Port().Send({0x03, 0x01, 0x40});  // two bytes missing
  // The wait doubles as the pause after which the controller gives up on the unfinished frame.
  EXPECT_TRUE(Port().Read(1, milliseconds(1500)).empty());
  // A new request after the pause is not mistaken for the rest of the old frame.
  EXPECT_TRUE(MakeLink().Status());
  // The front is the oldest entry: the cut frame was logged when it was dropped, ahead of the
  // status request.
  EXPECT_EQ(Model().Log().front().what, Handled::BadFrame);
}

// The base model's mark repeats its version, 0x0412 as 0x04, 0x12. The other three answer with a
// code and its complement, such as 0x02 and 0xFD, whatever their version is.
TEST_F(SimTest, VersionAndSetMarkPerModel) {
  struct Case {
    DeviceModel model;
    std::uint16_t version;
    Bytes mark;
  } cases[] = {
      {DeviceModel::Model10Base, 0x0412, {0x04, 0x12}},
      {DeviceModel::Model10Minimal, 0x0412, {0x01, 0xFE}},
      {DeviceModel::Model10Extensible, 0x0731, {0x02, 0xFD}},
      {DeviceModel::Model17, 0x1702, {0x03, 0xFC}},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(static_cast<int>(k.model));
    ControllerConfig c;
    c.model = k.model;
    c.version = k.version;
    // Starting again inside the loop gives each model a fresh controller.
    Start(c);
    Link link = MakeLink();
    Bytes version, mark;
    ASSERT_TRUE(link.Request({0x01, 0x40, 0x1E}, 2, &version));
    ASSERT_TRUE(link.Request({0x01, 0x41, 0x1E}, 2, &mark));
    // The version travels high byte first.
    EXPECT_EQ(version, (Bytes{static_cast<std::uint8_t>(k.version >> 8), static_cast<std::uint8_t>(k.version)}));
    EXPECT_EQ(mark, k.mark);
  }
}

// With the second argument of Start set, the host reads back what it sent. Reads have to allow for
// that: one echo plus 0x04 makes two bytes, three echoes plus the ACK make four.
TEST_F(SimTest, TwoWireLineReturnsTheHostsCharactersBeforeTheAnswer) {
  Start(ControllerConfig{}, true);
  Port().Send({0x05});
  EXPECT_EQ(Port().Read(2, milliseconds(1000)), (Bytes{0x05, 0x04}));
  Port().Send({0x01, 0x08, 0xF8});  // restart
  EXPECT_EQ(Port().Read(4, milliseconds(1000)), (Bytes{0x01, 0x08, 0xF8, 0x06}));
}

// ---------------------------------------------------------------- FT1.2

TEST_F(SimTest, Ft12ExampleReadVersionToNumberOneInEachCrcMode) {
  struct Case {
    CrcMode crc;
    Bytes request;  // the frames of the exchange's own example
  } cases[] = {
      {CrcMode::CrcOff, {0x10, 0x40, 0x01, 0x01, 0x40, 0x1E, 0x00, 0xA0, 0x16}},
      {CrcMode::CrcInData, {0x10, 0x40, 0x01, 0x01, 0x40, 0x1E, 0x00, 0xA9, 0x14, 0x5D, 0x16}},
      {CrcMode::CrcInsteadOfChecksum, {0x10, 0x40, 0x01, 0x01, 0x40, 0x1E, 0x00, 0xA9, 0x14}},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(static_cast<int>(k.crc));
    ControllerConfig c = Ft(k.crc, 1);
    c.version = 0x0523;
    Start(c);
    // Checked before anything is sent, so that a mistake in the builder is not taken for one in
    // the controller.
    ASSERT_EQ(Ft12Frame(1, {0x01, 0x40, 0x1E}, k.crc), k.request);  // the test's own builder agrees
    Port().Send(k.request, true);
    FtReply r = ReadFtAnswer(Port(), k.crc);
    ASSERT_FALSE(r.none);
    EXPECT_TRUE(r.fixed);
    EXPECT_EQ(r.control, 0x00);
    EXPECT_EQ(r.address, 0x01);
    EXPECT_TRUE(r.trailerOk);
    // A fixed frame carries four data bytes, so the two-byte version may come with padding after
    // it.
    ASSERT_GE(r.data.size(), 2u);
    EXPECT_EQ(r.data[0], 0x05);
    EXPECT_EQ(r.data[1], 0x23);
    if (k.crc == CrcMode::CrcOff) {
      // Here too the sum runs from the control byte: 0x00 + 0x01 + 0x05 + 0x23 = 0x29.
      EXPECT_EQ(r.raw, (Bytes{0x10, 0x00, 0x01, 0x05, 0x23, 0x00, 0x00, 0x29, 0x16}));
    }
  }
}

TEST_F(SimTest, Ft12SingleCharacterAnswers) {
  Start(Ft(CrcMode::CrcOff, 0));
  // A request without data carried out: 0xA2.
  EXPECT_EQ(FtRequest(Port(), 0, CrcMode::CrcOff, {0x08}).single, 0xA2);
  // A function it does not serve, a refused buffer code, a read of the wrong
  // kind for the model: 0xE5.
  EXPECT_EQ(FtRequest(Port(), 0, CrcMode::CrcOff, {0x07}).single, 0xE5);
  EXPECT_EQ(FtRequest(Port(), 0, CrcMode::CrcOff, {0x0F, 0x55}).single, 0xE5);
  // The default model serves its names with function 3, so a function 2 read is refused even
  // though the frame is sound.
  EXPECT_EQ(FtRequest(Port(), 0, CrcMode::CrcOff, {0x02, 0x80, 0x00, 0x80}).single, 0xE5);
  // A control field other than 0x40: 0xE5.
  Bytes f = Ft12Frame(0, {0x01, 0x40, 0x00}, CrcMode::CrcOff);
  // Index 1 is the control byte and index 7 the checksum, which has to be computed anew over bytes
  // 1 to 6. With the old sum the frame would count as broken and get silence instead of 0xE5.
  f[1] = 0x53;
  f[7] = SumOf(f, 1, 7);
  Port().Send(f);
  EXPECT_EQ(ReadFtAnswer(Port(), CrcMode::CrcOff).single, 0xE5);
}

TEST_F(SimTest, Ft12BrokenOrForeignFramesGetNoAnswer) {
  struct Case {
    const char* what;
    CrcMode crc;
    Bytes frame;
  };
  // Builds a sound status request to number 3 and shifts one byte without repairing the checks
  // that cover it. Index 7 is the checksum without a CRC, but the first CRC byte in the other two
  // modes.
  auto broken = [](CrcMode crc, std::size_t index, std::uint8_t delta) {
    Bytes f = Ft12Frame(3, {0x01, 0x40, 0x00}, crc);
    f[index] = static_cast<std::uint8_t>(f[index] + delta);
    return f;
  };
  // Five data bytes do not fit a fixed frame, so this is a variable one, with its length at index
  // 1 and again at index 2. Raising the second copy makes them 7 and 8.
  Bytes mismatch = Ft12Frame(3, {0x05, 0x40, 0x08, 0x12, 0x34}, CrcMode::CrcOff);
  mismatch[2] = static_cast<std::uint8_t>(mismatch[2] + 1);
  const Case cases[] = {
      {"checksum", CrcMode::CrcOff, broken(CrcMode::CrcOff, 7, 1)},
      {"end byte", CrcMode::CrcOff, broken(CrcMode::CrcOff, 8, 1)},
      {"CRC in the data", CrcMode::CrcInData, broken(CrcMode::CrcInData, 7, 1)},
      {"checksum over the CRC", CrcMode::CrcInData, broken(CrcMode::CrcInData, 9, 1)},
      {"CRC instead of checksum", CrcMode::CrcInsteadOfChecksum, broken(CrcMode::CrcInsteadOfChecksum, 8, 1)},
      {"another address", CrcMode::CrcOff, Ft12Frame(4, {0x01, 0x40, 0x00}, CrcMode::CrcOff)},
      {"length bytes differ", CrcMode::CrcOff, mismatch},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    // Each case gets a controller with its own CRC mode and number 3, so the frame to number 4 is
    // sound but meant for another.
    Start(Ft(k.crc, 3));
    Port().Send(k.frame, true);
    EXPECT_TRUE(Port().Read(1, milliseconds(1500)).empty());
    // And the next sound frame is answered.
    EXPECT_TRUE(MakeLink(ExchangeProtocol::Ft12, k.crc, 3).Status());
  }
}

TEST_F(SimTest, Ft12VariableFramesBothWays) {
  for (CrcMode crc : {CrcMode::CrcOff, CrcMode::CrcInData, CrcMode::CrcInsteadOfChecksum}) {
    SCOPED_TRACE(static_cast<int>(crc));
    Start(Ft(crc, 9));
    // The block lies 0x40 past the start of the area read, so the low address byte of the request
    // below matters as well.
    Model().WriteMemory(0x8040, TestImage(64, 7));
    // A password write (N = 5) goes in a variable frame with L = 7, or 9 with the CRC in the data.
    Bytes request = Ft12Frame(9, {0x05, 0x40, 0x08, 0x12, 0x34}, crc);
    EXPECT_EQ(request[1], crc == CrcMode::CrcInData ? 9 : 7);
    Port().Send(request, true);
    EXPECT_EQ(ReadFtAnswer(Port(), crc).single, 0xA2);
    // A 64-byte read comes back in a variable frame.
    FtReply r = FtRequest(Port(), 9, crc, {0x03, 0x80, 0x40, 0xF8});
    ASSERT_FALSE(r.none);
    EXPECT_FALSE(r.fixed);
    // The length counts control, address and data, 1 + 1 + 64 = 66, and two more when the CRC is
    // part of the data. A CRC in place of the checksum stays outside the length.
    EXPECT_EQ(r.raw[1], crc == CrcMode::CrcInData ? 68 : 66);
    EXPECT_TRUE(r.trailerOk);
    EXPECT_EQ(r.data, TestImage(64, 7));
  }
}

// ---------------------------------------------------------------- address character and baud rate

TEST_F(SimTest, AddressProbeEchoesAndSelects) {
  ControllerConfig c;
  // With a number other than 0 the controller has to be selected first; the tests that keep number
  // 0 send ENQ straight away.
  c.networkNumber = 12;
  Start(c);
  // Data characters are not heard before the controller is addressed.
  Port().Send({0x05});
  // Silence here means that the ENQ was ignored, since a selected controller would return 0x04.
  EXPECT_TRUE(Port().Read(1, milliseconds(500)).empty());
  // Another number: no echo.
  Port().Send({13}, true);
  EXPECT_TRUE(Port().Read(1, milliseconds(100)).empty());
  // Its number: the same byte back, then the request in data characters.
  Link link = MakeLink(ExchangeProtocol::Traditional, CrcMode::CrcOff, 12);
  ASSERT_TRUE(link.Probe());
  // Probe leaves the controller selected, so the handshake and request go through in ordinary
  // characters.
  EXPECT_TRUE(link.Request({0x01, 0x40, 0x1E}, 2));
  // An address character of another controller deselects it.
  Port().Send({13}, true);
  Port().Send({0x05});
  EXPECT_TRUE(Port().Read(1, milliseconds(500)).empty());
  // So does the release request.
  ASSERT_TRUE(link.Probe());
  EXPECT_TRUE(link.Request({0x0B}, 0));
  Port().Send({0x05});
  EXPECT_TRUE(Port().Read(1, milliseconds(500)).empty());
  // A release ends the selection but not the ability to be addressed again.
  EXPECT_TRUE(link.Probe());
}

// The role of a character follows from its parity and not from the level of the ninth bit. 7 has
// three ones, so even parity sets that bit; 0x05 has two, so odd parity sets it as well, and yet
// it has to be taken as data.
TEST_F(SimTest, AddressCharacterAsEvenParity) {
  ControllerConfig c;
  c.networkNumber = 7;  // three ones: even parity sets the ninth bit
  c.evenOddParity = true;
  Start(c);
  // Writes to the line directly because the parity changes from one character to the next, and the
  // format has to be set before the byte goes out.
  auto send = [&](std::uint8_t b, Parity p) {
    rig_->line.SetFormat(CharFormat{9600, p, 1}, true);
    rig_->line.Write(&b, 1);
  };
  send(7, Parity::Odd);  // a data character that happens to be 7
  EXPECT_TRUE(Port().Read(1, milliseconds(100)).empty());
  send(7, Parity::Even);
  EXPECT_EQ(Port().Read(1, milliseconds(100)), Bytes{7});
  // Answered because the even 7 before it selected the controller.
  send(0x05, Parity::Odd);
  EXPECT_EQ(Port().Read(1, milliseconds(100)), Bytes{0x04});
}

// Passing nullopt says that the ninth bit is unknown. The controller then has to go by its state:
// its number is an address while it is unselected or between requests, and data inside a frame.
TEST(SimControllerModel, WithoutANinthBitItsNumberBetweenRequestsIsTheAddress) {
  ControllerConfig c;
  c.networkNumber = 5;  // the one number that is also ENQ
  Controller m(c);
  Nanos t{0};
  // Gives the byte to the controller one millisecond after the last, close enough to belong to the
  // same frame, and joins whatever it sends back into one string of bytes.
  auto feed = [&](std::uint8_t b) {
    t += milliseconds(1);
    Bytes out;
    for (auto& x : m.Receive(b, std::nullopt, t)) out.insert(out.end(), x.bytes.begin(), x.bytes.end());
    return out;
  };
  EXPECT_TRUE(feed(0x06).empty());         // not selected: ignored
  EXPECT_EQ(feed(0x05), Bytes{0x05});      // not selected: the address, echoed
  EXPECT_EQ(feed(0x05), Bytes{0x04});      // selected: ENQ
  for (auto b : TradFrame({0x01, 0x40, 0x00})) {
    Bytes out = feed(b);
    // Most bytes of the frame bring no answer; when one comes, it has to open with the ACK.
    if (!out.empty()) {
      EXPECT_EQ(out[0], 0x06);
    }
  }
  // A finished request does not end the selection.
  EXPECT_TRUE(m.Selected());

  ControllerConfig c12;
  c12.networkNumber = 12;
  Controller m12(c12);
  auto out = m12.Receive(12, std::nullopt, Nanos(0));
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].bytes, Bytes{12});
  // Inside a frame the same value is data.
  m12.Receive(0x05, std::nullopt, milliseconds(1));
  // The count 0x03 promises three data bytes, so the 12 that follows is the first of them and is
  // not echoed, unlike the 12 sent before the ENQ.
  m12.Receive(0x03, std::nullopt, milliseconds(2));
  EXPECT_TRUE(m12.Receive(12, std::nullopt, milliseconds(3)).empty());
}

TEST_F(SimTest, CharactersAtAnotherRateAreNotHeard) {
  ControllerConfig c;
  c.baud = 9600;
  Start(c);
  for (int baud : {300, 1200, 4800, 19200}) {
    Port().SetBaud(baud);
    Port().Send({0x05});
    EXPECT_TRUE(Port().Read(1, milliseconds(1000)).empty()) << baud;
  }
  // Back at the controller's own rate the first request succeeds, so the unheard characters left
  // no half-read frame behind.
  Port().SetBaud(9600);
  EXPECT_TRUE(MakeLink().Status());
}

// ---------------------------------------------------------------- state, password, mode

TEST_F(SimTest, StopNeedsTheComplementThenThePassword) {
  const std::uint16_t pw = 0x1A2B;
  const Bytes complement{0x05, 0x40, 0x07, 0xE5, 0xD4};
  const Bytes plain{0x05, 0x40, 0x08, 0x1A, 0x2B};
  const Bytes wrong{0x05, 0x40, 0x08, 0x1A, 0x2C};
  struct Case {
    const char* what;
    std::optional<std::uint16_t> password;
    std::vector<Bytes> writes;
    bool stops;
  } cases[] = {
      {"no password set, none sent", std::nullopt, {}, true},
      {"password set, none sent", pw, {}, false},
      {"plain only", pw, {plain}, false},
      {"complement only", pw, {complement}, false},
      {"plain then complement", pw, {plain, complement}, false},
      {"complement then a wrong one", pw, {complement, wrong}, false},
      {"complement then plain", pw, {complement, plain}, true},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    ControllerConfig c;
    c.password = k.password;
    Start(c);
    Link link = MakeLink();
    for (const auto& w : k.writes) ASSERT_TRUE(link.Request(w, 0));  // every write is acknowledged
    // The acknowledgement says nothing about success: a stop without access gets one too, so the
    // test has to look at the mode afterwards.
    ASSERT_TRUE(link.Request({0x09}, 0));                            // and so is the stop
    // Waits out the stop delay, since a status taken too early would show a running controller in
    // every case.
    Port().Sleep(milliseconds(5000));
    auto s = link.Status();
    ASSERT_TRUE(s);
    // The mask keeps the mode bits of S1: 0x00 is running, 0x08 stopped and 0x10 restarting.
    EXPECT_EQ((*s)[1] & 0x18, k.stops ? 0x08 : 0x00);
  }
}

TEST_F(SimTest, ModeChangesTakeTheirConfiguredTime) {
  ControllerConfig c;
  c.stopDelay = milliseconds(3000);
  c.restartDelay = milliseconds(6000);
  Start(c);
  Link link = MakeLink();
  ASSERT_TRUE(link.Request({0x09}, 0));
  // Taken once the request has been acknowledged; the two waits of 2800 and 300 ms then fall on
  // either side of the 3000 ms delay.
  const Nanos stopAt = rig_->clock.Now();
  Port().Sleep(milliseconds(2800));
  EXPECT_EQ((*link.Status())[1] & 0x18, 0x00);  // still running
  Port().Sleep(milliseconds(300));
  EXPECT_EQ((*link.Status())[1] & 0x18, 0x08);
  // Bounds the time the status requests themselves took, so the change is known to have come close
  // to the configured delay.
  EXPECT_LT(rig_->clock.Now() - stopAt, milliseconds(3300));

  ASSERT_TRUE(link.Request({0x08}, 0));
  // Unlike a stop, which shows the old mode until its delay is over, a restart has a mode of its
  // own from the start.
  EXPECT_EQ((*link.Status())[1] & 0x18, 0x10);  // restarting
  Port().Sleep(milliseconds(5800));
  EXPECT_EQ((*link.Status())[1] & 0x18, 0x10);
  Port().Sleep(milliseconds(300));
  EXPECT_EQ((*link.Status())[1] & 0x18, 0x00);  // running again
}

TEST_F(SimTest, ElectronicKeyBit) {
  ControllerConfig c;
  c.keyMissing = true;
  // The bit clears by itself after this many status reads, so the third one shows the key in
  // place.
  c.keyMissingReads = 2;
  Start(c);
  Link link = MakeLink();
  EXPECT_EQ((*link.Status())[0], 0x80);
  EXPECT_EQ((*link.Status())[0], 0x80);
  EXPECT_EQ((*link.Status())[0], 0x00);  // the key was put in
  // Sets the bit again after the counted reads have cleared it.
  Model().SetKeyMissing(true);
  EXPECT_EQ((*link.Status())[0] & 0x80, 0x80);
  EXPECT_EQ((*link.Status())[0] & 0x80, 0x80);
}

// Access needs both writes, 0x0042 inverted being 0xFFBD. It is lost as soon as a restart or a
// release is accepted, without waiting for the restart to finish.
TEST_F(SimTest, RestartAndReleaseEndTheAccess) {
  ControllerConfig c;
  c.password = 0x0042;
  c.restartDelay = milliseconds(100);
  Start(c);
  Link link = MakeLink();
  ASSERT_TRUE(link.Request({0x05, 0x40, 0x07, 0xFF, 0xBD}, 0));
  ASSERT_TRUE(link.Request({0x05, 0x40, 0x08, 0x00, 0x42}, 0));
  EXPECT_TRUE(Model().AccessGranted());
  ASSERT_TRUE(link.Request({0x08}, 0));
  EXPECT_FALSE(Model().AccessGranted());
  // The restart took the access away, so both writes are sent anew before the release.
  ASSERT_TRUE(link.Request({0x05, 0x40, 0x07, 0xFF, 0xBD}, 0));
  ASSERT_TRUE(link.Request({0x05, 0x40, 0x08, 0x00, 0x42}, 0));
  ASSERT_TRUE(link.Request({0x0B}, 0));
  EXPECT_FALSE(Model().AccessGranted());
}

// ---------------------------------------------------------------- block reads

TEST_F(SimTest, BlockReadsAtEachModelsNamesArea) {
  for (const auto& m : kModels) {
    for (auto protocol : {ExchangeProtocol::Traditional, ExchangeProtocol::Ft12}) {
      SCOPED_TRACE(std::string(m.name) + (protocol == ExchangeProtocol::Ft12 ? " FT1.2" : " traditional"));
      ControllerConfig c;
      c.model = m.model;
      c.protocol = protocol;
      Start(c);
      // The area is read in blocks of 128 bytes, and the image covers all of the model's blocks.
      const Bytes image = TestImage(static_cast<std::size_t>(m.blocks) * 128, 3);
      Model().SetNamesArea(image);
      // Looks at the memory directly first, so a wrong base address is not mistaken for a fault in
      // the transfer.
      EXPECT_EQ(Model().ReadMemory(m.readAddress, image.size()), image);
      Link link = MakeLink(protocol);
      auto read = ReadNames(link, m);
      ASSERT_TRUE(read);
      EXPECT_EQ(*read, image);

      // The other kind of read, or another last byte, is refused.
      const std::uint8_t hi = static_cast<std::uint8_t>(m.readAddress >> 8);
      const std::uint8_t otherFunction = m.readFunction == 2 ? 3 : 2;
      // The last byte is chosen to suit the other function (0x80 with 2, 0xF8 with 3), so the
      // refusal is due to the function alone.
      const std::uint8_t otherLast = m.readFunction == 2 ? 0xF8 : 0x80;
      EXPECT_FALSE(link.Request({otherFunction, hi, 0x00, otherLast}, 64));
      const std::uint8_t last = protocol == ExchangeProtocol::Traditional ? m.lastByteTrad : m.lastByteFt;
      // Here the function is right and just the last byte is wrong: 0xF8 ^ 0xF0 gives 0x08. The
      // right value is looked up by protocol.
      EXPECT_FALSE(link.Request({m.readFunction, hi, 0x00, static_cast<std::uint8_t>(last ^ 0xF0)}, 64));
    }
  }
}

TEST_F(SimTest, BlockReadsNeedThePasswordWhenOneIsSet) {
  ControllerConfig c;
  c.password = 0x7777;
  Start(c);
  // Traditional: the frame is acknowledged, the data never comes.
  TradReply r = TradRequest(Port(), {0x03, 0x80, 0x00, 0xF8}, 64);
  EXPECT_EQ(r.ack, 0x06);
  EXPECT_TRUE(r.data.empty());
  Link link = MakeLink();
  ASSERT_TRUE(link.Request({0x05, 0x40, 0x07, 0x88, 0x88}, 0));
  ASSERT_TRUE(link.Request({0x05, 0x40, 0x08, 0x77, 0x77}, 0));
  EXPECT_TRUE(link.Request({0x03, 0x80, 0x00, 0xF8}, 64));

  ControllerConfig f = Ft(CrcMode::CrcOff, 0);
  f.password = 0x7777;
  Start(f);
  // FT1.2 has no separate ACK ahead of the data, so the same refusal is a single 0xE5.
  EXPECT_EQ(FtRequest(Port(), 0, CrcMode::CrcOff, {0x03, 0x80, 0x00, 0xF8}).single, 0xE5);
}

// ---------------------------------------------------------------- request faults

TEST_F(SimTest, RequestFaultHooks) {
  Start(ControllerConfig{});
  Link link = MakeLink();

  // Requests are numbered from the start of the controller. None has been sent yet, so the status
  // requests around the rejected one are numbers 1 and 3.
  Model().Faults().rejectRequests = {2};
  EXPECT_TRUE(link.Status());
  EXPECT_EQ(TradRequest(Port(), {0x01, 0x40, 0x00}, 2).ack, 0x15);  // the second frame: NAK
  EXPECT_TRUE(link.Status());

  // A count of answers to spoil; one is used up here, and the next status is sound again.
  Model().Faults().badAnswerChecksum = 1;
  TradReply bad = TradRequest(Port(), {0x01, 0x40, 0x00}, 2);
  EXPECT_TRUE(bad.complete);
  EXPECT_FALSE(bad.sumOk);
  EXPECT_TRUE(link.Status());

  Model().Faults().truncateAnswer = 1;
  TradReply shortAnswer = TradRequest(Port(), {0x01, 0x40, 0x00}, 2);
  EXPECT_EQ(shortAnswer.ack, 0x06);
  EXPECT_FALSE(shortAnswer.complete);

  // Drops a single ENQ, so the host is not even told to send its frame.
  Model().Faults().ignoreEnq = 1;
  EXPECT_FALSE(TradRequest(Port(), {0x01, 0x40, 0x00}, 2).ready);
  EXPECT_TRUE(link.Status());

  // The limit is a total, hence the current count plus one: the next request is still served, and
  // after it ENQ gets no reply.
  Model().Faults().silentAfterRequests = Model().RequestsReceived() + 1;
  EXPECT_TRUE(link.Status());
  EXPECT_FALSE(TradRequest(Port(), {0x01, 0x40, 0x00}, 2).ready);

  // The silence would last, so the faults are cleared before the next hook is tried.
  Model().Faults() = ControllerFaults{};
  // Sets both mode bits together, a value that none of the three modes gives.
  Model().Faults().forcedS1 = 0x18;
  EXPECT_EQ((*link.Status())[1], 0x18);
}

TEST_F(SimTest, RefusedStopKeepsRunning) {
  Start(ControllerConfig{});
  Model().Faults().refuseStop = true;
  Link link = MakeLink();
  ASSERT_TRUE(link.Request({0x09}, 0));
  // Far longer than a stop takes, so a mode that is still running means refusal and not delay.
  Port().Sleep(milliseconds(15000));
  EXPECT_EQ((*link.Status())[1] & 0x18, 0x00);
  ASSERT_FALSE(Model().Log().empty());
  EXPECT_EQ(Model().Log()[0].what, Handled::Stop);
  // The log tells an injected refusal from one for lack of a password.
  EXPECT_EQ(Model().Log()[0].outcome, Outcome::Faulted);
}

// A rejected FT1.2 frame gets no answer at all, where the traditional protocol would send a NAK.
// Both faults are counts of one, so the third request in each mode is answered soundly.
TEST_F(SimTest, Ft12FaultsRejectBySilenceAndCorruptTheTrailer) {
  for (CrcMode crc : {CrcMode::CrcOff, CrcMode::CrcInData, CrcMode::CrcInsteadOfChecksum}) {
    SCOPED_TRACE(static_cast<int>(crc));
    Start(Ft(crc, 2));
    Model().Faults().rejectNext = 1;
    EXPECT_TRUE(FtRequest(Port(), 2, crc, {0x01, 0x40, 0x00}).none);
    Model().Faults().badAnswerChecksum = 1;
    FtReply r = FtRequest(Port(), 2, crc, {0x01, 0x40, 0x00});
    EXPECT_FALSE(r.none);
    EXPECT_FALSE(r.trailerOk);
    EXPECT_TRUE(FtRequest(Port(), 2, crc, {0x01, 0x40, 0x00}).trailerOk);
  }
}

// The bytes of a frame are gathered into one record, so ENQ, 0x04, the frame and its ACK make four
// lines. The count and the three leading bytes stay readable. The two password bytes are masked,
// and so is the checksum, from which their sum could be worked out.
TEST(SimTraffic, PasswordBytesAreMaskedInTheTrafficLog) {
  ControllerConfig c;
  std::vector<std::string> lines;
  Controller m(c);
  m.SetTrafficTap([&](const TrafficRecord& r) { lines.push_back(FormatTraffic(r)); });
  Nanos t{0};
  for (auto b : Bytes{0x05}) m.Receive(b, std::nullopt, t += milliseconds(1));
  for (auto b : TradFrame({0x05, 0x40, 0x07, 0xED, 0xCB})) m.Receive(b, std::nullopt, t += milliseconds(1));
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_NE(lines[0].find("RX 05"), std::string::npos);
  EXPECT_NE(lines[1].find("TX 04"), std::string::npos);
  EXPECT_NE(lines[2].find("RX 05 05 40 07 ** ** **"), std::string::npos) << lines[2];
  EXPECT_EQ(lines[2].find("ED"), std::string::npos);
  EXPECT_NE(lines[3].find("TX 06"), std::string::npos);
}
