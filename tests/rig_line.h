// The line of the tests' rig: a simulated line with a virtual clock, a device
// wrapper that records what was asked of the line, and at the far end what
// the options say: nothing (the test attaches a peer of its own), the
// controller simulator, or the simulator behind a line that makes faults.
// It holds nothing of the program's own link layer: the simulator's tests
// talk to the line through a host of their own on it.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "link/port_names.h"
#include "link/sim_line.h"
#include "platform/clock.h"
#include "settings/link_settings.h"
#include "sim/line_faults.h"
#include "sim/sim_binding.h"

namespace namelor::testing {

// Passes everything to the simulated line and notes each call by name, when
// the program wrote and when a read returned characters, and how many
// characters arrived while a read was waiting for them (on a line that
// delivers one character at a time, each of them is a wake-up of the program).
class RecordingDevice final : public SerialDevice {
 public:
  RecordingDevice(SimLine& line, const Clock& clock) : line_(line), clock_(clock) {}

  struct Move {
    Nanos at;
    bool write;
    std::size_t count;
  };
  std::vector<std::string> calls;
  std::vector<std::string> openedPaths;
  std::vector<Move> moves;
  int wakeUps = 0;

  // Characters written or read in (from, to].
  std::size_t CharsBetween(Nanos from, Nanos to) const {
    std::size_t n = 0;
    for (const auto& m : moves)
      if (m.at > from && m.at <= to) n += m.count;
    return n;
  }

  bool Open(const std::string& path, OpenFailure* failure) override {
    calls.push_back("Open");
    openedPaths.push_back(path);
    return line_.Open(path, failure);
  }
  bool Gone() const override { return line_.Gone(); }
  void Close() override {
    calls.push_back("Close");
    line_.Close();
  }
  bool IsOpen() const override { return line_.IsOpen(); }
  void SetFormat(const CharFormat& f, bool drainFirst) override {
    calls.push_back(drainFirst ? "SetFormat(drain)" : "SetFormat");
    line_.SetFormat(f, drainFirst);
  }
  void SetReadTimeout(std::chrono::milliseconds t) override {
    calls.push_back("Timeout " + std::to_string(t.count()));
    line_.SetReadTimeout(t);
  }
  void SetDtr(bool on) override { line_.SetDtr(on); }
  void SetRts(bool on) override { line_.SetRts(on); }
  void SetBreak(bool on) override { line_.SetBreak(on); }
  bool WaitTransmitterEmpty(Nanos bound) override {
    calls.push_back("WaitTransmitterEmpty");
    return line_.WaitTransmitterEmpty(bound);
  }
  bool Write(const std::uint8_t* d, std::size_t n) override {
    calls.push_back("Write " + std::to_string(n));
    moves.push_back({clock_.Now(), true, n});
    return line_.Write(d, n);
  }
  std::size_t Read(std::uint8_t* b, std::size_t n) override {
    const std::size_t there = line_.Buffered();
    const std::size_t got = line_.Read(b, n);
    if (got > there) wakeUps += static_cast<int>(got - there);
    if (got > 0) moves.push_back({clock_.Now(), false, got});
    return got;
  }
  void PurgeInput() override {
    calls.push_back("Purge");
    line_.PurgeInput();
  }

 private:
  SimLine& line_;
  const Clock& clock_;
};

inline std::optional<std::string> NoEnv(const std::string&) { return std::nullopt; }

// A character the controller heard, and whether it was in its loader when it came.
struct HeardChar {
  std::uint8_t value = 0;
  bool inLoader = false;
  Nanos at{0};
};

// Sits between the line and the simulator and notes what the simulator hears.
class HearingTap final : public SimPeer {
 public:
  explicit HearingTap(SimController& controller) : controller_(controller) {}
  void OnChar(SimLine& line, const WireChar& c, Nanos at) override {
    if (c.baud == controller_.Model().Config().baud)
      heard.push_back(HeardChar{c.value, controller_.Model().InLoader(), at});
    controller_.OnChar(line, c, at);
  }
  std::vector<HeardChar> heard;

 private:
  SimController& controller_;
};

struct RigOptions {
  // The link type stored in the settings (a two-wire loop: twoWire).
  LinkType link = LinkType::Rs232;
  // The controller simulator at the far end, of this model and otherwise as
  // `controller` says; the program's settings and layout configured alike.
  // None: the far end is left to the test.
  std::optional<DeviceModel> model;
  ControllerConfig controller;
  // A two-wire current loop: the host hears its own characters, and the
  // settings say so.
  bool twoWire = false;
  // The simulator behind a line that makes the faults it is told to
  // (`faulty`) instead of the plain one (`controller`, with what it heard).
  bool faults = false;
  // Where the port finds the device of a port name.
  EnvLookup env = NoEnv;
};

inline RigOptions OptionsOf(LinkType link) {
  RigOptions o;
  o.link = link;
  return o;
}

inline RigOptions OptionsOf(DeviceModel model, ControllerConfig config = {}, bool twoWire = false) {
  RigOptions o;
  o.model = model;
  o.controller = std::move(config);
  o.twoWire = twoWire;
  return o;
}

// The clock, the line, the device on it and the far end; the program's side
// is the Rig's (tests/rig.h).
struct RigLine {
  VirtualClock clock;
  SimLine line{clock};
  RecordingDevice device{line, clock};
  std::optional<SimController> controller;
  std::optional<HearingTap> tap;
  std::optional<FaultyLink> faulty;

  explicit RigLine(const RigOptions& options) {
    if (!options.model) return;
    ControllerConfig config = options.controller;
    config.model = *options.model;
    if (options.faults) {
      faulty.emplace(line, config, options.twoWire);
    } else {
      controller.emplace(line, config, options.twoWire);
      tap.emplace(*controller);
      line.AttachPeer(&*tap);
    }
  }
  ~RigLine() {
    if (tap) line.AttachPeer(nullptr);
  }
  RigLine(const RigLine&) = delete;
  RigLine& operator=(const RigLine&) = delete;

  Controller& Sim() { return faulty ? faulty->Model() : controller->Model(); }
  const std::vector<HeardChar>& Heard() const { return tap->heard; }
  double Seconds() const { return std::chrono::duration<double>(clock.Now()).count(); }
};

}  // namespace namelor::testing
