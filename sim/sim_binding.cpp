#include "sim/sim_binding.h"

namespace namelor {

SimController::SimController(SimLine& line, ControllerConfig config, bool twoWire)
    : line_(line), model_(std::move(config)) {
  line_.AttachPeer(this);
  line_.SetPeerBaud(model_.Config().baud);
  line_.SetEcho(twoWire);
}

SimController::~SimController() { line_.AttachPeer(nullptr); }

void SimController::OnChar(SimLine& line, const WireChar& c, Nanos at) {
  // Its UART runs at one rate: a character at another rate is not heard.
  if (c.baud != model_.Config().baud) return;
  // Answers go out as data characters; without network addressing the ninth
  // bit is the first stop bit.
  const bool ninth = model_.Config().networkNumber == 0;
  for (auto& t : model_.Receive(c.value, c.ninth, at)) line.PeerSend(t.bytes, t.at, ninth);
}

}  // namespace namelor
