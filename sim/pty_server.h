// lorim-sim: the controller model served in real time on a pseudo-terminal
// (or on a given serial device), for the program, the demo and engineers.
//
// A pty carries no ninth bit, and its rate is only the setting the host made.
// The model hears the host only while that setting is the controller's rate
// (as a controller on a wire hears nothing sensible at another rate), unless
// told to hear any rate; when it has a network
// number, takes a byte equal to that number arriving between requests as its
// address character (echoing it); while it is selected, 0x05 stays ENQ, so at
// network number 5 a selected controller does not answer a second address
// probe. The in-process line (sim_binding.h) keeps the exact ninth-bit rules.
#pragma once

#include <iosfwd>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "sim/controller.h"
#include "sim/controller_line.h"
#include "sim/net_listen.h"
#include "sim/tls_front.h"

struct pollfd;

namespace namelor {

struct SimServerOptions {
  ControllerConfig controller;
  ControllerFaults controllerFaults;
  std::string linkPath;   // symbolic link to the pty's slave end (none when empty)
  std::string device;     // serve on this device instead of a new pty
  std::string listen;     // serve on TCP instead: rfc2217://host:port or tcp://host:port (+tls: inside TLS)
  std::string tlsCert, tlsKey;  // the TLS listener's certificate and key (PEM)
  bool pace = false;      // send answers at the configured rate, 11 bits a character
  bool echo = false;      // two-wire current loop: every byte heard goes back at once
  std::string logPath;    // traffic log: a file, "-" for stderr, empty for none
  std::string imagePath;  // names area contents at start (raw bytes)
  bool anyRate = false;   // on a pty, hear the host whatever rate it set
  SimLineOptions line;    // several controllers on the line (--net 3,5,9, NET:VALUE)
};

// Parses the command line (without the program name). On failure: false and a message.
bool ParseSimOptions(const std::vector<std::string>& args, SimServerOptions& options, std::string* error);
std::string SimUsage();

class PtyServer {
 public:
  PtyServer(Controller& controller, bool pace, bool echo);
  ~PtyServer();
  PtyServer(const PtyServer&) = delete;
  PtyServer& operator=(const PtyServer&) = delete;

  // Creates a pty in raw mode and, when linkPath is given, a symbolic link to
  // its slave end there (an existing symbolic link is replaced, anything else is not).
  bool OpenPty(const std::string& linkPath, std::string* error);
  // Opens a serial device in raw mode at the controller's rate, 8 data bits.
  bool OpenDevice(const std::string& path, std::string* error);
  // Listens on TCP, one connection at a time; SlavePath() is then the URL
  // with the port in use (port 0 takes a free one).
  // A TLS URL (rfc2217+tls://...) takes its connections inside TLS with the
  // certificate and key given (a key in the certificate's file when none).
  bool Listen(const std::string& url, std::string* error, const std::string& tlsCert = {},
              const std::string& tlsKey = {});
  const std::string& SlavePath() const { return slavePath_; }

  // On a pty, hear the host at any rate it set rather than at the controller's only.
  void SetAnyRate(bool anyRate) { anyRate_ = anyRate; }

  // Each line of traffic (and each request handled) goes here while serving.
  void SetLog(std::ostream* log) { log_ = log; }
  // Serves a line of several controllers instead of the one given at construction
  // (which then only sets a device's rate); each hears the host at its own rate.
  void SetLine(ControllerLine* line) { line_ = line; }

  // Serves until stopFd becomes readable. Returns 0 then, 1 on an I/O error.
  int Serve(int stopFd);
  // Closes the pty or device and removes the link.
  void Close();

 private:
  struct Serving;
  // The steps of Serve, in the order of one turn of its loop.
  void TapTraffic(const Serving& s);
  bool SendDue(Serving& s);
  bool WriteAll(Serving& s, const std::uint8_t* data, std::size_t count);
  int PollUntilDue(const Serving& s, pollfd* fds, int count);
  void AcceptConnection(Serving& s);
  void DropConnection(Serving& s);
  void HostHungUp(Serving& s);
  bool HearHost(Serving& s);
  bool TakeFromConnection(Serving& s, std::span<const std::uint8_t> got, std::vector<ComPortServer::Byte>& heard);
  void IgnoreOtherRate(const Serving& s, std::vector<ComPortServer::Byte>& heard);
  bool PassToControllers(Serving& s, const std::vector<ComPortServer::Byte>& heard);
  void Queue(Serving& s, const Transmission& t, Nanos lineCharTime);
  void LogRequests(Serving& s);

  bool HostAtOurRate() const;
  // The rate the host set (a pty's setting, a network port's last rate);
  // the controller's own on a device.
  int HostBaud() const;

  Controller& controller_;
  ControllerLine* line_ = nullptr;
  bool pace_;
  bool echo_;
  bool anyRate_ = false;
  int fd_ = -1;        // pty master or device
  int slaveFd_ = -1;   // held open so that the master never sees a hang-up
  std::string slavePath_;
  std::string linkPath_;
  std::ostream* log_ = nullptr;
  int listenFd_ = -1;  // listening socket; fd_ is then the connection (-1 between connections)
  bool telnet_ = false;
  std::unique_ptr<ComPortServer> net_;
  std::unique_ptr<TlsFront> tls_;  // TLS: the listener in front of listenFd_
};

// The whole of lorim-sim after parsing: sets up the model, opens the pty or
// device, prints the slave path on `out`, serves until stopFd is readable.
int RunLorimSim(const SimServerOptions& options, int stopFd, std::ostream& out, std::ostream& err);

}  // namespace namelor
