// The Telnet decoder of the network ports on a fuzzed stream: the events
// are the same whether the stream is fed whole, byte by byte or in pieces
// of the sizes the input gives, and what the decoder holds between calls
// stays within the longest sub-negotiation.
//
// Input: byte 0 is how many of the following bytes give piece sizes (at
// most 32, each 1..64); the rest is the stream.
#pragma once

#include <vector>

#include "fuzz/targets/support.h"
#include "link/telnet_codec.h"

namespace namelor::fuzz {

// The events of the stream fed in pieces of the given sizes (cycled), data
// runs that a cut split joined again; `mostHeld` is the most the decoder held.
inline std::vector<telnet::Event> TelnetEventsInPieces(std::span<const std::uint8_t> stream,
                                                       const std::vector<std::size_t>& sizes, std::size_t& mostHeld,
                                                       std::size_t& dropped) {
  telnet::Decoder decoder;
  std::vector<telnet::Event> events;
  std::size_t at = 0;
  for (std::size_t i = 0; at < stream.size(); ++i) {
    const std::size_t n = std::min(sizes.empty() ? stream.size() : sizes[i % sizes.size()], stream.size() - at);
    std::vector<telnet::Event> piece;
    decoder.Feed(stream.subspan(at, n), piece);
    mostHeld = std::max(mostHeld, decoder.Held());
    for (auto& e : piece) {
      if (e.kind == telnet::Event::Kind::Data && !events.empty() && events.back().kind == telnet::Event::Kind::Data)
        events.back().bytes.insert(events.back().bytes.end(), e.bytes.begin(), e.bytes.end());
      else
        events.push_back(std::move(e));
    }
    at += n;
  }
  dropped = decoder.Dropped();
  return events;
}

inline void RunTelnet(const std::uint8_t* data, std::size_t size, Report& report) {
  InputReader in(data, size);
  const std::size_t count = in.Byte() % 33;
  std::vector<std::size_t> sizes;
  for (std::size_t i = 0; i < count; ++i) sizes.push_back(1 + in.Byte() % 64);
  const auto stream = in.Rest();

  std::size_t held = 0, droppedWhole = 0, droppedSingle = 0, droppedPieces = 0;
  const auto whole = TelnetEventsInPieces(stream, {}, held, droppedWhole);
  const auto single = TelnetEventsInPieces(stream, {1}, held, droppedSingle);
  const auto pieces = TelnetEventsInPieces(stream, sizes, held, droppedPieces);
  report.Check(whole == single, "byte by byte gives other events than the whole stream");
  report.Check(whole == pieces, "pieces give other events than the whole stream");
  report.Check(droppedWhole == droppedSingle && droppedWhole == droppedPieces, "another count of dropped commands");
  report.Check(held <= telnet::kMaxSubnegotiation, "the decoder held " + std::to_string(held) + " bytes");

  std::size_t out = 0;
  for (std::size_t i = 0; i < whole.size(); ++i) {
    const auto& e = whole[i];
    out += e.bytes.size();
    if (e.kind == telnet::Event::Kind::Data) {
      report.Check(!e.bytes.empty(), "an empty data run");
      report.Check(i == 0 || whole[i - 1].kind != telnet::Event::Kind::Data, "two data runs in a row");
    }
    if (e.kind == telnet::Event::Kind::Sub)
      report.Check(e.bytes.size() <= telnet::kMaxSubnegotiation, "a sub-negotiation beyond the bound");
    if (e.kind == telnet::Event::Kind::Verb)
      report.Check(e.verb >= telnet::kWill && e.verb <= telnet::kDont, "a verb that is none");
  }
  report.Check(out <= stream.size(), "more bytes out than in");

  // Data escaped as the sender does comes back as it was, after any stream.
  std::vector<std::uint8_t> tail;
  // IAC SE twice: the first may be taken inside a sub-negotiation (IAC
  // doubled, then SE as its byte); the second then ends it.
  const std::uint8_t end[4] = {telnet::kIac, telnet::kSe, telnet::kIac, telnet::kSe};
  tail.insert(tail.end(), end, end + 4);
  const std::uint8_t probe[4] = {'o', telnet::kIac, 'k', 0};
  telnet::AppendEscaped(tail, probe);
  telnet::Decoder decoder;
  std::vector<telnet::Event> ignored, after;
  decoder.Feed(stream, ignored);
  decoder.Feed(tail, after);
  // A verb left open by the stream takes the first byte of the tail as its
  // option, so only the last bytes are certain to come through as data.
  std::vector<std::uint8_t> got;
  for (const auto& e : after)
    if (e.kind == telnet::Event::Kind::Data) got.insert(got.end(), e.bytes.begin(), e.bytes.end());
  const std::vector<std::uint8_t> want(probe, probe + 4);
  report.Check(got.size() >= 3 && std::equal(want.end() - 3, want.end(), got.end() - 3),
               "data after the stream and IAC SE do not come through: " + HexOf(got));
}

}  // namespace namelor::fuzz
