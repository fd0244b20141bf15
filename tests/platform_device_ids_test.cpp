// The ids Windows' device manager gives a COM port's device, read as the
// port list shows them (the same fields as the Linux discovery's).
#include <gtest/gtest.h>

#include "platform/device_ids.h"

namespace namelor {
namespace {

struct IdCase {
  const char* id;
  std::optional<UsbDeviceIds> ids;
};

TEST(DeviceIds, UsbIdsAndSerialNumbersOfInstanceAndHardwareIds) {
  const IdCase cases[] = {
      // A USB adapter's own instance id: the serial number is its last part.
      {"USB\\VID_0403&PID_6001\\A10K5Z3B", UsbDeviceIds{"0403", "6001", "A10K5Z3B", false}},
      {"usb\\vid_10c4&pid_ea60\\0001", UsbDeviceIds{"10c4", "ea60", "0001", false}},
      // No serial number in the adapter: Windows makes up the part, with '&'.
      {"USB\\VID_1A86&PID_7523\\5&2E0B1A2F&0&1", UsbDeviceIds{"1a86", "7523", "", false}},
      // One interface of a composite device: the number is the parent's.
      {"USB\\VID_2341&PID_8036&MI_00\\6&3A3F2A4&0&0000", UsbDeviceIds{"2341", "8036", "", true}},
      // Hardware ids carry the ids only.
      {"USB\\VID_2341&PID_0043&REV_0001", UsbDeviceIds{"2341", "0043", "", false}},
      {"USB\\VID_2341&PID_0043", UsbDeviceIds{"2341", "0043", "", false}},
      // FTDI's bus driver: the serial number with the chip's port letter.
      {"FTDIBUS\\VID_0403+PID_6001+A10K5Z3BA\\0000", UsbDeviceIds{"0403", "6001", "A10K5Z3B", false}},
      {"FTDIBUS\\VID_0403+PID_6010+FT4R2C1KB\\0000", UsbDeviceIds{"0403", "6010", "FT4R2C1K", false}},
      {"FTDIBUS\\COMPORT&VID_0403&PID_6001", UsbDeviceIds{"0403", "6001", "", false}},
      // Not USB, or not ids.
      {"ACPI\\PNP0501\\0", std::nullopt},
      {"ROOT\\PORTS\\0000", std::nullopt},
      {"USB\\ROOT_HUB30\\4&1B2C3D4E&0&0", std::nullopt},
      {"USB\\VID_04&PID_6001\\X", std::nullopt},
      {"USB\\VID_04G3&PID_6001\\X", std::nullopt},
      {"USB\\PID_6001\\X", std::nullopt},
      {"USB", std::nullopt},
      {"", std::nullopt},
  };
  for (const IdCase& c : cases) {
    const std::optional<UsbDeviceIds> got = ParseUsbDeviceId(c.id);
    ASSERT_EQ(got.has_value(), c.ids.has_value()) << c.id;
    if (!got) continue;
    EXPECT_EQ(got->vendorId, c.ids->vendorId) << c.id;
    EXPECT_EQ(got->productId, c.ids->productId) << c.id;
    EXPECT_EQ(got->serial, c.ids->serial) << c.id;
    EXPECT_EQ(got->interfaceOfComposite, c.ids->interfaceOfComposite) << c.id;
  }
}

TEST(DeviceIds, FriendlyNameWithoutItsPortName) {
  EXPECT_EQ(PortDescription("USB Serial Port (COM3)", "COM3"), "USB Serial Port");
  EXPECT_EQ(PortDescription("Prolific USB-to-Serial Comm Port (COM12) ", "COM12"), "Prolific USB-to-Serial Comm Port");
  EXPECT_EQ(PortDescription("Последовательный порт (com1)", "COM1"), "Последовательный порт");
  // Another port's name, or nothing before it, stays.
  EXPECT_EQ(PortDescription("USB Serial Port (COM3)", "COM13"), "USB Serial Port (COM3)");
  EXPECT_EQ(PortDescription("(COM3)", "COM3"), "(COM3)");
  EXPECT_EQ(PortDescription("Communications Port", "COM1"), "Communications Port");
  EXPECT_EQ(PortDescription("", "COM1"), "");
}

}  // namespace
}  // namespace namelor
