// What the command line and the port dialog make of a found device, on
// every system.
#include "platform/serial_ports.h"

namespace namelor {

std::string PortLine(const FoundPort& port) {
  std::string line = port.path;
  auto add = [&line](const char* key, const std::string& value) {
    if (!value.empty()) line += std::string("  ") + key + "=" + value;
  };
  add("by-id", port.byIdPath);
  add("driver", port.driver);
  if (port.IsUsb()) add("usb", port.vendorId + ":" + port.productId);
  add("maker", port.maker);
  add("product", port.product);
  add("serial", port.serial);
  return line;
}

std::optional<std::string> ResolvePortName(const std::string& name, const std::vector<FoundPort>& ports) {
  const std::string prefix = "usb:";
  if (name.rfind(prefix, 0) != 0) return name;
  const std::string serial = name.substr(prefix.size());
  for (const FoundPort& p : ports)
    if (!serial.empty() && p.serial == serial) return p.StablePath();
  return std::nullopt;
}

}  // namespace namelor
