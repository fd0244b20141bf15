// A port whose device goes away in the middle of a transfer (a USB adapter
// pulled out): the transfer stops at once with the status that says so,
// without the retries and time-outs of the remaining blocks, and the next
// command opens the port again.
#include <gtest/gtest.h>

#include "names/image_codec.h"
#include "tests/rig.h"
#include "tests/sim_log.h"

using namespace namelor;
using namespace namelor::testing;

namespace {

struct UnplugCase {
  const char* what;
  DeviceModel model;
  ExchangeProtocol protocol;
  bool write;
  // Reads: the window's message loop runs that pass before the adapter goes;
  // writes: the reprogramming commands the controller has heard by then.
  std::size_t progressBeforeUnplug;
};
std::ostream& operator<<(std::ostream& os, const UnplugCase& c) { return os << c.what; }

class Unplugged : public ::testing::TestWithParam<UnplugCase> {};

TEST_P(Unplugged, TransferStopsAtOnceAndTheNextCommandReopens) {
  const auto p = GetParam();
  ControllerConfig config;
  config.protocol = p.protocol;
  Rig rig(p.model, config);
  ASSERT_TRUE(rig.Connect());
  NameList before;
  for (int i = 0; i < rig.state.layout.NameCount; ++i) StoreName(rig.state.names, i, "N" + std::to_string(i));
  before = rig.state.names;
  if (p.write) BuildImageFromList(rig.state.names, rig.state.model(), rig.state.layout, rig.state.writeImage);
  rig.Sim().SetJumperInstalled(true);
  rig.transferView.script.answers = {true, true, true};

  const std::size_t frameSize = p.model == DeviceModel::Model10Base ? 68 : 131;
  std::size_t runs = 0;
  std::optional<Nanos> unpluggedAt;
  rig.hooks.onPollStop = [&] {
    const std::size_t progress = p.write ? LoaderCommands(rig.Heard(), frameSize).size() : ++runs;
    if (!unpluggedAt && progress >= p.progressBeforeUnplug) {
      unpluggedAt = rig.clock.Now();
      rig.line.UnplugAt(*unpluggedAt);
    }
  };
  const std::size_t sentBefore = rig.line.HostSent().size();
  const int result = rig.Run(p.write);
  ASSERT_TRUE(unpluggedAt) << "the transfer ended before the unplug";

  EXPECT_EQ(result, Code(ExchangeStatus::DeviceGone));
  EXPECT_EQ(StatusText(result), "устройство порта отключено");
  // No retries, no time-outs, no closing requests, no restart question.
  EXPECT_LT(rig.clock.Now() - *unpluggedAt, std::chrono::milliseconds(20));
  for (const auto& h : rig.Heard()) EXPECT_LE(h.at, *unpluggedAt + std::chrono::milliseconds(20));
  for (const auto& q : rig.transferView.script.questions) EXPECT_NE(q, "Перезапустить ЛОРИМ?");
  EXPECT_GT(rig.line.HostSent().size(), sentBefore);
  if (p.write) {
    EXPECT_LT(LoaderCommands(rig.Heard(), frameSize).size(), 10u) << "not all frames sent";
  }
  Transfer window(rig.state, rig.port, rig.transferView);
  EXPECT_FALSE(window.OnTimer()) << "the window stays open on the failure";

  // Plugged in again: the next command opens the port and reads.
  ASSERT_TRUE(rig.port.OpenPort("Com1", 5, 1));
  EXPECT_FALSE(rig.port.Gone());
  rig.hooks.onPollStop = nullptr;
  rig.transferView.script.answers = {true, false};
  const std::size_t heardBefore = rig.Heard().size();
  const int again = rig.Run(false);
  EXPECT_GT(rig.Heard().size(), heardBefore);
  // A controller left in its loader by the cut write does not answer reads.
  if (p.write)
    EXPECT_NE(again, Code(ExchangeStatus::DeviceGone));
  else
    EXPECT_EQ(again, 7);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Unplugged,
    ::testing::Values(UnplugCase{"read_minimal", DeviceModel::Model10Minimal, ExchangeProtocol::Traditional, false, 5},
                      UnplugCase{"read_17_FT12", DeviceModel::Model17, ExchangeProtocol::Ft12, false, 5},
                      UnplugCase{"read_base", DeviceModel::Model10Base, ExchangeProtocol::Traditional, false, 6},
                      UnplugCase{"write_17", DeviceModel::Model17, ExchangeProtocol::Traditional, true, 4},
                      UnplugCase{"write_base", DeviceModel::Model10Base, ExchangeProtocol::Traditional, true, 4}),
    [](const auto& info) { return std::string(info.param.what); });

}  // namespace
