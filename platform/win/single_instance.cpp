#include "platform/single_instance.h"

#include <io.h>

#include <cstdlib>

#include "platform/user_dirs.h"
#include "platform/win/win32.h"

namespace namelor {

// %LOCALAPPDATA%\NameLor (UserStateFolder; made when missing); empty when
// it cannot be named.
std::string SingleInstanceGuard::DefaultFolder() {
  const std::string dir = UserStateFolder(ProcessEnv);
  if (!dir.empty()) CreateDirectoryW(win::Wide(dir).c_str(), nullptr);
  return dir;
}

SingleInstanceGuard::SingleInstanceGuard(std::string name, std::string dir) {
  if (dir.empty()) dir = DefaultFolder();
  if (!dir.empty()) path_ = dir + "\\" + name + ".lock";
}

SingleInstanceGuard::~SingleInstanceGuard() {
  if (fd_ >= 0) _close(fd_);
}

// The lock file is held open without sharing; the system closes it when the
// process ends, also after a crash.
SingleInstanceGuard::Result SingleInstanceGuard::Acquire() {
  if (fd_ >= 0) return Result::Acquired;
  if (path_.empty()) return Result::Failed;
  HANDLE h = CreateFileW(win::Wide(path_).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE)
    return GetLastError() == ERROR_SHARING_VIOLATION ? Result::AlreadyRunning : Result::Failed;
  fd_ = _open_osfhandle(reinterpret_cast<intptr_t>(h), 0);
  if (fd_ < 0) {
    CloseHandle(h);
    return Result::Failed;
  }
  return Result::Acquired;
}

}  // namespace namelor
