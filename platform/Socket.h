// TCP connections to network servers: address resolution, connecting with a
// time limit, and sending and receiving with time limits.
//
// Every wait also watches the caller's stop request (LCancel): a handle that
// ends the wait as soon as it becomes readable (an LEvent's Handle(), such as
// a worker's stop event), and an optional question asked after every wait step
// of at most 200 ms. Either way a stop request ends any lookup, connect, send
// or receive within 200 ms.
//
// Descriptors are non-blocking and close-on-exec; sends never raise SIGPIPE.
// An LSocket belongs to one thread at a time.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/SocketIo.h"

namespace aurivo {

// Wait steps never exceed this, so a polled stop question is seen in time.
inline constexpr int32_t kSocketWaitStepMs = 200;
// A name lookup keeps at most this many addresses.
inline constexpr size_t kMaxResolvedAddresses = 4;

// The caller's stop request. Both parts are optional; an empty LCancel never
// cancels.
struct LCancel {
  int handle = -1;                                 // readable = stop
  bool (*isCancelled)(void* context) = nullptr;    // asked after each wait step
  void* context = nullptr;

  // True when the handle is readable now or the question says so.
  [[nodiscard]] bool Requested() const;
};

// One IPv4 or IPv6 socket address with its port.
struct LSocketAddress {
  alignas(8) std::array<uint8_t, 28> storage{};  // a sockaddr_in or sockaddr_in6
  uint32_t length = 0;                            // 0: no address

  [[nodiscard]] bool IsIpv6() const;
  [[nodiscard]] uint16_t Port() const;
  // "127.0.0.1:4080" or "[::1]:4080".
  [[nodiscard]] std::string Text() const;
};

// The addresses of one host, all with the same port, in the order to try.
struct LResolvedAddress {
  uint16_t port = 0;
  size_t count = 0;
  std::array<LSocketAddress, kMaxResolvedAddresses> addresses{};
};

enum class ResolveResult : uint8_t {
  Resolved,
  BadText,    // no host, a port that is not decimal 1..65535, an unclosed bracket
  NotFound,   // the name has no address, or the lookup failed
  TimedOut,
  Cancelled,
};

// Splits "host", "host:port", "1.2.3.4:port", "[v6]:port" or a bare IPv6
// address ("::1", which takes no port) without looking anything up. Without
// a port, `*port` is `defaultPort`. False on bad text.
[[nodiscard]] bool SplitHostPort(std::string_view text, uint16_t defaultPort, std::string* host,
                                 uint16_t* port);

// Resolves `text` (as SplitHostPort reads it). A literal IPv4 or IPv6 address
// is used as it is; a name is looked up for IPv4 and IPv6 addresses, and the
// first kMaxResolvedAddresses in the system's preference order are kept.
// `ms` bounds the lookup (negative: no limit).
[[nodiscard]] ResolveResult Resolve(std::string_view text, uint16_t defaultPort, LResolvedAddress* out,
                                    int32_t ms, const LCancel& cancel = {});

// A TCP connection. Limits are in milliseconds; negative means no limit.
class LSocket {
public:
  // Kernel buffer sizes asked for on every new socket; streaming uploads and
  // large downloads keep the pipe full with them.
  static constexpr int kSendBufferBytes = 0x40000;
  static constexpr int kReceiveBufferBytes = 0x80000;

  LSocket() = default;
  ~LSocket() { Close(); }
  LSocket(LSocket&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  LSocket& operator=(LSocket&& other) noexcept;
  LSocket(const LSocket&) = delete;
  LSocket& operator=(const LSocket&) = delete;

  [[nodiscard]] bool IsOpen() const { return fd_ >= 0; }
  // The descriptor, for a TLS layer that reads and writes it itself.
  [[nodiscard]] int Handle() const { return fd_; }
  void Close();

  // Tries the addresses in turn, each with the full limit `ms`, until one
  // connects (Done). Cancelled ends the attempts at once; otherwise TimedOut
  // when some attempt ran out of time, Failed when all were refused or
  // unreachable. Any previous connection is closed first.
  [[nodiscard]] SocketIo Connect(const LResolvedAddress& address, int32_t ms, const LCancel& cancel = {});
  [[nodiscard]] SocketIo Connect(const LSocketAddress& address, int32_t ms, const LCancel& cancel = {});

  // Sends all of `bytes`. `ms` bounds each stall: the time spent waiting for
  // the peer to take more, not the whole transfer. The stop request is seen
  // before the first byte and after every wait.
  [[nodiscard]] SocketIo Send(std::span<const uint8_t> bytes, int32_t ms, const LCancel& cancel = {});
  // Waits up to `ms` for data, then reads once: Done with `*received` > 0,
  // Closed when the peer ended its side (`*received` == 0).
  [[nodiscard]] SocketIo ReceiveSome(std::span<uint8_t> buffer, size_t* received, int32_t ms,
                                     const LCancel& cancel = {});
  // Reads until `buffer` is full (Done); each wait for more is bounded by
  // `eachWaitMs`. `*received` counts the bytes that arrived either way.
  [[nodiscard]] SocketIo ReceiveExact(std::span<uint8_t> buffer, size_t* received, int32_t eachWaitMs = 5000,
                                      const LCancel& cancel = {});

  // Waits until the socket can be written (`forWrite`) or read: Done,
  // TimedOut, Cancelled, or Failed when the socket is closed.
  [[nodiscard]] SocketIo WaitReady(bool forWrite, int32_t ms, const LCancel& cancel = {}) const;
  // Tells the peer that nothing more will be sent; it still may answer.
  void EndSending();
  // The address this socket is connected to (length 0 when none).
  [[nodiscard]] LSocketAddress Peer() const;

private:
  int fd_ = -1;
};

}  // namespace aurivo
