#include "platform/serial_ports.h"

#include <algorithm>

#include "platform/win/win32.h"

namespace namelor {

// The COM ports the drivers registered under HARDWARE\DEVICEMAP\SERIALCOMM:
// the port's name as the path, the driver's device name as the driver. The
// roots are those of the Linux discovery and are not used here.
std::vector<FoundPort> FindSerialPorts(const PortDiscoveryRoots&) {
  std::vector<FoundPort> found;
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_READ, &key) != ERROR_SUCCESS)
    return found;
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
    if (!port.path.empty()) found.push_back(std::move(port));
  }
  RegCloseKey(key);
  // COM2 before COM10.
  std::sort(found.begin(), found.end(), [](const FoundPort& a, const FoundPort& b) {
    return a.path.size() != b.path.size() ? a.path.size() < b.path.size() : a.path < b.path;
  });
  return found;
}

}  // namespace namelor
