// The controller model on the in-process simulated line: the model hears the
// characters the host sends at its baud rate, with their ninth bit, at the
// virtual time they arrive, and its answers go back over the same line.
#pragma once

#include "link/sim_line.h"
#include "sim/controller.h"

namespace namelor {

class SimController final : public SimPeer {
 public:
  // Attaches itself to the line as its far side, listening at config.baud.
  // twoWire: a two-wire current loop, on which the host hears its own characters.
  SimController(SimLine& line, ControllerConfig config, bool twoWire = false);
  ~SimController() override;
  SimController(const SimController&) = delete;
  SimController& operator=(const SimController&) = delete;

  Controller& Model() { return model_; }
  const Controller& Model() const { return model_; }
  void SetTwoWire(bool on) { line_.SetEcho(on); }

  void OnChar(SimLine& line, const WireChar& c, Nanos at) override;

 private:
  SimLine& line_;
  Controller model_;
};

}  // namespace namelor
