// Running the built programs (namelor-cli, lorim-sim) from the tests: a
// temporary working folder, a child process with its output captured and a
// bound on its run time, and lorim-sim serving a pseudo-terminal.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/test_files.h"

extern char** environ;

namespace namelor::clitest {

#ifndef NAMELOR_BIN_DIR
#error "NAMELOR_BIN_DIR: the build folder that holds namelor-cli and lorim-sim"
#endif

inline std::string CliPath() { return std::string(NAMELOR_BIN_DIR) + "/namelor-cli"; }
inline std::string SimPath() { return std::string(NAMELOR_BIN_DIR) + "/lorim-sim"; }

using testfiles::ReadFile;
using testfiles::TempDir;
using testfiles::WriteFile;

struct ProcessResult {
  int exitCode = -1;  // -1 when it did not exit normally
  bool timedOut = false;
  std::string out, err;
  double seconds = 0;
};

// How a run ended and what it printed, for the message of a failed check.
inline std::string Summary(const ProcessResult& r) {
  std::string s = "exit " + std::to_string(r.exitCode) + (r.timedOut ? " (timed out)" : "") + " after " +
                  std::to_string(r.seconds) + " s\n";
  if (!r.out.empty()) s += "--- stdout:\n" + r.out;
  return s + "--- stderr:\n" + r.err;
}

// The environment of the child: ours without NAMELOR_COM1..4, plus `extra` ("NAME=value").
inline std::vector<std::string> ChildEnvironment(const std::vector<std::string>& extra) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    std::string v = *e;
    if (v.rfind("NAMELOR_COM", 0) == 0) continue;
    env.push_back(v);
  }
  env.insert(env.end(), extra.begin(), extra.end());
  return env;
}

inline std::vector<char*> CStrings(std::vector<std::string>& strings) {
  std::vector<char*> out;
  for (auto& s : strings) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

// Starts argv in `cwd` as the leader of a new session (so it has no
// controlling terminal to ask on), stdin from /dev/null, stdout and stderr to
// the given descriptors. Returns the pid, or -1.
inline pid_t Spawn(std::vector<std::string> argv, const std::string& cwd, const std::vector<std::string>& extraEnv,
                   int outFd, int errFd) {
  std::vector<std::string> env = ChildEnvironment(extraEnv);
  std::vector<char*> cargv = CStrings(argv);
  std::vector<char*> cenv = CStrings(env);
  pid_t pid = fork();
  if (pid != 0) return pid;
  setsid();
  if (chdir(cwd.c_str()) != 0) _exit(126);
  int in = open("/dev/null", O_RDONLY);
  if (in >= 0) dup2(in, 0);
  dup2(outFd, 1);
  dup2(errFd, 2);
  execve(cargv[0], cargv.data(), cenv.data());
  _exit(127);
}

// Runs a program to its end, or kills it after `limit`.
inline ProcessResult RunProcess(const std::vector<std::string>& argv, const std::string& cwd,
                                const std::vector<std::string>& extraEnv, std::chrono::milliseconds limit) {
  ProcessResult r;
  int outPipe[2], errPipe[2];
  if (pipe2(outPipe, O_CLOEXEC) != 0) return r;
  if (pipe2(errPipe, O_CLOEXEC) != 0) {
    close(outPipe[0]);
    close(outPipe[1]);
    return r;
  }
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = Spawn(argv, cwd, extraEnv, outPipe[1], errPipe[1]);
  close(outPipe[1]);
  close(errPipe[1]);
  if (pid < 0) {
    close(outPipe[0]);
    close(errPipe[0]);
    return r;
  }
  const auto deadline = start + limit;
  pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
  std::string* sinks[2] = {&r.out, &r.err};
  int open = 2;
  while (open > 0) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      r.timedOut = true;
      kill(pid, SIGKILL);
      break;
    }
    int n = poll(fds, 2, static_cast<int>(std::min<long long>(left.count(), 200)));
    if (n < 0 && errno != EINTR) break;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      char buf[4096];
      ssize_t got = read(fds[i].fd, buf, sizeof buf);
      if (got > 0) {
        sinks[i]->append(buf, static_cast<std::size_t>(got));
      } else if (got == 0 || errno != EINTR) {
        close(fds[i].fd);
        fds[i].fd = -1;
        --open;
      }
    }
  }
  for (auto& f : fds)
    if (f.fd >= 0) close(f.fd);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (WIFEXITED(status)) r.exitCode = WEXITSTATUS(status);
  return r;
}

// Writes the list file b.EXT into the controller through `run` (the command
// and its answer, "--yes" or "--no"), reads it back into b-read.EXT and
// expects the same bytes. `logs()` (what the simulator and the server said,
// taken once the command has ended) is shown with a failed command.
template <typename Run, typename Logs>
void WriteThenReadBack(Run&& run, const TempDir& dir, const std::string& ext, Logs&& logs) {
  ProcessResult write = run({"write", "b." + ext}, "--yes");
  ASSERT_EQ(write.exitCode, 0) << Summary(write) << logs();
  EXPECT_NE(write.err.find("записан в ЛОРИМ"), std::string::npos) << write.err;
  ProcessResult read = run({"read", "-o", "b-read." + ext}, "--no");
  ASSERT_EQ(read.exitCode, 0) << Summary(read) << logs();
  EXPECT_EQ(ReadFile(dir / ("b-read." + ext)), ReadFile(dir / ("b." + ext)));
}

// namelor-cli with the arguments, in `cwd`, Com1 mapped to `com1` when given.
inline ProcessResult RunCli(const std::vector<std::string>& args, const std::string& cwd, const std::string& com1 = "",
                            std::chrono::milliseconds limit = std::chrono::seconds(60)) {
  std::vector<std::string> argv{CliPath()};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<std::string> env;
  if (!com1.empty()) env.push_back("NAMELOR_COM1=" + com1);
  return RunProcess(argv, cwd, env, limit);
}

// lorim-sim serving a new pty whose slave end is linked at dir/com1, until destroyed.
class SimProcess {
 public:
  SimProcess(const std::string& dir, std::vector<std::string> args) : link_(dir + "/com1"), log_(dir + "/sim.err") {
    std::vector<std::string> argv{SimPath(), "--pty-link", link_};
    argv.insert(argv.end(), args.begin(), args.end());
    int out = open((dir + "/sim.out").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    int err = open(log_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    pid_ = Spawn(argv, dir, {}, out, err);
    if (out >= 0) close(out);
    if (err >= 0) close(err);
    // The link appears once the pty is ready.
    for (int i = 0; i < 500 && pid_ > 0; ++i) {
      struct stat st {};
      if (lstat(link_.c_str(), &st) == 0) {
        ready_ = true;
        break;
      }
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  ~SimProcess() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    for (int i = 0; i < 300; ++i) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  SimProcess(const SimProcess&) = delete;
  SimProcess& operator=(const SimProcess&) = delete;

  bool Ready() const { return ready_; }
  const std::string& Link() const { return link_; }
  std::string Log() const { return ReadFile(log_); }

 private:
  std::string link_, log_;
  pid_t pid_ = -1;
  bool ready_ = false;
};

}  // namespace namelor::clitest
