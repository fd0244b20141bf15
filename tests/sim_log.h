// What the tests read out of the simulator and the line: the reprogramming
// commands the controller's loader heard, a request's traditional frame, how
// often a byte sequence went out, the simulator's log by kind and by name;
// and a controller's configuration in one call.
#pragma once

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include "link/exchange.h"
#include "link/sim_line.h"
#include "sim/sim_binding.h"
#include "tests/rig_line.h"

namespace namelor::testing {

// One reprogramming command as the controller's loader heard it: K, its
// complement and, for 0x70, the data frame.
struct LoaderCommand {
  std::uint8_t k = 0;
  std::uint8_t complement = 0;
  std::vector<std::uint8_t> frame;
};

// The reprogramming commands in what the controller heard while in its
// loader. `frameSize` is the model's data-frame length (68 or 131).
inline std::vector<LoaderCommand> LoaderCommands(const std::vector<HeardChar>& heard, std::size_t frameSize) {
  std::vector<std::uint8_t> bytes;
  for (const auto& h : heard)
    if (h.inLoader) bytes.push_back(h.value);
  std::vector<LoaderCommand> out;
  std::size_t i = 0;
  while (i + 1 < bytes.size()) {
    LoaderCommand c{bytes[i], bytes[i + 1], {}};
    i += 2;
    if (c.k == 0x70 && i + frameSize <= bytes.size()) {
      c.frame.assign(bytes.begin() + static_cast<long>(i), bytes.begin() + static_cast<long>(i + frameSize));
      i += frameSize;
    }
    out.push_back(std::move(c));
  }
  return out;
}

// The traditional frame of a request: N, the command bytes, the checksum.
inline std::vector<std::uint8_t> TraditionalFrameOf(RequestDescriptor request) {
  return PrepareTraditionalFrame(request);
}

// How often a byte sequence occurs in the host's traffic.
inline int CountSequence(const std::vector<WireChar>& sent, const std::vector<std::uint8_t>& seq) {
  if (seq.empty() || sent.size() < seq.size()) return 0;
  int n = 0;
  for (std::size_t i = 0; i + seq.size() <= sent.size(); ++i) {
    bool match = true;
    for (std::size_t j = 0; j < seq.size() && match; ++j) match = sent[i + j].value == seq[j];
    if (match) ++n;
  }
  return n;
}

// The simulator's log entries of one kind.
inline std::vector<LogEntry> EntriesOf(const std::vector<LogEntry>& log, Handled what) {
  std::vector<LogEntry> out;
  std::copy_if(log.begin(), log.end(), std::back_inserter(out), [&](const LogEntry& e) { return e.what == what; });
  return out;
}

// The simulator's log as short names, e.g. "ReadStatus", "Buffer 22", "ReprogCommand 70".
inline std::vector<std::string> Requests(const std::vector<LogEntry>& log) {
  std::vector<std::string> out;
  for (const auto& e : log) out.push_back(ToString(e));
  return out;
}

// A controller that speaks `protocol` with `crc` at network number `net`
// (0: none) and `baud`; everything else as it comes from the factory.
inline ControllerConfig ControllerAt(ExchangeProtocol protocol, CrcMode crc, std::uint8_t net, int baud) {
  ControllerConfig c;
  c.protocol = protocol;
  c.crc = crc;
  c.networkNumber = net;
  c.baud = baud;
  return c;
}

}  // namespace namelor::testing
