#include "link/probes.h"

namespace namelor {

LinkType ProbeEcho(SerialPort& port, LinkType current) {
  if (current != LinkType::CurrentLoop && current != LinkType::CurrentLoopTwoWire) return current;
  constexpr std::uint8_t kProbe = 0xFF;
  port.SetReadTimeout(std::chrono::milliseconds(100));
  for (int attempt = 0; attempt < 2; ++attempt) {
    port.PortWrite(&kProbe, 1);
    std::uint8_t b = 0;
    if (port.PortRead(&b, 1) == 1 && b == kProbe) return LinkType::CurrentLoopTwoWire;
    port.GetClock().SleepFor(std::chrono::milliseconds(100));
  }
  return LinkType::CurrentLoop;
}

bool ProbeAddress(SerialPort& port, int baudIndex, AddressProbeOptions options) {
  const std::uint8_t address = port.Settings().NetworkNumber;
  port.SetPortFormat(1, baudIndex);
  if (options.purgeFirst) port.PurgeInput();
  port.SetReadTimeout(std::chrono::milliseconds(100));
  port.LineToTransmit();
  port.PortWrite(&address, 1);
  // The address character must leave in the address format: a format change
  // while it is still in the UART would send it as a data character, and
  // the controller would not hear its address.
  port.SetPortFormat(0, baudIndex, /*drainFirst=*/true);
  port.LineToReceive();
  // The line's own echo first where it has one, then the controller's answer.
  const std::size_t wanted = options.lineEchoes ? 2 : 1;
  std::uint8_t b[2] = {};
  return port.PortRead(b, wanted) == wanted && b[0] == address && b[wanted - 1] == address;
}

}  // namespace namelor
