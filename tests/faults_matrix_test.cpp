// The fault matrix: the read and write commands against a controller behind
// a faulty line, a fault at every phase of the exchange (the search, the
// status, the password, the version and set check, the stop and the waits for
// a mode, the buffer requests, each block read, each reprogramming command
// with its command frame, data frame and execution byte, the restart), of
// every kind (an answer lost, corrupted, short by a byte, late within the
// read time-out or beyond it, the line dead from there on; a character of the
// program's request corrupted or lost), once or for good, for every model and
// both protocols. Every case must end within the time its waits and retries
// allow, never leave 9 unless the controller holds the list written, never
// leave 7 unless the list saved is the controller's, never touch the list
// file written, end the command line with success exactly when it leaves 7
// or 9; and a fault that the retries cover must not change the outcome.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "tests/faults_rig.h"

using namespace namelor;
using namespace namelor::faults;
using namespace std::chrono_literals;

namespace {

enum class Recovery : std::uint8_t { Succeeds, Fails, Either };

// One phase: the answers it picks, and what a single fault there does to the command.
struct Phase {
  const char* name;
  bool write;
  std::optional<Handled> what;
  std::optional<std::uint8_t> arg;
  std::optional<std::uint16_t> address;  // -- nullopt: any
  int skip;                              // occurrences passed over
  Recovery once;                         // the fault once (every kind of it)
  int tries;                             // how often the Parts repeat the step
  Nanos stepMax;                         // the longest one try may last
  Nanos after;                           // the longest the failure path after it may last
  bool ready = false;                    // not the answer but the 0x04 to the ENQ before its request
  bool restartYes = false;               // the restart offered is answered Yes
};

enum class Kind : std::uint8_t {
  Lose, CorruptLast, CorruptFirst, CorruptMiddle, DropLast, Stray, DelayShort, DelayLong, Cut, HostCorrupt, HostLose
};
const char* KindName(Kind k) {
  switch (k) {
    case Kind::Lose: return "lost";
    case Kind::CorruptLast: return "last byte corrupted";
    case Kind::CorruptFirst: return "first byte corrupted";
    case Kind::CorruptMiddle: return "middle byte corrupted";
    case Kind::DropLast: return "last byte lost";
    case Kind::Stray: return "stray byte before it";
    case Kind::DelayShort: return "300 ms late";
    case Kind::DelayLong: return "1500 ms late";
    case Kind::Cut: return "line dead from here";
    case Kind::HostCorrupt: return "request's last byte corrupted";
    case Kind::HostLose: return "request's last byte lost";
  }
  return "";
}

struct Case {
  LinkConfig config;
  Phase phase;
  Kind kind;
  bool always;  // every matching answer, not only the first
};

std::string Name(const Case& c) {
  return Describe(c.config) + ", " + (c.phase.write ? "write" : "read") + ", " + c.phase.name + ": " +
         KindName(c.kind) + (c.always ? ", every time" : ", once");
}
void PrintTo(const Case& c, std::ostream* os) { *os << Name(c); }

// The run without a fault, once per configuration and direction.
const RunOutcome& Clean(const LinkConfig& config, bool write, bool restartYes) {
  static std::map<std::string, RunOutcome> runs;
  const std::string key = Describe(config) + (write ? " w" : " r") + (restartYes ? " restart" : "");
  auto it = runs.find(key);
  if (it == runs.end()) {
    CommandRig rig(config, write, restartYes);
    it = runs.emplace(key, rig.Run()).first;
  }
  return it->second;
}

std::vector<Phase> Phases(const LinkConfig& c) {
  const bool base = c.model == DeviceModel::Model10Base;
  const bool trad = c.protocol == ExchangeProtocol::Traditional;
  const int blocks = ModelLayoutFor(static_cast<std::uint8_t>(c.model))->TransferBlocks();
  const std::uint16_t first = base ? 0xC000 : (c.model == DeviceModel::Model10Minimal ? 0x9000 : 0x8000);
  const Handled read = base ? Handled::ReadBlock128 : Handled::ReadBlock64;
  const std::uint16_t lastRead = base ? static_cast<std::uint16_t>(first + 0x80 * (blocks - 1))
                                      : static_cast<std::uint16_t>(first + 0x40 * (2 * blocks - 1));
  const int frames = base ? 2 * blocks : blocks;
  const Nanos R = kRequestMax + kFrameWire;
  const Nanos P = kReprogMax + 5 * kFrameWire;
  // After a failed link step the transfer may still run and fail at its first steps.
  const Nanos linkAfter = 8 * R + kModeWaitMax;
  std::vector<Phase> p = {
      {"search: version", false, Handled::ReadVersion, {}, {}, 0, Recovery::Fails, 1, R, R},
      {"status", false, Handled::ReadStatus, {}, {}, 0, Recovery::Fails, 1, R, R},
      {"version check", false, Handled::ReadVersion, {}, {}, 1, Recovery::Succeeds, 1, R, linkAfter},
      {"set mark", false, Handled::ReadModelMark, {}, {}, 0, Recovery::Succeeds, 1, R, linkAfter},
      {"first block read", false, read, {}, first, 0, base ? Recovery::Fails : Recovery::Succeeds, base ? 1 : 6, R, R},
      {"last block read", false, read, {}, lastRead, 0, base ? Recovery::Fails : Recovery::Succeeds, base ? 1 : 6, R, R},
      {"stop: state read", true, Handled::ReadStatus, {}, {}, 1, Recovery::Either, 1, R, 4 * R + kModeWaitMax},
      {"stop request", true, Handled::Stop, {}, {}, 0, Recovery::Either, 1, R, 4 * R + kModeWaitMax},
      {"wait for the stop", true, Handled::ReadStatus, {}, {}, 2, Recovery::Succeeds, 1, R, 4 * R + kModeWaitMax},
      {"buffer 22", true, Handled::Buffer, 0x22, {}, 0, Recovery::Fails, 1, R, 2 * R + 2 * R},
      {"buffer 55", true, Handled::Buffer, 0x55, {}, 0, Recovery::Fails, 1, R, 2 * R + 2 * R},
      {"first frame: command", true, Handled::ReprogCommand, 0x70, {}, 0, Recovery::Succeeds, 1, P, 2 * R + kModeWaitMax},
      {"first frame: data", true, Handled::ReprogData, 0x70, {}, 0, Recovery::Succeeds, 1, P, 2 * R + kModeWaitMax},
      {"first frame: execution", true, Handled::ReprogExecution, 0x70, {}, 0, Recovery::Succeeds, 1, P, 2 * R + kModeWaitMax},
      {"last frame: data", true, Handled::ReprogData, 0x70, {}, frames - 1, Recovery::Succeeds, 1, P, 2 * R + kModeWaitMax},
      {"last frame: execution", true, Handled::ReprogExecution, 0x70, {}, frames - 1, Recovery::Succeeds, 1, P, 2 * R + kModeWaitMax},
  };
  if (base) {
    p.push_back({"check read before the write", true, Handled::ReadBlock128, {}, 0xC000, 0, Recovery::Fails, 1, R, R});
    p.push_back({"command 44", true, Handled::ReprogCommand, 0x44, {}, 0, Recovery::Succeeds, 1, P, 2 * R + kModeWaitMax});
    p.push_back({"command 44: execution", true, Handled::ReprogExecution, 0x44, {}, 0, Recovery::Succeeds, 1, P, 2 * R + kModeWaitMax});
    p.push_back({"finishing 7C", true, Handled::ReprogCommand, 0x7C, {}, 0, Recovery::Succeeds, 1, P, 2 * R + kModeWaitMax});
    p.push_back({"closing buffer 00", true, Handled::Buffer, 0x00, {}, 0, Recovery::Succeeds, 1, R, kModeWaitMax});
  } else {
    p.push_back({"finishing CC", true, Handled::ReprogCommand, 0xCC, {}, 0, Recovery::Succeeds, 1, P, 2 * R + kModeWaitMax});
  }
  if (c.password) {
    p.push_back({"password complement", false, Handled::WritePasswordComplement, {}, {}, 0, Recovery::Fails, 1, R, R});
    p.push_back({"password", false, Handled::WritePassword, {}, {}, 0, Recovery::Fails, 1, R, R});
  }
  if (c.model == DeviceModel::Model17 && c.twoWire)
    p.push_back({"command 00", true, Handled::ReprogCommand, 0x00, {}, 0, Recovery::Succeeds, 2, P, 2 * R + kModeWaitMax});
  if (trad) {
    Phase enq = {"first block read: ready byte", false, read, {}, first, 0, base ? Recovery::Fails : Recovery::Succeeds, base ? 1 : 6, R, R};
    enq.ready = true;
    p.push_back(enq);
    Phase stop = {"stop request: ready byte", true, Handled::Stop, {}, {}, 0, Recovery::Either, 1, R, 4 * R + kModeWaitMax};
    stop.ready = true;
    p.push_back(stop);
  }
  if (base) {
    // The base model's read goes through the buffer as its write does.
    p.push_back({"read: buffer 22", false, Handled::Buffer, 0x22, {}, 0, Recovery::Fails, 1, R, R});
    p.push_back({"read: buffer 00", false, Handled::Buffer, 0x00, {}, 0, Recovery::Fails, 1, R, R});
    p.push_back({"read: restart", false, Handled::Restart, {}, {}, 0, Recovery::Succeeds, 3, R + 1s, kModeWaitMax, false, true});
  }
  p.push_back({"restart", true, Handled::Restart, {}, {}, 0, Recovery::Succeeds, 3, R + 1s, kModeWaitMax, false, true});
  if (trad && c.net != 0) {
    p.push_back({"address probe", false, Handled::AddressProbe, {}, {}, 0, Recovery::Fails, 1, R, R});
    p.push_back({"release", false, Handled::Release, {}, {}, 0, Recovery::Succeeds, 1, R, 0ns});
  }
  return p;
}

const std::vector<LinkConfig>& Configs() {
  static const std::vector<LinkConfig> configs = {
      {DeviceModel::Model10Base, ExchangeProtocol::Traditional, CrcMode::CrcOff, 0, false, std::nullopt},
      {DeviceModel::Model10Minimal, ExchangeProtocol::Ft12, CrcMode::CrcOff, 0, false, std::nullopt},
      {DeviceModel::Model10Extensible, ExchangeProtocol::Traditional, CrcMode::CrcOff, 5, false, 0x12AB},
      {DeviceModel::Model17, ExchangeProtocol::Ft12, CrcMode::CrcInData, 3, false, 0x12AB},
      {DeviceModel::Model17, ExchangeProtocol::Ft12, CrcMode::CrcInsteadOfChecksum, 0, false, std::nullopt},
      {DeviceModel::Model17, ExchangeProtocol::Traditional, CrcMode::CrcOff, 0, true, std::nullopt},
      {DeviceModel::Model10Minimal, ExchangeProtocol::Traditional, CrcMode::CrcOff, 0, false, std::nullopt},
      {DeviceModel::Model10Extensible, ExchangeProtocol::Ft12, CrcMode::CrcInData, 0, false, std::nullopt},
      {DeviceModel::Model17, ExchangeProtocol::Traditional, CrcMode::CrcOff, 7, false, std::nullopt, 6},
      {DeviceModel::Model17, ExchangeProtocol::Ft12, CrcMode::CrcOff, 0, true, std::nullopt},
      {DeviceModel::Model10Extensible, ExchangeProtocol::Ft12, CrcMode::CrcInsteadOfChecksum, 2, false, std::nullopt, 5,
       LinkType::Rs485},
      {DeviceModel::Model17, ExchangeProtocol::Traditional, CrcMode::CrcOff, 0, false, std::nullopt, 5, LinkType::Rs232,
       true},
  };
  return configs;
}

std::vector<Case> AllCases() {
  std::vector<Case> cases;
  const Kind kinds[] = {Kind::Lose,  Kind::CorruptLast, Kind::CorruptFirst, Kind::CorruptMiddle,
                        Kind::DropLast, Kind::Stray,   Kind::DelayShort,  Kind::DelayLong,
                        Kind::Cut,   Kind::HostCorrupt, Kind::HostLose};
  for (const LinkConfig& c : Configs())
    for (const Phase& p : Phases(c)) {
      if (p.write && c.model != DeviceModel::Model17 && c.twoWire) continue;
      // In loader mode the write is the reprogramming commands alone.
      const bool reprogStep = p.what == Handled::ReprogCommand || p.what == Handled::ReprogData ||
                              p.what == Handled::ReprogExecution;
      if (c.loader && !(p.write && reprogStep)) continue;
      for (Kind k : kinds) {
        cases.push_back({c, p, k, false});
        if (k == Kind::Lose || k == Kind::CorruptLast || k == Kind::DropLast) cases.push_back({c, p, k, true});
      }
    }
  return cases;
}

// The answer of the clean run that the phase picks, or nothing.
std::optional<AnswerRecord> PhaseAnswer(const RunOutcome& clean, const Phase& p) {
  int skip = p.skip;
  for (const AnswerRecord& a : clean.answers) {
    if (!a.entry) continue;
    if (p.what && a.entry->what != *p.what) continue;
    if (p.arg && a.entry->arg != *p.arg) continue;
    if (p.address && a.entry->address != *p.address) continue;
    if (skip-- > 0) continue;
    if (!p.ready) return a;
    // The ready byte 0x04 that opened the exchange of this answer.
    for (auto r = clean.answers.rend() - static_cast<long>(a.ordinal); r != clean.answers.rend(); ++r)
      if (!r->entry && r->bytes == std::vector<std::uint8_t>{0x04}) return *r;
    return std::nullopt;
  }
  return std::nullopt;
}

// One transient fault that the retries can cover: a single answer or
// request character lost, corrupted, short or late within the time-outs, at
// a step the program repeats or checks afterwards; not a line cut.
bool Covered(const Case& c) {
  if (c.always || c.phase.once != Recovery::Succeeds) return false;
  switch (c.kind) {
    case Kind::Cut: case Kind::DelayLong: return false;
    default: return true;
  }
}

class FaultMatrix : public ::testing::TestWithParam<Case> {};

TEST_P(FaultMatrix, EndsInBoundedTimeWithAnHonestOutcome) {
  const Case& c = GetParam();
  const bool write = c.phase.write;
  const RunOutcome& clean = Clean(c.config, write, c.phase.restartYes);
  // The clean run itself succeeds.
  ASSERT_EQ(clean.result, write ? 9 : 7) << ::testing::PrintToString(clean.shown);
  std::optional<AnswerRecord> target = PhaseAnswer(clean, c.phase);
  ASSERT_TRUE(target) << "the clean run has no such answer";

  CommandRig rig(c.config, write, c.phase.restartYes);
  AnswerFault f;
  if (c.phase.ready) {
    f.ordinal = target->ordinal;
  } else {
    f.what = c.phase.what;
    f.arg = c.phase.arg;
    f.address = c.phase.address;
    f.skip = c.phase.skip;
  }
  f.count = c.always ? -1 : 1;
  switch (c.kind) {
    case Kind::Lose: f.action = AnswerFault::Action::Lose; break;
    case Kind::CorruptLast: f.action = AnswerFault::Action::Corrupt; f.byteIndex = -1; break;
    case Kind::CorruptFirst: f.action = AnswerFault::Action::Corrupt; f.byteIndex = 0; break;
    case Kind::CorruptMiddle:
      f.action = AnswerFault::Action::Corrupt;
      f.byteIndex = static_cast<int>(target->bytes.size() / 2);
      f.mask = 0x01;  // one bit, as a sum of the bytes would still see it
      break;
    case Kind::DropLast: f.action = AnswerFault::Action::DropByte; f.byteIndex = -1; break;
    case Kind::Stray: f.action = AnswerFault::Action::Prefix; break;
    case Kind::DelayShort: f.action = AnswerFault::Action::Delay; f.delay = 300ms; break;
    case Kind::DelayLong: f.action = AnswerFault::Action::Delay; f.delay = 1500ms; break;
    case Kind::Cut: f.action = AnswerFault::Action::CutLine; break;
    case Kind::HostCorrupt: case Kind::HostLose: break;
  }
  if (c.kind == Kind::HostCorrupt || c.kind == Kind::HostLose)
    rig.Link().Add(HostFault{target->hostChar, c.kind == Kind::HostLose, 0xFF});
  else
    rig.Link().Add(f);
  const RunOutcome o = rig.Run();
  const std::string shown = ::testing::PrintToString(o.shown);

  // Within the waits: the clean run, plus every try of the faulted step at
  // its longest, plus the failure path that may follow.
  const Nanos bound = clean.took + c.phase.tries * c.phase.stepMax + c.phase.after;
  EXPECT_LE(o.took, bound) << "took " << o.took.count() / 1e9 << " s, bound " << bound.count() / 1e9 << " s\n"
                           << shown;

  // Never a failure reported as success, never a list lost.
  const std::vector<std::uint8_t> image(o.writeImage.begin(), o.writeImage.end());
  if (o.result == 9) {
    EXPECT_EQ(o.namesArea, image) << "9 (written), but the controller holds another list";
  }
  if (!write) {
    EXPECT_EQ(o.outputWritten, o.result == 7);
    if (o.result == 7) {
      EXPECT_EQ(o.output, o.controllerList) << "7 (read), but the list saved is not the controller's";
    }
  }
  EXPECT_TRUE(o.listFileKept) << "the list file written changed";
  EXPECT_EQ(o.exitCode == 0, o.result == (write ? 9 : 7)) << "exit code " << o.exitCode << ", result " << o.result;
  EXPECT_NE(o.result, write ? 7 : 9);

  // An answer late by 300 ms, within every read time-out but the address
  // probe's 100 ms, changes nothing.
  if (c.kind == Kind::DelayShort && c.phase.what != Handled::AddressProbe) {
    EXPECT_EQ(o.result, write ? 9 : 7) << shown;
  }

  // The fault did hit the line.
  if (c.kind == Kind::HostCorrupt || c.kind == Kind::HostLose) {
    EXPECT_GT(o.hostChars, target->hostChar) << "the request character was never sent";
  } else {
    EXPECT_TRUE(std::any_of(o.answers.begin(), o.answers.end(), [](const AnswerRecord& a) { return a.faulted; }))
        << "the fault never fired";
  }

  // A single transient fault that the retries cover ends exactly as the clean run.
  if (Covered(c)) {
    EXPECT_EQ(o.result, clean.result) << shown;
    EXPECT_EQ(o.namesArea, clean.namesArea) << "the controller's names area differs from the clean run's";
    EXPECT_EQ(o.outputWritten, clean.outputWritten);
    EXPECT_EQ(o.output, clean.output) << "the list read differs from the clean run's";
  }
}

INSTANTIATE_TEST_SUITE_P(Faults, FaultMatrix, ::testing::ValuesIn(AllCases()),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           std::string s = std::to_string(info.index) + "_" + Name(info.param);
                           for (char& ch : s)
                             if (!((ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9')))
                               ch = '_';
                           return s;
                         });

}  // namespace
