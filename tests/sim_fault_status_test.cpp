// Each fault of the simulator gives, at the link layer, the status or code
// that the exchange and the reprogramming protocol assign to it.
#include <gtest/gtest.h>

#include <functional>

#include "transfer/reprog.h"
#include "tests/rig.h"
#include "tests/sim_log.h"

using namespace namelor;
using namespace namelor::testing;

namespace {

// Two tables drive these tests, and each row names a fault and the result the host side must
// report. The first arms a request fault and sends one ReadStatus; the second queues a
// reprogramming fault and runs one 0x70 command with its data frame. Each row gets its own rig, so
// a fault left unspent in one row can't reach the next. Fault-free cases in both tests show that
// the set-up itself works, so the other results come from the faults.
struct StatusCase {
  const char* name;
  ExchangeProtocol protocol;
  CrcMode crc;
  // A function rather than a value, because the faults are of different kinds: `silent` is a flag,
  // while the others are set to 1.
  std::function<void(ControllerFaults&)> fault;
  ExchangeStatus expected;
};

ExchangeStatus ReadStatusWith(const StatusCase& c) {
  ControllerConfig config;
  config.protocol = c.protocol;
  config.crc = c.crc;
  Rig rig(DeviceModel::Model17, config);
  rig.port.OpenPort("Com1", 5, 1);
  // The fault is set once the port is open, so opening runs against a controller without it and
  // only the exchange below meets it.
  c.fault(rig.Sim().Faults());
  RequestDescriptor request = ReadStatus();
  std::array<std::uint8_t, 141> reply{};
  return ExchangeRequest(rig.port, request, reply, kReadStatusData);
}

}  // namespace

TEST(SimFaultStatus, EachRequestFaultGivesItsStatus) {
  using P = ExchangeProtocol;
  // The same fault can end differently by protocol and CRC mode. A rejected request is
  // SendChecksumRejected in the traditional protocol but NoStartAck in FT1.2, and a spoiled answer
  // gives ReplyChecksumError, ChecksumError or CrcError.
  const StatusCase cases[] = {
      {"no fault, traditional", P::Traditional, CrcMode::CrcOff, [](ControllerFaults&) {}, ExchangeStatus::Ok},
      {"silent, traditional", P::Traditional, CrcMode::CrcOff, [](ControllerFaults& f) { f.silent = true; },
       ExchangeStatus::NoStartAck},
      {"ENQ ignored", P::Traditional, CrcMode::CrcOff, [](ControllerFaults& f) { f.ignoreEnq = 1; },
       ExchangeStatus::NoStartAck},
      {"request rejected (NAK)", P::Traditional, CrcMode::CrcOff, [](ControllerFaults& f) { f.rejectNext = 1; },
       ExchangeStatus::SendChecksumRejected},
      {"bad answer checksum, traditional", P::Traditional, CrcMode::CrcOff,
       [](ControllerFaults& f) { f.badAnswerChecksum = 1; }, ExchangeStatus::ReplyChecksumError},
      {"answer cut short, traditional", P::Traditional, CrcMode::CrcOff,
       [](ControllerFaults& f) { f.truncateAnswer = 1; }, ExchangeStatus::IncompleteData},
      {"silent, FT1.2", P::Ft12, CrcMode::CrcOff, [](ControllerFaults& f) { f.silent = true; },
       ExchangeStatus::NoStartAck},
      {"request rejected, FT1.2", P::Ft12, CrcMode::CrcOff, [](ControllerFaults& f) { f.rejectNext = 1; },
       ExchangeStatus::NoStartAck},
      {"bad answer checksum, FT1.2", P::Ft12, CrcMode::CrcOff,
       [](ControllerFaults& f) { f.badAnswerChecksum = 1; }, ExchangeStatus::ChecksumError},
      // With the CRC inside the data the fault spoils the frame's checksum, which follows the CRC.
      {"bad answer checksum, CRC in data", P::Ft12, CrcMode::CrcInData,
       [](ControllerFaults& f) { f.badAnswerChecksum = 1; }, ExchangeStatus::ChecksumError},
      {"bad answer CRC, CRC instead of checksum", P::Ft12, CrcMode::CrcInsteadOfChecksum,
       [](ControllerFaults& f) { f.badAnswerChecksum = 1; }, ExchangeStatus::CrcError},
      {"answer cut short, FT1.2", P::Ft12, CrcMode::CrcOff, [](ControllerFaults& f) { f.truncateAnswer = 1; },
       ExchangeStatus::IncompleteData},
  };
  // EXPECT lets the remaining rows run after a mismatch, and the name tells which row failed.
  for (const auto& c : cases) EXPECT_EQ(ReadStatusWith(c), c.expected) << c.name;
}

TEST(SimFaultStatus, EachReprogrammingFaultGivesItsCode) {
  using Stage = ReprogFault::Stage;
  struct Case {
    const char* name;
    // The stage picks the byte that goes wrong; the optional after it is the byte sent instead,
    // and nullopt means that none comes.
    ReprogFault fault;
    int expected;
  } cases[] = {
      {"no acknowledgement of the command", {Stage::CommandAck, std::nullopt, -1, std::nullopt}, ReprogNoAck},
      {"command acknowledged non-zero", {Stage::CommandAck, std::uint8_t{0x01}, -1, std::nullopt}, ReprogChecksum},
      {"no acknowledgement of the data", {Stage::DataAck, std::nullopt, -1, std::nullopt}, ReprogNoAck},
      {"data acknowledged non-zero", {Stage::DataAck, std::uint8_t{0x01}, -1, std::nullopt}, ReprogChecksum},
      {"no execution byte", {Stage::Execution, std::nullopt, -1, std::nullopt}, ReprogNoExecution},
      {"execution byte 0x62", {Stage::Execution, std::uint8_t{0x62}, -1, std::nullopt}, ReprogExecutionError},
  };
  for (const auto& c : cases) {
    ControllerConfig config;
    config.startInLoader = true;  // the controller takes reprogramming commands at once
    Rig rig(DeviceModel::Model17, config);
    rig.port.OpenPort("Com1", 5, 1);
    rig.Sim().Faults().reprog.push_back(c.fault);
    std::array<std::uint8_t, 131> frame{};
    frame[0] = 0x80;
    frame[1] = 0x08;
    unsigned sum = 0;
    for (int i = 0; i < 130; ++i) sum += frame[i];
    // Makes all 131 bytes add up to 0 modulo 256: 0x80 + 0x08 = 0x88, so the checksum is 0x78. The
    // outer mask turns 256 into 0 when the sum's low byte is zero.
    frame[130] = static_cast<std::uint8_t>((256 - (sum & 0xFF)) & 0xFF);
    DataFrame data{frame, 0x80, 0x00};
    EXPECT_EQ(ReprogExchange(rig.port, rig.state, rig.transferView, 0x70, &data, true), c.expected) << c.name;
    // Whether a byte is missing or wrong, the failure must be recorded exactly once.
    EXPECT_EQ(rig.transferView.script.errors.size(), 1u) << c.name;
  }
  // Without a fault the same command is carried out.
  ControllerConfig config;
  config.startInLoader = true;
  Rig rig(DeviceModel::Model17, config);
  rig.port.OpenPort("Com1", 5, 1);
  std::array<std::uint8_t, 131> frame{};
  frame[0] = 0x80;
  frame[1] = 0x08;
  // The 128 data bytes are zero, so the two leading bytes alone decide the checksum, again 0x78.
  frame[130] = static_cast<std::uint8_t>(256 - 0x88);
  DataFrame data{frame, 0x80, 0x00};
  EXPECT_EQ(ReprogExchange(rig.port, rig.state, rig.transferView, 0x70, &data, true), ReprogOk);
}
