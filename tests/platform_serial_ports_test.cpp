// Port discovery on a sysfs tree built by the test: a 16550 UART, an 8250
// placeholder with no UART, an FTDI adapter with its by-id link and a CDC
// modem without one, beside ttys that have no device.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/serial_ports.h"
#include <sys/inotify.h>
#include <unistd.h>

using namespace namelor;
namespace fs = std::filesystem;

namespace {

class FakeSysfs : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("namelor-sysfs-" + std::to_string(::getpid()));
    fs::remove_all(root_);
    roots_.sysClassTty = (root_ / "sys/class/tty").string();
    roots_.devDir = (root_ / "dev").string();
    roots_.byIdDir = (root_ / "dev/serial/by-id").string();
    fs::create_directories(roots_.byIdDir);

    const fs::path drivers = root_ / "sys/bus/drivers";
    for (const char* d : {"serial", "serial8250", "ftdi_sio", "cdc_acm", "port", "ctrl"})
      fs::create_directories(drivers / d);
    // ttyS0: a UART found by PnP, below the serial core's own port and
    // controller devices (Linux 6.5 on).
    Tty("ttyS0", "devices/pnp0/00:04/00:04:0/00:04:0.0", "port", "4");
    fs::create_symlink(drivers / "ctrl", root_ / "sys/devices/pnp0/00:04/00:04:0/driver");
    fs::create_symlink(drivers / "serial", root_ / "sys/devices/pnp0/00:04/driver");
    // ttyS1: one of the placeholders the 8250 driver registers.
    Tty("ttyS1", "devices/platform/serial8250", "serial8250", "0");
    // ttyUSB0: an FTDI adapter; the tty's device is a child of the interface.
    const fs::path usb = root_ / "sys/devices/pci0000:00/usb1/1-2";
    Tty("ttyUSB0", "devices/pci0000:00/usb1/1-2/1-2:1.0/ttyUSB0", "ftdi_sio", nullptr);
    Write(usb / "idVendor", "0403\n");
    Write(usb / "idProduct", "6001\n");
    Write(usb / "manufacturer", "FTDI\n");
    Write(usb / "product", "FT232R USB UART\n");
    Write(usb / "serial", "A10K5Z3B\n");
    fs::create_symlink("../../ttyUSB0", fs::path(roots_.byIdDir) / "usb-FTDI_FT232R_USB_UART_A10K5Z3B-if00-port0");
    // ttyACM0: a CDC modem, the tty's device the interface itself; no by-id link.
    const fs::path acm = root_ / "sys/devices/pci0000:00/usb1/1-3";
    Tty("ttyACM0", "devices/pci0000:00/usb1/1-3/1-3:1.0", "cdc_acm", nullptr);
    Write(acm / "idVendor", "2341\n");
    Write(acm / "idProduct", "0043\n");
    // Terminals with no device behind them.
    for (const char* name : {"tty0", "console", "ptmx"}) {
      fs::create_directories(fs::path(roots_.sysClassTty) / name);
      Write(fs::path(roots_.devDir) / name, "");
    }
  }
  void TearDown() override { fs::remove_all(root_); }

  static void Write(const fs::path& file, const std::string& text) {
    fs::create_directories(file.parent_path());
    std::ofstream(file) << text;
  }

  // A class/tty entry whose device is `devicePath` under sys/, bound to `driver`.
  void Tty(const std::string& name, const std::string& devicePath, const std::string& driver, const char* type) {
    const fs::path entry = fs::path(roots_.sysClassTty) / name;
    const fs::path device = root_ / "sys" / devicePath;
    fs::create_directories(entry);
    fs::create_directories(device);
    fs::create_symlink(device, entry / "device");
    if (!fs::exists(device / "driver")) fs::create_symlink(root_ / "sys/bus/drivers" / driver, device / "driver");
    if (type) Write(entry / "type", std::string(type) + "\n");
    Write(fs::path(roots_.devDir) / name, "");
  }

  fs::path root_;
  PortDiscoveryRoots roots_;
};

}  // namespace

TEST_F(FakeSysfs, FindsDevicesWithTheirDriversIdsAndStableNames) {
  const auto ports = FindSerialPorts(roots_);
  const std::string dev = roots_.devDir + "/";
  ASSERT_EQ(ports.size(), 3u);

  EXPECT_EQ(ports[0].path, dev + "ttyACM0");
  EXPECT_EQ(ports[0].driver, "cdc_acm");
  EXPECT_EQ(ports[0].vendorId, "2341");
  EXPECT_EQ(ports[0].productId, "0043");
  EXPECT_EQ(ports[0].byIdPath, "");
  EXPECT_EQ(ports[0].StablePath(), dev + "ttyACM0");

  EXPECT_EQ(ports[1].path, dev + "ttyS0");
  EXPECT_EQ(ports[1].driver, "serial");
  EXPECT_FALSE(ports[1].IsUsb());

  const FoundPort& ftdi = ports[2];
  EXPECT_EQ(ftdi.path, dev + "ttyUSB0");
  EXPECT_EQ(ftdi.byIdPath, roots_.byIdDir + "/usb-FTDI_FT232R_USB_UART_A10K5Z3B-if00-port0");
  EXPECT_EQ(ftdi.StablePath(), ftdi.byIdPath);
  EXPECT_EQ(ftdi.driver, "ftdi_sio");
  EXPECT_EQ(ftdi.maker, "FTDI");
  EXPECT_EQ(ftdi.product, "FT232R USB UART");
  EXPECT_EQ(ftdi.serial, "A10K5Z3B");
  EXPECT_EQ(PortLine(ftdi), dev + "ttyUSB0  by-id=" + ftdi.byIdPath +
                                "  driver=ftdi_sio  usb=0403:6001  maker=FTDI  product=FT232R USB UART  serial=A10K5Z3B");
  EXPECT_EQ(PortLine(ports[1]), dev + "ttyS0  driver=serial");

}

// A tty without a type in sysfs is not one of the serial core's placeholders:
// it is listed. No device node is opened to find the ports (an open raises
// DTR and RTS on a port that may be in use): inotify sees no open in /dev.
TEST_F(FakeSysfs, PortsAreFoundWithoutOpeningAnyDevice) {
  fs::remove(fs::path(roots_.sysClassTty) / "ttyS1" / "type");
  const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  ASSERT_GE(inotify_add_watch(watch, roots_.devDir.c_str(), IN_OPEN), 0);
  std::vector<std::string> listed;
  for (const auto& p : FindSerialPorts(roots_)) listed.push_back(fs::path(p.path).filename().string());
  EXPECT_EQ(listed, (std::vector<std::string>{"ttyACM0", "ttyS0", "ttyS1", "ttyUSB0"}));
  alignas(inotify_event) char events[4096];
  const ssize_t n = read(watch, events, sizeof events);
  std::string opened;
  for (ssize_t at = 0; at + static_cast<ssize_t>(sizeof(inotify_event)) <= n;) {
    const auto* e = reinterpret_cast<const inotify_event*>(events + at);
    opened += std::string(e->len ? e->name : "?") + " ";
    at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
  }
  EXPECT_EQ(opened, "") << "opened: " << opened;
  close(watch);

  // Written back as an 8250 placeholder's (type 0), it is left out again.
  Write(fs::path(roots_.sysClassTty) / "ttyS1" / "type", "0\n");
  listed.clear();
  for (const auto& p : FindSerialPorts(roots_)) listed.push_back(fs::path(p.path).filename().string());
  EXPECT_EQ(listed, (std::vector<std::string>{"ttyACM0", "ttyS0", "ttyUSB0"}));
}

TEST_F(FakeSysfs, NoSerialDevicesAtAll) {
  roots_.sysClassTty = (root_ / "nothing-here").string();
  roots_.byIdDir = (root_ / "nothing-here-either").string();
  EXPECT_TRUE(FindSerialPorts(roots_).empty());
}

TEST_F(FakeSysfs, UsbSerialNumberNamesTheAdapter) {
  const auto ports = FindSerialPorts(roots_);
  EXPECT_EQ(ResolvePortName("usb:A10K5Z3B", ports), ports[2].byIdPath);
  EXPECT_EQ(ResolvePortName("usb:NOPE", ports), std::nullopt);
  EXPECT_EQ(ResolvePortName("usb:", ports), std::nullopt);
  EXPECT_EQ(ResolvePortName("/dev/ttyS0", ports), "/dev/ttyS0");
  EXPECT_EQ(ResolvePortName(ports[2].byIdPath, ports), ports[2].byIdPath);
}
