// The traffic monitor: bursts, the decoding of each frame shape, the masking
// of the password bytes, and a whole exchange on the simulated line.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "link/crc16.h"
#include "link/exchange.h"
#include "link/traffic_monitor.h"
#include "tests/test_files.h"
#include "tests/rig.h"
#include "tests/sim_log.h"

using namespace namelor;
using namespace namelor::testing;
using namespace std::chrono_literals;

namespace {

using Bytes = std::vector<std::uint8_t>;

struct Step {
  TapDirection dir;
  Bytes bytes;
};
constexpr auto Out = TapDirection::ToDevice;
constexpr auto In = TapDirection::FromDevice;

// Feeds the steps 5 ms apart and returns the lines.
std::vector<std::string> Feed(const LinkSettings& settings, const std::vector<Step>& steps) {
  TrafficMonitor m(settings);
  Nanos t{0};
  for (const Step& s : steps) {
    m.OnBytes(s.dir, s.bytes, t);
    t += 5ms;
  }
  m.Flush();
  return m.Lines();
}

std::string Hex(Bytes b) { return HexWithMask(b, {}); }

LinkSettings Traditional() { return LinkSettings{}; }
LinkSettings Ft12(std::uint8_t crc, std::uint8_t net = 1) {
  LinkSettings s;
  s.Protocol = 1;
  s.Crc = crc;
  s.NetworkNumber = net;
  return s;
}

bool Contains(const std::string& line, const std::string& part) { return line.find(part) != std::string::npos; }

// The frame of an answer the controller sends in FT1.2: C=0, A, the data, and the trailer by CRC mode.
Bytes Ft12Answer(const Bytes& data, std::uint8_t net, std::uint8_t crc) {
  RequestDescriptor r = RequestDescriptor::Of(std::span<const std::uint8_t>(data));
  Ft12Frame f = BuildFt12Frame(r, net, crc);
  f.body[0] = 0x00;  // an answer's control field
  // Rebuild the checks over the changed body.
  Bytes body(f.body.begin(), f.body.end());
  if (crc == 1) {
    body.resize(body.size() - 2);
    std::uint16_t c = Crc16(body.data(), body.size());
    body.push_back(static_cast<std::uint8_t>(c & 0xFF));
    body.push_back(static_cast<std::uint8_t>(c >> 8));
  }
  Bytes out(f.start.begin(), f.start.end());
  out.insert(out.end(), body.begin(), body.end());
  if (crc == 2) {
    std::uint16_t c = Crc16(body.data(), body.size());
    out.push_back(static_cast<std::uint8_t>(c & 0xFF));
    out.push_back(static_cast<std::uint8_t>(c >> 8));
  } else {
    std::uint8_t sum = 0;
    for (auto b : body) sum = static_cast<std::uint8_t>(sum + b);
    out.push_back(sum);
    out.push_back(0x16);
  }
  return out;
}

}  // namespace

TEST(TrafficMonitorTest, TraditionalExchangeLineByLine) {
  RequestDescriptor read = ReadBlock128(0x01, 0x00);
  Bytes frame = PrepareTraditionalFrame(read);
  Bytes answer{0x06};
  std::uint8_t sum = 0;
  for (int i = 0; i < 128; ++i) {
    answer.push_back(static_cast<std::uint8_t>(i));
    sum = static_cast<std::uint8_t>(sum + i);
  }
  answer.push_back(static_cast<std::uint8_t>(0 - sum));
  auto lines = Feed(Traditional(), {{Out, {0x05}}, {In, {0x04}}, {Out, frame}, {In, {0x06}},
                                    {In, Bytes(answer.begin() + 1, answer.end())}});
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_TRUE(Contains(lines[0], "->  05  |  ENQ")) << lines[0];
  EXPECT_TRUE(Contains(lines[1], "<-  04  |  готов")) << lines[1];
  EXPECT_TRUE(Contains(lines[2], "-> " + std::string(" ") + Hex(frame))) << lines[2];
  EXPECT_TRUE(Contains(lines[2], "запрос: N=4, функция 2 (чтение блока), 01 00 80, КС верна")) << lines[2];
  // The acknowledgement and the data read after it make one burst.
  EXPECT_TRUE(Contains(lines[3], "ACK; ответ: 128 байт данных и КС, КС верна => OK")) << lines[3];
  EXPECT_EQ(lines[0].substr(0, 10), "     0.000");
  EXPECT_EQ(lines[2].substr(0, 10), "     0.010");
}

TEST(TrafficMonitorTest, TraditionalVerdicts) {
  struct Case {
    std::vector<Step> steps;
    std::string expected;
  } cases[] = {
      {{{Out, {0x03, 0x01, 0x40, 0x1E, 0x00}}}, "КС неверна"},
      {{{Out, PrepareTraditionalFrame(*std::make_unique<RequestDescriptor>(ReadStatus()))}, {In, {0x15}}},
       "NAK => несовп КС передачи"},
      {{{Out, PrepareTraditionalFrame(*std::make_unique<RequestDescriptor>(ReadStatus()))},
        {In, {0x06, 0x12, 0x34, 0x00}}},
       "КС неверна => несовп КС приема"},
      {{{Out, PrepareTraditionalFrame(*std::make_unique<RequestDescriptor>(ReadStatus()))}, {In, {0x06, 0x12}}},
       "=> не все данные"},
      {{{Out, PrepareTraditionalFrame(*std::make_unique<RequestDescriptor>(StopController()))}, {In, {0x06}}},
       "ACK => OK"},
  };
  for (const Case& c : cases) {
    auto lines = Feed(Traditional(), c.steps);
    ASSERT_FALSE(lines.empty());
    EXPECT_TRUE(Contains(lines.back(), c.expected)) << lines.back();
  }
}

TEST(TrafficMonitorTest, Ft12FramesOfEveryCrcMode) {
  for (std::uint8_t crc : {0, 1, 2}) {
    SCOPED_TRACE(int(crc));
    const LinkSettings s = Ft12(crc, 7);
    RequestDescriptor status = ReadStatus();  // 3 command bytes: a fixed frame
    RequestDescriptor block = ReadBlock128(0, 0x80);
    RequestDescriptor copy = RequestDescriptor::Of({15, 1, 2, 3, 4});  // 5 bytes: variable
    Bytes fixed = BuildFt12Frame(status, 7, crc).Bytes();
    Bytes variable = BuildFt12Frame(copy, 7, crc).Bytes();
    Bytes answer = Ft12Answer({0x12, 0x34, 0x56, 0x78, 0x9A}, 7, crc);
    Bytes bad = answer;
    bad[bad.size() - 2] ^= 0x01;
    auto lines = Feed(s, {{Out, fixed}, {In, Ft12Answer({0xAA, 0xBB, 0, 0}, 7, crc)}, {Out, variable},
                          {In, {0xA2}}, {Out, BuildFt12Frame(block, 7, crc).Bytes()}, {In, answer},
                          {Out, fixed}, {In, bad}, {Out, fixed}, {In, {0xE5}}});
    ASSERT_EQ(lines.size(), 10u);
    const std::string check = crc == 2 ? "CRC верна" : (crc == 1 ? "CRC верна, КС верна" : "КС верна");
    EXPECT_TRUE(Contains(lines[0], "FT1.2 фикс.: C=40 A=07 L=" + std::to_string(crc == 1 ? 8 : 6) +
                                       ", функция 1 (чтение), 40 00 00, " + check))
        << lines[0];
    EXPECT_TRUE(Contains(lines[1], "FT1.2 фикс.: C=00 A=07")) << lines[1];
    EXPECT_TRUE(Contains(lines[1], "=> OK")) << lines[1];
    EXPECT_TRUE(Contains(lines[2], "FT1.2 перем.: C=40 A=07 L=" + std::to_string(crc == 1 ? 9 : 7) +
                                       ", функция 15 (копирование в буфер), 01 02 03 04, " + check))
        << lines[2];
    EXPECT_TRUE(Contains(lines[3], "одиночный символ A2 => OK")) << lines[3];
    // Five data where 128 were asked for.
    EXPECT_TRUE(Contains(lines[5], "данные 5 байт, " + check + " => не все данные")) << lines[5];
    const std::string failed = crc == 2 ? "CRC неверна => несовп CRC приема" : "КС неверна => несовп КС кадра";
    EXPECT_TRUE(Contains(lines[7], failed)) << lines[7];
    EXPECT_TRUE(Contains(lines[9], "одиночный символ E5 => ответ E5")) << lines[9];
  }
}

TEST(TrafficMonitorTest, Ft12AnswerFieldsChecked) {
  const LinkSettings s = Ft12(0, 7);
  RequestDescriptor status = ReadStatus();
  Bytes request = BuildFt12Frame(status, 7, 0).Bytes();
  Bytes wrongAddress = Ft12Answer({1, 2, 0, 0}, 9, 0);
  Bytes wrongControl = Ft12Answer({1, 2, 0, 0}, 7, 0);
  wrongControl[1] = 0x08;
  wrongControl[wrongControl.size() - 2] = static_cast<std::uint8_t>(wrongControl[wrongControl.size() - 2] + 8);
  auto lines = Feed(s, {{Out, request}, {In, wrongAddress}, {Out, request}, {In, wrongControl}});
  EXPECT_TRUE(Contains(lines[1], "=> неверный адрес ответа")) << lines[1];
  EXPECT_TRUE(Contains(lines[3], "=> неверное поле управления")) << lines[3];
}

TEST(TrafficMonitorTest, ReprogrammingCommandAndReplies) {
  auto lines = Feed(Traditional(), {{Out, {0x70, 0x90}}, {In, {0x00}}, {Out, Bytes(68, 0x11)}, {In, {0x00}},
                                    {In, {0x62}}, {Out, {0x71, 0x8F}}, {In, {0x01}}});
  // The execution byte follows the acknowledgement closely: one burst.
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_TRUE(Contains(lines[0], "команда репрограммации K=70 (90 = 256-K)")) << lines[0];
  EXPECT_TRUE(Contains(lines[1], "подтверждение: принято")) << lines[1];
  EXPECT_TRUE(Contains(lines[2], "кадр данных репрограммации, 68 байт")) << lines[2];
  EXPECT_TRUE(Contains(lines[3], "<-  00 62  |  подтверждение: принято; ошибка выполнения 62")) << lines[3];
  EXPECT_TRUE(Contains(lines[5], "подтверждение 01: несовп КС команды")) << lines[5];
}

// Neither the password nor a byte from which it follows may show.
TEST(TrafficMonitorTest, PasswordBytesMasked) {
  struct Case {
    LinkSettings settings;
    bool twoWire;
  } cases[] = {{Traditional(), false}, {Traditional(), true}, {Ft12(0), false}, {Ft12(1), false},
               {Ft12(2), false},       {Ft12(2), true}};
  for (const Case& c : cases) {
    for (auto request : {WritePassword(0x12, 0x34), WritePasswordComplement(0x12, 0x34)}) {
      SCOPED_TRACE(int(c.settings.Protocol) * 10 + c.settings.Crc);
      Bytes frame = c.settings.Protocol == 0 ? PrepareTraditionalFrame(request)
                                             : BuildFt12Frame(request, c.settings.NetworkNumber, c.settings.Crc).Bytes();
      std::vector<Step> steps{{Out, frame}};
      if (c.twoWire) steps.push_back({In, frame});  // the line's echo
      auto lines = Feed(c.settings, steps);
      ASSERT_EQ(lines.size(), steps.size());
      for (const std::string& line : lines) {
        // The hex column and the decoding: the password bytes nowhere.
        const std::string hex = line.substr(16, line.find("  |") - 16);
        for (const Bytes& secret : {Bytes{0x12, 0x34}, Bytes{0xED, 0xCB}})
          EXPECT_FALSE(Contains(line, Hex(secret))) << line;
        // Exactly the password and its checks are masked: 2 bytes plus the checksum, or plus CRC and checksum.
        const auto stars = static_cast<int>(std::count(hex.begin(), hex.end(), '*')) / 2;
        const int expected = c.settings.Protocol == 0 ? 3 : (c.settings.Crc == 0 ? 3 : (c.settings.Crc == 1 ? 5 : 4));
        EXPECT_EQ(stars, expected) << line;
      }
      // The frame's verdict is still told.
      EXPECT_TRUE(Contains(lines[0], "верна")) << lines[0];
      EXPECT_TRUE(Contains(lines[0], "40 0" + std::string(request.bytes[3] == 7 ? "7" : "8") + " ** **")) << lines[0];
    }
  }
  // Another write of function 5 is shown in full.
  RequestDescriptor other = RequestDescriptor::Of({5, 64, 9, 0x12, 0x34});
  auto lines = Feed(Traditional(), {{Out, PrepareTraditionalFrame(other)}});
  EXPECT_TRUE(Contains(lines[0], "12 34")) << lines[0];
}

// The empty read of FT1.2's wait for a quiet line follows an answered
// request: no missing answer. A request left unanswered shows one.
TEST(TrafficMonitorTest, QuietLineWaitIsNoMissingAnswer) {
  const LinkSettings s = Ft12(0, 7);
  RequestDescriptor status = ReadStatus();
  const Bytes request = BuildFt12Frame(status, 7, 0).Bytes();
  auto lines = Feed(s, {{Out, request}, {In, Ft12Answer({0xAA, 0xBB, 0, 0}, 7, 0)}, {In, {}}, {In, {}},
                        {Out, request}, {In, {0xA2}}, {In, {}}, {Out, request}, {In, {}}, {In, {}}});
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](const std::string& l) { return Contains(l, "(нет ответа)"); }),
            1);
  EXPECT_TRUE(Contains(lines.back(), "<-  (нет ответа)")) << lines.back();
  // A two-wire echo alone is no answer either.
  lines = Feed(s, {{Out, request}, {In, request}, {In, {}}});
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_TRUE(Contains(lines[1], "эхо")) << lines[1];
  EXPECT_TRUE(Contains(lines[2], "(нет ответа)")) << lines[2];
}

// Whatever comes back during a password write, an echo cut short, garbled
// or shifted by a lost byte, no byte that carries the password or a sum
// over it shows: each such byte of the echo is "**".
TEST(TrafficMonitorTest, PasswordMaskedInEveryEchoHeard) {
  struct Line {
    const char* name;
    LinkSettings settings;
  } settings[] = {{"traditional", Traditional()}, {"FT1.2", Ft12(0)}, {"FT1.2 CRC in data", Ft12(1)},
                  {"FT1.2 CRC for checksum", Ft12(2)}};
  for (const Line& line : settings) {
    for (auto request : {WritePassword(0xA7, 0x3C), WritePasswordComplement(0xA7, 0x3C)}) {
      const Bytes frame = line.settings.Protocol == 0
                              ? PrepareTraditionalFrame(request)
                              : BuildFt12Frame(request, line.settings.NetworkNumber, line.settings.Crc).Bytes();
      // The positions the sent line masks: the password and its sums.
      const auto sentLine = Feed(line.settings, {{Out, frame}}).at(0);
      std::vector<bool> secret;
      {
        std::istringstream hex(sentLine.substr(16, sentLine.find("  |") - 16));
        std::string token;
        while (hex >> token) secret.push_back(token == "**");
      }
      ASSERT_EQ(secret.size(), frame.size()) << sentLine;
      ASSERT_GE(std::count(secret.begin(), secret.end(), true), 3) << sentLine;

      // Each echo: the bytes heard and, for each, the sent position it came from.
      struct Echo {
        std::string kind;
        Bytes bytes;
        std::vector<std::size_t> from;
      };
      std::vector<Echo> echoes;
      for (std::size_t n = 1; n < frame.size(); ++n) {
        Echo e{"cut to " + std::to_string(n), {}, {}};
        for (std::size_t i = 0; i < n; ++i) e.bytes.push_back(frame[i]), e.from.push_back(i);
        echoes.push_back(e);
      }
      for (std::size_t j = 0; j < frame.size(); ++j) {
        Echo garbled{"garbled at " + std::to_string(j), frame, {}};
        garbled.bytes[j] ^= 0x5A;
        for (std::size_t i = 0; i < frame.size(); ++i) garbled.from.push_back(i);
        garbled.bytes.push_back(line.settings.Protocol == 0 ? 0x06 : 0xA2);  // the answer after it
        garbled.from.push_back(frame.size());
        echoes.push_back(garbled);
        Echo lost{"byte lost at " + std::to_string(j), {}, {}};
        for (std::size_t i = 0; i < frame.size(); ++i)
          if (i != j) lost.bytes.push_back(frame[i]), lost.from.push_back(i);
        echoes.push_back(lost);
      }
      for (const Echo& e : echoes) {
        SCOPED_TRACE(std::string(line.name) + ", cell " + std::to_string(request.bytes[3]) + ", echo " + e.kind);
        const auto lines = Feed(line.settings, {{Out, frame}, {In, e.bytes}});
        ASSERT_EQ(lines.size(), 2u);
        const std::string& heard = lines[1];
        std::istringstream hex(heard.substr(16, heard.find("  |") - 16));
        std::vector<std::string> tokens;
        for (std::string token; hex >> token;) tokens.push_back(token);
        ASSERT_EQ(tokens.size(), e.bytes.size()) << heard;
        for (std::size_t k = 0; k < tokens.size(); ++k)
          if (e.from[k] < frame.size() && secret[e.from[k]]) {
            EXPECT_EQ(tokens[k], "**") << heard;
          }
      }
    }
  }
}

TEST(TrafficMonitorTest, BurstsNotesClearAndSave) {
  TrafficMonitor m(Traditional());
  std::vector<std::string> seen;
  m.SetLineSink([&](const std::string& l) { seen.push_back(l); });
  const std::uint8_t a = 0x05;
  m.OnBytes(Out, {&a, 1}, 1000ms);
  m.OnBytes(In, {}, 2000ms);  // a time-out closes the burst and tells it once
  m.OnBytes(In, {}, 3000ms);
  m.OnBytes(Out, {&a, 1}, 3010ms);
  m.OnBytes(Out, {&a, 1}, 3600ms);  // a long pause: a new burst
  m.Note("итог: OK", 3700ms);
  ASSERT_EQ(seen.size(), 5u);
  EXPECT_EQ(seen, m.Lines());
  EXPECT_EQ(seen[1], "     1.000  <-  (нет ответа)");
  EXPECT_EQ(seen[4], "     2.700  ==  итог: OK");

  const std::string path = ::testing::TempDir() + "extras_trace.txt";
  ASSERT_TRUE(m.Save(path).ok);
  std::string expected;
  for (const auto& l : seen) expected += l + "\n";
  EXPECT_EQ(testfiles::ReadFile(path), expected);
  EXPECT_FALSE(m.Save("/nonexistent-dir/trace.txt").ok);

  m.Clear();
  EXPECT_TRUE(m.Lines().empty());
  m.OnBytes(Out, {&a, 1}, 9000ms);
  m.Flush();
  EXPECT_EQ(m.Lines().at(0).substr(0, 10), "     0.000");
}

// A whole read of the names on the simulated line, with a password: every
// request of the transfer decoded, the password nowhere, the bytes on the
// line the same as without the monitor.
TEST(TrafficMonitorTest, RealExchangeOnSimulator) {
  for (auto protocol : {ExchangeProtocol::Traditional, ExchangeProtocol::Ft12}) {
    SCOPED_TRACE(int(protocol));
    ControllerConfig config;
    config.protocol = protocol;
    config.crc = CrcMode::CrcInData;
    config.password = 0x1234;
    Rig rig(DeviceModel::Model10Extensible, config);
    TrafficMonitor monitor(rig.state.settings);
    rig.port.SetTap(&monitor);
    ASSERT_TRUE(rig.Connect("1234"));
    ASSERT_EQ(rig.Run(false), kListRead);
    monitor.Flush();
    const auto& lines = monitor.Lines();
    ASSERT_GT(lines.size(), 20u);
    int requests = 0, okAnswers = 0, password = 0;
    for (const auto& l : lines) {
      EXPECT_FALSE(Contains(l, "12 34")) << l;
      EXPECT_FALSE(Contains(l, "ED CB")) << l;
      if (Contains(l, "->") && Contains(l, "КС верна")) ++requests;
      if (Contains(l, "=> OK")) ++okAnswers;
      if (Contains(l, "функция 5 (запись), 40 08 ** **")) ++password;
    }
    EXPECT_GE(password, 1);
    EXPECT_GT(requests, 10);
    EXPECT_GT(okAnswers, 10);
    // Nothing undecoded in a good exchange, but for the silences of the
    // search and the probes; a silence follows the request it leaves
    // unanswered, never an answer (FT1.2's wait for a quiet line before
    // each request is no silence).
    for (std::size_t i = 0; i < lines.size(); ++i) {
      EXPECT_TRUE(Contains(lines[i], "  |  ") || Contains(lines[i], "(нет ответа)")) << lines[i];
      if (i > 0 && Contains(lines[i], "(нет ответа)")) {
        EXPECT_TRUE(Contains(lines[i - 1], "  ->  ")) << lines[i - 1] << "\n" << lines[i];
      }
    }
    if (::testing::Test::HasFailure()) for (const auto& l : lines) std::cout << l.substr(0, 200) << "\n";
  }
}
