// A TLS client channel (OpenSSL 3) over a connected LSocket.
//
// The peer's certificate chain is checked against the system trust store
// (OpenSSL's default locations, so SSL_CERT_FILE and SSL_CERT_DIR are
// honoured) and its names against the host asked for (a DNS name, or an IP
// address given as a literal); only TLS 1.2 and newer are offered. The
// socket stays non-blocking: every wait goes through LSocket::WaitReady and
// so watches the caller's stop request in steps of at most 200 ms.
//
// The socket is borrowed: it must outlive the stream and stay connected
// while the stream is open. One thread at a time uses a stream.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "platform/Socket.h"

namespace aurivo {

enum class TlsHandshake : uint8_t {
  Done,
  Cancelled,
  TimedOut,
  ConnectionFailed,    // the peer closed or reset the connection, or no TLS spoken
  VerificationFailed,  // the certificate chain or the host name did not check out
  ProtocolFailed,      // no common protocol version or cipher, a malformed message
};

class LTlsStream {
public:
  LTlsStream() = default;
  ~LTlsStream();
  LTlsStream(const LTlsStream&) = delete;
  LTlsStream& operator=(const LTlsStream&) = delete;

  // Runs the client handshake over `socket` for `host` within `ms` in all.
  // On failure, Error() says why in one line (the verification error text,
  // for instance "certificate has expired"). The process's first handshake
  // opens OpenSSL (OpenSslApi.h); when it cannot be opened, every handshake
  // is ProtocolFailed with the loader's reason and sends nothing.
  [[nodiscard]] TlsHandshake Handshake(LSocket& socket, const std::string& host, int32_t ms,
                                       const LCancel& cancel = {});

  [[nodiscard]] bool IsOpen() const { return ssl_ != nullptr; }
  [[nodiscard]] const std::string& Error() const { return error_; }
  // "TLSv1.3" and the like, once the handshake is done.
  [[nodiscard]] std::string Protocol() const;

  // As LSocket::Send: all of `bytes`; `ms` bounds each stall.
  [[nodiscard]] SocketIo Send(std::span<const uint8_t> bytes, int32_t ms, const LCancel& cancel = {});
  // As LSocket::ReceiveSome: waits up to `ms` for decrypted bytes, then
  // returns what is there. Closed when the peer ended the stream.
  [[nodiscard]] SocketIo ReceiveSome(std::span<uint8_t> buffer, size_t* received, int32_t ms,
                                     const LCancel& cancel = {});

  // Sends the closing alert (without waiting for the peer's) and frees the
  // session. The socket itself is left to its owner.
  void Close();

private:
  // Waits for what OpenSSL asked for after `status`; Done to try again.
  SocketIo WaitFor(int status, int32_t ms, const LCancel& cancel);

  void* ssl_ = nullptr;  // SSL*, kept out of this header
  LSocket* socket_ = nullptr;
  std::string error_;
};

}  // namespace aurivo
