#include "transfer/line_scan.h"

#include <algorithm>
#include <array>
#include <cstdio>

#include "link/exchange.h"
#include "link/probes.h"
#include "platform/command_line.h"

namespace namelor {

namespace {

using std::chrono::milliseconds;

Nanos CharTime(int baudIndex) { return CharacterTime(BaudRateFor(baudIndex)); }

// Host-side overhead allowed per step that is not the line's: system calls,
// format changes, the scheduler of a busy machine (a pty takes about 5 ms
// a probe beyond its 100 ms).
constexpr Nanos kStepMargin = milliseconds(20);

// The characters of one request frame in the protocol of the settings.
int FrameChars(const LinkSettings& settings, const RequestDescriptor& request) {
  if (settings.protocol() == ExchangeProtocol::Traditional) return 1 + request.Count() + 2;  // ENQ, N, cmd.., CS
  return static_cast<int>(BuildFt12Frame(request, settings.NetworkNumber, settings.Crc).Bytes().size());
}

bool TwoWire(const LinkSettings& settings) { return settings.link() == LinkType::CurrentLoopTwoWire; }

// The longest one exchange of `request` can take, every time-out of the
// exchange run to its end (answers that keep trickling in but never make sense).
Nanos ExchangeBound(const LinkSettings& settings, int baudIndex, const RequestDescriptor& request,
                    std::size_t expected) {
  const Nanos frame = CharTime(baudIndex) * FrameChars(settings, request);
  const Nanos read = std::chrono::seconds(1);
  if (settings.protocol() == ExchangeProtocol::Traditional) {
    // Start handshake and acknowledgement: up to 2 units each, the last read
    // begun just before the end running its full second; then the data.
    const Nanos handshake = 2 * kLinkTimeUnit + read;
    return frame + milliseconds(2) + 2 * handshake + (expected > 0 ? Nanos(std::chrono::seconds(4)) : Nanos(0)) +
           4 * kStepMargin;
  }
  const int t = baudIndex <= 1 ? 5 : 2;  // the body's time-out at 300 and 600 baud
  const Nanos echo = TwoWire(settings) ? kLinkTimeUnit + read : Nanos(0);
  const Nanos body = t * kLinkTimeUnit + std::chrono::seconds(t);
  return frame + echo + read /* first byte */ + read /* header */ + body + std::chrono::seconds(t) /* trailer */ +
         4 * kStepMargin;
}

// The longest one attempt takes when nothing answers.
Nanos AttemptBound(const LinkSettings& settings, int network, int baudIndex) {
  if (network > 0 && settings.protocol() == ExchangeProtocol::Traditional) {
    // The address character, then 100 ms of listening (on a two-wire loop
    // for the line's echo of it and the answer alike).
    return CharTime(baudIndex) + milliseconds(100) + kStepMargin;
  }
  LinkSettings s = settings;
  s.NetworkNumber = static_cast<std::uint8_t>(network);
  const Nanos frame = CharTime(baudIndex) * FrameChars(s, ReadVersion());
  // The version request, no answer within the 1 s read (a two-wire loop
  // first takes back its own characters, at most a unit).
  const Nanos echo = TwoWire(settings) && settings.protocol() != ExchangeProtocol::Traditional ? kLinkTimeUnit
                                                                                                 : Nanos(0);
  return frame + milliseconds(2) + echo + std::chrono::seconds(1) + kStepMargin;
}

struct Reply {
  ExchangeStatus status = ExchangeStatus::Ok;
  std::array<std::uint8_t, kRequestBufferSize> bytes{};
};

Reply Ask(SerialPort& port, const RequestDescriptor& request, std::size_t expected) {
  Reply r;
  RequestDescriptor buffer = request;  // the traditional exchange writes its checksum into it
  r.status = ExchangeRequest(port, buffer, r.bytes, expected);
  return r;
}

}  // namespace

bool ParseNetworkList(const std::string& text, std::vector<int>& out) {
  std::vector<int> numbers;
  std::size_t start = 0;
  while (start <= text.size()) {
    const std::size_t comma = std::min(text.find(',', start), text.size());
    const std::string item = text.substr(start, comma - start);
    const std::size_t dash = item.find('-');
    const auto lo = WholeNumber(dash == std::string::npos ? item : item.substr(0, dash), 0, 127);
    const auto hi = dash == std::string::npos ? lo : WholeNumber(item.substr(dash + 1), 0, 127);
    if (!lo || !hi || *hi < *lo) return false;
    for (long n = *lo; n <= *hi; ++n)
      if (std::find(numbers.begin(), numbers.end(), n) == numbers.end()) numbers.push_back(static_cast<int>(n));
    start = comma + 1;
  }
  if (numbers.empty()) return false;
  out = std::move(numbers);
  return true;
}

ScanRange DefaultScanRange() {
  ScanRange r;
  for (int n = 1; n <= 127; ++n) r.networks.push_back(n);
  for (int b = 0; b <= 6; ++b) r.baudIndices.push_back(b);
  return r;
}

std::string ScanStateText(const FoundController& found) {
  if (!found.s1) return "не прочитано (" + StatusText(found.stateStatus) + ")";
  std::string text;
  switch (*found.s1 & 0x18) {
    case 0x00: text = "РАБОТА"; break;
    case 0x08: text = "ОСТАНОВ"; break;
    case 0x10: text = "ПЕРЕЗАПУСК"; break;
    default: text = "режим 18"; break;
  }
  if (found.KeyWanted()) text += ", нужен ключ";
  return text;
}

std::string ScanModelText(const FoundController& found) {
  if (found.model) return SetName(*found.model);
  if (!found.mark) return "? (" + StatusText(found.markStatus) + ")";
  char mark[8];
  std::snprintf(mark, sizeof mark, "%04X", *found.mark);
  return std::string("? (метка ") + mark + ")";
}

std::vector<FoundController> ScanLine(SerialPort& port, LinkSettings& settings, const ScanRange& range,
                                      ScanProgress& progress) {
  std::vector<FoundController> found;
  const int total = static_cast<int>(range.networks.size() * range.baudIndices.size());
  int done = 0;
  const bool traditional = settings.protocol() == ExchangeProtocol::Traditional;
  for (int baud : range.baudIndices) {
    for (int network : range.networks) {
      if (progress.Cancelled() || port.Gone()) return found;
      progress.Trying(network, baud, done, total);
      ++done;
      settings.NetworkNumber = static_cast<std::uint8_t>(network);
      settings.BaudIndex = static_cast<std::uint8_t>(baud);
      bool heard;
      if (network > 0 && traditional) {
        // Unlike the search, which follows every echo with a version read,
        // the scan takes only the controller's own answer: an empty number
        // then costs its 100 ms, as its bound says, on a two-wire loop too.
        heard = ProbeAddress(port, baud, AddressProbeOptions{.purgeFirst = true, .lineEchoes = TwoWire(settings)});
      } else {
        port.SetPortFormat(1, baud);
        heard = true;
      }
      if (!heard) continue;
      const Reply version = Ask(port, ReadVersion(), kReadVersionData);
      if (version.status != ExchangeStatus::Ok) continue;

      FoundController c;
      c.network = network;
      c.baudIndex = baud;
      c.version = static_cast<std::uint16_t>(version.bytes[0] << 8 | version.bytes[1]);
      const Reply mark = Ask(port, ReadModelMark(), kReadModelMarkData);
      c.markStatus = Code(mark.status);
      if (mark.status == ExchangeStatus::Ok) {
        c.mark = static_cast<std::uint16_t>(mark.bytes[0] << 8 | mark.bytes[1]);
        c.model = ModelOfMark(version.bytes.data(), mark.bytes.data());
      }
      const Reply state = Ask(port, ReadStatus(), kReadStatusData);
      c.stateStatus = Code(state.status);
      if (state.status == ExchangeStatus::Ok) {
        c.s0 = state.bytes[0];
        c.s1 = state.bytes[1];
      }
      // The exchange with an addressed controller ends as every transfer ends.
      if (traditional && network > 0) Ask(port, ReleaseController(), 0);
      found.push_back(c);
      progress.Found(c);
    }
  }
  return found;
}

Nanos ScanBoundEmptyLine(const LinkSettings& settings, const ScanRange& range) {
  Nanos total{0};
  for (int baud : range.baudIndices)
    for (int network : range.networks) total += AttemptBound(settings, network, baud);
  return total;
}

Nanos ScanBoundPerController(const LinkSettings& settings, int baudIndex) {
  Nanos t = ExchangeBound(settings, baudIndex, ReadVersion(), kReadVersionData) +
            ExchangeBound(settings, baudIndex, ReadModelMark(), kReadModelMarkData) +
            ExchangeBound(settings, baudIndex, ReadStatus(), kReadStatusData);
  if (settings.protocol() == ExchangeProtocol::Traditional)
    t += ExchangeBound(settings, baudIndex, ReleaseController(), 0);
  return t;
}

}  // namespace namelor
