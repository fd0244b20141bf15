// The names of network ports, on every system (also where the network
// backends are not built).
#include <algorithm>
#include <cstdio>

#include "link/net_serial.h"

namespace namelor {

namespace {

struct Scheme {
  const char* prefix;
  NetEndpoint::Kind kind;
  bool tls;
};
constexpr Scheme kSchemes[] = {{"rfc2217://", NetEndpoint::Kind::Rfc2217, false},
                               {"tcp://", NetEndpoint::Kind::RawTcp, false},
                               {"rfc2217+tls://", NetEndpoint::Kind::Rfc2217, true},
                               {"tcp+tls://", NetEndpoint::Kind::RawTcp, true}};

// 0..15 for a digit in either case, -1 for other characters, which Unescape takes as a malformed
// escape.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// %XX decoded; false on a malformed escape.
bool Unescape(const std::string& in, std::string& out) {
  out.clear();
  for (std::size_t i = 0; i < in.size(); ++i) {
    if (in[i] != '%') {
      out += in[i];
      continue;
    }
    // Both digits must lie inside the string: for "%4" i + 2 equals the size, 2, and the name is
    // refused before in[i + 2] is read. "%41" passes and gives 4 * 16 + 1 = 65, 'A'.
    if (i + 2 >= in.size()) return false;
    const int hi = HexDigit(in[i + 1]);
    const int lo = HexDigit(in[i + 2]);
    if (hi < 0 || lo < 0) return false;
    out += static_cast<char>(hi * 16 + lo);
    i += 2;
  }
  return true;
}

// A file name as a value of the name's parameters: what would end or split
// the value, spaces and control characters as %XX.
std::string Escape(const std::string& in) {
  std::string out;
  for (char c : in) {
    // Unsigned, so that the bytes of a UTF-8 name (0x80 and up) are not negative and taken for
    // control characters below; they pass unchanged.
    const auto u = static_cast<unsigned char>(c);
    if (c == '%' || c == '&' || c == '=' || c == '#' || c == '?' || u <= 0x20 || u == 0x7F) {
      // Three characters and the closing zero: a space becomes "%20". '%' itself is escaped too,
      // so Unescape gives back the same file name.
      char buf[4];
      std::snprintf(buf, sizeof buf, "%%%02X", u);
      out += buf;
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

bool IsNetworkPortName(const std::string& name) {
  return std::any_of(std::begin(kSchemes), std::end(kSchemes),
                     [&](const Scheme& s) { return name.rfind(s.prefix, 0) == 0; });
}

// Takes the name apart from both ends: the prefix, then the part after '?', then host and port.
// The host is not looked up here. An error reads name + ": " + reason, and NetSerial::Connect cuts
// off exactly that beginning, so the two must change together.
std::optional<NetEndpoint> ParseNetEndpoint(const std::string& name, std::string* error) {
  auto fail = [&](const std::string& why) -> std::optional<NetEndpoint> {
    if (error) *error = name + ": " + why;
    return std::nullopt;
  };
  NetEndpoint e;
  e.url = name;
  std::string rest;
  const Scheme* scheme = nullptr;
  for (const Scheme& s : kSchemes)
    if (name.rfind(s.prefix, 0) == 0) scheme = &s;
  if (!scheme) return fail("ожидается rfc2217://УЗЕЛ:ПОРТ или tcp://УЗЕЛ:ПОРТ (в TLS: rfc2217+tls://, tcp+tls://)");
  e.kind = scheme->kind;
  e.tls = scheme->tls;
  rest = name.substr(std::char_traits<char>::length(scheme->prefix));

  // TLS: the files after '?': ca=, cert=, key=, joined by '&'.
  if (const auto q = rest.find('?'); q != std::string::npos) {
    // Cut off before the port is looked for: in "?ca=C:\ca.pem" the colon of the file name would
    // otherwise be the last one and pass for the one before the port.
    const std::string query = rest.substr(q + 1);
    rest.resize(q);
    if (!e.tls) return fail("параметры после ? бывают только у rfc2217+tls:// и tcp+tls://");
    std::size_t at = 0;
    // With <= an empty item after a last '&', or after a bare '?', still gets its round and is
    // refused for want of '='. For "ca=a&key=b" (10 characters) the items start at 0 and 5, then
    // `at` becomes 11 and the loop ends.
    while (at <= query.size()) {
      const auto amp = std::min(query.find('&', at), query.size());
      const std::string item = query.substr(at, amp - at);
      const auto eq = item.find('=');
      std::string value;
      if (eq == std::string::npos || !Unescape(item.substr(eq + 1), value) || value.empty())
        return fail("параметр \"" + item + "\": ожидается ca=ФАЙЛ, cert=ФАЙЛ или key=ФАЙЛ");
      const std::string key = item.substr(0, eq);
      std::string* slot = key == "ca" ? &e.tlsFiles.ca : key == "cert" ? &e.tlsFiles.cert
                                                       : key == "key"  ? &e.tlsFiles.key : nullptr;
      if (!slot) return fail("неизвестный параметр \"" + key + "\" (бывают ca, cert, key)");
      // Empty values were refused above, so a filled slot can only mean that the key came before.
      if (!slot->empty()) return fail("параметр " + key + " указан дважды");
      *slot = value;
      at = amp + 1;
    }
  }

  std::string::size_type colon;
  // "[::1]:2217" gives the host "::1" without its brackets and the port "2217".
  if (!rest.empty() && rest[0] == '[') {
    auto close = rest.find(']');
    if (close == std::string::npos || close + 1 >= rest.size() || rest[close + 1] != ':')
      return fail("адрес IPv6 пишется в скобках: [адрес]:порт");
    e.host = rest.substr(1, close - 1);
    colon = close + 1;
  } else {
    // A host that still holds a colon is an IPv6 address without brackets: in "::1:2217" nobody
    // could tell where the address ends.
    colon = rest.rfind(':');
    if (colon == std::string::npos) return fail("не указан порт TCP (УЗЕЛ:ПОРТ)");
    e.host = rest.substr(0, colon);
    if (e.host.find(':') != std::string::npos) return fail("адрес IPv6 пишется в скобках: [адрес]:порт");
  }
  e.port = rest.substr(colon + 1);
  if (e.host.empty()) return fail("не указан узел");
  if (e.host.find_first_of("[]") != std::string::npos) return fail("адрес IPv6 пишется в скобках: [адрес]:порт");
  // The order matters: std::stoi sees digits only, at most five of them, so it neither throws nor
  // overflows. 99999 gets that far and is refused by the range.
  if (e.port.empty() || e.port.size() > 5 || !std::all_of(e.port.begin(), e.port.end(), [](char c) {
        return c >= '0' && c <= '9';
      }) || std::stoi(e.port) > 65535)
    return fail("порт TCP - число 0..65535");
  if (e.host.find('/') != std::string::npos) return fail("лишнее после порта");
  return e;
}

// The way back from ParseNetEndpoint: brackets return around a host with a colon, file names are
// escaped, and empty ones are left out.
std::string NetEndpointUrl(const NetEndpoint& e) {
  std::string url = e.kind == NetEndpoint::Kind::Rfc2217 ? "rfc2217" : "tcp";
  if (e.tls) url += "+tls";
  url += "://";
  url += e.host.find(':') != std::string::npos ? "[" + e.host + "]" : e.host;
  url += ":" + e.port;
  if (!e.tls) return url;
  // The first file written follows '?', later ones '&', whichever of the three are set.
  char sep = '?';
  for (const auto& [key, value] : {std::pair<const char*, const std::string&>{"ca", e.tlsFiles.ca},
                                   {"cert", e.tlsFiles.cert}, {"key", e.tlsFiles.key}}) {
    if (value.empty()) continue;
    url += sep + std::string(key) + "=" + Escape(value);
    sep = '&';
  }
  return url;
}

}  // namespace namelor

namespace namelor {

// `detail` goes in parentheses after the reason when there is one; without a failure the text is
// empty.
std::string TlsReasonText(const net::TlsError& error, const std::string& host) {
  const std::string detail = error.detail.empty() ? std::string() : " (" + error.detail + ")";
  switch (error.kind) {
    case net::TlsFailure::None: return {};
    case net::TlsFailure::Unavailable:
      return "эта сборка программы не поддерживает TLS (rfc2217+tls://, tcp+tls://); к серверу " + host +
             " можно подключиться только без TLS: rfc2217:// или tcp://";
    case net::TlsFailure::CaFile:
      return "файл сертификатов для проверки сервера " + host + " не прочитан" + detail +
             "; нужен файл PEM с сертификатом центра или самого сервера";
    case net::TlsFailure::ClientFiles:
      return "сертификат или ключ клиента для сервера " + host + " не прочитан или они не подходят друг к другу" +
             detail;
    case net::TlsFailure::Untrusted:
      return "сертификат сервера " + host + " не заверен доверенным центром сертификации" + detail +
             "; ничего не отправлено";
    case net::TlsFailure::Expired:
      return "срок действия сертификата сервера " + host + " истек; ничего не отправлено";
    case net::TlsFailure::NotYetValid:
      return "сертификат сервера " + host + " еще не действует (проверьте часы компьютера); ничего не отправлено";
    case net::TlsFailure::NameMismatch:
      return "сертификат сервера выдан не для " + host + detail + "; ничего не отправлено";
    case net::TlsFailure::ClientRefused:
      return "сервер " + host + " не принял клиента: он требует сертификат клиента, а его нет или он не заверен" +
             detail;
    case net::TlsFailure::Handshake:
      return "соединение TLS с " + host + " не установлено" + detail;
    case net::TlsFailure::Closed:
      return "сервер " + host + " закрыл соединение при установке TLS (сервер без TLS?)";
    // Here `detail` is the time waited, as NetSerial::StartTls sets it, and so part of the
    // sentence.
    case net::TlsFailure::TimedOut:
      return "сервер " + host + " не завершил установку TLS за " + error.detail;
  }
  return {};
}

}  // namespace namelor
