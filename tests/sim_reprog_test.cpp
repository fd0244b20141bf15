// The controller simulator's reprogramming side: the buffer requests, the
// loader protocol with its acknowledgements and execution bytes, the names
// area written and read back for every model, the rules a host must follow
// and the reprogramming fault hooks.
#include <gtest/gtest.h>

#include <memory>

#include "sim/sim_binding.h"
#include "tests/sim_host.h"

using namespace namelor;
using namespace namelor::simtest;

namespace {

// These tests play the host against a simulated controller on a simulated line and check both
// sides: the replies the host gets and the memory, mode and log the simulator is left with.
// Start() sets up a controller, the buffer requests bring it into its loader, and Reprog() then
// exchanges a command frame, an optional data frame and an optional execution byte. Later steps
// depend on earlier ones: stop, wait, buffer 0x22, buffer 0x55, data frames, finishing command,
// restart. A helper enters the loader and another builds a 128-byte frame from an address, of
// which only the high byte and bit 7 count: 0x8080 gives 0x80 with page byte 0x18, 0x8100 gives
// 0x81 with 0x08.
class SimReprogTest : public SimOnLineTest {
 protected:
  // Stop, copy into the buffer, start writing: the controller is in its loader.
  void EnterLoader() {
    // A failed ASSERT here returns from this helper only, so the calling test carries on and its
    // later checks fail too.
    ASSERT_TRUE(L().Request({0x09}, 0));
    // The stop needs time to take effect; buffer 0x55 is refused while the controller is not
    // stopped.
    Port().Sleep(milliseconds(3000));
    ASSERT_TRUE(L().Request({0x0F, 0x22}, 0));
    ASSERT_TRUE(L().Request({0x0F, 0x55}, 0));
    ASSERT_TRUE(Model().InLoader());
  }
  Bytes ExtensibleFrame(std::uint16_t address, std::uint8_t seed) {
    return PagedDataFrame(static_cast<std::uint8_t>(address >> 8), (address & 0x80) ? 0x18 : 0x08,
                          TestImage(128, seed), 0);
  }
};

ControllerConfig Config(DeviceModel model) {
  ControllerConfig c;
  c.model = model;
  return c;
}

}  // namespace

TEST_F(SimReprogTest, WrittenImageReadsBackForEachModel) {
  struct LinkCase {
    const char* what;
    ExchangeProtocol protocol;
    CrcMode crc;
    std::uint8_t net;
  } links[] = {
      {"traditional, no addressing", ExchangeProtocol::Traditional, CrcMode::CrcOff, 0},
      {"traditional, number 17", ExchangeProtocol::Traditional, CrcMode::CrcOff, 17},
      {"FT1.2, number 3", ExchangeProtocol::Ft12, CrcMode::CrcOff, 3},
      {"FT1.2 CRC in the data, number 0", ExchangeProtocol::Ft12, CrcMode::CrcInData, 0},
      {"FT1.2 CRC instead of the checksum, number 126", ExchangeProtocol::Ft12, CrcMode::CrcInsteadOfChecksum, 126},
  };
  // The seed grows with each combination, so an image left over from an earlier pass cannot be
  // mistaken for the one just written.
  std::uint8_t seed = 1;
  for (const auto& m : kModels) {
    for (const auto& k : links) {
      SCOPED_TRACE(std::string(m.name) + ", " + k.what);
      ControllerConfig c = Config(m.model);
      c.protocol = k.protocol;
      c.crc = k.crc;
      c.networkNumber = k.net;
      c.password = 0x5AA5;
      c.restartDelay = milliseconds(2000);
      Start(c);
      // The names area is counted in blocks of 128 bytes, so 32 blocks make 4096 bytes.
      const std::size_t size = static_cast<std::size_t>(m.blocks) * 128;
      Model().SetNamesArea(TestImage(size, 200));  // an older list
      const Bytes image = TestImage(size, seed++);
      // WriteNames reports failure as text; an empty string means the whole write went through.
      ASSERT_EQ(WriteNames(L(), m, image, 0x5AA5), "");
      EXPECT_FALSE(Model().InLoader());
      EXPECT_EQ(Model().NamesArea(), image);

      // Restart: running again; the list reads back (after the password).
      ASSERT_TRUE(L().Request({0x08}, 0));
      // The wait must outlast the 2000 ms restart delay configured above, or the state read would
      // still find the controller restarting.
      Port().Sleep(milliseconds(2500));
      auto s = L().Status();
      ASSERT_TRUE(s);
      // Both mode bits under the mask 0x18 are clear when the controller runs; a stopped one reads
      // 0x08 there.
      EXPECT_EQ((*s)[1] & 0x18, 0x00);
      // The password 0x5AA5 goes out low byte first as A5 5A, followed by a second request
      // carrying 5A A5. For this value, swapping the bytes and inverting the bits both give
      // 0xA55A, so the test would not tell the two apart.
      ASSERT_TRUE(L().Request({0x05, 0x40, 0x07, 0xA5, 0x5A}, 0));
      ASSERT_TRUE(L().Request({0x05, 0x40, 0x08, 0x5A, 0xA5}, 0));
      auto read = ReadNames(L(), m);
      ASSERT_TRUE(read);
      EXPECT_EQ(*read, image);
      // Nothing outside the names area was touched.
      EXPECT_EQ(Model().ReadMemory(static_cast<std::uint16_t>(m.readAddress + size), 128), Bytes(128, 0xFF));
      // The sum and the difference are computed as wider integers, hence the casts back to a
      // 16-bit address. Together the two reads cover the 128 bytes on either side of the area,
      // which must still hold the erased value 0xFF.
      EXPECT_EQ(Model().ReadMemory(static_cast<std::uint16_t>(m.readAddress - 128), 128), Bytes(128, 0xFF));
    }
  }
}

// Two-wire mode is switched on just for command 0, the exchange where the echo matters, and off
// again before the image is written through the ordinary helper.
TEST_F(SimReprogTest, Model17OnTheTwoWireLoopTakesCommandZeroFirst) {
  ControllerConfig c = Config(DeviceModel::Model17);
  Start(c);
  // The host hears its own frames on this line; the test's host reads them
  // back as the first bytes, so drive the commands by hand here.
  Model().SetMode(ControllerRunMode::Stopped);
  ASSERT_TRUE(L().Request({0x0F, 0x22}, 0));
  ASSERT_TRUE(L().Request({0x0F, 0x55}, 0));
  rig_->controller->SetTwoWire(true);
  Port().Send({0x00, 0x00});
  // Three bytes are expected for the two sent: the two echoed ones and then the acknowledgement.
  EXPECT_EQ(Port().Read(3, milliseconds(2000)), (Bytes{0x00, 0x00, 0x00}));  // echo, then acknowledgement 0
  // Without this, Reprog() would take the echo of its own command as the acknowledgement.
  rig_->controller->SetTwoWire(false);
  const Bytes image = TestImage(36 * 128, 9);
  // 36 blocks of 128 bytes make 4608 bytes, so the addresses run from 0x8000 to 0x9180. Blocks
  // alternate between page bytes 0x08 and 0x18 as bit 7 of the address flips.
  for (std::size_t off = 0; off < image.size(); off += 128) {
    const auto a = static_cast<std::uint16_t>(0x8000 + off);
    Bytes f = PagedDataFrame(static_cast<std::uint8_t>(a >> 8), (a & 0x80) ? 0x18 : 0x08, image, off);
    ASSERT_TRUE(ReprogOk(Reprog(Port(), 0x70, &f, true), true, true));
  }
  // The finishing command carries no data frame and returns no execution byte, so both
  // expectations are switched off.
  ASSERT_TRUE(ReprogOk(Reprog(Port(), 0xCC, nullptr, false), false, false));
  EXPECT_EQ(Model().NamesArea(), image);
}

TEST_F(SimReprogTest, BaseWriteLeavesTheSequenceInTheLog) {
  ControllerConfig c = Config(DeviceModel::Model10Base);
  Start(c);
  const Bytes image = TestImage(4096, 4);
  // No password is passed because this configuration sets none. The first entry of kModels has to
  // be the base model for the sequence below to match.
  ASSERT_EQ(WriteNames(L(), kModels[0], image, std::nullopt), "");
  // State reads are left out of the comparison, so the number of times the host polls does not
  // matter; every other logged request does.
  std::vector<std::string> got;
  for (const auto& e : Model().Log())
    if (e.what != Handled::ReadStatus) got.push_back(ToString(e));
  std::vector<std::string> want = {"Stop done", "Buffer done 22", "Buffer done 55", "ReprogCommand done 44 -> 00",
                                   "ReprogExecution done 44 -> 00"};
  // The base model takes 64 bytes per frame: 64 frames cover 4096 bytes, at 0xC000, 0xC040 and so
  // on up to 0xCFC0. Each one needs a command, its data and a successful execution.
  for (int i = 0; i < 64; ++i) {
    char data[64];
    std::snprintf(data, sizeof data, "ReprogData done 70 @%04X -> 00", 0xC000 + 64 * i);
    want.push_back("ReprogCommand done 70 -> 00");
    want.push_back(data);
    want.push_back("ReprogExecution done 70 -> 00");
  }
  // The base model is finished with 0x7C, where the other models here take 0xCC. Buffer code 0x00
  // then releases the buffer.
  want.push_back("ReprogCommand done 7C -> 00");
  want.push_back("Buffer done 00");
  // Comparing the whole lists also catches a repeated frame, a swapped pair or an extra request.
  EXPECT_EQ(got, want);
}

TEST_F(SimReprogTest, HostThatSkipsARequiredStepIsRefused) {
  // Writing starts (buffer 0x55) only when stopped and after buffer 0x22.
  struct Case {
    const char* what;
    bool stop;
    std::vector<std::uint8_t> bufferCodes;
    bool loader;
  } cases[] = {
      {"not stopped", false, {0x22, 0x55}, false},
      {"no copy into the buffer", true, {0x55}, false},
      {"buffer released before writing", true, {0x22, 0x00, 0x55}, false},
      {"stopped, copied", true, {0x22, 0x55}, true},
  };
  // The controller is started anew for each case, so a loader entered by one case cannot leak into
  // the next.
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    Start(Config(DeviceModel::Model10Extensible));
    if (k.stop) {
      ASSERT_TRUE(L().Request({0x09}, 0));
      Port().Sleep(milliseconds(3000));
    }
    bool last = false;
    // Only the answer to the last code is kept. It is 0x55 in each case, the one request whose
    // acceptance is under test.
    for (auto code : k.bufferCodes) last = L().Request({0x0F, code}, 0);
    EXPECT_EQ(last, k.loader);  // a refused 0x55 is a NAK
    EXPECT_EQ(Model().InLoader(), k.loader);
  }

  // Reprogramming frames sent to a controller outside its loader get no acknowledgement.
  Start(Config(DeviceModel::Model10Extensible));
  // The controller has been neither stopped nor given a buffer code, so the frame itself is well
  // formed and only the state is wrong.
  Bytes f = ExtensibleFrame(0x8000, 1);
  EXPECT_FALSE(Reprog(Port(), 0x70, &f, true).commandAck);
  EXPECT_EQ(Model().NamesArea(), Bytes(4096, 0xFF));

  // The base model's data frames before its command 0x44: execution error.
  Start(Config(DeviceModel::Model10Base));
  EnterLoader();
  // Base frames carry an offset into the area rather than a full address: offset 0x0000 would land
  // at 0xC000, which is where the memory is checked afterwards.
  Bytes b = BaseDataFrame(0x0000, TestImage(64, 2), 0);
  ReprogReply r = Reprog(Port(), 0x70, &b, true);
  EXPECT_EQ(r.commandAck, 0x00);
  // The acknowledgements cover only the transfer of the bytes, so both are 0x00 here; the missing
  // preparation shows up in the execution byte alone.
  EXPECT_EQ(r.dataAck, 0x00);
  ASSERT_TRUE(r.exec);
  EXPECT_NE(*r.exec, 0x00);
  EXPECT_EQ(Model().ReadMemory(0xC000, 64), Bytes(64, 0xFF));
}

TEST_F(SimReprogTest, StartedInTheLoaderTakesFramesAtOnce) {
  ControllerConfig c = Config(DeviceModel::Model10Minimal);
  // The controller begins in its loader, so no stop or buffer request comes before the first
  // frame.
  c.startInLoader = true;
  c.restartDelay = milliseconds(500);
  Start(c);
  const Bytes image = TestImage(2560, 5);
  // 2560 bytes make 20 frames, from 0x9000 to 0x9980. This model expects page bytes 0x0F and 0x1F
  // instead of 0x08 and 0x18.
  for (std::size_t off = 0; off < image.size(); off += 128) {
    const auto a = static_cast<std::uint16_t>(0x9000 + off);
    Bytes f = PagedDataFrame(static_cast<std::uint8_t>(a >> 8), (a & 0x80) ? 0x1F : 0x0F, image, off);
    ASSERT_TRUE(ReprogOk(Reprog(Port(), 0x70, &f, true), true, true)) << off;
  }
  ASSERT_TRUE(ReprogOk(Reprog(Port(), 0xCC, nullptr, false), false, false));
  // Back in the request protocol: the restart and the state requests are answered.
  ASSERT_TRUE(L().Request({0x08}, 0));
  Port().Sleep(milliseconds(600));
  EXPECT_EQ((*L().Status())[1] & 0x18, 0x00);
  EXPECT_EQ(*ReadNames(L(), kModels[1]), image);
}

TEST_F(SimReprogTest, DataFrameWithABadChecksumIsAcknowledgedNonZero) {
  Start(Config(DeviceModel::Model10Extensible));
  EnterLoader();
  Bytes good = ExtensibleFrame(0x8080, 6);
  Bytes bad = good;
  // One bit is flipped after the frame was built, so its checksum no longer matches.
  bad[50] ^= 0x01;
  ReprogReply r = Reprog(Port(), 0x70, &bad, true);
  EXPECT_EQ(r.commandAck, 0x00);
  ASSERT_TRUE(r.dataAck);
  EXPECT_NE(*r.dataAck, 0x00);
  // After a refused data frame nothing is executed, so no execution byte may follow and the memory
  // stays erased.
  EXPECT_FALSE(r.exec);
  EXPECT_EQ(Model().ReadMemory(0x8080, 128), Bytes(128, 0xFF));
  // The next attempt, from its command frame, goes through.
  EXPECT_TRUE(ReprogOk(Reprog(Port(), 0x70, &good, true), true, true));
  EXPECT_EQ(Model().ReadMemory(0x8080, 128), TestImage(128, 6));
}

// A command frame is the command and a byte that brings the sum to 0 modulo 256: 0xCC + 0x34 =
// 0x100, but 0x70 + 0x91 = 0x101. In the other refused cases the sum is right, so the refusal
// comes from the model not knowing the command.
TEST_F(SimReprogTest, CommandFramesItDoesNotTake) {
  struct Case {
    const char* what;
    DeviceModel model;
    Bytes frame;
    bool accepted;
  } cases[] = {
      {"bytes not adding up to 0", DeviceModel::Model10Extensible, {0x70, 0x91}, false},
      {"finishing command of the other models", DeviceModel::Model10Base, {0xCC, 0x34}, false},
      {"base model's preparing command", DeviceModel::Model10Extensible, {0x44, 0xBC}, false},
      {"command 0 on a model 10", DeviceModel::Model10Minimal, {0x00, 0x00}, false},
      {"command 0 on model 17", DeviceModel::Model17, {0x00, 0x00}, true},
      {"base model's preparing command", DeviceModel::Model10Base, {0x44, 0xBC}, true},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    Start(Config(k.model));
    EnterLoader();
    // The frame is sent raw, since one of the cases needs a wrong second byte.
    Port().Send(k.frame);
    Bytes ack = Port().Read(1, milliseconds(2000));
    ASSERT_EQ(ack.size(), 1u);
    EXPECT_EQ(ack[0] == 0x00, k.accepted);
  }
}

// The area spans 0x8000 to 0x8FFF here. High byte 0x7F with page 0x18 is 0x7F80, the block just
// before it, and 0x90 with 0x08 is 0x9000, the one just after. The frames are intact, so the data
// acknowledgement is 0x00 even when the execution fails.
TEST_F(SimReprogTest, PagedFrameOutsideTheNamesAreaFailsItsExecution) {
  struct Case {
    const char* what;
    std::uint8_t high, page;
    bool ok;
  } cases[] = {
      {"first block", 0x80, 0x08, true},
      {"second half of the last block", 0x8F, 0x18, true},
      {"unknown page byte", 0x80, 0x0F, false},
      {"after the area", 0x90, 0x08, false},
      {"before the area", 0x7F, 0x18, false},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    Start(Config(DeviceModel::Model10Extensible));
    EnterLoader();
    Bytes f = PagedDataFrame(k.high, k.page, TestImage(128, 8), 0);
    ReprogReply r = Reprog(Port(), 0x70, &f, true);
    ASSERT_EQ(r.dataAck, 0x00);
    ASSERT_TRUE(r.exec);
    EXPECT_EQ(*r.exec == 0x00, k.ok);
  }
}

TEST_F(SimReprogTest, ForcedExecutionByteForTheNextAttempts) {
  Start(Config(DeviceModel::Model10Extensible));
  EnterLoader();
  // The fault forces execution byte 0x62 on two attempts, with no limit to one command; the third
  // attempt must succeed.
  Model().Faults().reprog.push_back({ReprogFault::Stage::Execution, 0x62, 2, std::nullopt});
  Bytes f = ExtensibleFrame(0x8000, 10);
  EXPECT_EQ(Reprog(Port(), 0x70, &f, true).exec, 0x62);
  EXPECT_EQ(Model().ReadMemory(0x8000, 128), Bytes(128, 0xFF));  // not carried out
  EXPECT_EQ(Reprog(Port(), 0x70, &f, true).exec, 0x62);
  EXPECT_EQ(Reprog(Port(), 0x70, &f, true).exec, 0x00);
  EXPECT_EQ(Model().ReadMemory(0x8000, 128), TestImage(128, 10));

  // Without the programming jumper every execution byte is 0x62.
  Start(Config(DeviceModel::Model10Base));
  Model().SetJumperInstalled(false);
  EnterLoader();
  EXPECT_EQ(Reprog(Port(), 0x44, nullptr, true).exec, 0x62);
}

TEST_F(SimReprogTest, ForcedAcknowledgementsAndSilence) {
  using S = ReprogFault::Stage;
  // A reply breaks off at the stage that fails: once an acknowledgement is missing or not 0x00,
  // the later fields stay empty.
  struct Case {
    const char* what;
    ReprogFault fault;
    ReprogReply want;
  } cases[] = {
      {"command ack 13", {S::CommandAck, 0x13, 1, std::nullopt}, {0x13, std::nullopt, std::nullopt}},
      {"no command ack", {S::CommandAck, std::nullopt, 1, std::nullopt}, {}},
      {"data ack 01", {S::DataAck, 0x01, 1, std::nullopt}, {0x00, 0x01, std::nullopt}},
      {"no data ack", {S::DataAck, std::nullopt, 1, std::nullopt}, {0x00, std::nullopt, std::nullopt}},
      {"no execution byte", {S::Execution, std::nullopt, 1, std::nullopt}, {0x00, 0x00, std::nullopt}},
      {"execution 28", {S::Execution, 0x28, 1, std::nullopt}, {0x00, 0x00, 0x28}},
      {"only for another command", {S::CommandAck, 0x13, 1, 0xCC}, {0x00, 0x00, 0x00}},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    Start(Config(DeviceModel::Model10Extensible));
    EnterLoader();
    Model().Faults().reprog = {k.fault};
    Bytes f = ExtensibleFrame(0x8100, 11);
    ReprogReply r = Reprog(Port(), 0x70, &f, true);
    EXPECT_EQ(r.commandAck, k.want.commandAck);
    EXPECT_EQ(r.dataAck, k.want.dataAck);
    EXPECT_EQ(r.exec, k.want.exec);
    // The block may be written only when execution byte 0x00 came back. A missing byte compares
    // unequal to 0x00, so silence at that stage also means nothing was written.
    EXPECT_EQ(Model().ReadMemory(0x8100, 128) == TestImage(128, 11), k.want.exec == 0x00);
    // The fault is used up: the retry (after the host's 2 s wait) succeeds.
    EXPECT_TRUE(ReprogOk(Reprog(Port(), 0x70, &f, true), true, true));
  }
}

TEST_F(SimReprogTest, DataFrameCutShortIsDroppedAfterAPause) {
  Start(Config(DeviceModel::Model10Extensible));
  EnterLoader();
  Bytes f = ExtensibleFrame(0x8200, 12);
  Port().Send({0x70, 0x90});
  ASSERT_EQ(Port().Read(1, milliseconds(2000)), Bytes{0x00});
  // Only the first 100 bytes go out, so the controller is left waiting for the rest of the frame.
  Port().Send(Bytes(f.begin(), f.begin() + 100));
  EXPECT_TRUE(Port().Read(1, milliseconds(2000)).empty());  // no acknowledgement: the host gives up
  // The silence during the read above lets the controller drop the partial frame. Otherwise the
  // new command would be swallowed as its missing tail.
  EXPECT_TRUE(ReprogOk(Reprog(Port(), 0x70, &f, true), true, true));
  EXPECT_EQ(Model().ReadMemory(0x8200, 128), TestImage(128, 12));
}

TEST_F(SimReprogTest, FinishingCommandEndsTheLoaderStillStopped) {
  Start(Config(DeviceModel::Model10Extensible));
  EnterLoader();
  ASSERT_TRUE(ReprogOk(Reprog(Port(), 0xCC, nullptr, false), false, false));
  EXPECT_FALSE(Model().InLoader());
  auto s = L().Status();
  ASSERT_TRUE(s);
  // Mode bits 0x08 mean stopped: leaving the loader does not restart the controller, which takes a
  // separate request.
  EXPECT_EQ((*s)[1] & 0x18, 0x08);
}
