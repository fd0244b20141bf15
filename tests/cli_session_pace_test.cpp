// The command line's read and write run in-process on the simulated line with
// a virtual clock: between the last answer of the link check and the first
// request of the transfer, and between the last block and the end of the
// run, the time is that of the characters on the line and of the waits the
// protocol requires, not a tick of the link dialog's or the transfer window's
// timer.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "cli/session.h"
#include "link/sim_line.h"
#include "sim/sim_binding.h"
#include "tests/test_files.h"

namespace namelor::cli {
namespace {

using namespace std::chrono_literals;

// The simulated line, noting when the program wrote and when a read returned characters.
class TimedLine final : public SerialDevice {
 public:
  explicit TimedLine(VirtualClock& clock) : clock_(clock), line(clock) {}
  struct Move {
    Nanos at;
    bool write;
    std::size_t count;
  };
  bool Open(const std::string& path, OpenFailure* failure) override { return line.Open(path, failure); }
  void Close() override { line.Close(); }
  bool IsOpen() const override { return line.IsOpen(); }
  void SetFormat(const CharFormat& f, bool drainFirst) override { line.SetFormat(f, drainFirst); }
  void SetReadTimeout(std::chrono::milliseconds t) override { line.SetReadTimeout(t); }
  void SetDtr(bool on) override { line.SetDtr(on); }
  void SetRts(bool on) override { line.SetRts(on); }
  void SetBreak(bool on) override { line.SetBreak(on); }
  bool WaitTransmitterEmpty(Nanos bound) override { return line.WaitTransmitterEmpty(bound); }
  bool Write(const std::uint8_t* data, std::size_t count) override {
    moves.push_back({clock_.Now(), true, count});
    return line.Write(data, count);
  }
  std::size_t Read(std::uint8_t* buffer, std::size_t count) override {
    const std::size_t n = line.Read(buffer, count);
    if (n > 0) moves.push_back({clock_.Now(), false, n});
    return n;
  }
  void PurgeInput() override { line.PurgeInput(); }

  // Characters written or read in (from, to].
  std::size_t CharsBetween(Nanos from, Nanos to) const {
    std::size_t n = 0;
    for (const auto& m : moves)
      if (m.at > from && m.at <= to) n += m.count;
    return n;
  }

  std::vector<Move> moves;

 private:
  VirtualClock& clock_;

 public:
  SimLine line;
};

struct PaceCase {
  const char* name;
  int model;
  ExchangeProtocol protocol;
  bool write;
};

void PrintTo(const PaceCase& c, std::ostream* os) { *os << c.name; }

class CommandLinePace : public ::testing::TestWithParam<PaceCase> {};

TEST_P(CommandLinePace, GoesOnWhenTheOutcomeIsKnown) {
  const PaceCase& p = GetParam();
  testfiles::TempDir dir;
  ASSERT_FALSE(dir.Path().empty());
  const auto layout = *ModelLayoutFor(static_cast<std::uint8_t>(p.model));
  const std::string file = dir / (std::string("list.") + ListFileExtension(static_cast<DeviceModel>(p.model)));
  if (p.write)
    std::ofstream(file, std::ios::binary) << std::string(static_cast<std::size_t>(layout.ListFileRecords()) * 18, '\0');

  Options options;
  options.command = p.write ? Command::Write : Command::Read;
  options.file = file;
  options.port = dir / "tty";
  options.model = p.model;
  options.protocol = p.protocol == ExchangeProtocol::Ft12 ? 1 : 0;
  options.net = 0;
  options.baud = 5;  // 9600 baud
  options.answer = Answer::No;
  options.quiet = true;
  std::string error;
  auto settings = ResolveSettings(options, error);
  ASSERT_TRUE(settings) << error;

  VirtualClock clock;
  TimedLine line(clock);
  ControllerConfig config;
  config.model = static_cast<DeviceModel>(p.model);
  config.protocol = p.protocol;
  config.baud = 9600;
  config.replyDelay = 0ns;
  config.executeDelay = 0ns;
  config.stopDelay = 100ms;
  SimController controller(line.line, config);

  Terminal terminal(Answer::No, true);
  Session session(options, *settings, "", terminal, line, clock);
  ASSERT_EQ(session.Run(), kExitDone);
  const Nanos end = clock.Now();

  const auto& log = controller.Model().Log();
  const auto mark = std::find_if(log.begin(), log.end(), [](const LogEntry& e) { return e.what == Handled::ReadModelMark; });
  ASSERT_NE(mark, log.end());
  ASSERT_NE(mark + 1, log.end());
  const LogEntry& firstOfTransfer = *(mark + 1);  // the state check of a write, the first block of a read
  const Handled blockKind = p.write ? Handled::ReprogData : (p.model == 0 ? Handled::ReadBlock128 : Handled::ReadBlock64);
  const auto lastBlock = std::find_if(log.rbegin(), log.rend(), [&](const LogEntry& e) { return e.what == blockKind; });
  ASSERT_NE(lastBlock, log.rend());

  // Each stretch: the characters on the line in it, one after another, plus
  // the 2 ms after each ready byte (traditional) or the quiet-line wait
  // before each request (FT1.2: the line heard quiet for 5 ms), plus 1 ms of
  // the program's own.
  const Nanos charTime = SimLine::CharTime(9600);
  auto protocolTime = [&](Nanos from, Nanos to) {
    return static_cast<long>(line.CharsBetween(from, to)) * charTime + 5ms + 1ms;
  };
  const Nanos linkToTransfer = firstOfTransfer.at - mark->at;
  EXPECT_LE(linkToTransfer, protocolTime(mark->at, firstOfTransfer.at))
      << "from the link check's last request to the transfer's first";
  const Nanos lastBlockToEnd = end - lastBlock->at;
  EXPECT_LE(lastBlockToEnd, protocolTime(lastBlock->at, end) + (p.write ? 2 * 5ms : 0ns))
      << "from the last block to the end of the run";
}

INSTANTIATE_TEST_SUITE_P(
    Runs, CommandLinePace,
    ::testing::Values(PaceCase{"Model17ReadTraditional", 3, ExchangeProtocol::Traditional, false},
                      PaceCase{"Model2ReadFt12", 2, ExchangeProtocol::Ft12, false},
                      PaceCase{"Model1WriteTraditional", 1, ExchangeProtocol::Traditional, true},
                      PaceCase{"BaseReadTraditional", 0, ExchangeProtocol::Traditional, false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace namelor::cli
