// Runs a step as a user without privileges, so that tests of permission
// failures hold when the tests run as root: as root the step runs in a child
// process that hands the folder to the user "nobody" (65534) and drops to it;
// otherwise it runs right here. The step returns a text that the parent
// compares; the child's text comes back through a pipe.
#pragma once

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

namespace namelor::testfiles {

constexpr uid_t kNobody = 65534;

inline std::string AsUnprivileged(const std::string& folder, const std::function<std::string()>& step) {
  if (::geteuid() != 0) return step();
  // The folder and all it holds go to nobody, so only the permission bits decide.
  std::error_code ec;
  if (::chown(folder.c_str(), kNobody, kNobody) != 0) return "chown failed";
  for (const auto& e : std::filesystem::recursive_directory_iterator(folder, ec))
    if (::lchown(e.path().c_str(), kNobody, kNobody) != 0) return "chown failed";
  int fds[2];
  if (::pipe(fds) != 0) return "pipe failed";
  const pid_t pid = ::fork();
  if (pid < 0) return "fork failed";
  if (pid == 0) {
    ::close(fds[0]);
    std::string out;
    if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0 || ::geteuid() == 0)
      out = "could not drop to nobody";
    else
      out = step();
    const char* p = out.data();
    std::size_t left = out.size();
    while (left > 0) {
      const ssize_t n = ::write(fds[1], p, left);
      if (n <= 0) break;
      p += n;
      left -= static_cast<std::size_t>(n);
    }
    ::_exit(0);
  }
  ::close(fds[1]);
  std::string result;
  char buf[256];
  for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) result.append(buf, static_cast<std::size_t>(n));
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (!WIFEXITED(status)) return "the unprivileged step died";
  return result;
}

}  // namespace namelor::testfiles
