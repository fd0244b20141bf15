// A serial device whose far side answers from the fuzzer's input: every
// Write releases the next scripted answer, a few bursts of bytes each after a
// delay, which then arrive one character time apart on a virtual clock.
// Reads keep the total time-out exactly as a port does. On request the device
// also returns every written byte, as a two-wire current loop does.
#pragma once

#include <deque>
#include <optional>

#include "fuzz/targets/support.h"
#include "link/serial_device.h"
#include "platform/clock.h"

namespace namelor::fuzz {

class ScriptedDevice final : public SerialDevice {
 public:
  // Answer script: per answer one byte b (b % 4 + 1 bursts), then each burst
  // as a delay byte d (d * 20 ms after the previous burst), a length byte
  // and that many bytes.
  ScriptedDevice(VirtualClock& clock, InputReader& script, bool echo)
      : clock_(clock), script_(script), echo_(echo) {}

  bool Open(const std::string&, OpenFailure*) override {
    open_ = true;
    return true;
  }
  void Close() override { open_ = false; }
  bool IsOpen() const override { return open_; }
  void SetFormat(const CharFormat& format, bool) override { format_ = format; }
  void SetReadTimeout(std::chrono::milliseconds total) override { timeout_ = total; }
  void SetDtr(bool) override {}
  void SetRts(bool) override {}
  void SetBreak(bool) override {}
  bool WaitTransmitterEmpty(Nanos) override {
    clock_.AdvanceTo(txFree_);
    return true;
  }

  bool Write(const std::uint8_t* data, std::size_t count) override {
    ++writes_;
    written_.insert(written_.end(), data, data + count);
    writeCalls_.emplace_back(data, data + count);
    const Nanos ct = CharTime();
    Nanos t = std::max(clock_.Now(), txFree_);
    for (std::size_t i = 0; i < count; ++i) {
      t += ct;
      if (echo_) Arrive(t, data[i]);
    }
    txFree_ = t;
    // The answer comes after the request has left.
    if (!script_.AtEnd()) {
      const int bursts = script_.Byte() % 4 + 1;
      Nanos at = t;
      for (int b = 0; b < bursts && !script_.AtEnd(); ++b) {
        at += std::chrono::milliseconds(20) * script_.Byte();
        const auto bytes = script_.Take(script_.Byte());
        for (auto v : bytes) {
          at = std::max(at, LastArrival()) + ct;
          Arrive(at, v);
        }
      }
    }
    return true;
  }

  std::size_t Read(std::uint8_t* buffer, std::size_t count) override {
    ++reads_;
    const Nanos deadline = clock_.Now() + timeout_;
    std::size_t due = 0;
    while (due < pending_.size() && pending_[due].at <= deadline) ++due;
    if (due >= count && count > 0)
      clock_.AdvanceTo(pending_[count - 1].at);
    else
      clock_.AdvanceTo(deadline);
    const std::size_t n = std::min(count, due);
    for (std::size_t i = 0; i < n; ++i) {
      buffer[i] = pending_.front().value;
      pending_.pop_front();
    }
    return n;
  }

  void PurgeInput() override {
    while (!pending_.empty() && pending_.front().at <= clock_.Now()) pending_.pop_front();
  }

  int Writes() const { return writes_; }
  int Reads() const { return reads_; }
  const std::vector<std::uint8_t>& Written() const { return written_; }
  // The bytes of each Write call.
  const std::vector<std::vector<std::uint8_t>>& WriteCalls() const { return writeCalls_; }
  // The time at which the last byte scheduled so far arrives.
  Nanos LastArrival() const { return lastArrival_; }

 private:
  struct Arrival {
    Nanos at;
    std::uint8_t value;
  };
  Nanos CharTime() const { return CharacterTime(format_.baud); }
  void Arrive(Nanos at, std::uint8_t v) {
    at = std::max(at, lastArrival_);  // bytes arrive in the order they were sent
    pending_.push_back({at, v});
    lastArrival_ = at;
  }

  VirtualClock& clock_;
  InputReader& script_;
  bool echo_;
  bool open_ = false;
  CharFormat format_;
  std::chrono::milliseconds timeout_{2000};
  Nanos txFree_{0};
  Nanos lastArrival_{0};
  std::deque<Arrival> pending_;
  std::vector<std::uint8_t> written_;
  std::vector<std::vector<std::uint8_t>> writeCalls_;
  int writes_ = 0;
  int reads_ = 0;
};

inline std::optional<std::string> NoEnvironment(const std::string&) { return std::nullopt; }

}  // namespace namelor::fuzz
