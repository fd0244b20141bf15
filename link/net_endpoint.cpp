// The names of network ports, on every system (also where the network
// backends are not built).
#include <algorithm>

#include "link/net_serial.h"

namespace namelor {

bool IsNetworkPortName(const std::string& name) {
  return name.rfind("rfc2217://", 0) == 0 || name.rfind("tcp://", 0) == 0;
}

std::optional<NetEndpoint> ParseNetEndpoint(const std::string& name, std::string* error) {
  auto fail = [&](const std::string& why) -> std::optional<NetEndpoint> {
    if (error) *error = name + ": " + why;
    return std::nullopt;
  };
  NetEndpoint e;
  e.url = name;
  std::string rest;
  if (name.rfind("rfc2217://", 0) == 0) {
    e.kind = NetEndpoint::Kind::Rfc2217;
    rest = name.substr(10);
  } else if (name.rfind("tcp://", 0) == 0) {
    e.kind = NetEndpoint::Kind::RawTcp;
    rest = name.substr(6);
  } else {
    return fail("ожидается rfc2217://УЗЕЛ:ПОРТ или tcp://УЗЕЛ:ПОРТ");
  }
  std::string::size_type colon;
  if (!rest.empty() && rest[0] == '[') {
    auto close = rest.find(']');
    if (close == std::string::npos || close + 1 >= rest.size() || rest[close + 1] != ':')
      return fail("адрес IPv6 пишется в скобках: [адрес]:порт");
    e.host = rest.substr(1, close - 1);
    colon = close + 1;
  } else {
    colon = rest.rfind(':');
    if (colon == std::string::npos) return fail("не указан порт TCP (УЗЕЛ:ПОРТ)");
    e.host = rest.substr(0, colon);
    if (e.host.find(':') != std::string::npos) return fail("адрес IPv6 пишется в скобках: [адрес]:порт");
  }
  e.port = rest.substr(colon + 1);
  if (e.host.empty()) return fail("не указан узел");
  if (e.host.find_first_of("[]") != std::string::npos) return fail("адрес IPv6 пишется в скобках: [адрес]:порт");
  if (e.port.empty() || e.port.size() > 5 || !std::all_of(e.port.begin(), e.port.end(), [](char c) {
        return c >= '0' && c <= '9';
      }) || std::stoi(e.port) > 65535)
    return fail("порт TCP - число 0..65535");
  if (e.host.find('/') != std::string::npos) return fail("лишнее после порта");
  return e;
}

}  // namespace namelor
