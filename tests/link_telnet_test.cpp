// The Telnet decoder that both ends of a network port use: data and commands
// come out in the order they were sent, whether the stream arrives whole,
// byte by byte or in random pieces; a sub-negotiation is bounded, and a
// malformed one is dropped without taking what follows with it.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "link/telnet_codec.h"

using namespace namelor;
using namespace namelor::telnet;

namespace {

using Bytes = std::vector<std::uint8_t>;

// Joins the runs of data that a cut between calls split in two.
std::vector<Event> Joined(const std::vector<Event>& events) {
  std::vector<Event> out;
  for (const auto& e : events) {
    if (e.kind == Event::Kind::Data && !out.empty() && out.back().kind == Event::Kind::Data)
      out.back().bytes.insert(out.back().bytes.end(), e.bytes.begin(), e.bytes.end());
    else
      out.push_back(e);
  }
  return out;
}

// The stream cut at the given sizes (the last piece takes the rest), each
// piece fed in a call of its own.
std::vector<Event> FeedInPieces(const Bytes& stream, const std::vector<std::size_t>& sizes, Decoder& decoder) {
  std::vector<Event> events;
  std::size_t at = 0;
  for (std::size_t i = 0; at < stream.size(); ++i) {
    const std::size_t n = i < sizes.size() ? std::min(sizes[i], stream.size() - at) : stream.size() - at;
    std::vector<Event> piece;
    decoder.Feed(std::span<const std::uint8_t>(stream).subspan(at, n), piece);
    events.insert(events.end(), piece.begin(), piece.end());
    at += n;
  }
  return Joined(events);
}

Event Data(const std::string& text) { return Event{Event::Kind::Data, 0, 0, Bytes(text.begin(), text.end())}; }
Event DataBytes(Bytes b) { return Event{Event::Kind::Data, 0, 0, std::move(b)}; }
Event Verb(std::uint8_t verb, std::uint8_t option) { return Event{Event::Kind::Verb, verb, option, {}}; }
Event Sub(std::uint8_t option, Bytes payload) { return Event{Event::Kind::Sub, kSb, option, std::move(payload)}; }

Bytes operator+(Bytes a, const std::string& text) {
  a.insert(a.end(), text.begin(), text.end());
  return a;
}
Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

std::string Describe(const std::vector<Event>& events) {
  std::string s;
  for (const auto& e : events) {
    s += e.kind == Event::Kind::Data ? "data[" : e.kind == Event::Kind::Verb ? "verb[" : "sub[";
    s += std::to_string(e.verb) + " " + std::to_string(e.option) + ":";
    for (auto b : e.bytes) s += " " + std::to_string(b);
    s += "] ";
  }
  return s;
}

struct StreamCase {
  const char* name;
  Bytes stream;
  std::vector<Event> events;
  std::size_t dropped;
};

const Bytes kLong65(65, 0x41);

const StreamCase kCases[] = {
    {"DataWithDoubledIac", Bytes{'a', kIac, kIac, 'b'}, {DataBytes({'a', 0xFF, 'b'})}, 0},
    {"CommandsBetweenDataInOrder",
     Bytes{'a', 'b', kIac, kWill, 1, 'c', kIac, kSb, 44, 101, 0, 0, 0x25, 0x80, kIac, kSe, 'd'},
     {Data("ab"), Verb(kWill, 1), Data("c"), Sub(44, {101, 0, 0, 0x25, 0x80}), Data("d")},
     0},
    {"DoubledIacInsideASubnegotiation", Bytes{kIac, kSb, 44, 105, kIac, kIac, kIac, kSe, 'x'},
     {Sub(44, {105, 0xFF}), Data("x")},
     0},
    {"OneByteCommandsCarryNothing", Bytes{'a', kIac, 241, 'b', kIac, 249, 'c'}, {Data("abc")}, 0},
    // IAC SB IAC SE: no option; what follows is data and commands as sent.
    {"EmptySubnegotiationKeepsWhatFollows", Bytes{kIac, kSb, kIac, kSe, 'x', 'y', kIac, kDo, 3, 'z'},
     {Data("xy"), Verb(kDo, 3), Data("z")},
     1},
    // A verb inside a sub-negotiation ends it: the verb counts, its option is no data.
    {"VerbInsideASubnegotiationIsACommand", Bytes{kIac, kSb, 44, 107, 30, kIac, kWill, 1, 'z'},
     {Verb(kWill, 1), Data("z")},
     1},
    {"SubnegotiationInsideASubnegotiationStartsAnew",
     Bytes{kIac, kSb, 44, 107, kIac, kSb, 44, 101, 0, 0, 0x25, 0x80, kIac, kSe},
     {Sub(44, {101, 0, 0, 0x25, 0x80})},
     1},
    {"LongestSubnegotiationKept", Bytes{kIac, kSb, 44} + Bytes(kMaxSubnegotiation, 7) + Bytes{kIac, kSe},
     {Sub(44, Bytes(kMaxSubnegotiation, 7))},
     0},
    {"OverlongSubnegotiationDroppedUpToItsEnd", Bytes{kIac, kSb, 44} + kLong65 + Bytes{kIac, kIac, 1, kIac, kSe} + "ok",
     {Data("ok")},
     1},
    {"OverlongSubnegotiationEndedByAVerb", Bytes{kIac, kSb, 44} + kLong65 + Bytes{kIac, kWont, 3} + "ok",
     {Verb(kWont, 3), Data("ok")},
     1},
    {"OverlongByDoubledIacs", Bytes{kIac, kSb, 44} + Bytes(2 * (kMaxSubnegotiation + 1), kIac) + Bytes{kIac, kSe, 'k'},
     {Data("k")},
     1},
};

class TelnetStreams : public ::testing::TestWithParam<StreamCase> {};

TEST_P(TelnetStreams, SameEventsWholeByteByByteAndInRandomPieces) {
  const StreamCase& c = GetParam();
  {
    Decoder whole;
    const auto events = FeedInPieces(c.stream, {c.stream.size()}, whole);
    EXPECT_EQ(events, c.events) << "whole: " << Describe(events);
    EXPECT_EQ(whole.Dropped(), c.dropped);
  }
  {
    Decoder single;
    const auto events = FeedInPieces(c.stream, std::vector<std::size_t>(c.stream.size(), 1), single);
    EXPECT_EQ(events, c.events) << "byte by byte: " << Describe(events);
    EXPECT_EQ(single.Dropped(), c.dropped);
  }
  std::mt19937 random(12345);
  for (int round = 0; round < 50; ++round) {
    std::vector<std::size_t> sizes;
    for (std::size_t left = c.stream.size(); left > 0;) {
      const std::size_t n = std::uniform_int_distribution<std::size_t>(1, std::min<std::size_t>(left, 9))(random);
      sizes.push_back(n);
      left -= n;
    }
    Decoder pieces;
    const auto events = FeedInPieces(c.stream, sizes, pieces);
    EXPECT_EQ(events, c.events) << "round " << round << ": " << Describe(events);
  }
}

INSTANTIATE_TEST_SUITE_P(Telnet, TelnetStreams, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A server that opens a sub-negotiation and never ends it: 64 MiB go by with
// the decoder holding no more than the longest sub-negotiation, and the
// stream resumes after IAC SE.
TEST(TelnetDecoder, UnterminatedSubnegotiationOf64MiBHoldsBoundedMemory) {
  Decoder decoder;
  std::vector<Event> events;
  const Bytes opening{kIac, kSb, 44, 107};
  decoder.Feed(opening, events);
  Bytes chunk(64 * 1024);
  for (std::size_t i = 0; i < chunk.size(); ++i) chunk[i] = static_cast<std::uint8_t>(i % 255);  // no IAC
  std::size_t mostHeld = 0;
  for (int i = 0; i < 1024; ++i) {
    decoder.Feed(chunk, events);
    mostHeld = std::max(mostHeld, decoder.Held());
  }
  EXPECT_TRUE(events.empty()) << Describe(events);
  EXPECT_LE(mostHeld, kMaxSubnegotiation);
  EXPECT_EQ(decoder.Held(), 0u);
  const Bytes end = Bytes{kIac, kSe} + "ok";
  decoder.Feed(end, events);
  EXPECT_EQ(events, std::vector<Event>{Data("ok")});
  EXPECT_EQ(decoder.Dropped(), 1u);
}

}  // namespace
