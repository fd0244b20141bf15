/*
 * Writes a full list of names into a simulated controller over the program's own link search and
 * transfer, then reads it back and compares. Each case sets up a controller for one mix of model,
 * protocol, CRC mode, network number and speed. The list is encoded into an image, sent, checked
 * byte for byte in the controller's memory, cleared on the program's side and read again, so the
 * names compared at the end can only have come over the line. Connect has to succeed before each
 * Run. A separate test reads from a controller at 300 baud.
 */
#include <gtest/gtest.h>

#include "names/image_codec.h"
#include "tests/case_names.h"
#include "tests/rig.h"
#include "tests/sim_log.h"

using namespace namelor;
using namespace namelor::testing;

namespace {

struct RoundTripCase {
  DeviceModel model;
  ExchangeProtocol protocol;
  CrcMode crc;
  std::uint8_t net;
  int baud;
};

// The label serves both the printed parameter and, through CaseName, the test's name. The CRC mode
// appears only for FT1.2, as the traditional cases here all use CrcOff.
std::string CaseLabel(const RoundTripCase& c) {
  return "model " + std::to_string(static_cast<int>(c.model)) +
         (c.protocol == ExchangeProtocol::Ft12 ? ", FT1.2 CRC mode " + std::to_string(static_cast<int>(c.crc)) : ", traditional") +
         ", net " + std::to_string(c.net) + ", " + std::to_string(c.baud) + " baud";
}
void PrintTo(const RoundTripCase& c, std::ostream* os) { *os << CaseLabel(c); }

// The index makes each name unique, so a shifted or swapped record shows: 3 gives "N3 xyz", 4
// gives "N4 abc".
std::string Name(int i) { return "N" + std::to_string(i) + (i % 3 ? " abc" : " xyz"); }

}  // namespace

class RoundTrip : public ::testing::TestWithParam<RoundTripCase> {};

TEST_P(RoundTrip, WriteThenReadGivesTheImageBack) {
  const auto p = GetParam();
  Rig rig(p.model, ControllerAt(p.protocol, p.crc, p.net, p.baud));

  for (int i = 0; i < rig.state.layout.NameCount; ++i) StoreName(rig.state.names, i, Name(i));
  BuildImageFromList(rig.state.names, p.model, rig.state.layout, rig.state.writeImage);

  ASSERT_TRUE(rig.Connect());
  EXPECT_EQ(rig.state.selectedNetworkNumber, p.net);
  rig.transferView.script.answers = {true};  // restart after the write
  ASSERT_EQ(rig.Run(/*write=*/true), 9) << (rig.transferView.statuses.empty() ? "" : rig.transferView.statuses.back());

  const std::size_t bytes = 128u * static_cast<std::size_t>(rig.state.layout.TransferBlocks());
  auto area = rig.Sim().NamesArea();
  // The controller's area may be larger than what is transferred; this check keeps the comparison
  // below within its bounds.
  ASSERT_GE(area.size(), bytes);
  EXPECT_TRUE(std::equal(area.begin(), area.begin() + static_cast<long>(bytes), rig.state.writeImage.Bytes.begin()));

  // Without this the names stored above would satisfy the final comparison even if the read
  // delivered nothing.
  ClearNames(rig.state.names);
  ASSERT_TRUE(rig.Connect());
  rig.transferView.script.answers = {false};
  ASSERT_EQ(rig.Run(/*write=*/false), 7);
  for (int i = 0; i < rig.state.layout.NameCount; ++i) {
    // Latin letters and digits come back as they were written.
    EXPECT_EQ(rig.state.names[i].Str(), Name(i)) << i;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Models, RoundTrip,
    ::testing::Values(
        RoundTripCase{DeviceModel::Model10Base, ExchangeProtocol::Traditional, CrcMode::CrcOff, 0, 9600},
        RoundTripCase{DeviceModel::Model10Minimal, ExchangeProtocol::Traditional, CrcMode::CrcOff, 5, 9600},
        RoundTripCase{DeviceModel::Model10Extensible, ExchangeProtocol::Traditional, CrcMode::CrcOff, 0, 19200},
        RoundTripCase{DeviceModel::Model17, ExchangeProtocol::Traditional, CrcMode::CrcOff, 12, 9600},
        RoundTripCase{DeviceModel::Model10Minimal, ExchangeProtocol::Ft12, CrcMode::CrcOff, 3, 9600},
        RoundTripCase{DeviceModel::Model10Extensible, ExchangeProtocol::Ft12, CrcMode::CrcInData, 0, 4800},
        RoundTripCase{DeviceModel::Model17, ExchangeProtocol::Ft12, CrcMode::CrcInsteadOfChecksum, 1, 9600}),
    [](const auto& info) { return namelor::testing::CaseName(CaseLabel(info.param)); });

// At 300 baud a 128-byte block and its checksum take 4.7 s on the line: the
// answer's read must wait for them rather than give up after 4 s.
TEST(SlowLine, Model10BaseReadsAt300Baud) {
  ControllerConfig c;
  c.baud = 300;
  Rig rig(DeviceModel::Model10Base, c);
  // Spaces with a Q every 16 bytes: name 239 starts at 239 * 16 = 3824, and it must read as "Q"
  // with the padding dropped.
  std::vector<std::uint8_t> area(4096, 0x20);
  for (std::size_t i = 0; i < area.size(); i += 16) area[i] = 'Q';
  rig.Sim().SetNamesArea(area);
  ASSERT_TRUE(rig.Connect());
  // Index 0 shows that the search itself settled on 300 baud.
  EXPECT_EQ(rig.state.settings.BaudIndex, 0);
  rig.transferView.script.answers = {false};
  ASSERT_EQ(rig.Run(/*write=*/false), 7);
  EXPECT_EQ(rig.state.names[0].Str(), "Q");
  EXPECT_EQ(rig.state.names[239].Str(), "Q");
}
