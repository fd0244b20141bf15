#include "platform/serial_ports.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace namelor {

namespace {

namespace fs = std::filesystem;

// The first line of a sysfs attribute, without its newline; empty when absent.
std::string ReadAttribute(const fs::path& file) {
  std::ifstream in(file);
  std::string line;
  if (in) std::getline(in, line);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r' || line.back() == ' ')) line.pop_back();
  return line;
}

// Whether a serial-core tty stands for a real port: the 8250 driver's
// placeholders report type 0 (PORT_UNKNOWN). A tty without that attribute
// is not one of the serial core's, and has no placeholders: it is there.
// The device itself is never opened to ask: an open raises DTR and RTS, on a
// port that another program may be using.
bool HasUart(const fs::path& entry) {
  std::error_code ec;
  if (fs::exists(entry / "type", ec)) return ReadAttribute(entry / "type") != "0";
  return true;
}

void ReadUsbStrings(const fs::path& device, FoundPort& port) {
  std::error_code ec;
  // The tty's device is a USB interface (cdc_acm) or a child of one
  // (usb-serial drivers); the ids are on the USB device above them.
  for (fs::path dir = fs::canonical(device, ec); !ec && dir.has_relative_path(); dir = dir.parent_path()) {
    if (!fs::exists(dir / "idVendor", ec)) continue;
    port.vendorId = ReadAttribute(dir / "idVendor");
    port.productId = ReadAttribute(dir / "idProduct");
    port.maker = ReadAttribute(dir / "manufacturer");
    port.product = ReadAttribute(dir / "product");
    port.serial = ReadAttribute(dir / "serial");
    return;
  }
}

// The driver of the hardware behind a tty. Since Linux 6.5 the serial core
// puts devices of its own between a UART's tty and its hardware (bound to
// "port" and "ctrl"); the driver wanted is the one above them.
std::string DriverOf(const fs::path& device) {
  std::error_code ec;
  for (fs::path dir = fs::canonical(device, ec); !ec && dir.has_relative_path(); dir = dir.parent_path()) {
    std::error_code linkEc;
    const std::string name = fs::read_symlink(dir / "driver", linkEc).filename().string();
    if (linkEc) return {};
    if (name != "port" && name != "ctrl") return name;
  }
  return {};
}

}  // namespace

std::vector<FoundPort> FindSerialPorts(const PortDiscoveryRoots& roots) {
  std::vector<FoundPort> found;
  std::error_code ec;
  // Stable names first: what each by-id link points at.
  std::vector<std::pair<fs::path, std::string>> byId;
  for (const auto& link : fs::directory_iterator(roots.byIdDir, ec)) {
    std::error_code linkEc;
    fs::path target = fs::canonical(link.path(), linkEc);
    if (!linkEc) byId.emplace_back(target, (fs::path(roots.byIdDir) / link.path().filename()).string());
  }
  std::sort(byId.begin(), byId.end());

  for (const auto& e : fs::directory_iterator(roots.sysClassTty, ec)) {
    const fs::path entry = e.path();
    const fs::path device = entry / "device";
    std::error_code devEc;
    if (!fs::exists(device, devEc)) continue;  // virtual terminals, ptys, the console
    FoundPort port;
    const std::string name = entry.filename().string();
    port.path = (fs::path(roots.devDir) / name).string();
    port.driver = DriverOf(device);
    ReadUsbStrings(device, port);
    // A USB adapter is there when its tty is; its driver reports no UART type.
    if (!port.IsUsb() && !HasUart(entry)) continue;
    std::error_code pathEc;
    const fs::path real = fs::canonical(port.path, pathEc);
    if (!pathEc)
      for (const auto& [target, link] : byId)
        if (target == real) {
          port.byIdPath = link;
          break;
        }
    found.push_back(std::move(port));
  }
  std::sort(found.begin(), found.end(), [](const FoundPort& a, const FoundPort& b) { return a.path < b.path; });
  return found;
}

}  // namespace namelor
