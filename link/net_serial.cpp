/*
 * Reaches a serial port behind a TCP server, through RFC 2217 (Telnet with commands for the port)
 * or as a plain byte stream, with or without TLS. Opening parses the name, looks up the host,
 * connects and shakes hands. Write has the subclass encode the bytes and SendRaw push them out;
 * Pump gathers what arrives and gives it to the subclass's Take, which fills rx_ for Read. Waits
 * on the socket go through WaitOn, with a deadline and a way for the hooks to stop them. The first
 * failure is kept as text and closes the socket until the next opening.
 */
#include "link/net_serial.h"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "platform/duration_text.h"
#include "platform/ui_hooks.h"

namespace namelor {

namespace {

using SteadyTime = std::chrono::steady_clock;

// Rounded up, since the cast cuts the fraction: 10.6 ms left give 11, so that a wait does not end
// just short of its deadline. One wait gets a minute at most; WaitOn loops for the rest.
int MillisLeft(SteadyTime::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyTime::now()).count();
  if (left <= 0) return 0;
  return static_cast<int>(std::min<long long>(left + 1, 60'000));
}

// The most of the answers to a server's commands kept while the connection
// takes none of them.
constexpr std::size_t kMaxUnsent = 4096;

// How long a purge takes what keeps arriving before it lets a flood be.
constexpr auto kDrainTime = std::chrono::milliseconds(50);

std::string ParityName(Parity p) {
  switch (p) {
    case Parity::None: return "без четности";
    case Parity::Odd: return "нечет";
    case Parity::Even: return "чет";
    case Parity::Mark: return "MARK";
    case Parity::Space: return "SPACE";
  }
  return "?";
}

// The resolution of a name, on a thread of its own so that it can be given
// up when it takes longer than the connection's bound (the system's
// resolver has no bound of its own); the thread frees what it found when
// nobody waits for it any longer. It keeps the socket library in use
// (Winsock counts its users) until then: the port that started it may have
// ended, and its library with it, while the resolver still runs.
struct Lookup {
  net::SocketLibrary library;  // first in, last out: after the addresses are freed
  std::mutex mutex;
  std::condition_variable done;
  bool finished = false;
  bool found = false;
  net::ResolvedHost addresses;
  std::string text;
};

}  // namespace

// ---------------------------------------------------------------- NetSerial

NetSerial::~NetSerial() { NetSerial::Close(); }

// The TLS session ends while its socket is still open. failure_ stays as it is until Connect
// clears it, so the reason can still be asked for after a close.
void NetSerial::Close() {
  if (tls_) tls_->End();
  tls_.reset();
  net::CloseSocket(socket_);
  socket_ = net::kNoSocket;
  opened_ = false;
  rx_.clear();
  unsent_.clear();
}

// opened_ is set last, because Connect, inside OpenUrl, begins with a Close that resets it. On
// failure the caller gets the details gathered in openFailure_; the message of OpenUrl fills in
// the system text if no step left one.
bool NetSerial::Open(const std::string& url, OpenFailure* failure) {
  std::string error;
  opened_ = false;
  if (OpenUrl(url, &error)) {
    opened_ = true;
    return true;
  }
  if (failure) {
    *failure = openFailure_;
    failure->device = url;
    if (failure->systemText.empty()) failure->systemText = error;
  }
  return false;
}

// Drops everything left from an earlier connection, then goes step by step, each only after the
// one before succeeded. A failed step leaves its reason in failure_ and *error as one text, and in
// openFailure_ in parts (host, port, code, system text).
bool NetSerial::Connect(const std::string& name, NetEndpoint::Kind kind, std::string* error) {
  Close();
  failure_.clear();
  openFailure_ = OpenFailure{};
  wireFreeAt_ = {};
  unasked_ = 0;
  waitStopped_ = false;
  auto fail = [&](const std::string& text) {
    failure_ = text;
    if (error) *error = text;
    return false;
  };
  std::string parseError;
  auto endpoint = ParseNetEndpoint(name, &parseError);
  if (!endpoint) {
    // The reason without the name in front of it: the name is the device.
    const std::string prefix = name + ": ";
    openFailure_.systemText =
        parseError.rfind(prefix, 0) == 0 ? parseError.substr(prefix.size()) : parseError;
    return fail(parseError);
  }
  if (endpoint->kind != kind) return fail(name + ": не та схема порта");
  endpoint_ = *endpoint;
  openFailure_.host = endpoint_.host;
  openFailure_.tcpPort = endpoint_.port;
  if (!sockets_.Ready()) {
    openFailure_.error = sockets_.Failure().code;
    openFailure_.systemText = sockets_.Failure().text;
    return fail(name + ": сетевая библиотека системы не запущена (" + sockets_.Failure().text + ")");
  }

  // Asked before connecting, so that no connection is opened that could not be used.
  if (endpoint_.tls && !net::TlsAvailable()) {
    openFailure_.tls = net::TlsError{net::TlsFailure::Unavailable, {}};
    return fail(name + ": " + TlsReasonText(openFailure_.tls, endpoint_.host));
  }
  if (!ConnectAny(name, error)) return false;
  if (endpoint_.tls && !StartTls(error)) return false;
  return true;
}

// Returns 1 when the socket is ready, 0 at the deadline and -1 when the hooks stopped the wait,
// which waitStopped_ then records. A slice given by the hooks cuts the wait into pieces, with
// WaitGoesOn asked between them. It is rounded up to whole milliseconds and is at least 1 (0.25 ms
// becomes 1), because 0 means no slicing here.
int NetSerial::WaitOn(bool forWrite, SteadyTime::time_point deadline) {
  const Nanos slice = hooks_ ? hooks_->WaitSlice() : Nanos(0);
  const int sliceMs =
      slice > Nanos(0) ? static_cast<int>(std::max<long long>(1, std::chrono::ceil<std::chrono::milliseconds>(slice).count()))
                       : 0;
  for (;;) {
    const int left = MillisLeft(deadline);
    if (net::WaitSocket(socket_, forWrite, sliceMs > 0 ? std::min(left, sliceMs) : left) != 0) return 1;
    if (SteadyTime::now() >= deadline) return 0;
    if (hooks_ && !hooks_->WaitGoesOn()) {
      waitStopped_ = true;
      return -1;
    }
  }
}

// One deadline covers the lookup and the attempts to connect: with a bound of 10 s and a lookup of
// 4 s, 6 s remain for the addresses.
bool NetSerial::ConnectAny(const std::string& name, std::string* error) {
  auto fail = [&](const std::string& text) {
    failure_ = text;
    if (error) *error = text;
    return false;
  };
  const auto deadline = SteadyTime::now() + timeouts_.connect;
  const Nanos slice = hooks_ ? hooks_->WaitSlice() : Nanos(0);

  // Owned by this call and the thread together. The thread has copies of host and port and no
  // pointer to this object, so the port may be destroyed while the resolver still runs.
  auto lookup = std::make_shared<Lookup>();
  std::thread([lookup, host = endpoint_.host, port = endpoint_.port] {
    std::string text;
    // Runs without the lock, so that the waiting side can keep its time. That side reads
    // `addresses` only after it has seen `finished` under the lock, when the thread no longer
    // writes to them.
    const bool found = lookup->addresses.Resolve(host, port, text);
    std::lock_guard<std::mutex> lock(lookup->mutex);
    lookup->found = found;
    lookup->text = text;
    lookup->finished = true;
    lookup->done.notify_all();
  }).detach();
  {
    std::unique_lock<std::mutex> lock(lookup->mutex);
    for (;;) {
      auto until = deadline;
      if (slice > Nanos(0))
        until = std::min(until, SteadyTime::now() + std::chrono::duration_cast<SteadyTime::duration>(slice));
      lookup->done.wait_until(lock, until, [&] { return lookup->finished; });
      if (lookup->finished || SteadyTime::now() >= deadline) break;
      if (!hooks_) continue;
      // Released while the hooks run, so that the thread can store its result meanwhile; the next
      // wait_until tests the condition first and sees it.
      lock.unlock();
      const bool goesOn = hooks_->WaitGoesOn();
      lock.lock();
      if (!goesOn) {
        waitStopped_ = true;
        break;
      }
    }
    if (!lookup->finished) {
      if (waitStopped_) {
        openFailure_.error = ECANCELED;
        openFailure_.systemText = net::ErrorOfCode(ECANCELED).text;
        return fail(name + ": соединение прервано");
      }
      openFailure_.hostUnknown = true;
      openFailure_.systemText = "нет ответа службы имен за " + Seconds(timeouts_.connect);
      return fail(name + ": узел " + endpoint_.host + " не найден (" + openFailure_.systemText + ")");
    }
    if (!lookup->found) {
      openFailure_.hostUnknown = true;
      openFailure_.systemText = lookup->text;
      return fail(name + ": узел " + endpoint_.host + " не найден (" + openFailure_.systemText + ")");
    }
  }

  const ConnectOutcome outcome =
      ConnectInTurn(lookup->addresses.First(), deadline, [this](net::SocketHandle s, SteadyTime::time_point until) {
        // WaitOn waits on socket_, so the socket being connected is put there for the wait.
        socket_ = s;
        return WaitOn(true, until);
      });
  // Also replaces the handle of a failed attempt, which ConnectInTurn has closed; left in place,
  // it would be closed a second time by Close.
  socket_ = outcome.socket;
  if (socket_ != net::kNoSocket) return true;
  const std::string reason = outcome.last.code == ETIMEDOUT   ? "нет ответа за " + Seconds(timeouts_.connect)
                             : outcome.last.code == ECANCELED ? "соединение прервано"
                                                              : outcome.last.text;
  openFailure_.error = outcome.last.code;
  openFailure_.systemText = outcome.last.text;
  return fail(name + ": нет соединения с " + endpoint_.host + " порт " + endpoint_.port + " (" + reason + ")");
}

// Tries the addresses in list order and returns the first connected socket, which then belongs to
// the caller; sockets that failed are closed here. `wait` answers as WaitOn does: above 0 ready, 0
// out of time, below 0 stopped. Without a connection `last` is the error of the last address
// tried, or EADDRNOTAVAIL when none was.
ConnectOutcome ConnectInTurn(const addrinfo* first, std::chrono::steady_clock::time_point deadline,
                             const std::function<int(net::SocketHandle, std::chrono::steady_clock::time_point)>& wait) {
  // Each address has its share of what is left of the bound: one that
  // never answers (an IPv6 address on a network without IPv6) leaves time
  // for the next.
  int count = 0;
  for (const addrinfo* a = first; a; a = net::ResolvedHost::Next(a)) ++count;
  ConnectOutcome outcome;
  outcome.last = net::ErrorOfCode(EADDRNOTAVAIL);
  for (const addrinfo* a = first; a; a = net::ResolvedHost::Next(a), --count) {
    const auto now = SteadyTime::now();
    if (now >= deadline) break;
    // With 9 s and three silent addresses each gets 3 s (9 / 3, 6 / 2, 3 / 1). If the first
    // refuses at once, the second may take 4.5 s: time not used passes to the later ones.
    const auto share = now + (deadline - now) / std::max(count, 1);
    bool pending = false;
    net::SocketError err;
    net::SocketHandle s = net::StartConnect(*a, pending, err);
    if (s != net::kNoSocket && pending) {
      const int ready = wait(s, share);
      // Ready only says that the attempt has ended; ConnectResult tells how.
      err = ready > 0 ? net::ConnectResult(s) : net::ErrorOfCode(ready < 0 ? ECANCELED : ETIMEDOUT);
      if (err.code != 0) {
        net::CloseSocket(s);
        s = net::kNoSocket;
      }
    }
    if (s != net::kNoSocket) {
      net::SendAtOnce(s);
      outcome.socket = s;
      return outcome;
    }
    outcome.last = err;
    // A stop is meant for the whole connection, not for one address.
    if (err.code == ECANCELED) break;
  }
  return outcome;
}

// Files given in the port name go before the defaults. Certificate and key are taken from the
// defaults only as a pair, when the name gives neither: a certificate from the name with the
// default key would not belong together.
bool NetSerial::StartTls(std::string* error) {
  net::TlsFiles files = endpoint_.tlsFiles;
  if (files.ca.empty()) files.ca = tlsDefaults_.ca;
  if (files.cert.empty() && files.key.empty()) {
    files.cert = tlsDefaults_.cert;
    files.key = tlsDefaults_.key;
  }
  tls_ = std::make_unique<net::TlsSession>();
  net::TlsError tlsError;
  bool going = tls_->Begin(socket_, endpoint_.host, files, tlsError);
  // The handshake has a time of its own, as long as the bound for connecting and counted from
  // here. If Begin failed, the loop is skipped and its error is reported below.
  const auto deadline = SteadyTime::now() + timeouts_.connect;
  while (going) {
    const net::TlsSession::Step step = tls_->Handshake(tlsError);
    if (step == net::TlsSession::Step::Done) return true;
    if (step == net::TlsSession::Step::Failed) break;
    // A handshake both sends and receives, so each step says which of the two it is waiting for.
    const int ready = WaitOn(step == net::TlsSession::Step::WantWrite, deadline);
    if (ready < 0) {
      // Dropped before Fail, which would otherwise call End on the session.
      tls_.reset();
      Fail("соединение прервано");
      if (error) *error = Failure();
      return false;
    }
    if (ready == 0) {
      tlsError = net::TlsError{net::TlsFailure::TimedOut, Seconds(timeouts_.connect)};
      break;
    }
  }
  tls_.reset();  // nothing more goes to the server, not even TLS's goodbye
  FailTls(tlsError);
  if (error) *error = Failure();
  return false;
}

// Records the first TLS error for the caller of Open and turns the given one into the text of the
// failure.
void NetSerial::FailTls(const net::TlsError& error) {
  if (openFailure_.tls.kind == net::TlsFailure::None) openFailure_.tls = error;
  Fail(TlsReasonText(error, endpoint_.host));
}

// A TLS error noted by SendSome or ReceiveSome says more than the bare result of the socket, so it
// goes first.
void NetSerial::FailOn(net::SocketIo io, const net::SocketError& err) {
  if (openFailure_.tls.kind != net::TlsFailure::None)
    FailTls(openFailure_.tls);
  else if (io == net::SocketIo::Closed)
    Fail("соединение закрыто сервером " + endpoint_.host);
  else
    Fail("соединение с " + endpoint_.host + " разорвано (" + err.text + ")");
}

// Callers get the same results with and without TLS. A TLS error is put aside in openFailure_.tls,
// where FailOn finds it.
net::SocketIo NetSerial::SendSome(const std::uint8_t* data, std::size_t count, std::size_t& sent,
                                  net::SocketError& err) {
  if (!tls_) return net::SendSome(socket_, data, count, sent, err);
  net::TlsError tlsError;
  const net::SocketIo io = tls_->Send(data, count, sent, err, tlsError);
  if (tlsError.kind != net::TlsFailure::None) openFailure_.tls = tlsError;
  return io;
}

net::SocketIo NetSerial::ReceiveSome(std::uint8_t* buffer, std::size_t count, std::size_t& got,
                                     net::SocketError& err) {
  if (!tls_) return net::ReceiveSome(socket_, buffer, count, got, err);
  net::TlsError tlsError;
  const net::SocketIo io = tls_->Receive(buffer, count, got, err, tlsError);
  if (tlsError.kind != net::TlsFailure::None) openFailure_.tls = tlsError;
  return io;
}

// Only the first reason is kept, as later errors tend to follow from it. rx_ is not cleared: Read
// can still hand out what came before the failure. With socket_ gone, the checks at the head of
// the other methods turn them away.
void NetSerial::Fail(const std::string& reason) {
  if (failure_.empty()) failure_ = endpoint_.url + ": " + reason;
  unsent_.clear();
  if (openFailure_.systemText.empty()) openFailure_.systemText = reason;
  if (tls_) tls_->End();
  tls_.reset();
  net::CloseSocket(socket_);
  socket_ = net::kNoSocket;
}

// Returns true only when the connection has taken all the bytes, waiting as needed. The stall
// bound counts from the last progress, not from the start: a slow connection that keeps taking a
// few bytes goes on, one that takes none for timeouts_.stall fails.
bool NetSerial::SendRaw(const std::vector<std::uint8_t>& bytes) {
  if (socket_ == net::kNoSocket || Failed()) return false;
  if (!unsent_.empty()) {
    // The answers kept go first, as they came before.
    std::vector<std::uint8_t> all;
    // The swap leaves unsent_ empty, so the inner call goes straight on to sending.
    all.swap(unsent_);
    all.insert(all.end(), bytes.begin(), bytes.end());
    return SendRaw(all);
  }
  std::size_t done = 0;
  auto lastProgress = SteadyTime::now();
  while (done < bytes.size()) {
    std::size_t sent = 0;
    net::SocketError err;
    const net::SocketIo io = SendSome(bytes.data() + done, bytes.size() - done, sent, err);
    if (io == net::SocketIo::Done) {
      done += sent;
      lastProgress = SteadyTime::now();
      continue;
    }
    if (io == net::SocketIo::WouldBlock) {
      const auto limit = lastProgress + timeouts_.stall;
      if (SteadyTime::now() >= limit) {
        Fail("соединение с " + endpoint_.host + " не принимает данные " + Seconds(timeouts_.stall));
        return false;
      }
      // Inside TLS a send may have to wait for bytes from the server, so the session names the
      // direction.
      if (WaitOn(!tls_ || tls_->WantsWrite(), limit) < 0) {
        Fail("соединение прервано");
        return false;
      }
      continue;
    }
    FailOn(io, err);
    return false;
  }
  return true;
}

// For use while receiving, where waiting is not wanted: what the connection does not take now
// stays in unsent_ for Pump or SendRaw. Bytes over the limit are dropped whole: with 4090 kept, 6
// more fit and 9 more do not.
void NetSerial::SendSoon(std::span<const std::uint8_t> bytes) {
  if (socket_ == net::kNoSocket || Failed() || unsent_.size() + bytes.size() > kMaxUnsent) return;
  unsent_.insert(unsent_.end(), bytes.begin(), bytes.end());
  SendUnsent();
}

void NetSerial::SendUnsent() {
  std::size_t done = 0;
  while (done < unsent_.size()) {
    std::size_t sent = 0;
    net::SocketError err;
    const net::SocketIo io = SendSome(unsent_.data() + done, unsent_.size() - done, sent, err);
    if (io == net::SocketIo::WouldBlock) break;
    if (io != net::SocketIo::Done) {
      FailOn(io, err);  // which drops what is kept
      // unsent_ is empty by now, and the erase below would reach past its end.
      return;
    }
    done += sent;
  }
  unsent_.erase(unsent_.begin(), unsent_.begin() + static_cast<std::ptrdiff_t>(done));
}

// Reads once without waiting. True means that bytes went to Take, which may itself have failed the
// connection by sending an answer, so callers have to ask Failed() too. False means that nothing
// was there or the connection is gone.
bool NetSerial::TakeArrived() {
  for (;;) {
    if (socket_ == net::kNoSocket || Failed()) return false;
    std::uint8_t buf[4096];
    std::size_t got = 0;
    net::SocketError err;
    const net::SocketIo io = ReceiveSome(buf, sizeof buf, got, err);
    if (io == net::SocketIo::Done) {
      // Acknowledge at once: a server that sends an answer in pieces with
      // Nagle's algorithm on holds each piece for the acknowledgement of the
      // one before, which would otherwise be delayed by up to 40 ms.
      net::AcknowledgeAtOnce(socket_);
      Take({buf, got});
      return true;
    }
    if (io != net::SocketIo::WouldBlock) {
      FailOn(io, err);
      return false;
    }
    // While the session reports something pending, the read is tried again, as a wait on the
    // socket might not show it.
    if (!tls_ || !tls_->Pending()) return false;
  }
}

// One step of receiving: takes what is there, otherwise sends what is kept and waits. True means
// that something came and time is left. False does not mean that nothing came, since bytes may
// arrive together with the deadline; callers look at their own condition once more. With a
// deadline already past, it looks once and does not wait.
bool NetSerial::Pump(SteadyTime::time_point deadline) {
  for (;;) {
    if (TakeArrived()) {
      if (Failed()) return false;
      // unasked_ grows with the data held and returns to 0 at a write or a purge, so a long
      // session of ordinary answers does not add up to the limit.
      if (unasked_ > kMaxUnaskedData) {
        // Far more than any answer: the server floods the line.
        FailOn(net::SocketIo::Failed, net::ErrorOfCode(ENOBUFS));
        return false;
      }
      return SteadyTime::now() < deadline;
    }
    if (!unsent_.empty()) SendUnsent();
    if (Failed() || socket_ == net::kNoSocket) return false;
    if (SteadyTime::now() >= deadline) return false;
    // Answers the connection has not taken yet: the wait is for it to take
    // them (inside TLS, for what the session's last step waits for).
    if (WaitOn(tls_ ? tls_->WantsWrite() : !unsent_.empty(), deadline) <= 0) return false;
  }
}

// rx_ is emptied in every round, so that a flood does not pile up in it. Bytes still on their way
// are not reached by this; Rfc2217Serial adds a purge at the server for them.
void NetSerial::DrainReceived() {
  const auto until = SteadyTime::now() + kDrainTime;
  while (TakeArrived()) {
    rx_.clear();
    if (SteadyTime::now() >= until) break;
  }
  rx_.clear();
  unasked_ = 0;
}

// Only data of the line passes here, so Telnet commands do not count in unasked_.
void NetSerial::Hold(std::span<const std::uint8_t> data) {
  rx_.insert(rx_.end(), data.begin(), data.end());
  unasked_ += data.size();
}

// Reckons when the server's port will have put the characters on the line, from the baud rate and
// the end of what was written before.
void NetSerial::NoteWireTime(std::size_t count) {
  wireFreeAt_ = WireEndOfWrite(wireFreeAt_, SteadyTime::now(), count, baud_);
}

// Goes by the reckoned time and does not ask the server. True once that time is reached; false
// without a connection, when `bound` is shorter than the rest, or after a stop. With 30 ms to go
// and a bound of 5 s it sleeps about 30 ms.
bool NetSerial::WaitTransmitterEmpty(Nanos bound) {
  if (socket_ == net::kNoSocket) return false;
  const auto now = SteadyTime::now();
  if (wireFreeAt_ <= now) return true;
  const Nanos wait = std::min(bound, std::chrono::duration_cast<Nanos>(wireFreeAt_ - now));
  if (hooks_) {
    // In the hooks' slices; a stop of the waits ends it at once.
    SteadyClock steady;
    WaitingClock(steady, *hooks_).SleepFor(wait);
    if (hooks_->WaitsStopped()) waitStopped_ = true;
  } else {
    std::this_thread::sleep_for(wait);
  }
  return SteadyTime::now() >= wireFreeAt_;
}

// The line time is reckoned from `count`, not from the size of `out`: what the encoding adds
// travels over the network only. Nine bytes with one 0xFF are ten in Telnet but still nine
// characters on the line.
bool NetSerial::Write(const std::uint8_t* data, std::size_t count) {
  if (socket_ == net::kNoSocket || Failed()) return false;
  std::vector<std::uint8_t> out;
  out.reserve(count + 8);
  Encode({data, count}, out);
  if (!SendRaw(out)) return false;
  // What comes from now on counts as the answer to this request.
  unasked_ = 0;
  NoteWireTime(count);
  return true;
}

// Waits until `count` bytes are there, or until readTimeout_ has passed for the read as a whole,
// and may return fewer, even 0. Surplus bytes stay for the next call: of 10 in rx_, a read of 4
// leaves 6.
std::size_t NetSerial::Read(std::uint8_t* buffer, std::size_t count) {
  if (count == 0) return 0;
  const auto deadline = SteadyTime::now() + readTimeout_;
  // A stop ends only the read it came in; the next one starts afresh.
  waitStopped_ = false;
  while (rx_.size() < count && SteadyTime::now() < deadline) {
    // Nothing more can come over a failed connection: the read returns at
    // once, so that the exchange's retries end without waiting for nothing.
    if (!Pump(deadline) && (Failed() || waitStopped_)) break;
  }
  const std::size_t n = std::min(count, rx_.size());
  std::copy_n(rx_.begin(), n, buffer);
  rx_.erase(rx_.begin(), rx_.begin() + static_cast<std::ptrdiff_t>(n));
  return n;
}

// ---------------------------------------------------------------- RFC 2217

bool Rfc2217Serial::OpenUrl(const std::string& url, std::string* error) {
  // All of this describes one connection. waitControl_ and waitPurge_ go back to true because the
  // server opened now may answer what the last one did not.
  answers_.clear();
  replies_.clear();
  std::fill(std::begin(willSent_), std::end(willSent_), false);
  std::fill(std::begin(doSent_), std::end(doSent_), false);
  std::fill(std::begin(wontSent_), std::end(wontSent_), false);
  std::fill(std::begin(dontSent_), std::end(dontSent_), false);
  comPortAccepted_.reset();
  binaryToServer_ = binaryFromServer_ = binaryRefused_ = false;
  format_.reset();
  waitControl_ = waitPurge_ = true;
  purgePending_ = false;
  dtr_.reset();
  rts_.reset();
  break_.reset();
  decoder_ = telnet::Decoder{};
  if (!Connect(url, NetEndpoint::Kind::Rfc2217, error)) return false;

  // Everything is offered at once, without waiting for the server to begin. The flags record what
  // was sent, so that OnVerb takes the server's DO and WILL as answers and does not answer them in
  // turn.
  std::vector<std::uint8_t> hello;
  for (std::uint8_t option : {telnet::kOptBinary, telnet::kOptSga}) {
    telnet::AppendVerb(hello, telnet::kWill, option);
    telnet::AppendVerb(hello, telnet::kDo, option);
    willSent_[option] = doSent_[option] = true;
  }
  telnet::AppendVerb(hello, telnet::kWill, telnet::kOptComPort);
  willSent_[telnet::kOptComPort] = true;
  if (!SendRaw(hello)) {
    if (error) *error = Failure();
    return false;
  }
  // COM-PORT-OPTION and binary mode both ways: a byte 0xFF or a CR of the
  // controller's frames must pass as it is.
  const auto deadline = SteadyTime::now() + timeouts_.setting;
  // A refusal settles the matter too, so that failing does not take the whole time.
  // comPortAccepted_ without a value means no answer yet and false a refusal; the messages below
  // keep the two apart.
  auto settled = [&] {
    return comPortAccepted_ && (!*comPortAccepted_ || binaryRefused_ || (binaryToServer_ && binaryFromServer_));
  };
  while (!settled() && Pump(deadline)) {
  }
  if (!comPortAccepted_ || !*comPortAccepted_) {
    if (!Failed())
      Fail(comPortAccepted_ ? "сервер " + endpoint_.host + " не поддерживает RFC 2217 (отказ от COM-PORT-OPTION)"
                            : "сервер " + endpoint_.host + " не ответил на COM-PORT-OPTION (RFC 2217) за " +
                                  Seconds(timeouts_.setting));
    if (error) *error = Failure();
    return false;
  }
  if (!binaryToServer_ || !binaryFromServer_) {
    if (!Failed())
      Fail("сервер " + endpoint_.host + " не согласовал двоичный режим (Telnet BINARY) " +
           (!binaryToServer_ && !binaryFromServer_ ? "в обе стороны"
            : !binaryToServer_                     ? "для данных к серверу"
                                                   : "для данных от сервера") +
           "; байты кадров исказились бы");
    if (error) *error = Failure();
    return false;
  }
  // The program does not use the line and modem state notices: the server
  // is asked not to send them (and those that come are dropped).
  std::vector<std::uint8_t> masks;
  const std::uint8_t none[1] = {0};
  telnet::AppendComPort(masks, telnet::kSetLineStateMask, none);
  telnet::AppendComPort(masks, telnet::kSetModemStateMask, none);
  if (!SendRaw(masks)) {
    if (error) *error = Failure();
    return false;
  }
  return true;
}

void Rfc2217Serial::Close() {
  NetSerial::Close();
  answers_.clear();
}

// In Telnet 0xFF begins a command, so as data it has to be sent twice.
void Rfc2217Serial::Encode(std::span<const std::uint8_t> data, std::vector<std::uint8_t>& out) {
  telnet::AppendEscaped(out, data);
}

// Answers a verb only when it changes what was last said about the option. Without this rule two
// sides confirming each other's confirmations would never come to an end. The answers gather in
// replies_, and Take sends them.
void Rfc2217Serial::OnVerb(std::uint8_t verb, std::uint8_t option) {
  const bool ours = option == telnet::kOptBinary || option == telnet::kOptSga || option == telnet::kOptComPort;
  const bool binary = option == telnet::kOptBinary;
  if (binary) {
    // Each direction is agreed separately: the server's DO allows binary data to it, its WILL
    // announces binary data from it.
    if (verb == telnet::kDo) binaryToServer_ = true;
    if (verb == telnet::kWill) binaryFromServer_ = true;
    if (verb == telnet::kDont) binaryToServer_ = false;
    if (verb == telnet::kWont) binaryFromServer_ = false;
    if (verb == telnet::kDont || verb == telnet::kWont) binaryRefused_ = true;
  }
  switch (verb) {
    case telnet::kDo:
      if (option == telnet::kOptComPort) comPortAccepted_ = true;
      // After the opening WILL a DO is just the answer and gets none. An option not known here
      // gets one WONT, however often the server asks.
      if (ours && !willSent_[option]) {
        telnet::AppendVerb(replies_, telnet::kWill, option);
        willSent_[option] = true;
      } else if (!ours && !wontSent_[option]) {
        telnet::AppendVerb(replies_, telnet::kWont, option);
        wontSent_[option] = true;
      }
      break;
    case telnet::kDont:
      if (option == telnet::kOptComPort) comPortAccepted_ = false;
      // Only an option offered before has to be taken back; otherwise the DONT changes nothing and
      // gets no reply.
      if (willSent_[option]) {
        willSent_[option] = false;
        telnet::AppendVerb(replies_, telnet::kWont, option);
      }
      break;
    case telnet::kWill: {
      // COM-PORT-OPTION is missing here on purpose of direction: this side offers it with WILL and
      // the server agrees with DO, so a WILL for it from the server gets a DONT.
      const bool wanted = option == telnet::kOptBinary || option == telnet::kOptSga;
      if (wanted && !doSent_[option]) {
        telnet::AppendVerb(replies_, telnet::kDo, option);
        doSent_[option] = true;
      } else if (!wanted && !dontSent_[option]) {
        telnet::AppendVerb(replies_, telnet::kDont, option);
        dontSent_[option] = true;
      }
      break;
    }
    case telnet::kWont:
      if (doSent_[option]) {
        doSent_[option] = false;
        telnet::AppendVerb(replies_, telnet::kDont, option);
      }
      break;
    default:
      break;
  }
}

// Sorts the stream into line data, option verbs and answers to port commands. The events are
// handled in the order of arrival, on which the purge depends: data before its answer is dropped,
// data after it is kept.
void Rfc2217Serial::Take(std::span<const std::uint8_t> bytes) {
  std::vector<telnet::Event> events;
  decoder_.Feed(bytes, events);
  for (const auto& e : events) {
    switch (e.kind) {
      case telnet::Event::Kind::Data:
        Hold(e.bytes);
        break;
      case telnet::Event::Kind::Verb:
        OnVerb(e.verb, e.option);
        break;
      case telnet::Event::Kind::Sub:
        // RFC 2217 numbers the server's messages 100 above the client's: SET-BAUDRATE, 1, is
        // answered as 101.
        if (e.option == telnet::kOptComPort && !e.bytes.empty() && e.bytes[0] > telnet::kServerOffset) {
          const auto command = static_cast<std::uint8_t>(e.bytes[0] - telnet::kServerOffset);
          if (command == telnet::kPurgeData && purgePending_) {
            rx_.clear();  // received before the purge took effect
            purgePending_ = false;
          } else if (command >= telnet::kSetBaudRate && command <= telnet::kSetControl &&
                     std::none_of(answers_.begin(), answers_.end(),
                                  [&](const Answer& a) { return a.command == command; })) {
            // The first byte was the command; what follows it is the value in force.
            answers_.push_back(Answer{command, {e.bytes.begin() + 1, e.bytes.end()}});
          }
          // Notices, the answers to stopping them, a second answer to a
          // command and answers to commands never sent: nothing waits for these.
        }
        // Line and modem state notices and other options carry nothing the program uses.
        break;
    }
  }
  // Sent together once the events are through, and with SendSoon, since SendRaw could wait here in
  // the middle of a receive.
  if (!replies_.empty()) {
    SendSoon(replies_);
    replies_.clear();
  }
}

// Takes the answer out of answers_, so it serves one caller only. The first round looks without
// pumping, as the answer may have come while another one was awaited.
std::optional<Rfc2217Serial::Answer> Rfc2217Serial::WaitAnswer(std::uint8_t command, SteadyTime::time_point deadline) {
  for (bool more = true;; more = Pump(deadline)) {
    // The bytes that came with the deadline may hold the answer.
    auto it = std::find_if(answers_.begin(), answers_.end(), [&](const Answer& a) { return a.command == command; });
    if (it != answers_.end()) {
      Answer a = *it;
      answers_.erase(it);
      return a;
    }
    if (!more) return std::nullopt;
  }
}

// Used just before a command is sent, so that an answer already here from an earlier one is not
// taken for the new one.
void Rfc2217Serial::DropAnswers(std::uint8_t command) {
  std::erase_if(answers_, [&](const Answer& a) { return a.command == command; });
}

// Brings the server's port to the format and checks each value it reports; a missing or different
// one fails the connection, because frames in a wrong format would be useless.
void Rfc2217Serial::SetFormat(const CharFormat& format, bool drainFirst) {
  if (socket_ == net::kNoSocket || Failed()) return;
  // The characters written before must leave in the old format: the server
  // changes it as soon as the command arrives.
  if (drainFirst) WaitTransmitterEmpty(Nanos(std::chrono::seconds(5)));
  struct Step {
    std::uint8_t command;
    std::vector<std::uint8_t> value;
  };
  // Only what differs from format_ is sent: from 9600 even to 9600 none that is the parity alone.
  // With format_ unset all four settings go out, among them the 8 data bits, which do not change
  // later.
  std::vector<Step> steps;
  if (!format_ || format_->baud != format.baud)
    steps.push_back({telnet::kSetBaudRate, telnet::BaudValue(static_cast<std::uint32_t>(format.baud))});
  if (!format_) steps.push_back({telnet::kSetDataSize, {8}});
  if (!format_ || format_->parity != format.parity)
    steps.push_back({telnet::kSetParity, {telnet::ParityCode(format.parity)}});
  if (!format_ || format_->stopBits != format.stopBits)
    steps.push_back({telnet::kSetStopSize, {static_cast<std::uint8_t>(format.stopBits >= 2 ? 2 : 1)}});
  if (steps.empty()) return;
  std::vector<std::uint8_t> out;
  for (const auto& s : steps) {
    DropAnswers(s.command);
    telnet::AppendComPort(out, s.command, s.value);
  }
  // All commands go in one send and their answers share one deadline, so four settings cost about
  // one round trip.
  if (!SendRaw(out)) return;
  baud_ = format.baud;
  // Unknown until every answer has been checked. The early returns below leave it unset, so that
  // no unconfirmed format is compared against later.
  format_.reset();
  const auto deadline = SteadyTime::now() + timeouts_.setting;
  for (const auto& s : steps) {
    auto answer = WaitAnswer(s.command, deadline);
    if (!answer) {
      if (!Failed())
        Fail("сервер " + endpoint_.host + " не ответил на " + telnet::CommandName(s.command) + " за " +
             Seconds(timeouts_.setting));
      return;
    }
    // Some servers add bytes after the value in force: the value is what counts.
    const bool same = answer->value.size() >= s.value.size() &&
                      std::equal(s.value.begin(), s.value.end(), answer->value.begin());
    // A server may answer with another value than the one asked for: 9600 goes out as 00 00 25 80,
    // and 00 00 4B 00 in return means 19200.
    if (!same) {
      std::string wanted;
      if (s.command == telnet::kSetBaudRate) wanted = "скорость " + std::to_string(format.baud);
      if (s.command == telnet::kSetDataSize) wanted = "8 бит данных";
      if (s.command == telnet::kSetParity) wanted = "четность " + ParityName(format.parity);
      if (s.command == telnet::kSetStopSize) wanted = std::to_string(format.stopBits) + " стоп-бит";
      Fail("сервер " + endpoint_.host + " не установил " + wanted + " (" + telnet::CommandName(s.command) + ")");
      return;
    }
  }
  format_ = format;
}

// Switches one line or the break state; `value` is the SET-CONTROL code for it. An unset `state`
// equals neither true nor false, so the first call after opening always sends, and later ones only
// on a change.
void Rfc2217Serial::Line(std::optional<bool>& state, bool on, std::uint8_t value) {
  if (socket_ == net::kNoSocket || Failed() || state == on) return;
  DropAnswers(telnet::kSetControl);
  std::vector<std::uint8_t> out;
  const std::uint8_t v[1] = {value};
  telnet::AppendComPort(out, telnet::kSetControl, v);
  if (!SendRaw(out)) return;
  // Noted as soon as it is sent: a missing answer does not count as a failure here.
  state = on;
  if (!waitControl_) return;
  // A server on a port without modem lines (a pty) never answers: the lines
  // are not checked on a local port either, so this waits once, briefly.
  if (!WaitAnswer(telnet::kSetControl, SteadyTime::now() + timeouts_.control)) waitControl_ = false;
}

// Empties this side at once and asks the server to empty its own buffer, without waiting for the
// answer; the request that follows can go out right away. The wait is left to Read.
void Rfc2217Serial::PurgeInput() {
  if (socket_ == net::kNoSocket || Failed()) return;
  DrainReceived();
  DropAnswers(telnet::kPurgeData);
  std::vector<std::uint8_t> out;
  const std::uint8_t v[1] = {telnet::kPurgeReceive};
  telnet::AppendComPort(out, telnet::kPurgeData, v);
  if (!SendRaw(out)) return;
  // For a server found not to answer purges, purgePending_ stays false, and Read begins without
  // the wait.
  if (waitPurge_) {
    purgePending_ = true;
    purgeSentAt_ = SteadyTime::now();
  }
}

// Settles an open purge before any byte is handed out, as rx_ may still hold bytes from before it.
// The limit counts from the sending of the purge, so time spent since then is not waited again.
// The read itself then gets its full readTimeout_.
std::size_t Rfc2217Serial::Read(std::uint8_t* buffer, std::size_t count) {
  if (purgePending_) {
    // Take() drops what came before the answer; a server that does not
    // answer within the control time is not waited for again.
    const auto limit = purgeSentAt_ + timeouts_.control;
    while (purgePending_ && Pump(limit)) {
    }
    if (purgePending_) {
      purgePending_ = false;
      // A lost connection says nothing about whether the server answers purges.
      if (!Failed()) waitPurge_ = false;
    }
  }
  return NetSerial::Read(buffer, count);
}

// ---------------------------------------------------------------- raw TCP

bool RawTcpSerial::OpenUrl(const std::string& url, std::string* error) {
  return Connect(url, NetEndpoint::Kind::RawTcp, error);
}

void RawTcpSerial::Take(std::span<const std::uint8_t> bytes) { Hold(bytes); }

void RawTcpSerial::Encode(std::span<const std::uint8_t> data, std::vector<std::uint8_t>& out) {
  out.insert(out.end(), data.begin(), data.end());
}

// The baud rate only serves to reckon the line time here, as plain TCP carries no settings to the
// server. A parity other than None therefore fails the connection, so that no frames go out in the
// wrong format.
void RawTcpSerial::SetFormat(const CharFormat& format, bool drainFirst) {
  if (socket_ == net::kNoSocket || Failed()) return;
  if (drainFirst) WaitTransmitterEmpty(Nanos(std::chrono::seconds(5)));
  baud_ = format.baud;
  if (format.parity != Parity::None)
    Fail("простой TCP не передает смену формата знака (четность " + ParityName(format.parity) +
         ", сетевой номер не 0); нужен rfc2217://");
}

// Switching off is accepted in silence, since the line was never switched on from here; only
// switching on asks for something plain TCP cannot do.
void RawTcpSerial::SetRts(bool on) {
  if (on && socket_ != net::kNoSocket && !Failed()) Fail("простой TCP не переключает линию RTS (RS-485); нужен rfc2217://");
}

// As with RTS, only switching on fails.
void RawTcpSerial::SetBreak(bool on) {
  if (on && socket_ != net::kNoSocket && !Failed()) Fail("простой TCP не передает состояние BREAK (RS-485); нужен rfc2217://");
}

// Drops only what has reached this side; there is no command to empty the server's buffer.
void RawTcpSerial::PurgeInput() {
  if (socket_ == net::kNoSocket || Failed()) return;
  DrainReceived();
}

}  // namespace namelor
