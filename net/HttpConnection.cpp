/*
 * Implements one HTTP connection. Open tries a direct connection first. If that fails and the
 * environment names a proxy, it falls back to a CONNECT tunnel through that proxy, then runs the
 * TLS handshake for secure URLs. Send and the read helpers use the TLS stream once it is open, and
 * the raw socket otherwise. ReadLine and ReadSome share one buffer whose unread bytes lie between
 * start_ and end_, so bytes received past a line are kept for the next read. Failures record a
 * kind and a text through Fail, and Open clears both at its start.
 */
#include "net/HttpConnection.h"

#include <algorithm>
#include <cstring>

#include "platform/NetworkProxy.h"

namespace aurivo {
namespace {

// Brackets a host that contains a colon and is not already bracketed, so the port stays separable:
// host "::1" with port 443 gives "[::1]:443", while "example.org" with port 80 gives
// "example.org:80".
std::string HostPortText(const std::string& host, uint16_t port) {
  const bool v6 = host.find(':') != std::string::npos && host.front() != '[';
  return (v6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

}  // namespace

// The final return covers values the switch does not list.
const char* HttpFailureName(HttpFailure failure) {
  switch (failure) {
    case HttpFailure::kNone: return "none";
    case HttpFailure::kBadUrl: return "bad URL";
    case HttpFailure::kResolution: return "resolution";
    case HttpFailure::kConnection: return "connection";
    case HttpFailure::kProxy: return "proxy";
    case HttpFailure::kTlsVerification: return "TLS verification";
    case HttpFailure::kTls: return "TLS";
    case HttpFailure::kTimedOut: return "time-out";
    case HttpFailure::kProtocol: return "protocol";
    case HttpFailure::kStatus: return "status";
    case HttpFailure::kFile: return "file";
    case HttpFailure::kTooLarge: return "too large";
  }
  return "unknown";
}

HttpResult LHttpConnection::Fail(HttpFailure failure, std::string text) {
  failure_ = failure;
  failureText_ = std::move(text);
  return HttpResult::kFailed;
}

// A cancellation returns without touching the failure record. Failed falls through the switch to
// the generic connection failure, as does any unlisted value. `what` completes the message, for
// example "receiving timed out".
HttpResult LHttpConnection::FromIo(SocketIo io, const char* what) {
  switch (io) {
    case SocketIo::Done: return HttpResult::kDone;
    case SocketIo::Cancelled: return HttpResult::kCancelled;
    case SocketIo::TimedOut: return Fail(HttpFailure::kTimedOut, std::string(what) + " timed out");
    case SocketIo::Closed: return Fail(HttpFailure::kConnection, std::string("the server closed the connection while ") + what);
    case SocketIo::Failed: break;
  }
  return Fail(HttpFailure::kConnection, std::string("the connection failed while ") + what);
}

// Resolving and connecting each get `ms`. Besides recording the failure, this reports its kind
// through `kind`, so the caller keeps the kind of this particular attempt. Cancellation leaves
// `kind` untouched.
HttpResult LHttpConnection::Connect(const std::string& hostPort, uint16_t defaultPort, int32_t ms, HttpFailure* kind) {
  LResolvedAddress address;
  switch (Resolve(hostPort, defaultPort, &address, ms, cancel_)) {
    case ResolveResult::Resolved: break;
    case ResolveResult::Cancelled: return HttpResult::kCancelled;
    case ResolveResult::TimedOut:
      *kind = HttpFailure::kResolution;
      return Fail(HttpFailure::kResolution, "looking up " + hostPort + " timed out");
    case ResolveResult::BadText:
    case ResolveResult::NotFound:
      *kind = HttpFailure::kResolution;
      return Fail(HttpFailure::kResolution, "cannot resolve " + hostPort);
  }
  const SocketIo io = socket_.Connect(address, ms, cancel_);
  if (io == SocketIo::Done) return HttpResult::kDone;
  if (io == SocketIo::Cancelled) return HttpResult::kCancelled;
  *kind = io == SocketIo::TimedOut ? HttpFailure::kTimedOut : HttpFailure::kConnection;
  return Fail(*kind, (io == SocketIo::TimedOut ? "connecting to " + hostPort + " timed out"
                                               : "cannot connect to " + hostPort));
}

// Apart from cancellation, whether the proxy was reached is judged by the socket being open. The
// proxy failure message then wraps the text Connect recorded.
HttpResult LHttpConnection::Tunnel(const LHttpUrl& url, int32_t connectMs) {
  const std::string proxy = ProxyFromEnvironment(url.secure);
  HttpFailure kind = HttpFailure::kNone;
  if (Connect(proxy, kDefaultProxyPort, connectMs, &kind) == HttpResult::kCancelled) return HttpResult::kCancelled;
  if (!socket_.IsOpen()) return Fail(HttpFailure::kProxy, "proxy " + proxy + ": " + failureText_);
  const std::string target = HostPortText(url.host, url.port);
  // The target goes through HostPortText, so an IPv6 host is sent bracketed, as in "CONNECT
  // [::1]:443 HTTP/1.0" followed by an empty line.
  HttpResult result = Send("CONNECT " + target + " HTTP/1.0\r\n\r\n", kProxyHeaderMs);
  std::string line;
  if (result == HttpResult::kDone) result = ReadLine(&line, kProxyStatusMs);
  if (result == HttpResult::kCancelled) return result;
  int status = 0;
  if (result != HttpResult::kDone || !ParseStatusLine(line, &status))
    return Fail(HttpFailure::kProxy, "proxy " + proxy + " gave no answer to the tunnel request");
  // Only a 2xx status opens the tunnel; anything else is reported with the status number.
  if (status < 200 || status > 299)
    return Fail(HttpFailure::kProxy, "proxy " + proxy + " refused the tunnel to " + target + " (status " +
                                         std::to_string(status) + ")");
  LHttpHeaders headers;
  // The empty line that ends the proxy's answer also passes through TakeHeaderLine before the loop
  // stops. A failed read or a rejected line makes the whole tunnel a proxy failure.
  for (;;) {
    result = ReadLine(&line, kProxyHeaderMs);
    if (result == HttpResult::kCancelled) return result;
    if (result != HttpResult::kDone || !TakeHeaderLine(line, &headers))
      return Fail(HttpFailure::kProxy, "proxy " + proxy + " sent a broken answer");
    if (line.empty()) break;
  }
  // Whatever the proxy sent after its answer belongs to the target.
  throughProxy_ = true;
  return HttpResult::kDone;
}

// Close comes first so that buffered bytes and the proxy flag of an earlier connection cannot leak
// into this one. A cancelled direct attempt returns at once, with no proxy fallback. Without a
// proxy in the environment, the direct attempt's kind and text are reported.
HttpResult LHttpConnection::Open(const LHttpUrl& url, int32_t connectMs, int32_t handshakeMs) {
  Close();
  failure_ = HttpFailure::kNone;
  failureText_.clear();
  HttpFailure direct = HttpFailure::kNone;
  HttpResult result = Connect(HostPortText(url.host, url.port), url.port, connectMs, &direct);
  if (result == HttpResult::kCancelled) return result;
  if (result != HttpResult::kDone) {
    const std::string directText = failureText_;
    socket_.Close();
    if (ProxyFromEnvironment(url.secure).empty()) return Fail(direct, directText);
    result = Tunnel(url, connectMs);
    if (result != HttpResult::kDone) {
      socket_.Close();
      return result;
    }
  }
  if (!url.secure) return HttpResult::kDone;
  // The handshake reads from the socket, not from buffer_, so any bytes the proxy left buffered
  // would be skipped. Such data is therefore refused. For a direct connection the buffer is always
  // empty here, because Close reset it.
  if (start_ != end_) return Fail(HttpFailure::kProxy, "the proxy sent data before the TLS handshake");
  // ProtocolFailed and any unlisted outcome fall through to the generic TLS failure after the
  // switch.
  switch (tls_.Handshake(socket_, url.host, handshakeMs, cancel_)) {
    case TlsHandshake::Done: return HttpResult::kDone;
    case TlsHandshake::Cancelled: return HttpResult::kCancelled;
    case TlsHandshake::VerificationFailed:
      return Fail(HttpFailure::kTlsVerification, "the certificate of " + url.host + " was refused: " + tls_.Error());
    case TlsHandshake::TimedOut: return Fail(HttpFailure::kTimedOut, "the TLS handshake with " + url.host + " timed out");
    case TlsHandshake::ConnectionFailed:
      return Fail(HttpFailure::kConnection, "the connection to " + url.host + " failed during the TLS handshake: " +
                                                tls_.Error());
    case TlsHandshake::ProtocolFailed: break;
  }
  return Fail(HttpFailure::kTls, "the TLS handshake with " + url.host + " failed: " + tls_.Error());
}

void LHttpConnection::Close() {
  tls_.Close();
  socket_.Close();
  throughProxy_ = false;
  // Resetting the indexes empties the buffer, so the next connection starts with no stale bytes.
  start_ = end_ = 0;
}

HttpResult LHttpConnection::Send(std::span<const uint8_t> bytes, int32_t ms) {
  const SocketIo io = tls_.IsOpen() ? tls_.Send(bytes, ms, cancel_) : socket_.Send(bytes, ms, cancel_);
  return FromIo(io, "sending");
}

// Fill is only called once start_ has reached end_, so it overwrites the buffer from its start. A
// peer close is reported as kDone with `*ended` set rather than as a failure, and it leaves the
// buffer empty.
HttpResult LHttpConnection::Fill(int32_t ms, bool* ended) {
  *ended = false;
  start_ = end_ = 0;
  size_t received = 0;
  const SocketIo io =
      tls_.IsOpen() ? tls_.ReceiveSome(buffer_, &received, ms, cancel_) : socket_.ReceiveSome(buffer_, &received, ms, cancel_);
  if (io == SocketIo::Closed) {
    *ended = true;
    return HttpResult::kDone;
  }
  end_ = received;
  return FromIo(io, "receiving");
}

// Buffered bytes are fed to LHttpLine until it is complete. Only the count that Add returns is
// consumed, so whatever follows the line stays in the buffer for the next read.
HttpResult LHttpConnection::ReadLine(std::string* line, int32_t ms, bool* endedBeforeLine) {
  if (endedBeforeLine) *endedBeforeLine = false;
  line->clear();
  LHttpLine collected;
  bool any = false;
  while (!collected.Complete()) {
    if (start_ == end_) {
      bool ended = false;
      const HttpResult result = Fill(ms, &ended);
      if (result != HttpResult::kDone) return result;
      // A close before any byte either sets the flag, letting the caller tell a clean close apart,
      // or fails. A close after some bytes returns the partial line.
      if (ended) {
        if (!any && endedBeforeLine) {
          *endedBeforeLine = true;
          return HttpResult::kDone;
        }
        if (!any) return Fail(HttpFailure::kConnection, "the server closed the connection before answering");
        break;
      }
    }
    const std::string_view bytes(reinterpret_cast<const char*>(buffer_.data()) + start_, end_ - start_);
    start_ += collected.Add(bytes);
    any = true;
    if (collected.Failed()) return Fail(HttpFailure::kProtocol, "the server sent a line longer than the limit");
  }
  line->assign(collected.Text());
  return HttpResult::kDone;
}

// An empty request returns at once without reading.
HttpResult LHttpConnection::ReadSome(std::span<uint8_t> buffer, size_t* received, bool* ended, int32_t ms) {
  *received = 0;
  *ended = false;
  if (buffer.empty()) return HttpResult::kDone;
  if (start_ == end_) {
    // A large read goes straight to the caller's buffer, without a copy.
    if (buffer.size() >= buffer_.size()) {
      const SocketIo io = tls_.IsOpen() ? tls_.ReceiveSome(buffer, received, ms, cancel_)
                                        : socket_.ReceiveSome(buffer, received, ms, cancel_);
      if (io == SocketIo::Closed) {
        *ended = true;
        return HttpResult::kDone;
      }
      return FromIo(io, "receiving");
    }
    const HttpResult result = Fill(ms, ended);
    if (result != HttpResult::kDone || *ended) return result;
  }
  // Only bytes already buffered are copied, even when the caller's buffer is larger; no further
  // wait happens here.
  const size_t take = std::min(buffer.size(), end_ - start_);
  std::memcpy(buffer.data(), buffer_.data() + start_, take);
  start_ += take;
  *received = take;
  return HttpResult::kDone;
}

}  // namespace aurivo
