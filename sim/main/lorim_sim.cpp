// lorim-sim: serves the controller model on a new pseudo-terminal (or a given
// serial device) until SIGTERM or SIGINT, which also remove the pty's link.
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <iostream>
#include <string>
#include <vector>

#include "sim/pty_server.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  namelor::SimServerOptions options;
  std::string error;
  if (!namelor::ParseSimOptions(args, options, &error)) {
    std::cerr << error << (error.empty() || error.back() == '\n' ? "" : "\n");
    return 2;
  }
  // The signals are taken through a descriptor that the server polls, so
  // that it ends its loop and removes the link itself.
  sigset_t mask;
  sigemptyset(&mask);
  sigaddset(&mask, SIGTERM);
  sigaddset(&mask, SIGINT);
  sigaddset(&mask, SIGHUP);
  sigprocmask(SIG_BLOCK, &mask, nullptr);
  int stopFd = signalfd(-1, &mask, SFD_CLOEXEC);
  if (stopFd < 0) {
    std::cerr << "lorim-sim: signalfd failed\n";
    return 1;
  }
  int rc = namelor::RunLorimSim(options, stopFd, std::cout, std::cerr);
  close(stopFd);
  return rc;
}
