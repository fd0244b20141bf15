/*
 * Models the line as a queue of characters ordered by arrival time. Write and PeerSend compute
 * those times and queue the characters; Pump hands the due ones to the host's input or to the
 * peer. Waiting means moving the virtual clock and pumping again, so a test takes no real time.
 * hostTxFree_ and peerTxFree_ hold when each side's last character ends, which makes successive
 * sends follow one another.
 */
#include "link/sim_line.h"

#include <algorithm>
#include <cerrno>

namespace namelor {

bool NinthBit(const CharFormat& format, std::uint8_t value) {
  int ones = __builtin_popcount(value);
  switch (format.parity) {
    case Parity::None: return true;  // the first stop bit
    case Parity::Mark: return true;
    case Parity::Space: return false;
    // Makes the count of ones even: 0x07 has three, so the ninth bit is 1.
    case Parity::Even: return (ones % 2) != 0;
    case Parity::Odd: return (ones % 2) == 0;
  }
  return true;
}

bool SimLine::Open(const std::string& path, OpenFailure* failure) {
  if (openFails_) {
    open_ = false;
    if (failure) {
      *failure = OpenFailure{};
      failure->device = path;
      failure->error = ENOENT;
      failure->systemText = "No such file or directory";
    }
    return false;
  }
  unplugAt_.reset();  // plugged in again
  open_ = true;
  ++openCount_;
  // Drops only what has arrived; characters still in events_ stay queued.
  input_.clear();
  return true;
}

void SimLine::SetFormat(const CharFormat& format, bool drainFirst) {
  if (drainFirst) clock_.AdvanceTo(hostTxFree_);
  // What has arrived by now was received in the old format.
  Pump();
  if (!drainFirst && hostTxFree_ > clock_.Now()) Reframe(format);
  format_ = format;
}

void SimLine::Reframe(const CharFormat& format) {
  // A priority queue cannot be changed in place, so it is emptied and refilled.
  std::vector<Event> pending;
  while (!events_.empty()) {
    pending.push_back(events_.top());
    events_.pop();
  }
  for (Event& e : pending) {
    // Arrival times and sequence numbers stay as they were; only rate and ninth bit change.
    if (e.fromHost && e.at > clock_.Now()) {
      e.c.baud = format.baud;
      e.c.ninth = NinthBit(format, e.c.value);
    }
    events_.push(e);
  }
}

void SimLine::Schedule(Nanos at, bool toHost, const WireChar& c, bool fromHost) {
  // The sequence number keeps characters due at the same time in the order they were queued.
  events_.push(Event{at, seq_++, toHost, c, fromHost});
}

void SimLine::PeerSend(const std::vector<std::uint8_t>& bytes, std::optional<Nanos> at, bool ninth) {
  int baud = peerBaud_ > 0 ? peerBaud_ : format_.baud;
  // A start in the past counts as now, and an answer still being sent is finished first. At 9600
  // baud three bytes from time 0 arrive at about 1.15, 2.29 and 3.44 ms.
  Nanos start = std::max({at.value_or(clock_.Now()), peerTxFree_, clock_.Now()});
  Nanos ct = CharTime(baud);
  for (std::uint8_t b : bytes) {
    start += ct;
    Schedule(start, true, WireChar{b, baud, ninth});
  }
  peerTxFree_ = start;
}

bool SimLine::Write(const std::uint8_t* data, std::size_t count) {
  if (!open_ || Gone()) return false;
  // After FailWriteCall(2) two writes pass and the third is refused; the counter is then -1, so
  // later ones pass again.
  if (failWriteIn_ >= 0 && failWriteIn_-- == 0) return false;
  Nanos start = std::max(clock_.Now(), hostTxFree_);
  Nanos ct = CharTime(format_.baud);
  for (std::size_t i = 0; i < count; ++i) {
    WireChar c{data[i], format_.baud, NinthBit(format_, data[i])};
    hostSent_.push_back(c);
    start += ct;
    Schedule(start, false, c, true);
    // Queued after the peer's copy with the same arrival time, so the peer hears the character
    // before the host reads its echo.
    if (echo_) Schedule(start, true, c, true);
  }
  hostTxFree_ = start;
  return true;
}

bool SimLine::WaitTransmitterEmpty(Nanos bound) {
  Nanos limit = clock_.Now() + bound;
  if (hostTxFree_ <= limit) {
    clock_.AdvanceTo(hostTxFree_);
    Pump();
    return true;
  }
  clock_.AdvanceTo(limit);
  Pump();
  return false;
}

void SimLine::Pump() {
  while (!events_.empty() && events_.top().at <= clock_.Now()) {
    Event e = events_.top();
    // Removed before delivery, because OnChar may call PeerSend, which adds to this queue.
    events_.pop();
    if (e.toHost) {
      // The host hears only characters sent at its own rate.
      if (open_ && e.c.baud == format_.baud) input_.push_back(e.c.value);
    } else if (peer_ && (peerBaud_ == 0 || e.c.baud == peerBaud_)) {
      peer_->OnChar(*this, e.c, e.at);
    }
  }
}

std::size_t SimLine::Read(std::uint8_t* buffer, std::size_t count) {
  if (!open_ || Gone()) return 0;
  Nanos deadline = clock_.Now() + timeout_;
  // Pulling the adapter ends the wait early; what arrived until then is still returned.
  if (unplugAt_) deadline = std::min(deadline, *unplugAt_);
  for (;;) {
    Pump();
    if (input_.size() >= count) break;
    if (events_.empty() || events_.top().at > deadline) {
      clock_.AdvanceTo(deadline);
      Pump();
      break;
    }
    // Jumps to the next arrival. Delivering it may make the peer answer, and the next round then
    // sees that answer in the queue.
    clock_.AdvanceTo(events_.top().at);
  }
  std::size_t n = std::min(count, input_.size());
  for (std::size_t i = 0; i < n; ++i) {
    buffer[i] = input_.front();
    input_.pop_front();
  }
  return n;
}

void SimLine::PurgeInput() {
  // Moves due characters into the input first, so that they are discarded too; later ones still
  // arrive.
  Pump();
  input_.clear();
}

}  // namespace namelor
