// What the link layer and the transfer procedures need from the user
// interface: the user's stop of a wait, the points between steps where a stop
// from outside is taken, and showing an error box. The windows derive from it
// and run the procedures on a worker thread of their own (a stop then comes
// from the windows' thread); the defaults do nothing (a wait runs in one
// piece), so the core and its tests run without any window system.
#pragma once

#include <algorithm>
#include <atomic>
#include <string>

#include "platform/clock.h"

namespace namelor {

inline const std::string kOpenErrorText = "Ошибка открытия последовательного порта ";

// A serial port that did not open: the name the program knows it by
// ("Com1".."Com4"), the device it stands for (empty when the name maps to
// none), and the system's reason (errno and its text; 0 and empty when no
// device was tried).
struct PortOpenFailure {
  std::string portName;
  std::string device;
  int error = 0;
  std::string reason;
  std::string text;  // the whole message: the port, the device, the reason and what it means
};

class UiHooks {
 public:
  UiHooks() = default;
  UiHooks(const UiHooks& other) : stopped_(other.WaitsStopped()) {}
  UiHooks& operator=(const UiHooks& other) {
    StopWaits(other.WaitsStopped());
    return *this;
  }
  virtual ~UiHooks() = default;
  // A point between two steps of a procedure where a stop that arrives from
  // outside the program's waits is taken (the command line's Ctrl-C). The
  // windows stop a procedure through StopWaits and do nothing here.
  virtual void PollStop() {}

  // A wait on the line (a read's time-out, a sleep) is cut into slices of at
  // most this length, with WaitGoesOn between them; zero: it runs in one piece.
  virtual Nanos WaitSlice() const { return Nanos(0); }
  // Between two slices of a wait. False once the waits are stopped: the wait
  // then ends at once, as if its time had run out.
  virtual bool WaitGoesOn() { return !WaitsStopped(); }
  // The user's "Стоп" (or "Выход" during a search): the wait in progress and
  // every wait after it end at once, until StopWaits(false), which the
  // window calls when its procedure has returned. The procedure then takes
  // the path of a time-out, which leaves the line as its failures do. The
  // windows call it from their own thread while the procedure runs on its
  // worker.
  void StopWaits(bool stop) { stopped_.store(stop, std::memory_order_relaxed); }
  bool WaitsStopped() const { return stopped_.load(std::memory_order_relaxed); }

  // An error message box with a single OK button; the text is UTF-8.
  virtual void ShowError(const std::string& utf8) { (void)utf8; }
  // A port that did not open; by default the windows' error box, which names the port.
  virtual void PortOpenFailed(const PortOpenFailure& failure) {
    ShowError(failure.text.empty() ? kOpenErrorText + failure.portName : failure.text);
  }

 private:
  std::atomic<bool> stopped_{false};
};

// The clock of a program with windows: its sleeps are waits on the line,
// cut into the hooks' slices, so that a stopped wait ends a sleep at once. A sleep no longer than a slice
// runs in one piece.
class WaitingClock final : public Clock {
 public:
  WaitingClock(Clock& base, UiHooks& hooks) : base_(base), hooks_(hooks) {}
  Nanos Now() const override { return base_.Now(); }
  void SleepFor(Nanos d) override {
    const Deadline end(base_, d);
    while (!end.Expired() && !hooks_.WaitsStopped()) {
      const Nanos slice = hooks_.WaitSlice();
      base_.SleepFor(slice > Nanos(0) ? std::min(slice, end.Remaining()) : end.Remaining());
      if (end.Expired() || !hooks_.WaitGoesOn()) return;
    }
  }

 private:
  Clock& base_;
  UiHooks& hooks_;
};

}  // namespace namelor
