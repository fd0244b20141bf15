/*
 * Asks Windows for the running program's path; the result is UTF-8, or empty on failure.
 */
#include "platform/executable.h"

#include <vector>

#include "platform/win/win32.h"

namespace namelor {

std::string ExecutablePath() {
  std::vector<wchar_t> buf(MAX_PATH);
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
    if (n == 0) return {};
    // A cut-off path fills the whole buffer, so only a smaller count is complete.
    if (n < buf.size()) return win::Utf8(std::wstring_view(buf.data(), n));
    buf.resize(buf.size() * 2);
  }
}

}  // namespace namelor
