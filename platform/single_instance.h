// The single-instance guard: a lock on a file named after the guard, which the
// system releases when the process ends, also after a crash, so a stale guard
// never blocks the next start.
#pragma once

#include <string>

namespace namelor {

class SingleInstanceGuard {
 public:
  enum class Result { Acquired, AlreadyRunning, Failed };

  // dir: where the lock file lives; when empty, DefaultFolder().
  explicit SingleInstanceGuard(std::string name, std::string dir = "");
  ~SingleInstanceGuard();
  SingleInstanceGuard(const SingleInstanceGuard&) = delete;
  SingleInstanceGuard& operator=(const SingleInstanceGuard&) = delete;

  Result Acquire();
  // $XDG_RUNTIME_DIR, else $XDG_STATE_HOME/namelor, else ~/.local/state/namelor
  // (made when missing); empty when none of them can be named.
  static std::string DefaultFolder();
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
  int fd_ = -1;
};

}  // namespace namelor
