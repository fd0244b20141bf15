/*
 * Writes the new contents to a temporary file in the target's folder, syncs it and renames it over
 * the target. Sharing the folder matters because rename does not work across file systems. An
 * error between making the temporary file and the rename goes through one lambda, which removes
 * that file and returns the errno.
 */
#include "platform/file_replace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <random>

namespace namelor {

namespace fs = std::filesystem;

namespace {

bool WriteAll(int fd, const char* data, std::size_t n) {
  while (n > 0) {
    const ssize_t w = ::write(fd, data, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (w == 0) {
      // A write of zero bytes sets no errno, and a leftover 0 would reach the caller as success.
      errno = EIO;
      return false;
    }
    data += w;
    n -= static_cast<std::size_t>(w);
  }
  return true;
}

std::string TempNameFor(const fs::path& target) {
  static std::atomic<unsigned> counter{0};
  static thread_local std::mt19937 rng{std::random_device{}()};
  const std::string name = "." + target.filename().string() + ".tmp" + std::to_string(::getpid()) + "-" +
                           std::to_string(counter.fetch_add(1)) + "-" + std::to_string(rng() % 1000000);
  return (target.parent_path() / name).string();
}

}  // namespace

int ReplaceFileBytes(const std::string& path, std::string_view bytes) {
  fs::path target(path);
  std::error_code ec;
  // Replace the file a symbolic link points to, not the link.
  if (fs::is_symlink(fs::symlink_status(target, ec))) {
    const fs::path resolved = fs::weakly_canonical(target, ec);
    if (!ec) target = resolved;
  }
  if (target.filename().empty()) return EISDIR;
  // "a.txt" becomes "./a.txt", so parent_path() names a folder that can be opened for the sync at
  // the end.
  if (target.parent_path().empty()) target = fs::path(".") / target;

  struct stat old {};
  const bool existed = ::stat(target.c_str(), &old) == 0;
  if (existed && S_ISDIR(old.st_mode)) return EISDIR;
  // A file we may not write stays protected, as it would be against a plain rewrite.
  if (existed && ::access(target.c_str(), W_OK) != 0) return errno;

  std::string temp;
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    temp = TempNameFor(target);
    // O_EXCL never opens an existing file: a taken name gives EEXIST and the loop tries another.
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) return errno;
  }
  if (fd < 0) return EEXIST;

  // The errno comes in as an argument, read before close and unlink can change it.
  auto fail = [&](int err) {
    if (fd >= 0) ::close(fd);
    ::unlink(temp.c_str());
    return err;
  };
  // The umask may have trimmed the mode given to open; this sets the old file's bits exactly.
  if (existed && ::fchmod(fd, old.st_mode & 07777) != 0) return fail(errno);
  if (!WriteAll(fd, bytes.data(), bytes.size())) return fail(errno);
  if (::fsync(fd) != 0) return fail(errno);
  const int closed = ::close(fd);
  // The descriptor is given up even if close failed, so fail must not close it again.
  fd = -1;
  if (closed != 0) return fail(errno);
  if (::rename(temp.c_str(), target.c_str()) != 0) return fail(errno);

  // Make the rename itself durable; a failure here changes nothing on disk.
  const int dir = ::open(target.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return 0;
}

}  // namespace namelor
