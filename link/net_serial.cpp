#include "link/net_serial.h"

#include <algorithm>
#include <cerrno>
#include <thread>

#include "platform/duration_text.h"

namespace namelor {

namespace {

using SteadyTime = std::chrono::steady_clock;

int MillisLeft(SteadyTime::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyTime::now()).count();
  if (left <= 0) return 0;
  return static_cast<int>(std::min<long long>(left + 1, 60'000));
}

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

// One of the host's addresses, within the deadline: the connected socket,
// without Nagle's delay, or kNoSocket with the reason (ETIMEDOUT once the
// deadline has passed).
net::SocketHandle ConnectTo(const addrinfo& a, SteadyTime::time_point deadline, net::SocketError& error) {
  bool pending = false;
  net::SocketHandle s = net::StartConnect(a, pending, error);
  if (s == net::kNoSocket) return s;
  if (pending) {
    if (net::WaitSocket(s, true, MillisLeft(deadline)) == 0)
      error = net::ErrorOfCode(ETIMEDOUT);
    else
      error = net::ConnectResult(s);
    if (error.code != 0) {
      net::CloseSocket(s);
      return net::kNoSocket;
    }
  }
  net::SendAtOnce(s);
  return s;
}

}  // namespace

// ---------------------------------------------------------------- NetSerial

NetSerial::~NetSerial() { NetSerial::Close(); }

void NetSerial::Close() {
  net::CloseSocket(socket_);
  socket_ = net::kNoSocket;
  opened_ = false;
  rx_.clear();
}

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

bool NetSerial::Connect(const std::string& name, NetEndpoint::Kind kind, std::string* error) {
  Close();
  failure_.clear();
  openFailure_ = OpenFailure{};
  wireFreeAt_ = {};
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

  net::ResolvedHost found;
  std::string resolveText;
  if (!found.Resolve(endpoint_.host, endpoint_.port, resolveText)) {
    openFailure_.hostUnknown = true;
    openFailure_.systemText = resolveText;
    return fail(name + ": узел " + endpoint_.host + " не найден (" + openFailure_.systemText + ")");
  }

  std::string reason = "нет адреса";
  net::SocketError last = net::ErrorOfCode(EADDRNOTAVAIL);
  const auto deadline = SteadyTime::now() + timeouts_.connect;
  for (const addrinfo* a = found.First(); a; a = net::ResolvedHost::Next(a)) {
    net::SocketError err;
    socket_ = ConnectTo(*a, deadline, err);
    if (socket_ != net::kNoSocket) break;
    last = err;
    reason = err.code == ETIMEDOUT ? "нет ответа за " + Seconds(timeouts_.connect) : err.text;
    if (SteadyTime::now() >= deadline) break;
  }
  if (socket_ == net::kNoSocket) {
    openFailure_.error = last.code;
    openFailure_.systemText = last.text;
    return fail(name + ": нет соединения с " + endpoint_.host + " порт " + endpoint_.port + " (" + reason + ")");
  }
  return true;
}

void NetSerial::Fail(const std::string& reason) {
  if (failure_.empty()) failure_ = endpoint_.url + ": " + reason;
  if (openFailure_.systemText.empty()) openFailure_.systemText = reason;
  net::CloseSocket(socket_);
  socket_ = net::kNoSocket;
}

bool NetSerial::SendRaw(const std::vector<std::uint8_t>& bytes) {
  if (socket_ == net::kNoSocket || Failed()) return false;
  std::size_t done = 0;
  auto lastProgress = SteadyTime::now();
  while (done < bytes.size()) {
    std::size_t sent = 0;
    net::SocketError err;
    const net::SocketIo io = net::SendSome(socket_, bytes.data() + done, bytes.size() - done, sent, err);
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
      net::WaitSocket(socket_, true, MillisLeft(limit));
      continue;
    }
    Fail("соединение с " + endpoint_.host + " разорвано (" + err.text + ")");
    return false;
  }
  return true;
}

bool NetSerial::Pump(SteadyTime::time_point deadline) {
  for (;;) {
    if (socket_ == net::kNoSocket || Failed()) return false;
    std::uint8_t buf[4096];
    std::size_t got = 0;
    net::SocketError err;
    const net::SocketIo io = net::ReceiveSome(socket_, buf, sizeof buf, got, err);
    if (io == net::SocketIo::Done) {
      // Acknowledge at once: a server that sends an answer in pieces with
      // Nagle's algorithm on holds each piece for the acknowledgement of the
      // one before, which would otherwise be delayed by up to 40 ms.
      net::AcknowledgeAtOnce(socket_);
      Take({buf, got});
      return true;
    }
    if (io == net::SocketIo::Closed) {
      Fail("соединение закрыто сервером " + endpoint_.host);
      return false;
    }
    if (io == net::SocketIo::Failed) {
      Fail("соединение с " + endpoint_.host + " разорвано (" + err.text + ")");
      return false;
    }
    const int wait = MillisLeft(deadline);
    if (wait <= 0) return false;
    if (net::WaitSocket(socket_, false, wait) == 0) return false;
  }
}

void NetSerial::NoteWireTime(std::size_t count) {
  wireFreeAt_ = WireEndOfWrite(wireFreeAt_, SteadyTime::now(), count, baud_);
}

bool NetSerial::WaitTransmitterEmpty(Nanos bound) {
  if (socket_ == net::kNoSocket) return false;
  const auto limit = SteadyTime::now() + std::chrono::duration_cast<SteadyTime::duration>(bound);
  std::this_thread::sleep_until(std::min(wireFreeAt_, limit));
  return SteadyTime::now() >= wireFreeAt_;
}

bool NetSerial::Write(const std::uint8_t* data, std::size_t count) {
  if (socket_ == net::kNoSocket || Failed()) return false;
  std::vector<std::uint8_t> out;
  out.reserve(count + 8);
  Encode({data, count}, out);
  if (!SendRaw(out)) return false;
  NoteWireTime(count);
  return true;
}

std::size_t NetSerial::Read(std::uint8_t* buffer, std::size_t count) {
  if (count == 0) return 0;
  const auto deadline = SteadyTime::now() + readTimeout_;
  while (rx_.size() < count && SteadyTime::now() < deadline) {
    // Nothing more can come over a failed connection: the read returns at
    // once, so that the exchange's retries end without waiting for nothing.
    if (!Pump(deadline) && Failed()) break;
  }
  const std::size_t n = std::min(count, rx_.size());
  std::copy_n(rx_.begin(), n, buffer);
  rx_.erase(rx_.begin(), rx_.begin() + static_cast<std::ptrdiff_t>(n));
  return n;
}

// ---------------------------------------------------------------- RFC 2217

bool Rfc2217Serial::OpenUrl(const std::string& url, std::string* error) {
  answers_.clear();
  replies_.clear();
  std::fill(std::begin(willSent_), std::end(willSent_), false);
  std::fill(std::begin(doSent_), std::end(doSent_), false);
  comPortAccepted_.reset();
  format_.reset();
  waitControl_ = waitPurge_ = true;
  purgePending_ = false;
  dtr_.reset();
  rts_.reset();
  break_.reset();
  decoder_ = telnet::Decoder{};
  if (!Connect(url, NetEndpoint::Kind::Rfc2217, error)) return false;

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
  const auto deadline = SteadyTime::now() + timeouts_.setting;
  while (!comPortAccepted_ && Pump(deadline)) {
  }
  if (!comPortAccepted_ || !*comPortAccepted_) {
    if (!Failed())
      Fail(comPortAccepted_ ? "сервер " + endpoint_.host + " не поддерживает RFC 2217 (отказ от COM-PORT-OPTION)"
                            : "сервер " + endpoint_.host + " не ответил на COM-PORT-OPTION (RFC 2217) за " +
                                  Seconds(timeouts_.setting));
    if (error) *error = Failure();
    return false;
  }
  return true;
}

void Rfc2217Serial::Close() {
  NetSerial::Close();
  answers_.clear();
}

void Rfc2217Serial::Encode(std::span<const std::uint8_t> data, std::vector<std::uint8_t>& out) {
  telnet::AppendEscaped(out, data);
}

void Rfc2217Serial::OnVerb(std::uint8_t verb, std::uint8_t option) {
  const bool ours = option == telnet::kOptBinary || option == telnet::kOptSga || option == telnet::kOptComPort;
  switch (verb) {
    case telnet::kDo:
      if (option == telnet::kOptComPort) comPortAccepted_ = true;
      if (!willSent_[option]) {
        telnet::AppendVerb(replies_, ours ? telnet::kWill : telnet::kWont, option);
        willSent_[option] = ours;
      }
      break;
    case telnet::kDont:
      if (option == telnet::kOptComPort) comPortAccepted_ = false;
      if (willSent_[option]) {
        willSent_[option] = false;
        telnet::AppendVerb(replies_, telnet::kWont, option);
      }
      break;
    case telnet::kWill: {
      const bool wanted = option == telnet::kOptBinary || option == telnet::kOptSga;
      if (!doSent_[option]) {
        telnet::AppendVerb(replies_, wanted ? telnet::kDo : telnet::kDont, option);
        doSent_[option] = wanted;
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

void Rfc2217Serial::Take(std::span<const std::uint8_t> bytes) {
  std::vector<telnet::Event> events;
  decoder_.Feed(bytes, events);
  for (const auto& e : events) {
    switch (e.kind) {
      case telnet::Event::Kind::Data:
        rx_.insert(rx_.end(), e.bytes.begin(), e.bytes.end());
        break;
      case telnet::Event::Kind::Verb:
        OnVerb(e.verb, e.option);
        break;
      case telnet::Event::Kind::Sub:
        if (e.option == telnet::kOptComPort && !e.bytes.empty() && e.bytes[0] > telnet::kServerOffset) {
          const auto command = static_cast<std::uint8_t>(e.bytes[0] - telnet::kServerOffset);
          if (command == telnet::kPurgeData && purgePending_) {
            rx_.clear();  // received before the purge took effect
            purgePending_ = false;
          } else {
            answers_.push_back(Answer{command, {e.bytes.begin() + 1, e.bytes.end()}});
          }
        }
        // Line and modem state notices and other options carry nothing the program uses.
        break;
    }
  }
  if (!replies_.empty()) {
    std::vector<std::uint8_t> out;
    out.swap(replies_);
    SendRaw(out);
  }
}

std::optional<Rfc2217Serial::Answer> Rfc2217Serial::WaitAnswer(std::uint8_t command, SteadyTime::time_point deadline) {
  for (;;) {
    auto it = std::find_if(answers_.begin(), answers_.end(), [&](const Answer& a) { return a.command == command; });
    if (it != answers_.end()) {
      Answer a = *it;
      answers_.erase(it);
      return a;
    }
    if (!Pump(deadline)) return std::nullopt;
  }
}

void Rfc2217Serial::DropAnswers(std::uint8_t command) {
  std::erase_if(answers_, [&](const Answer& a) { return a.command == command; });
}

void Rfc2217Serial::SetFormat(const CharFormat& format, bool drainFirst) {
  if (socket_ == net::kNoSocket || Failed()) return;
  // The characters written before must leave in the old format: the server
  // changes it as soon as the command arrives.
  if (drainFirst) WaitTransmitterEmpty(Nanos(std::chrono::seconds(5)));
  struct Step {
    std::uint8_t command;
    std::vector<std::uint8_t> value;
  };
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
  if (!SendRaw(out)) return;
  baud_ = format.baud;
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
    if (answer->value != s.value) {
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

void Rfc2217Serial::Line(std::optional<bool>& state, bool on, std::uint8_t value) {
  if (socket_ == net::kNoSocket || Failed() || state == on) return;
  DropAnswers(telnet::kSetControl);
  std::vector<std::uint8_t> out;
  const std::uint8_t v[1] = {value};
  telnet::AppendComPort(out, telnet::kSetControl, v);
  if (!SendRaw(out)) return;
  state = on;
  if (!waitControl_) return;
  // A server on a port without modem lines (a pty) never answers: the lines
  // are not checked on a local port either, so this waits once, briefly.
  if (!WaitAnswer(telnet::kSetControl, SteadyTime::now() + timeouts_.control)) waitControl_ = false;
}

void Rfc2217Serial::PurgeInput() {
  if (socket_ == net::kNoSocket || Failed()) return;
  while (Pump(SteadyTime::now())) {
  }
  rx_.clear();
  DropAnswers(telnet::kPurgeData);
  std::vector<std::uint8_t> out;
  const std::uint8_t v[1] = {telnet::kPurgeReceive};
  telnet::AppendComPort(out, telnet::kPurgeData, v);
  if (!SendRaw(out)) return;
  if (waitPurge_) {
    purgePending_ = true;
    purgeSentAt_ = SteadyTime::now();
  }
}

std::size_t Rfc2217Serial::Read(std::uint8_t* buffer, std::size_t count) {
  if (purgePending_) {
    // Take() drops what came before the answer; a server that does not
    // answer within the control time is not waited for again.
    const auto limit = purgeSentAt_ + timeouts_.control;
    while (purgePending_ && Pump(limit)) {
    }
    if (purgePending_) {
      purgePending_ = false;
      if (!Failed()) waitPurge_ = false;
    }
  }
  return NetSerial::Read(buffer, count);
}

// ---------------------------------------------------------------- raw TCP

bool RawTcpSerial::OpenUrl(const std::string& url, std::string* error) {
  return Connect(url, NetEndpoint::Kind::RawTcp, error);
}

void RawTcpSerial::Take(std::span<const std::uint8_t> bytes) {
  rx_.insert(rx_.end(), bytes.begin(), bytes.end());
}

void RawTcpSerial::Encode(std::span<const std::uint8_t> data, std::vector<std::uint8_t>& out) {
  out.insert(out.end(), data.begin(), data.end());
}

void RawTcpSerial::SetFormat(const CharFormat& format, bool drainFirst) {
  if (socket_ == net::kNoSocket || Failed()) return;
  if (drainFirst) WaitTransmitterEmpty(Nanos(std::chrono::seconds(5)));
  baud_ = format.baud;
  if (format.parity != Parity::None)
    Fail("простой TCP не передает смену формата знака (четность " + ParityName(format.parity) +
         ", сетевой номер не 0); нужен rfc2217://");
}

void RawTcpSerial::SetRts(bool on) {
  if (on && socket_ != net::kNoSocket && !Failed()) Fail("простой TCP не переключает линию RTS (RS-485); нужен rfc2217://");
}

void RawTcpSerial::SetBreak(bool on) {
  if (on && socket_ != net::kNoSocket && !Failed()) Fail("простой TCP не передает состояние BREAK (RS-485); нужен rfc2217://");
}

void RawTcpSerial::PurgeInput() {
  if (socket_ == net::kNoSocket || Failed()) return;
  while (Pump(SteadyTime::now())) {
  }
  rx_.clear();
}

}  // namespace namelor
