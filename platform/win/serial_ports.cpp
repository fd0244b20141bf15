#include "platform/serial_ports.h"

#include "platform/win/win32.h"  // windows.h before the SetupAPI headers

#include <initguid.h>
#include <devguid.h>
#include <setupapi.h>
#include <cfgmgr32.h>

#include <algorithm>
#include <vector>

#include "platform/device_ids.h"

// Not in every SDK's headers: the device interface class of COM ports.
DEFINE_GUID(kComPortInterface, 0x86E0D1E0L, 0x8089, 0x11D0, 0x9C, 0xE4, 0x08, 0x00, 0x3E, 0x30, 0x1F, 0x73);

namespace namelor {

namespace {

bool SameName(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::toupper(static_cast<unsigned char>(x)) == std::toupper(static_cast<unsigned char>(y));
         });
}

// A string value of an open registry key; empty when there is none.
std::string RegistryString(HKEY key, const wchar_t* name) {
  wchar_t data[512];
  DWORD size = sizeof data - sizeof(wchar_t);
  DWORD type = 0;
  if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(data), &size) != ERROR_SUCCESS ||
      (type != REG_SZ && type != REG_EXPAND_SZ))
    return {};
  return win::Utf8(std::wstring_view(data, wcsnlen(data, size / sizeof(wchar_t))));
}

// A device's registry property (SPDRP_...): a string, or the first string
// of a list; empty when the device has none.
std::string DeviceProperty(HDEVINFO set, SP_DEVINFO_DATA& info, DWORD property) {
  wchar_t data[1024] = {};
  DWORD type = 0;
  if (!SetupDiGetDeviceRegistryPropertyW(set, &info, property, &type, reinterpret_cast<BYTE*>(data),
                                         sizeof data - 2 * sizeof(wchar_t), nullptr))
    return {};
  if (type != REG_SZ && type != REG_MULTI_SZ && type != REG_EXPAND_SZ) return {};
  return win::Utf8(std::wstring_view(data, wcsnlen(data, std::size(data))));
}

// All strings of a list property (the hardware ids).
std::vector<std::string> DevicePropertyList(HDEVINFO set, SP_DEVINFO_DATA& info, DWORD property) {
  wchar_t data[2048] = {};
  DWORD type = 0;
  std::vector<std::string> out;
  if (!SetupDiGetDeviceRegistryPropertyW(set, &info, property, &type, reinterpret_cast<BYTE*>(data),
                                         sizeof data - 2 * sizeof(wchar_t), nullptr) ||
      type != REG_MULTI_SZ)
    return out;
  for (const wchar_t* s = data; *s && s < data + std::size(data); s += wcslen(s) + 1) out.push_back(win::Utf8(s));
  return out;
}

std::string InstanceId(DEVINST node) {
  wchar_t id[MAX_DEVICE_ID_LEN + 1] = {};
  if (CM_Get_Device_IDW(node, id, MAX_DEVICE_ID_LEN, 0) != CR_SUCCESS) return {};
  return win::Utf8(id);
}

// The USB ids of the port's device: from its own instance id or those of
// the devices above it (an FTDI port's bus device, the interface of a
// composite device and the composite device, which holds the serial
// number), else from its hardware ids.
void FillUsbIds(HDEVINFO set, SP_DEVINFO_DATA& info, FoundPort& port) {
  std::optional<UsbDeviceIds> ids;
  DEVINST node = info.DevInst;
  for (int level = 0; level < 4; ++level) {
    if (std::optional<UsbDeviceIds> here = ParseUsbDeviceId(InstanceId(node))) {
      if (!ids) {
        ids = here;
      } else if (here->vendorId == ids->vendorId && here->productId == ids->productId && !here->serial.empty()) {
        ids->serial = here->serial;  // the USB device's number before the bus driver's own form of it
      }
      const bool usbDevice = !here->interfaceOfComposite && InstanceId(node).rfind("USB\\", 0) == 0;
      if (usbDevice) break;
    } else if (ids) {
      break;
    }
    DEVINST parent = 0;
    if (CM_Get_Parent(&parent, node, 0) != CR_SUCCESS) break;
    node = parent;
  }
  if (!ids) {
    for (const std::string& hardwareId : DevicePropertyList(set, info, SPDRP_HARDWAREID))
      if ((ids = ParseUsbDeviceId(hardwareId))) break;
  }
  if (!ids) return;
  port.vendorId = ids->vendorId;
  port.productId = ids->productId;
  port.serial = ids->serial;
}

// The COM ports among the present devices of the class or interface, added
// to `found` unless a port of the same name is there already.
void AddSetupApiPorts(const GUID& guid, DWORD flags, std::vector<FoundPort>& found) {
  HDEVINFO set = SetupDiGetClassDevsW(&guid, nullptr, nullptr, DIGCF_PRESENT | flags);
  if (set == INVALID_HANDLE_VALUE) return;
  SP_DEVINFO_DATA info{};
  info.cbSize = sizeof info;
  for (DWORD i = 0; SetupDiEnumDeviceInfo(set, i, &info); ++i) {
    HKEY key = SetupDiOpenDevRegKey(set, &info, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_READ);
    if (key == INVALID_HANDLE_VALUE) continue;
    const std::string name = RegistryString(key, L"PortName");
    RegCloseKey(key);
    // The class holds the printer ports too.
    if (name.size() < 4 || !SameName(name.substr(0, 3), "COM")) continue;
    if (std::any_of(found.begin(), found.end(), [&](const FoundPort& p) { return SameName(p.path, name); }))
      continue;
    FoundPort port;
    port.path = name;
    port.driver = DeviceProperty(set, info, SPDRP_SERVICE);
    port.product = PortDescription(DeviceProperty(set, info, SPDRP_FRIENDLYNAME), name);
    if (port.product.empty()) port.product = DeviceProperty(set, info, SPDRP_DEVICEDESC);
    FillUsbIds(set, info, port);
    if (port.IsUsb()) port.maker = DeviceProperty(set, info, SPDRP_MFG);
    found.push_back(std::move(port));
  }
  SetupDiDestroyDeviceInfoList(set);
}

// The COM ports the drivers registered under HARDWARE\DEVICEMAP\SERIALCOMM
// that are not among `found`: the port's name as the path, the driver's
// device name as the driver. Wine's ports are known only here.
void AddRegisteredPorts(std::vector<FoundPort>& found) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_READ, &key) != ERROR_SUCCESS)
    return;
  for (DWORD i = 0;; ++i) {
    wchar_t name[256];
    wchar_t data[256];
    DWORD nameSize = static_cast<DWORD>(std::size(name));
    DWORD dataSize = sizeof data;
    DWORD type = 0;
    const LONG rc = RegEnumValueW(key, i, name, &nameSize, nullptr, &type, reinterpret_cast<BYTE*>(data), &dataSize);
    if (rc == ERROR_NO_MORE_ITEMS) break;
    if (rc != ERROR_SUCCESS || type != REG_SZ) continue;
    FoundPort port;
    port.path = win::Utf8(std::wstring_view(data, wcsnlen(data, dataSize / sizeof(wchar_t))));
    port.driver = win::Utf8(std::wstring_view(name, nameSize));
    if (port.path.empty()) continue;
    if (std::any_of(found.begin(), found.end(), [&](const FoundPort& p) { return SameName(p.path, port.path); }))
      continue;
    found.push_back(std::move(port));
  }
  RegCloseKey(key);
}

}  // namespace

// What Windows' device manager knows of each COM port (SetupAPI), then the
// ports only the registry's list of serial devices names. The roots are
// those of the Linux discovery and are not used here.
std::vector<FoundPort> FindSerialPorts(const PortDiscoveryRoots&) {
  std::vector<FoundPort> found;
  AddSetupApiPorts(GUID_DEVCLASS_PORTS, 0, found);
  AddSetupApiPorts(kComPortInterface, DIGCF_DEVICEINTERFACE, found);
  AddRegisteredPorts(found);
  // COM2 before COM10.
  std::sort(found.begin(), found.end(), [](const FoundPort& a, const FoundPort& b) {
    return a.path.size() != b.path.size() ? a.path.size() < b.path.size() : a.path < b.path;
  });
  return found;
}

}  // namespace namelor
