// The echo probe and the address probe on the simulated line.
#include <gtest/gtest.h>

#include <algorithm>

#include "link/probes.h"
#include "tests/rig.h"
#include "tests/script_peers.h"

using namespace namelor;
using namespace namelor::testing;
using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

TEST(ProbeEcho, EchoingLoopIsTwoWireAtTheFirstAttempt) {
  Rig rig(LinkType::CurrentLoop);
  ASSERT_TRUE(rig.Open());
  rig.line.SetEcho(true);
  EXPECT_EQ(ProbeEcho(rig.port, LinkType::CurrentLoop), LinkType::CurrentLoopTwoWire);
  // Two silent attempts bring the clock to 400 ms, so a result within 100 ms, together with the
  // single character sent, shows that the first echo ended the probe.
  EXPECT_LE(rig.clock.Now(), Nanos(100ms));
  ASSERT_EQ(rig.line.HostSent().size(), 1u);
  EXPECT_EQ(rig.line.HostSent()[0].value, 0xFF);
  EXPECT_EQ(rig.line.ReadTimeout(), 100ms);
  // The lines set by the open are left alone.
  EXPECT_TRUE(rig.line.Dtr());
  EXPECT_FALSE(rig.line.Rts());
}

TEST(ProbeEcho, SilentLoopIsFourWireAfterTwoAttempts) {
  Rig rig(LinkType::CurrentLoopTwoWire);
  ASSERT_TRUE(rig.Open());
  // The setting passed in is two-wire, yet the result is four-wire: the outcome follows from the
  // missing echo, not from the link type given.
  EXPECT_EQ(ProbeEcho(rig.port, LinkType::CurrentLoopTwoWire), LinkType::CurrentLoop);
  EXPECT_EQ(rig.clock.Now(), Nanos(400ms));
  EXPECT_EQ(rig.line.HostSent().size(), 2u);
}

TEST(ProbeEcho, ChangedEchoCountsAsNoEcho) {
  Rig rig(LinkType::CurrentLoop);
  ASSERT_TRUE(rig.Open());
  ScriptPeer corrupting;
  // A byte does come back here, but 0x7F instead of 0xFF, so the probe has to compare the value
  // and not just notice that something arrived.
  corrupting.onChar = [](SimLine& line, const WireChar&) { line.PeerSend({0x7F}); };
  rig.line.AttachPeer(&corrupting);
  EXPECT_EQ(ProbeEcho(rig.port, LinkType::CurrentLoop), LinkType::CurrentLoop);
  // Two characters heard mean that a wrong byte uses up an attempt just as silence does.
  EXPECT_EQ(corrupting.Values(), (Bytes{0xFF, 0xFF}));
}

TEST(ProbeEcho, OtherLinksAreReturnedUnchangedWithoutSending) {
  for (auto link : {LinkType::Rs232, LinkType::Rs485, LinkType::Rs485Plus}) {
    Rig rig(link);
    ASSERT_TRUE(rig.Open());
    // With the echo on, a probe that did send would hear itself; the link must come back unchanged
    // even so.
    rig.line.SetEcho(true);
    EXPECT_EQ(ProbeEcho(rig.port, link), link);
    EXPECT_TRUE(rig.line.HostSent().empty());
  }
}

namespace {

// A controller at a network number and one baud rate that answers its
// address character (ninth bit as the format gives it) with the same byte.
struct AddressedController : ScriptPeer {
  AddressedController(std::uint8_t address, CharFormat addressFormat) {
    // Captured by copy because the callback runs long after the constructor's parameters are gone.
    onChar = [=](SimLine& line, const WireChar& c) {
      if (c.value == address && c.ninth == NinthBit(addressFormat, c.value)) line.PeerSend({address});
    };
  }
};

struct ProbeRig : Rig {
  explicit ProbeRig(std::uint8_t network, std::uint8_t evenOdd = 0) {
    // The settings are filled in before Open, so the port already has them when it opens. The
    // check below is an EXPECT because a fatal ASSERT returns from its function and cannot be used
    // in a constructor.
    state.settings.NetworkNumber = network;
    state.settings.EvenOddParity = evenOdd;
    EXPECT_TRUE(Open(5, 1));
  }
};

}  // namespace

TEST(ProbeAddress, ControllerAtThatAddressAndRateAnswers) {
  ProbeRig rig(12);
  AddressedController controller(12, {19200, Parity::Mark, 1});
  rig.line.AttachPeer(&controller);
  rig.line.SetPeerBaud(19200);
  // The rig opened at index 5, which is 9600 baud; index 6 is 19200, so an answer shows that the
  // probe itself changed the rate.
  EXPECT_TRUE(ProbeAddress(rig.port, 6));
  ASSERT_EQ(controller.heard.size(), 1u);
  EXPECT_TRUE(controller.heard[0].ninth);
  // Afterwards the port sends data characters.
  EXPECT_EQ(rig.line.Format(), (CharFormat{19200, Parity::Space, 1}));
  EXPECT_EQ(rig.line.ReadTimeout(), 100ms);
}

TEST(ProbeAddress, AddressCharacterLeavesBeforeTheFormatChanges) {
  // On the line a format change catches a character still being sent; the
  // probe changes the format only once its character has left.
  ProbeRig rig(12);
  AddressedController controller(12, {2400, Parity::Mark, 1});
  rig.line.AttachPeer(&controller);
  rig.line.SetPeerBaud(2400);
  EXPECT_TRUE(ProbeAddress(rig.port, 3));
  // The device notes its calls in order, so the entry right after the one-byte write shows what
  // the probe did next.
  auto it = std::find(rig.device.calls.begin(), rig.device.calls.end(), "Write 1");
  ASSERT_NE(it, rig.device.calls.end());
  EXPECT_EQ(*(it + 1), "SetFormat(drain)");
}

TEST(ProbeAddress, EvenAndOddParityTellAddressFromData) {
  ProbeRig rig(12, 1);
  // Here the ninth bit depends on the value: 12 has two set bits, so it is 0 under even parity and
  // 1 under odd. The same byte is an address in one format and data in the other.
  AddressedController controller(12, {9600, Parity::Even, 1});
  rig.line.AttachPeer(&controller);
  EXPECT_TRUE(ProbeAddress(rig.port, 5));
  EXPECT_EQ(rig.line.Format(), (CharFormat{9600, Parity::Odd, 1}));
}

TEST(ProbeAddress, OtherRateOrAddressOrNothingIsFalseAfter100ms) {
  {
    ProbeRig rig(12);
    AddressedController controller(12, {19200, Parity::Mark, 1});
    rig.line.AttachPeer(&controller);
    rig.line.SetPeerBaud(19200);
    // Only the probe's own time is measured, whatever the clock read after the open.
    const Nanos t0 = rig.clock.Now();
    EXPECT_FALSE(ProbeAddress(rig.port, 5));
    EXPECT_TRUE(controller.heard.empty());
    // The address character leaves, then the 100 ms read.
    EXPECT_EQ(rig.clock.Now() - t0, SimLine::CharTime(9600) + Nanos(100ms));
  }
  {
    // Now the rate fits but the address does not: the controller hears 13, compares it with 12 and
    // stays silent.
    ProbeRig rig(13);
    AddressedController controller(12, {9600, Parity::Mark, 1});
    rig.line.AttachPeer(&controller);
    EXPECT_FALSE(ProbeAddress(rig.port, 5));
  }
  {
    ProbeRig rig(12);
    EXPECT_FALSE(ProbeAddress(rig.port, 5));
  }
}

TEST(ProbeAddress, AnotherByteIsFalse) {
  ProbeRig rig(12);
  ScriptPeer peer;
  // 13 answers the address 12, so a reply alone is not enough; it must repeat the address.
  peer.onChar = [](SimLine& line, const WireChar&) { line.PeerSend({13}); };
  rig.line.AttachPeer(&peer);
  EXPECT_FALSE(ProbeAddress(rig.port, 5));
}

TEST(ProbeAddress, EchoOfTwoWireLineAnswersByItself) {
  Rig rig(LinkType::CurrentLoopTwoWire);
  rig.state.settings.NetworkNumber = 12;
  ASSERT_TRUE(rig.Open(5, 1));
  // No peer is attached. The line returns the 12 just sent, which is the same byte a controller
  // would answer with.
  rig.line.SetEcho(true);
  EXPECT_TRUE(ProbeAddress(rig.port, 5));
}

TEST(ProbeAddress, Rs485TurnsTheLineRoundToListen) {
  Rig rig(LinkType::Rs485);
  rig.state.settings.NetworkNumber = 12;
  ASSERT_TRUE(rig.Open(5, 1));
  AddressedController controller(12, {9600, Parity::Mark, 1});
  rig.line.AttachPeer(&controller);
  EXPECT_TRUE(ProbeAddress(rig.port, 5));
  EXPECT_FALSE(rig.line.Rts());
  EXPECT_TRUE(rig.line.Break());
}

TEST(SimLineFormat, FormatChangeWithoutDrainCatchesCharactersInFlight) {
  VirtualClock clock;
  SimLine line(clock);
  ScriptPeer peer;
  line.AttachPeer(&peer);
  ASSERT_TRUE(line.Open("sim", nullptr));
  // The same byte goes out three times, so only the format can alter the ninth bit. The first is
  // written under Mark but caught by the undrained change to Space, and arrives clear. The second
  // is written under Space and drained, and stays clear. The third is written under Mark and
  // drained before the last change, and arrives set.
  line.SetFormat({9600, Parity::Mark, 1});
  const std::uint8_t a = 12;
  line.Write(&a, 1);
  line.SetFormat({9600, Parity::Space, 1});  // at once: the character is still on its way
  line.Write(&a, 1);
  line.SetFormat({9600, Parity::Mark, 1}, true);
  line.Write(&a, 1);
  line.SetFormat({9600, Parity::Space, 1}, true);
  line.Pump();
  ASSERT_EQ(peer.heard.size(), 3u);
  EXPECT_FALSE(peer.heard[0].ninth);
  EXPECT_FALSE(peer.heard[1].ninth);
  EXPECT_TRUE(peer.heard[2].ninth);
}
