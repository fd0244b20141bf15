// Frames, checksums, the request table, status texts, port names and
// character formats.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "link/crc16.h"
#include "link/exchange.h"
#include "link/posix_serial.h"
#include "link/serial_port.h"

using namespace namelor;
using Bytes = std::vector<std::uint8_t>;

TEST(Crc16, CheckValueAndEmptyInput) {
  const std::string digits = "123456789";
  EXPECT_EQ(Crc16(reinterpret_cast<const std::uint8_t*>(digits.data()), digits.size()), 0x6F91);
  // With a length of 0 the pointer is not read, so null is allowed and the start value 0xFFFF
  // comes back unchanged.
  EXPECT_EQ(Crc16(nullptr, 0), 0xFFFF);
}

TEST(Crc16, BodyFollowedByItsCrcGivesZero) {
  Bytes body = {0x40, 0x01, 0x01, 0x40, 0x1E, 0x00};
  std::uint16_t crc = Crc16(body.data(), body.size());
  EXPECT_EQ(crc, 0x14A9);
  // The low byte has to go first: 0xA9, then 0x14. The receiver can then run the CRC over body and
  // CRC together and compare with 0, which the frame tests below rely on.
  body.push_back(static_cast<std::uint8_t>(crc & 0xFF));
  body.push_back(static_cast<std::uint8_t>(crc >> 8));
  EXPECT_EQ(Crc16(body.data(), body.size()), 0);
}

TEST(Frames, ReadVersionInTheThreeCrcModes) {
  const auto request = ReadVersion();
  // The sum runs from the control field on, without the start byte: 0x40 + 0x01 + 0x01 + 0x40 +
  // 0x1E = 0xA0. In mode 1 it includes the CRC, and 0xA0 + 0xA9 + 0x14 leaves 0x5D. In mode 2 the
  // CRC replaces both the checksum and the end byte 0x16.
  EXPECT_EQ(BuildFt12Frame(request, 1, 0).Bytes(), (Bytes{0x10, 0x40, 0x01, 0x01, 0x40, 0x1E, 0x00, 0xA0, 0x16}));
  EXPECT_EQ(BuildFt12Frame(request, 1, 1).Bytes(),
            (Bytes{0x10, 0x40, 0x01, 0x01, 0x40, 0x1E, 0x00, 0xA9, 0x14, 0x5D, 0x16}));
  EXPECT_EQ(BuildFt12Frame(request, 1, 2).Bytes(), (Bytes{0x10, 0x40, 0x01, 0x01, 0x40, 0x1E, 0x00, 0xA9, 0x14}));
}

TEST(Frames, Ft12FrameComesInThreeParts) {
  auto f = BuildFt12Frame(ReadVersion(), 1, 1);
  // The parts are what the exchange writes in three separate calls. A CRC in the data belongs to
  // the body, while checksum and end byte form the trailer.
  EXPECT_EQ(f.start, (Bytes{0x10}));
  EXPECT_EQ(f.body, (Bytes{0x40, 0x01, 0x01, 0x40, 0x1E, 0x00, 0xA9, 0x14}));
  EXPECT_EQ(f.trailer, (Bytes{0x5D, 0x16}));
}

TEST(Frames, RestartControllerToNetworkZeroPadsFourDataBytes) {
  // The fixed frame has no length field, so the single command byte 0x08 is filled up with three
  // zeros to the four it carries. They leave the sum at 0x40 + 0x08 = 0x48.
  EXPECT_EQ(BuildFt12Frame(RestartController(), 0, 0).Bytes(),
            (Bytes{0x10, 0x40, 0x00, 0x08, 0x00, 0x00, 0x00, 0x48, 0x16}));
}

TEST(Frames, FiveCommandBytesMakeAVariableFrame) {
  // Five command bytes are one too many for the fixed frame. The length, sent twice, counts
  // control field, address and command: 2 + 5 = 7.
  const auto request = WritePassword(0x12, 0x34);
  const Bytes body = {0x40, 0x03, 0x05, 0x40, 0x08, 0x12, 0x34};
  std::uint8_t sum = 0;
  for (auto b : body) sum = static_cast<std::uint8_t>(sum + b);

  auto off = BuildFt12Frame(request, 3, 0);
  EXPECT_EQ(off.start, (Bytes{0x68, 7, 7, 0x68}));
  EXPECT_EQ(off.body, body);
  EXPECT_EQ(off.trailer, (Bytes{sum, 0x16}));

  auto inData = BuildFt12Frame(request, 3, 1);
  // The CRC counts as data in mode 1, so the length grows to 9. In mode 2 it sits in the trailer
  // and the length stays 7.
  EXPECT_EQ(inData.start, (Bytes{0x68, 9, 9, 0x68}));
  ASSERT_EQ(inData.body.size(), 9u);
  EXPECT_EQ(Crc16(inData.body.data(), inData.body.size()), 0);
  EXPECT_TRUE(std::equal(body.begin(), body.end(), inData.body.begin()));

  auto instead = BuildFt12Frame(request, 3, 2);
  EXPECT_EQ(instead.start, (Bytes{0x68, 7, 7, 0x68}));
  EXPECT_EQ(instead.body, body);
  Bytes all = instead.body;
  all.insert(all.end(), instead.trailer.begin(), instead.trailer.end());
  EXPECT_EQ(Crc16(all.data(), all.size()), 0);
}

TEST(Frames, UnknownStoredCrcModeIsTakenAsCrcOff) {
  EXPECT_EQ(BuildFt12Frame(ReadVersion(), 1, 7).Bytes(), BuildFt12Frame(ReadVersion(), 1, 0).Bytes());
}

TEST(Frames, TraditionalReadStatusWritesItsChecksumIntoTheBuffer) {
  auto request = ReadStatus();
  EXPECT_EQ(PrepareTraditionalFrame(request), (Bytes{0x03, 0x01, 0x40, 0x00, 0xBF}));
  // The checksum goes right behind the count and the three command bytes, so building a frame
  // changes the descriptor. For ReadVersion the sum is 0x01 + 0x40 + 0x1E = 0x5F, and the checksum
  // 0xA1.
  EXPECT_EQ(request.bytes[4], 0xBF);
  auto version = ReadVersion();
  EXPECT_EQ(PrepareTraditionalFrame(version), (Bytes{0x03, 0x01, 0x40, 0x1E, 0xA1}));
}

TEST(Frames, LongestRequestFitsTheBufferAndLongerIsRefused) {
  Bytes command(139, 0x01);
  auto request = RequestDescriptor::Of(command);
  auto frame = PrepareTraditionalFrame(request);
  // Count, 139 command bytes and checksum make 141. In FT1.2 the same command gives a length of
  // 139 + 2 + 2 = 143 with the CRC in the data.
  ASSERT_EQ(frame.size(), 141u);
  EXPECT_EQ(frame.back(), static_cast<std::uint8_t>(0 - 139));
  EXPECT_EQ(BuildFt12Frame(request, 1, 1).start, (Bytes{0x68, 143, 143, 0x68}));

  Bytes tooLong(140, 0x01);
  auto refused = RequestDescriptor::Of(tooLong);
  // An oversized request keeps its true count, but its command and its traditional frame come back
  // empty. The exchange turns such a request into BadRequest.
  EXPECT_EQ(refused.Count(), 140);
  EXPECT_TRUE(PrepareTraditionalFrame(refused).empty());
  EXPECT_TRUE(refused.Command().empty());
}

TEST(Requests, TableOfDescriptors) {
  auto bytesOf = [](const RequestDescriptor& r) {
    // Only the count and the command it covers are compared; what the buffer holds beyond them is
    // left out. In the table, the complement of 0x12 0x34 is 0xED 0xCB.
    return Bytes(r.bytes.begin(), r.bytes.begin() + 1 + r.Count());
  };
  const std::vector<std::pair<RequestDescriptor, Bytes>> table = {
      {ReadVersion(), {3, 1, 64, 30}},
      {ReadModelMark(), {3, 1, 65, 30}},
      {ReadStatus(), {3, 1, 64, 0}},
      {WritePasswordComplement(0x12, 0x34), {5, 5, 64, 7, 0xED, 0xCB}},
      {WritePassword(0x12, 0x34), {5, 5, 64, 8, 0x12, 0x34}},
      {RestartController(), {1, 8}},
      {StopController(), {1, 9}},
      {ReleaseController(), {1, 11}},
      {CopyToBuffer(0x55), {2, 15, 0x55}},
      {ReadBlock128(0xC0, 0x80), {4, 2, 0xC0, 0x80, 0x80}},
      {ReadBlock64(0xC1, 0x40, 0x07), {4, 3, 0xC1, 0x40, 0x07}},
  };
  for (const auto& [request, bytes] : table) EXPECT_EQ(bytesOf(request), bytes);
}

TEST(Status, TextsOfTheFirstSevenCodesAndOwnTextsAbove) {
  EXPECT_STREQ(StatusTexts[0], "OK");
  EXPECT_STREQ(StatusTexts[1], "нет подтв. начала обмена");
  EXPECT_STREQ(StatusTexts[2], "нет подтв. приема");
  EXPECT_STREQ(StatusTexts[3], "несовп КС передачи");
  EXPECT_STREQ(StatusTexts[4], "несовп КС приема");
  EXPECT_STREQ(StatusTexts[5], "не все данные");
  EXPECT_STREQ(StatusTexts[6], "False");
  EXPECT_EQ(StatusText(ExchangeStatus::IncompleteData), "не все данные");
  // Every named code has a text of its own, distinct from the others.
  std::map<std::string, int> seen;
  for (int code : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 11, 12, 13, 14, 15, 18, 30, 31, 33, 34, 35, 36, 37, 38, 39}) {
    auto text = StatusText(code);
    EXPECT_FALSE(text.empty()) << code;
    // StatusText makes up "ошибка N" for a code it does not know, so a text that is merely not
    // empty would not prove that the code has its own.
    EXPECT_NE(text, "ошибка " + std::to_string(code)) << code;
    // emplace fails when the text is already in the map, and the message then looks up the code
    // that used it first.
    EXPECT_TRUE(seen.emplace(text, code).second) << code << " repeats the text of " << seen[text];
  }
  EXPECT_EQ(StatusText(99), "ошибка 99");
  EXPECT_EQ(StatusText(-1), "ошибка -1");
}

TEST(PortNames, ComNamesMapToDevicePaths) {
  // The lookup is passed in, so the result does not depend on the environment of the machine
  // running the test. A set variable replaces the default path, in which ComN becomes ttyS(N - 1).
  auto env = [](const std::string& name) -> std::optional<std::string> {
    if (name == "NAMELOR_COM3") return "/dev/ttyUSB0";
    if (name == "NAMELOR_COM4") return "";
    return std::nullopt;
  };
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"Com1", "/dev/ttyS0"}, {"Com2", "/dev/ttyS1"}, {"COM2", "/dev/ttyS1"}, {"Com3", "/dev/ttyUSB0"},
      {"Com4", "/dev/ttyS3"},  // an empty variable counts as not set
      {"Com0", ""},           {"Com5", ""},           {"Com", ""},           {"Com12", ""},
      {"Lpt1", ""},           {"", ""},
  };
  for (const auto& [name, path] : cases) EXPECT_EQ(ComDevicePath(name, env), path) << name;
  EXPECT_EQ(ComDevicePath("Com1", nullptr), "/dev/ttyS0");
}

TEST(PortFormat, ShapesByNetworkNumberParityKindAndAddressBit) {
  struct Case {
    int network, evenOdd, addressBit, baudIndex;
    CharFormat expected;
  };
  // Network number 0 means no parity and two stop bits, whatever the other settings. Otherwise
  // there is one stop bit: parity kind 0 sends the address bit as mark or space, and kinds 1 and 2
  // use even parity for bit 1 and odd for bit 0. An index outside the table falls back to 9600
  // baud.
  const std::vector<Case> cases = {
      {0, 0, 1, 5, {9600, Parity::None, 2}},   {0, 1, 0, 5, {9600, Parity::None, 2}},
      {0, 7, 1, 0, {300, Parity::None, 2}},    {5, 0, 1, 6, {19200, Parity::Mark, 1}},
      {5, 0, 0, 6, {19200, Parity::Space, 1}}, {5, 1, 1, 3, {2400, Parity::Even, 1}},
      {5, 1, 0, 3, {2400, Parity::Odd, 1}},    {255, 2, 0, 1, {600, Parity::Odd, 1}},
      // A baud index outside the table (from a settings file written elsewhere).
      {5, 0, 1, 200, {9600, Parity::Mark, 1}}, {0, 0, 1, -1, {9600, Parity::None, 2}},
  };
  for (const auto& c : cases) {
    LinkSettings s;
    s.NetworkNumber = static_cast<std::uint8_t>(c.network);
    s.EvenOddParity = static_cast<std::uint8_t>(c.evenOdd);
    EXPECT_EQ(PortFormatFor(s, c.addressBit, c.baudIndex), c.expected)
        << c.network << "/" << c.evenOdd << "/" << c.addressBit << "/" << c.baudIndex;
  }
}
