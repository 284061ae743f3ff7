// The proxy the environment names for outgoing HTTP requests: https_proxy
// for secure ones, http_proxy for plain ones (the lower-case name first,
// then the upper-case one).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace aurivo {

// A proxy's port when its value names none (the usual proxy port).
inline constexpr uint16_t kDefaultProxyPort = 1080;

// Reduces a proxy value ("http://proxy:3128/", "proxy:3128", "[::1]:3128",
// "http://user@proxy") to the "host:port" text Resolve reads. False for an
// empty value, a scheme other than http, or no host.
[[nodiscard]] bool ParseProxyValue(std::string_view value, std::string* hostPort);

// The proxy for a secure or a plain request as "host:port"; empty when the
// environment names none (or names one this client cannot use).
[[nodiscard]] std::string ProxyFromEnvironment(bool secure);

}  // namespace aurivo
