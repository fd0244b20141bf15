// Serial ports reached over TCP: through a device server or ser2net that
// speaks RFC 2217 (rfc2217://host:port), which carries the character format,
// the modem lines and purges, or through one that only passes bytes
// (tcp://host:port); either inside TLS (rfc2217+tls://, tcp+tls://), the
// server's certificate checked. Every wait on the network is bounded (the
// name's resolution too), and whatever goes wrong on the connection is kept
// as a text naming the port and the reason.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "link/serial_device.h"
#include "link/telnet_codec.h"
#include "platform/net_socket.h"
#include "platform/tls_session.h"

namespace namelor {

class UiHooks;

struct NetEndpoint {
  enum class Kind : std::uint8_t { Rfc2217, RawTcp } kind = Kind::Rfc2217;
  std::string host;  // without the brackets of an IPv6 address
  std::string port;
  std::string url;   // as given
  bool tls = false;  // rfc2217+tls://, tcp+tls://
  net::TlsFiles tlsFiles;  // given in the name: ?ca=FILE&cert=FILE&key=FILE
};

// True for a name that starts with rfc2217://, tcp://, rfc2217+tls:// or tcp+tls://.
bool IsNetworkPortName(const std::string& name);
// "rfc2217://host:port" or "tcp://host:port", an IPv6 address in brackets
// ("rfc2217://[::1]:4001"); "rfc2217+tls://host:port" and "tcp+tls://host:port"
// the same inside TLS, optionally with the files of the connection after
// '?' ("rfc2217+tls://host:4002?ca=/etc/ca.pem&cert=me.pem&key=me.key", a '%',
// '&', '=', '#', '?' or space of a file name as %XX). On a malformed name:
// nothing, and `error` says why.
std::optional<NetEndpoint> ParseNetEndpoint(const std::string& name, std::string* error);
// The name of an endpoint, as ParseNetEndpoint reads it back.
std::string NetEndpointUrl(const NetEndpoint& endpoint);
// What a TLS failure means, for the server `host`: the one wording of
// these reasons, in the open's message and in the connection's failure.
std::string TlsReasonText(const net::TlsError& error, const std::string& host);

// The first of a name's addresses that takes a connection, each with its
// share of what is left until the deadline; `wait` waits until the socket
// on its way is connected or failed (1), the time is over (0) or the waits
// were stopped (-1, which ends the turns). The connected socket (without
// Nagle's delay), or kNoSocket and the last address's reason (ETIMEDOUT,
// ECANCELED, the system's).
struct ConnectOutcome {
  net::SocketHandle socket = net::kNoSocket;
  net::SocketError last;
};
ConnectOutcome ConnectInTurn(const addrinfo* first, std::chrono::steady_clock::time_point deadline,
                             const std::function<int(net::SocketHandle, std::chrono::steady_clock::time_point)>& wait);

struct NetTimeouts {
  std::chrono::milliseconds connect{5000};   // the name's resolution and the TCP connection (each
                                             // address of the name with its share of it), the TLS handshake
  std::chrono::milliseconds setting{3000};   // the server's answer to COM-PORT-OPTION and a format setting
  std::chrono::milliseconds control{250};    // the answer to SET-CONTROL and PURGE-DATA (not waited for
                                             // again once one did not come)
  std::chrono::milliseconds stall{5000};     // a write that the connection takes nothing of
};

// The most data bytes a server may send since the program's last write or
// purge. A controller's answer is a few hundred bytes at most; a server that
// sends more than this without being asked is a fault of the line, and its
// connection ends (memory stays bounded whatever it sends).
inline constexpr std::size_t kMaxUnaskedData = 8192;

// What the two backends share: the connection, received data, writes, the
// read time-out and the failure text.
class NetSerial : public SerialDevice {
 public:
  explicit NetSerial(NetTimeouts timeouts) : timeouts_(timeouts) {}
  ~NetSerial() override;
  NetSerial(const NetSerial&) = delete;
  NetSerial& operator=(const NetSerial&) = delete;

  // Opens the URL; a failure carries the URL as the device, its host and
  // TCP port, and what went wrong: the system's error of the connection,
  // the resolver's text, or the server's refusal.
  bool Open(const std::string& url, OpenFailure* failure) final;
  virtual bool OpenUrl(const std::string& url, std::string* error) = 0;

  void Close() override;
  bool IsOpen() const override { return socket_ != net::kNoSocket; }
  void SetReadTimeout(std::chrono::milliseconds total) override { readTimeout_ = total; }
  // Waits until the bytes written have had the time to leave the server's
  // port at the current rate (the server says nothing of its transmitter);
  // in the hooks' slices, and a stop of the waits ends it (false).
  bool WaitTransmitterEmpty(Nanos bound) override;
  // Sends all bytes; false once the connection failed (refused, dropped or
  // stalled for the stall time).
  bool Write(const std::uint8_t* data, std::size_t count) override;
  // Total read time-out as on a local port; after a failure a read returns
  // at once with what was received before.
  std::size_t Read(std::uint8_t* buffer, std::size_t count) override;
  // A connection that failed after the port opened (closed or reset by the
  // server, stalled, a setting refused) is gone, as an unplugged adapter is:
  // nothing more can reach the controller until the next Open. Failure()
  // says why.
  bool Gone() const override { return opened_ && Failed(); }

  // The port name and what went wrong on it; empty while nothing did.
  const std::string& Failure() const { return failure_; }
  // The files of TLS connections whose name gives none (--tls-ca...).
  void SetTlsFiles(const net::TlsFiles& files) { tlsDefaults_ = files; }
  // The waits of the open (the resolution, the connection, the handshake
  // and the server's answers) are cut into the hooks' slices, so that the
  // windows stay alive; a stop of the waits ends the open.
  void SetWaitHooks(UiHooks* hooks) override { hooks_ = hooks; }

 protected:
  using SteadyTime = std::chrono::steady_clock;

  bool Connect(const std::string& name, NetEndpoint::Kind kind, std::string* error);
  // Waits until the socket can be read (or written), within the deadline and
  // in the hooks' slices: 1 when it can, 0 on the deadline, -1 when the
  // waits were stopped.
  int WaitOn(bool forWrite, SteadyTime::time_point deadline);
  // The first address of the name that takes a connection, each with its
  // share of the bound; the reason of the last one otherwise.
  bool ConnectAny(const std::string& name, std::string* error);
  bool StartTls(std::string* error);
  net::SocketIo SendSome(const std::uint8_t* data, std::size_t count, std::size_t& sent, net::SocketError& err);
  net::SocketIo ReceiveSome(std::uint8_t* buffer, std::size_t count, std::size_t& got, net::SocketError& err);
  // Takes the bytes that have arrived, one receive's worth, without waiting:
  // false when none had (or the connection failed).
  bool TakeArrived();
  // Sends all bytes; a write that the connection takes nothing of waits in
  // the hooks' slices, at most the stall time, and a stop of the waits ends
  // it (a command cut in two ends the connection).
  bool SendRaw(const std::vector<std::uint8_t>& bytes);
  // For the answers to the server's own Telnet commands, sent amid a wait:
  // what the connection takes now goes, the rest goes with the next send or
  // while the next wait lasts. No wait is held by them: a server that does
  // not read its answers loses those beyond the few KB kept.
  void SendSoon(std::span<const std::uint8_t> bytes);
  // Takes what arrives until the deadline, returning after the first bytes
  // taken; false on the deadline (also when bytes came just at or after
  // it, which are taken: a server that keeps sending does not hold a wait
  // beyond its deadline) or a failure. More data than kMaxUnaskedData since
  // the last write or purge fails the connection.
  bool Pump(SteadyTime::time_point deadline);
  // Takes what has arrived, without waiting, and drops its data, for a purge;
  // a server that keeps sending is drained for 50 ms at most.
  void DrainReceived();
  // Turns received bytes into data (appended to rx_ by Hold) and commands.
  virtual void Take(std::span<const std::uint8_t> bytes) = 0;
  void Hold(std::span<const std::uint8_t> data);
  virtual void Encode(std::span<const std::uint8_t> data, std::vector<std::uint8_t>& out) = 0;
  // Ends the connection; the first reason is kept (also as the open's reason).
  void Fail(const std::string& reason);
  // The same for a TLS failure: its reason is kept as the open's.
  void FailTls(const net::TlsError& error);
  // The same for a send or receive that ended Closed or Failed.
  void FailOn(net::SocketIo io, const net::SocketError& err);
  bool Failed() const { return !failure_.empty(); }
  void NoteWireTime(std::size_t count);

  net::SocketLibrary sockets_;  // in use while the port lives
  NetTimeouts timeouts_;
  NetEndpoint endpoint_;
  net::SocketHandle socket_ = net::kNoSocket;
  std::deque<std::uint8_t> rx_;
  std::size_t unasked_ = 0;  // data bytes received since the last write or purge
  int baud_ = 9600;
  bool waitStopped_ = false;  // a sliced wait was stopped

 private:
  void SendUnsent();

  std::string failure_;
  std::vector<std::uint8_t> unsent_;  // what SendSoon kept
  bool opened_ = false;      // the last Open succeeded and no Close came after it
  OpenFailure openFailure_;  // the facts of the last open's failure
  std::chrono::milliseconds readTimeout_{2000};
  net::TlsFiles tlsDefaults_;
  std::unique_ptr<net::TlsSession> tls_;  // inside TLS: the session on socket_
  UiHooks* hooks_ = nullptr;
  SteadyTime::time_point wireFreeAt_{};
};

// RFC 2217: Telnet with binary mode both ways and COM-PORT-OPTION.
class Rfc2217Serial final : public NetSerial {
 public:
  explicit Rfc2217Serial(NetTimeouts timeouts = {}) : NetSerial(timeouts) {}

  // Connects and negotiates; fails when the server refuses COM-PORT-OPTION
  // or does not answer it within the setting time.
  bool OpenUrl(const std::string& url, std::string* error) override;
  void Close() override;
  // Sends SET-BAUDRATE, SET-DATASIZE, SET-PARITY and SET-STOPSIZE for what
  // differs from the format in force, and waits for the server's answers;
  // a missing or different answer is a failure. With drainFirst the change
  // waits until the bytes written before have had the time to leave.
  void SetFormat(const CharFormat& format, bool drainFirst = false) override;
  void SetDtr(bool on) override { Line(dtr_, on, on ? telnet::kDtrOn : telnet::kDtrOff); }
  void SetRts(bool on) override { Line(rts_, on, on ? telnet::kRtsOn : telnet::kRtsOff); }
  void SetBreak(bool on) override { Line(break_, on, on ? telnet::kBreakOn : telnet::kBreakOff); }
  // Sends PURGE-DATA of the server's receive buffer and drops what was
  // received. The answer is not waited for here: until it comes (within the
  // control time), a read holds back what arrives, and drops it when the
  // answer comes, as it was received before the purge.
  void PurgeInput() override;
  std::size_t Read(std::uint8_t* buffer, std::size_t count) override;

 private:
  struct Answer {
    std::uint8_t command = 0;
    std::vector<std::uint8_t> value;
  };
  void Take(std::span<const std::uint8_t> bytes) override;
  void Encode(std::span<const std::uint8_t> data, std::vector<std::uint8_t>& out) override;
  void OnVerb(std::uint8_t verb, std::uint8_t option);
  std::optional<Answer> WaitAnswer(std::uint8_t command, SteadyTime::time_point deadline);
  void DropAnswers(std::uint8_t command);
  void Line(std::optional<bool>& state, bool on, std::uint8_t value);

  telnet::Decoder decoder_;
  // The first answer to each command the program waits for (SET-BAUDRATE to
  // SET-CONTROL) not yet taken; other answers are dropped as they come.
  std::vector<Answer> answers_;
  std::vector<std::uint8_t> replies_;  // negotiation answers waiting to be sent
  bool willSent_[256] = {};
  bool doSent_[256] = {};
  // A refusal (WONT, DONT) sent for an option the program does not take:
  // a server that asks for it again is not answered again.
  bool wontSent_[256] = {};
  bool dontSent_[256] = {};
  std::optional<bool> comPortAccepted_;
  bool binaryToServer_ = false;    // the server said DO BINARY
  bool binaryFromServer_ = false;  // the server said WILL BINARY
  bool binaryRefused_ = false;     // ...or refused it one way
  std::optional<CharFormat> format_;  // confirmed by the server
  bool waitControl_ = true;
  bool waitPurge_ = true;
  bool purgePending_ = false;
  SteadyTime::time_point purgeSentAt_{};
  // The lines as last set: setting a line to the state it has sends nothing.
  std::optional<bool> dtr_, rts_, break_;
};

// Bytes only: the format and the lines stay as the server has them. A format
// with parity (a network number other than 0) and line switching (RTS or
// break, as RS-485 drives them) are refused with a failure, nothing is sent
// after that. A rate change is not seen by the server: its own rate holds.
class RawTcpSerial final : public NetSerial {
 public:
  explicit RawTcpSerial(NetTimeouts timeouts = {}) : NetSerial(timeouts) {}
  bool OpenUrl(const std::string& url, std::string* error) override;
  void SetFormat(const CharFormat& format, bool drainFirst = false) override;
  void SetDtr(bool) override {}
  void SetRts(bool on) override;
  void SetBreak(bool on) override;
  void PurgeInput() override;

 private:
  void Take(std::span<const std::uint8_t> bytes) override;
  void Encode(std::span<const std::uint8_t> data, std::vector<std::uint8_t>& out) override;
};

}  // namespace namelor
