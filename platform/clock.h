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

// Elapsed link time units since start, as a fraction (the link layer compares
// it with whole numbers: "fewer than 2 units have passed").
inline double LinkUnitsSince(const Clock& clock, Nanos start) {
  return static_cast<double>((clock.Now() - start).count()) /
         static_cast<double>(kLinkTimeUnit.count());
}

}  // namespace namelor
