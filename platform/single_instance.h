// The single-instance guard: a lock on a file named after the guard, which the
// system releases when the process ends, also after a crash, so a stale guard
// never blocks the next start.
#pragma once

#include <string>

namespace namelor {

class SingleInstanceGuard {
 public:
  enum class Result { Acquired, AlreadyRunning, Failed };

  // dir: where the lock file lives ($XDG_RUNTIME_DIR, else /tmp, when empty).
  explicit SingleInstanceGuard(std::string name, std::string dir = "");
  ~SingleInstanceGuard();
  SingleInstanceGuard(const SingleInstanceGuard&) = delete;
  SingleInstanceGuard& operator=(const SingleInstanceGuard&) = delete;

  Result Acquire();
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
  int fd_ = -1;
};

}  // namespace namelor
