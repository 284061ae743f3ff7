/*
 * Turns the proxy environment variables into a "host:port" text. The first variable that is set
 * and not empty decides: its value is trimmed, stripped of scheme, path and user info, and checked
 * by SplitHostPort.
 */
#include "platform/NetworkProxy.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "platform/Socket.h"

namespace aurivo {

bool ParseProxyValue(std::string_view value, std::string* hostPort) {
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
  while (!value.empty() && (value.back() == ' ' || value.back() == '\t' || value.back() == '/'))
    value.remove_suffix(1);
  // Only the scheme separator is searched for; with none, the whole value is taken as host and
  // port.
  if (const size_t scheme = value.find("://"); scheme != std::string_view::npos) {
    const std::string_view name = value.substr(0, scheme);
    // Only a proxy spoken to in plain HTTP can carry the tunnel.
    if (name != "http" && name != "HTTP") return false;
    value.remove_prefix(scheme + 3);
  }
  value = value.substr(0, std::min(value.find('/'), value.size()));
  if (const size_t at = value.rfind('@'); at != std::string_view::npos) value.remove_prefix(at + 1);
  std::string host;
  uint16_t port = 0;
  if (value.empty() || !SplitHostPort(value, kDefaultProxyPort, &host, &port)) return false;
  // A colon left in the host means IPv6, which gets its brackets back so the port stays separable:
  // "[::1]:3128".
  const bool v6 = host.find(':') != std::string::npos;
  *hostPort = (v6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
  return true;
}

std::string ProxyFromEnvironment(bool secure) {
  const char* names[2] = {secure ? "https_proxy" : "http_proxy", secure ? "HTTPS_PROXY" : "HTTP_PROXY"};
  for (const char* name : names) {
    const char* value = std::getenv(name);
    std::string hostPort;
    // A value that fails parsing returns empty at once; the upper-case name is not tried after a
    // bad lower-case one.
    if (value && *value) return ParseProxyValue(value, &hostPort) ? hostPort : std::string();
  }
  return {};
}

}  // namespace aurivo
