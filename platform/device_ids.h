// What the device ids of Windows' device manager tell of a COM port's
// device: the USB vendor and product ids and the serial number in an
// instance id ("USB\VID_0403&PID_6001\A10K5Z3B", or an FTDI bus id
// "FTDIBUS\VID_0403+PID_6001+A10K5Z3BA\0000") or a hardware id
// ("USB\VID_2341&PID_0043&REV_0001"), and the port's description in a
// friendly name ("USB Serial Port (COM3)"). Plain text work, on every system.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace namelor {

struct UsbDeviceIds {
  std::string vendorId;   // four hex digits, lower case as Linux gives them: "0403"
  std::string productId;  // "6001"
  // The serial number the adapter reports, where the id holds it: empty for
  // an instance part that Windows made up ("5&2E0B1A2F&0&1"), for a
  // hardware id, and for one interface of a composite device ("&MI_00"),
  // whose parent device holds the number.
  std::string serial;
  bool interfaceOfComposite = false;  // "&MI_nn": the serial number is the parent's
  bool operator==(const UsbDeviceIds&) const = default;
};

// The ids in a USB device instance id or hardware id, or in an FTDI bus
// instance id; nothing for any other id (a built-in port's "ACPI\PNP0501\0").
std::optional<UsbDeviceIds> ParseUsbDeviceId(std::string_view id);

// The friendly name without the port name that Windows appends to it:
// "USB Serial Port (COM3)" -> "USB Serial Port". Any other text unchanged.
std::string PortDescription(std::string_view friendlyName, std::string_view portName);

}  // namespace namelor
