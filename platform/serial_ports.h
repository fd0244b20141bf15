// The serial devices present on the machine, as the kernel lists them in
// sysfs: every tty with a device behind it, its driver, the stable name
// udev gives it under /dev/serial/by-id and, for USB adapters, the ids and
// strings the adapter reports.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace namelor {

struct FoundPort {
  std::string path;      // /dev/ttyUSB0
  std::string byIdPath;  // /dev/serial/by-id/usb-FTDI_...-if00-port0; empty when udev gave none
  std::string driver;    // ftdi_sio, ch341-uart, pl2303, cp210x, cdc_acm, serial8250...
  // USB adapters only (empty otherwise).
  std::string vendorId;   // "0403"
  std::string productId;  // "6001"
  std::string maker;
  std::string product;
  std::string serial;

  bool IsUsb() const { return !vendorId.empty(); }
  // The path to keep for this device: the by-id path where there is one, as
  // it stays the same whichever socket the adapter is plugged into.
  const std::string& StablePath() const { return byIdPath.empty() ? path : byIdPath; }
};

// Where discovery looks; tests point these at a tree of their own.
struct PortDiscoveryRoots {
  std::string sysClassTty = "/sys/class/tty";
  std::string devDir = "/dev";
  std::string byIdDir = "/dev/serial/by-id";
};

// The devices found, sorted by path, from sysfs and /dev alone: no device is
// opened. Legacy 8250 ports with no UART behind them (the driver registers
// four whether or not they exist; sysfs gives their type as 0) are left out.
std::vector<FoundPort> FindSerialPorts(const PortDiscoveryRoots& roots = {});

// One line of `namelor-cli ports` for a device: the path, then the fields
// that are known, e.g.
// "/dev/ttyUSB0  by-id=/dev/serial/by-id/usb-FTDI_X-if00-port0  driver=ftdi_sio
//  usb=0403:6001  maker=FTDI  product=FT232R USB UART  serial=A1B2C3"
std::string PortLine(const FoundPort& port);

// "usb:SERIAL" to the found device with that serial number (its stable
// path); any other text unchanged. Nothing for a serial number that no
// device has.
std::optional<std::string> ResolvePortName(const std::string& name, const std::vector<FoundPort>& ports);

}  // namespace namelor
