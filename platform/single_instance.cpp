#include "platform/single_instance.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace namelor {

SingleInstanceGuard::SingleInstanceGuard(std::string name, std::string dir) {
  if (dir.empty()) {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    dir = (runtime && *runtime) ? runtime : "/tmp";
  }
  // The user id keeps one user's guard from blocking another's on a shared /tmp.
  path_ = dir + "/" + name + "-" + std::to_string(getuid()) + ".lock";
}

SingleInstanceGuard::~SingleInstanceGuard() {
  if (fd_ >= 0) ::close(fd_);
}

SingleInstanceGuard::Result SingleInstanceGuard::Acquire() {
  if (fd_ >= 0) return Result::Acquired;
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
