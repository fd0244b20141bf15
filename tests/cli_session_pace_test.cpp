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
#include "tests/rig.h"
#include "tests/rig_session.h"
#include "tests/test_files.h"

namespace namelor::cli {
namespace {

using namespace std::chrono_literals;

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

  Options options = testing::CliOptions(p.write ? Command::Write : Command::Read, file, dir / "tty", p.model);
  options.protocol = p.protocol == ExchangeProtocol::Ft12 ? 1 : 0;
  options.net = 0;
  std::string error;
  auto settings = ResolveSettings(options, error);
  ASSERT_TRUE(settings) << error;

  ControllerConfig config;
  config.protocol = p.protocol;
  config.baud = 9600;
  config.replyDelay = 0ns;
  config.executeDelay = 0ns;
  config.stopDelay = 100ms;
  testing::Rig rig(static_cast<DeviceModel>(p.model), config);
  ASSERT_EQ(testing::RunCliSession(rig, options, *settings).exitCode, kExitDone);
  const Nanos end = rig.clock.Now();

  const auto& log = rig.Sim().Log();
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
    return static_cast<long>(rig.device.CharsBetween(from, to)) * charTime + 5ms + 1ms;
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
