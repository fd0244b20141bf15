// The network port's name on a fuzzed text: a name that parses is a network
// port name, its host and TCP port are well formed, and the name written
// back from them (with TLS and its files) parses to the same endpoint; one that does not parse says
// why, naming what was given.
//
// Input: the text.
#pragma once

#include "fuzz/targets/support.h"
#include "link/net_serial.h"

namespace namelor::fuzz {

inline void RunPortUrl(const std::uint8_t* data, std::size_t size, Report& report) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::string error;
  const auto endpoint = ParseNetEndpoint(text, &error);
  if (!endpoint) {
    report.Check(!error.empty() && error.rfind(text, 0) == 0, "a refusal that does not start with the name: " + error);
    return;
  }
  report.Check(IsNetworkPortName(text), "parsed, but not a network port name");
  report.Check(endpoint->url == text, "the URL kept is not the one given");
  report.Check(!endpoint->host.empty(), "an empty host");
  report.Check(endpoint->host.find('/') == std::string::npos, "a host with a slash");
  report.Check(!endpoint->port.empty() && endpoint->port.size() <= 5 &&
                   endpoint->port.find_first_not_of("0123456789") == std::string::npos &&
                   std::stol(endpoint->port) <= 65535,
               "TCP port \"" + endpoint->port + "\"");
  report.Check(endpoint->tls || endpoint->tlsFiles == net::TlsFiles{}, "TLS files on a port without TLS");
  const std::string rebuilt = NetEndpointUrl(*endpoint);
  const auto again = ParseNetEndpoint(rebuilt, nullptr);
  report.Check(again && again->kind == endpoint->kind && again->tls == endpoint->tls && again->host == endpoint->host &&
                   again->port == endpoint->port && again->tlsFiles == endpoint->tlsFiles,
               "the name written back (" + rebuilt + ") parses to another endpoint");
}

}  // namespace namelor::fuzz
