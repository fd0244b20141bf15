/*
 * Stands between the in-process line and one controller model, spoiling and recording the traffic
 * both ways. For each character OnChar applies the host faults, lets the model answer, pairs the
 * answers with the new log entries, and spoils a copy of each answer before sending it. Ordinals
 * are counted before faults, so those found in a clean run still fit the faulted one.
 */
#include "sim/line_faults.h"

#include <algorithm>

namespace namelor {

FaultyLink::FaultyLink(SimLine& line, ControllerConfig config, bool twoWire)
    : line_(line), model_(std::move(config)) {
  line_.AttachPeer(this);
  line_.SetPeerBaud(model_.Config().baud);
  line_.SetEcho(twoWire);
}

FaultyLink::~FaultyLink() { line_.AttachPeer(nullptr); }

// Changes the fault's counters, so ask once per answer and fault: skip 2 and count 1 pass over two
// matches and take the third.
bool FaultyLink::Matches(AnswerFault& f, const AnswerRecord& r) {
  if (f.count == 0) return false;
  if (f.ordinal) {
    if (*f.ordinal != r.ordinal) return false;
  } else {
    if (!r.entry) return false;
    if (f.what && *f.what != r.entry->what) return false;
    if (f.arg && *f.arg != r.entry->arg) return false;
    if (f.address && *f.address != r.entry->address) return false;
  }
  if (f.skip > 0) {
    --f.skip;
    return false;
  }
  if (f.count > 0) --f.count;
  return true;
}

void FaultyLink::OnChar(SimLine& line, const WireChar& c, Nanos at) {
  if (c.baud != model_.Config().baud) return;
  // Counted before the faults, so a lost character still uses up its ordinal.
  const std::size_t ordinal = hostChars_++;
  WireChar heard = c;
  for (const HostFault& f : hostFaults_) {
    if (f.ordinal != ordinal) continue;
    if (f.lose) return;
    // Several faults on one character add up by XOR; two equal masks cancel out.
    heard.value = static_cast<std::uint8_t>(heard.value ^ f.mask);
  }
  ++bytesFromHost_;
  const std::size_t logBefore = model_.Log().size();
  std::vector<Transmission> sent = model_.Receive(heard.value, heard.ninth, at);
  const auto& log = model_.Log();
  for (std::size_t i = logBefore; i < log.size(); ++i) entries_.push_back(EntryRecord{log[i], ordinal});

  // Entries that came with answers: the last ones, in order; answers beyond
  // them (0x04 to ENQ) have none.
  const std::size_t newEntries = log.size() - logBefore;
  const bool ninth = model_.Config().networkNumber == 0;
  for (std::size_t k = 0; k < sent.size(); ++k) {
    AnswerRecord r;
    r.ordinal = answers_.size();
    r.hostChar = ordinal;
    r.bytes = sent[k].bytes;
    const std::size_t untagged = sent.size() > newEntries ? sent.size() - newEntries : 0;
    // With three answers and two new entries, the first answer has none and the others take the
    // last two entries in order.
    if (k >= untagged) r.entry = log[log.size() - (sent.size() - k)];
    std::vector<std::uint8_t> bytes = sent[k].bytes;
    Nanos when = sent[k].at;
    bool lost = cut_;
    for (AnswerFault& f : answerFaults_) {
      // Testing `lost` first keeps an answer that is already gone from using up later faults' skip
      // and count.
      if (lost || !Matches(f, r)) continue;
      r.faulted = true;
      // Negative indexes count from the end and the result is clamped: among 5 bytes, -1 gives 4,
      // 7 gives 4 and -9 gives 0.
      auto index = [&](int i) -> std::size_t {
        const long n = static_cast<long>(bytes.size());
        long j = i < 0 ? n + i : i;
        return static_cast<std::size_t>(std::clamp(j, 0L, std::max(0L, n - 1)));
      };
      switch (f.action) {
        case AnswerFault::Action::Corrupt:
          if (!bytes.empty()) bytes[index(f.byteIndex)] ^= f.mask;
          break;
        case AnswerFault::Action::DropByte:
          if (!bytes.empty()) bytes.erase(bytes.begin() + static_cast<long>(index(f.byteIndex)));
          break;
        case AnswerFault::Action::Delay: when += f.delay; break;
        case AnswerFault::Action::Prefix: bytes.insert(bytes.begin(), f.stray.begin(), f.stray.end()); break;
        case AnswerFault::Action::Lose: lost = true; break;
        case AnswerFault::Action::CutLine:
          cut_ = true;
          lost = true;
          break;
      }
    }
    // Recorded even when lost, with the bytes as the model sent them.
    answers_.push_back(std::move(r));
    if (lost || bytes.empty()) continue;
    bytesToHost_ += bytes.size();
    line.PeerSend(bytes, when, ninth);
  }
}

}  // namespace namelor
