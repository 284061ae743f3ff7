// One HTTP connection: plain TCP or TLS to the host of a URL, reached
// directly or, when that fails, through the CONNECT tunnel of the proxy the
// environment names; with a read buffer for status and header lines.
//
// Every wait watches the caller's stop request (at least every 200 ms).
// Operations answer with an HttpResult; after kHttpFailed, Failure() and
// FailureText() say what went wrong. One thread at a time uses a connection.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "net/HttpText.h"
#include "platform/Socket.h"
#include "platform/TlsStream.h"

namespace aurivo {

// The result of every network operation.
enum class HttpResult : uint8_t {
  kDone = 0,
  kCancelled = 1,  // the caller's stop request was seen
  kFailed = 2,     // time-out, connection error, protocol error or refused status
};

// What made an operation fail, for messages.
enum class HttpFailure : uint8_t {
  kNone,
  kBadUrl,
  kResolution,       // the host name has no address
  kConnection,       // refused, unreachable, reset or closed early
  kProxy,            // the proxy could not be reached or refused the tunnel
  kTlsVerification,  // the certificate or its host name did not check out
  kTls,              // the TLS handshake failed otherwise
  kTimedOut,
  kProtocol,         // a malformed or oversized response
  kStatus,           // a status outside 200-299
  kFile,             // a local file could not be read or written
  kTooLarge,         // a response too large to hold in memory
};

// A short name of the failure kind ("TLS verification", "status", ...).
[[nodiscard]] const char* HttpFailureName(HttpFailure failure);

class LHttpConnection {
public:
  explicit LHttpConnection(const LCancel& cancel) : cancel_(cancel) {}
  LHttpConnection(const LHttpConnection&) = delete;
  LHttpConnection& operator=(const LHttpConnection&) = delete;

  // Connects to `url`'s host and port within `connectMs` per attempt; when
  // resolving or connecting fails (not when cancelled), tunnels through the
  // environment's proxy instead. A secure URL then runs the TLS handshake
  // within `handshakeMs`.
  [[nodiscard]] HttpResult Open(const LHttpUrl& url, int32_t connectMs, int32_t handshakeMs);
  void Close();
  [[nodiscard]] bool ThroughProxy() const { return throughProxy_; }

  // Sends all of `bytes`; `ms` bounds each stall.
  [[nodiscard]] HttpResult Send(std::span<const uint8_t> bytes, int32_t ms);
  [[nodiscard]] HttpResult Send(std::string_view text, int32_t ms) {
    return Send(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()), ms);
  }

  // One line without its line end, each wait bounded by `ms`. The connection
  // ending after some bytes ends the line; before any byte it is a failure,
  // or, when `ended` is given, kDone with `*ended` set.
  [[nodiscard]] HttpResult ReadLine(std::string* line, int32_t ms, bool* ended = nullptr);
  // Up to buffer.size() bytes: buffered ones first, else one receive that
  // waits up to `ms`. `*ended` is set when the peer closed its side (then
  // `*received` is 0 and the result kDone).
  [[nodiscard]] HttpResult ReadSome(std::span<uint8_t> buffer, size_t* received, bool* ended, int32_t ms);

  [[nodiscard]] HttpResult Fail(HttpFailure failure, std::string text);
  [[nodiscard]] HttpFailure Failure() const { return failure_; }
  [[nodiscard]] const std::string& FailureText() const { return failureText_; }
  [[nodiscard]] const LCancel& Cancel() const { return cancel_; }

  // Proxy tunnel limits: the answer's status line, then each header line.
  static constexpr int32_t kProxyStatusMs = 15000;
  static constexpr int32_t kProxyHeaderMs = 10000;

private:
  HttpResult Connect(const std::string& hostPort, uint16_t defaultPort, int32_t ms, HttpFailure* kind);
  HttpResult Tunnel(const LHttpUrl& url, int32_t connectMs);
  HttpResult FromIo(SocketIo io, const char* what);
  HttpResult Fill(int32_t ms, bool* ended);

  LCancel cancel_;
  LSocket socket_;
  LTlsStream tls_;
  bool throughProxy_ = false;
  std::array<uint8_t, 16384> buffer_{};
  size_t start_ = 0;
  size_t end_ = 0;
  HttpFailure failure_ = HttpFailure::kNone;
  std::string failureText_;
};

}  // namespace aurivo
