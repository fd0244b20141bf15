#include "platform/single_instance.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace namelor {

namespace {

// Makes each missing folder of an absolute path, private to the user.
void MakeFolders(const std::string& dir) {
  for (std::size_t at = dir.find('/', 1); ; at = dir.find('/', at + 1)) {
    ::mkdir(dir.substr(0, at).c_str(), 0700);
    if (at == std::string::npos) break;
  }
}

}  // namespace

std::string SingleInstanceGuard::DefaultFolder() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime && *runtime == '/') return runtime;
  // Never a folder shared with other users: there another user could make
  // the lock file first and so keep the program from starting.
  const char* state = std::getenv("XDG_STATE_HOME");
  std::string dir;
  if (state && *state == '/') {
    dir = std::string(state) + "/namelor";
  } else {
    const char* home = std::getenv("HOME");
    if (!home || *home != '/') return "";
    dir = std::string(home) + "/.local/state/namelor";
  }
  MakeFolders(dir);
  return dir;
}

SingleInstanceGuard::SingleInstanceGuard(std::string name, std::string dir) {
  if (dir.empty()) dir = DefaultFolder();
  // The user id keeps apart the guards of users who share a home folder.
  if (!dir.empty()) path_ = dir + "/" + name + "-" + std::to_string(getuid()) + ".lock";
}

SingleInstanceGuard::~SingleInstanceGuard() {
  if (fd_ >= 0) ::close(fd_);
}

SingleInstanceGuard::Result SingleInstanceGuard::Acquire() {
  if (fd_ >= 0) return Result::Acquired;
  if (path_.empty()) return Result::Failed;
  int fd = ::open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return Result::Failed;
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    int err = errno;
    ::close(fd);
    return err == EWOULDBLOCK ? Result::AlreadyRunning : Result::Failed;
  }
  fd_ = fd;
  return Result::Acquired;
}

}  // namespace namelor
