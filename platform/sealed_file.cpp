/*
 * Holds the bytes in a memory file owned through fd_, so the path stops working once the
 * destructor closes it.
 */
#include "platform/sealed_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>

namespace namelor {

SealedFile::~SealedFile() {
  if (fd_ >= 0) close(fd_);
}

int SealedFile::Create(const std::string& name, std::string_view bytes) {
  fd_ = memfd_create(name.c_str(), MFD_CLOEXEC | MFD_ALLOW_SEALING);
  if (fd_ < 0) return errno;
  if (write(fd_, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) return errno ? errno : EIO;
  // Set only after the write, which F_SEAL_WRITE would refuse.
  fcntl(fd_, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL);
  path_ = "/proc/self/fd/" + std::to_string(fd_);
  return 0;
}

}  // namespace namelor
