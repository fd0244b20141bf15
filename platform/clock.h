// Monotonic time for the link layer and the transfer windows, and the
// virtual clock that lets tests wait 15 s at no cost.
#pragma once

#include <chrono>

namespace namelor {

using Nanos = std::chrono::nanoseconds;

// The link layer's unit of elapsed time: 1/100000 of a day.
constexpr Nanos kLinkTimeUnit = std::chrono::milliseconds(864);

class Clock {
 public:
  virtual ~Clock() = default;
  // Monotonic: a change of the wall clock neither ends nor stretches a wait.
  virtual Nanos Now() const = 0;
  virtual void SleepFor(Nanos d) = 0;
};

class SteadyClock final : public Clock {
 public:
  Nanos Now() const override;
  void SleepFor(Nanos d) override;
};

// Time moves only when someone sleeps or a simulated line waits.
class VirtualClock final : public Clock {
 public:
  Nanos Now() const override { return now_; }
  void SleepFor(Nanos d) override {
    if (d.count() > 0) now_ += d;
  }
  void AdvanceTo(Nanos t) {
    if (t > now_) now_ = t;
  }

 private:
  Nanos now_{0};
};

// The end of a wait on a clock: a loop runs while it has not expired.
class Deadline {
 public:
  Deadline(const Clock& clock, Nanos length) : clock_(&clock), end_(clock.Now() + length) {}
  bool Expired() const { return clock_->Now() >= end_; }
  // The time left; zero once expired.
  Nanos Remaining() const {
    const Nanos left = end_ - clock_->Now();
    return left > Nanos(0) ? left : Nanos(0);
  }

 private:
  const Clock* clock_;
  Nanos end_;
};

}  // namespace namelor
