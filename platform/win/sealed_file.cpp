/*
 * Writes bytes to a read-only file in the user's temporary folder, named after the process id and
 * the given name, and removes it when the object goes. Create records the path, which the
 * destructor needs to find the file.
 */
#include "platform/sealed_file.h"

#include <cerrno>

#include "platform/win/win32.h"

namespace namelor {

SealedFile::~SealedFile() {
  if (path_.empty()) return;
  const std::wstring path = win::Wide(path_);
  // DeleteFileW refuses a read-only file, so the attribute is cleared first.
  SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
  DeleteFileW(path.c_str());
}

int SealedFile::Create(const std::string& name, std::string_view bytes) {
  wchar_t folder[MAX_PATH + 1];
  const DWORD n = GetTempPathW(MAX_PATH + 1, folder);
  if (n == 0 || n > MAX_PATH) return ENOENT;
  const std::wstring path = std::wstring(folder) + L"namelor-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                            win::Wide(name);
  // The read-only attribute doesn't bind the handle that creates the file, so the write below
  // still works.
  HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                         FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_TEMPORARY, nullptr);
  if (h == INVALID_HANDLE_VALUE) return GetLastError() == ERROR_ACCESS_DENIED ? EACCES : EIO;
  DWORD written = 0;
  const bool ok = WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
                  written == bytes.size();
  CloseHandle(h);
  // Kept even after a failed write, so the destructor removes the partial file.
  path_ = win::Utf8(path);
  return ok ? 0 : EIO;
}

}  // namespace namelor
