// An in-process serial line for tests, on a virtual clock. The host side is a
// SerialDevice; the far side is a SimPeer (a controller model, a scripted test
// peer). Each character travels with its baud rate and ninth bit and takes
// 11 bit times on the wire, so a character sent at another rate than the
// receiver listens at is lost, and a peer can tell address characters (ninth
// bit 1) from data characters. A format change without draining catches the
// host's characters still on their way and sends them in the new format, as a
// UART would.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <queue>
#include <vector>

#include "link/serial_device.h"
#include "platform/clock.h"

namespace namelor {

struct WireChar {
  std::uint8_t value = 0;
  int baud = 9600;
  bool ninth = true;
};

class SimLine;

class SimPeer {
 public:
  virtual ~SimPeer() = default;
  // A character from the host has fully arrived at the peer at time `at`
  // (only characters sent at the peer's listening rate arrive).
  virtual void OnChar(SimLine& line, const WireChar& c, Nanos at) = 0;
};

class SimLine final : public SerialDevice {
 public:
  explicit SimLine(VirtualClock& clock) : clock_(clock) {}

  // --- far side ---
  void AttachPeer(SimPeer* peer) { peer_ = peer; }
  // The rate the peer listens and answers at; 0 = it hears every rate.
  void SetPeerBaud(int baud) { peerBaud_ = baud; }
  int PeerBaud() const { return peerBaud_; }
  // A two-wire current loop: every character the host sends comes back to it.
  void SetEcho(bool on) { echo_ = on; }
  // The peer sends characters starting no earlier than `at` (default: now),
  // back to back at its rate; each reaches the host one character time later.
  void PeerSend(const std::vector<std::uint8_t>& bytes, std::optional<Nanos> at = std::nullopt,
                bool ninth = false);
  // Whether the open should fail (a missing device).
  void SetOpenFails(bool fails) { openFails_ = fails; }
  // Refuses the n-th Write call from now on (0 = the next one); negative: none.
  void FailWriteCall(int n) { failWriteIn_ = n; }
  // The device goes away (an adapter pulled out) at `at` on the clock: from
  // then on reads return nothing at once and writes fail, until an Open.
  void UnplugAt(Nanos at) { unplugAt_ = at; }

  bool Dtr() const { return dtr_; }
  bool Rts() const { return rts_; }
  bool Break() const { return break_; }
  const CharFormat& Format() const { return format_; }
  std::chrono::milliseconds ReadTimeout() const { return timeout_; }
  // Everything the host wrote, in order.
  const std::vector<WireChar>& HostSent() const { return hostSent_; }
  void ClearHostSent() { hostSent_.clear(); }
  // Opens so far (a second open without a close in between replaces the first).
  int OpenCount() const { return openCount_; }
  // Character time at a rate: 11 bits.
  static constexpr Nanos CharTime(int baud) { return CharacterTime(baud); }

  // --- host side (SerialDevice) ---
  bool Open(const std::string& path, OpenFailure* failure) override;
  void Close() override { open_ = false; }
  bool IsOpen() const override { return open_; }
  void SetFormat(const CharFormat& format, bool drainFirst = false) override;
  void SetReadTimeout(std::chrono::milliseconds total) override { timeout_ = total; }
  void SetDtr(bool on) override { dtr_ = on; }
  void SetRts(bool on) override { rts_ = on; }
  void SetBreak(bool on) override { break_ = on; }
  bool WaitTransmitterEmpty(Nanos bound) override;
  bool Write(const std::uint8_t* data, std::size_t count) override;
  std::size_t Read(std::uint8_t* buffer, std::size_t count) override;
  void PurgeInput() override;
  bool Gone() const override { return open_ && unplugAt_ && clock_.Now() >= *unplugAt_; }

  // Delivers every character due by the clock's present time.
  void Pump();
  // The characters that have arrived and wait to be read.
  std::size_t Buffered() {
    Pump();
    return input_.size();
  }

 private:
  struct Event {
    Nanos at;
    std::uint64_t seq;
    bool toHost;
    WireChar c;
    bool fromHost = false;  // sent by the host (to the peer, or its echo)
    bool operator>(const Event& o) const { return at != o.at ? at > o.at : seq > o.seq; }
  };
  void Schedule(Nanos at, bool toHost, const WireChar& c, bool fromHost = false);
  // A format change without draining: the host's characters not yet fully
  // sent go out in the new format.
  void Reframe(const CharFormat& format);

  VirtualClock& clock_;
  SimPeer* peer_ = nullptr;
  int peerBaud_ = 0;
  bool echo_ = false;
  bool openFails_ = false;
  bool open_ = false;
  int openCount_ = 0;
  int failWriteIn_ = -1;
  std::optional<Nanos> unplugAt_;
  CharFormat format_;
  std::chrono::milliseconds timeout_{2000};
  bool dtr_ = false, rts_ = false, break_ = false;
  Nanos hostTxFree_{0};
  Nanos peerTxFree_{0};
  std::uint64_t seq_ = 0;
  std::priority_queue<Event, std::vector<Event>, std::greater<Event>> events_;
  std::deque<std::uint8_t> input_;
  std::vector<WireChar> hostSent_;
};

}  // namespace namelor
