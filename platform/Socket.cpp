/*
 * Wraps non-blocking TCP sockets with time limits and cooperative cancellation, and turns
 * "host:port" text into up to kMaxResolvedAddresses distinct addresses. Every wait goes through
 * WaitFd, which polls the socket together with the optional cancel handle and checks the cancel
 * callback at least every kSocketWaitStepMs. Resolve tries a numeric parse first; otherwise it
 * runs getaddrinfo on a detached thread, so the caller can stop waiting for a slow resolver.
 * Connect tries each resolved address in turn, and Send and the Receive calls report Done, Closed,
 * TimedOut, Cancelled or Failed.
 */
#include "platform/Socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>

#include "platform/Event.h"
#include "platform/Thread.h"

namespace aurivo {

namespace {

using Clock = std::chrono::steady_clock;

// Both address families must fit the fixed storage, because LSocketAddress copies them in and out
// with memcpy.
static_assert(sizeof(sockaddr_in6) <= sizeof(LSocketAddress::storage));
static_assert(sizeof(sockaddr_in) <= sizeof(LSocketAddress::storage));

// Milliseconds left before `deadline`; -1 without a limit.
int32_t Remaining(int32_t ms, Clock::time_point deadline) {
  if (ms < 0) return -1;
  // This rounds up, so 0.3 ms left counts as 1 ms rather than 0, and a wait is not reported as
  // timed out before its deadline.
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left > 0 ? static_cast<int32_t>(left) : 0;
}

Clock::time_point DeadlineAfter(int32_t ms) { return Clock::now() + std::chrono::milliseconds(ms < 0 ? 0 : ms); }

// Waits until `fd` is ready for `events` (or, with fd < 0, only for the stop
// request or the time limit). Done, TimedOut, Cancelled or Failed.
SocketIo WaitFd(int fd, short events, int32_t ms, const LCancel& cancel) {
  const auto deadline = DeadlineAfter(ms);
  for (;;) {
    const int32_t left = Remaining(ms, deadline);
    // Without a cancel handle, the poll is cut into steps so that the isCancelled callback is
    // asked regularly. With a handle and no callback, the step becomes `left`, which is -1 when
    // there is no limit and lets poll wait indefinitely on the descriptors.
    int32_t step = left < 0 ? kSocketWaitStepMs : std::min(left, kSocketWaitStepMs);
    if (!cancel.isCancelled && cancel.handle >= 0) step = left;  // the handle alone wakes us
    pollfd fds[2];
    nfds_t count = 0;
    if (fd >= 0) fds[count++] = {fd, events, 0};
    const nfds_t cancelIndex = count;
    if (cancel.handle >= 0) fds[count++] = {cancel.handle, POLLIN, 0};
    const int ready = poll(fds, count, step);
    // EINTR falls through to the checks below and loops again with whatever time remains.
    if (ready < 0 && errno != EINTR) return SocketIo::Failed;
    // The cancel handle is checked before the socket, so a stop request wins even when data is
    // ready at the same moment.
    if (ready > 0 && cancel.handle >= 0 && (fds[cancelIndex].revents & POLLIN)) return SocketIo::Cancelled;
    if (cancel.isCancelled && cancel.isCancelled(cancel.context)) return SocketIo::Cancelled;
    if (ready > 0 && fd >= 0 && fds[0].revents) {
      if (fds[0].revents & POLLNVAL) return SocketIo::Failed;
      return SocketIo::Done;  // ready, or an error or hang-up that the next call reports
    }
    // A time-out is judged only after a poll that found nothing, so a descriptor that becomes
    // ready at the deadline still returns Done.
    if (ms >= 0 && Remaining(ms, deadline) == 0) return SocketIo::TimedOut;
  }
}

// Accepts digits only, one to five of them, with a value from 1 to 65535. "8080" passes, while
// "0", "+80" and "65536" fail; the five-digit cap keeps `value` well inside uint32_t.
bool ParsePort(std::string_view digits, uint16_t* port) {
  if (digits.empty() || digits.size() > 5) return false;
  uint32_t value = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<uint32_t>(c - '0');
  }
  if (value == 0 || value > 65535) return false;
  *port = static_cast<uint16_t>(value);
  return true;
}

// The storage bytes are not typed as sockaddr structures, so the port is changed on a memcpy'd
// copy and written back.
void SetPort(LSocketAddress* address, uint16_t port) {
  if (address->IsIpv6()) {
    sockaddr_in6 v6;
    std::memcpy(&v6, address->storage.data(), sizeof v6);
    v6.sin6_port = htons(port);
    std::memcpy(address->storage.data(), &v6, sizeof v6);
  } else {
    sockaddr_in v4;
    std::memcpy(&v4, address->storage.data(), sizeof v4);
    v4.sin_port = htons(port);
    std::memcpy(address->storage.data(), &v4, sizeof v4);
  }
}

// Copies up to kMaxResolvedAddresses distinct IPv4/IPv6 stream addresses.
void TakeAddresses(const addrinfo* list, uint16_t port, LResolvedAddress* out) {
  out->count = 0;
  out->port = port;
  for (const addrinfo* entry = list; entry && out->count < kMaxResolvedAddresses; entry = entry->ai_next) {
    if (entry->ai_family != AF_INET && entry->ai_family != AF_INET6) continue;
    // Entries too long for the storage are skipped rather than truncated.
    if (entry->ai_addrlen > sizeof(LSocketAddress::storage)) continue;
    LSocketAddress address;
    std::memcpy(address.storage.data(), entry->ai_addr, entry->ai_addrlen);
    address.length = static_cast<uint32_t>(entry->ai_addrlen);
    SetPort(&address, port);
    // Addresses are compared byte for byte after the port is set, so each one is kept once and
    // `count` is a count of distinct addresses.
    const bool seen = std::any_of(out->addresses.begin(), out->addresses.begin() + out->count,
                                  [&](const LSocketAddress& other) {
                                    return other.length == address.length &&
                                           std::memcmp(other.storage.data(), address.storage.data(),
                                                       address.length) == 0;
                                  });
    if (!seen) out->addresses[out->count++] = address;
  }
}

addrinfo LookupHints(int flags) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = flags;
  return hints;
}

// A name lookup runs on a thread of its own so the caller can stop waiting
// for a slow resolver; the thread finishes the lookup alone and the last
// owner frees the shared state.
struct Lookup {
  std::string host;
  LEvent done;
  addrinfo* list = nullptr;
  int status = EAI_FAIL;
  ~Lookup() {
    if (list) freeaddrinfo(list);
  }
};

void RunLookup(void* context) {
  // The heap-allocated shared_ptr passed as `context` is owned here and released on return.
  // Whichever of this thread and the caller lets go last destroys the Lookup and frees its list.
  std::unique_ptr<std::shared_ptr<Lookup>> owner(static_cast<std::shared_ptr<Lookup>*>(context));
  Lookup& lookup = **owner;
  const addrinfo hints = LookupHints(0);
  // No service is passed to getaddrinfo; TakeAddresses writes the port into each result
  // afterwards.
  lookup.status = getaddrinfo(lookup.host.c_str(), nullptr, &hints, &lookup.list);
  lookup.done.Set();
}

ResolveResult LookUpName(const std::string& host, uint16_t port, LResolvedAddress* out, int32_t ms,
                         const LCancel& cancel) {
  auto lookup = std::make_shared<Lookup>();
  lookup->host = host;
  // This second owner belongs to the thread. If the thread cannot start, it is deleted here;
  // otherwise RunLookup takes it over.
  auto* threadOwner = new std::shared_ptr<Lookup>(lookup);
  LNativeThread thread;
  if (!thread.Start(RunLookup, threadOwner, ThreadPriority::Normal)) {
    delete threadOwner;
    return ResolveResult::NotFound;
  }
  thread.Detach();
  // On time-out or cancel this function returns while the detached thread runs on, and that thread
  // later drops its share of the state alone.
  const SocketIo wait = WaitFd(lookup->done.Handle(), POLLIN, ms, cancel);
  if (wait == SocketIo::Cancelled) return ResolveResult::Cancelled;
  // A failed wait is also reported as TimedOut.
  if (wait != SocketIo::Done) return ResolveResult::TimedOut;
  if (lookup->status != 0) return ResolveResult::NotFound;
  TakeAddresses(lookup->list, port, out);
  return out->count > 0 ? ResolveResult::Resolved : ResolveResult::NotFound;
}

}  // namespace

// --- LCancel, LSocketAddress ---

bool LCancel::Requested() const {
  // A zero-timeout poll makes this a non-blocking look at the handle before the callback is asked.
  if (handle >= 0) {
    pollfd fd{handle, POLLIN, 0};
    if (poll(&fd, 1, 0) > 0 && (fd.revents & POLLIN)) return true;
  }
  return isCancelled && isCancelled(context);
}

bool LSocketAddress::IsIpv6() const {
  sa_family_t family;
  // The family field is read at its sockaddr offset, which sockaddr_in and sockaddr_in6 share, so
  // the storage is never cast. An empty address never counts as IPv6.
  std::memcpy(&family, storage.data() + offsetof(sockaddr, sa_family), sizeof family);
  return length > 0 && family == AF_INET6;
}

uint16_t LSocketAddress::Port() const {
  if (length == 0) return 0;
  if (IsIpv6()) {
    sockaddr_in6 v6;
    std::memcpy(&v6, storage.data(), sizeof v6);
    return ntohs(v6.sin6_port);
  }
  sockaddr_in v4;
  std::memcpy(&v4, storage.data(), sizeof v4);
  return ntohs(v4.sin_port);
}

std::string LSocketAddress::Text() const {
  if (length == 0) return {};
  char text[INET6_ADDRSTRLEN] = {};
  if (IsIpv6()) {
    sockaddr_in6 v6;
    std::memcpy(&v6, storage.data(), sizeof v6);
    inet_ntop(AF_INET6, &v6.sin6_addr, text, sizeof text);
    return "[" + std::string(text) + "]:" + std::to_string(Port());
  }
  sockaddr_in v4;
  std::memcpy(&v4, storage.data(), sizeof v4);
  inet_ntop(AF_INET, &v4.sin_addr, text, sizeof text);
  return std::string(text) + ":" + std::to_string(Port());
}

// --- resolution ---

bool SplitHostPort(std::string_view text, uint16_t defaultPort, std::string* host, uint16_t* port) {
  std::string_view name;
  std::string_view rest;
  // A bracketed host runs up to the first ']' and may be followed only by nothing or by ":port",
  // so "[::1]:80" gives host ::1 and port 80.
  if (!text.empty() && text.front() == '[') {
    const size_t close = text.find(']');
    if (close == std::string_view::npos) return false;
    name = text.substr(1, close - 1);
    rest = text.substr(close + 1);
    if (!rest.empty() && rest.front() != ':') return false;
  } else {
    const size_t colon = text.find(':');
    // Without brackets, two or more colons mean an IPv6 literal with no port, so "fe80::1" keeps
    // the default port; a single colon splits host from port.
    if (colon != std::string_view::npos && text.find(':', colon + 1) != std::string_view::npos) {
      name = text;  // a bare IPv6 address: every colon belongs to it
    } else {
      name = text.substr(0, colon);
      if (colon != std::string_view::npos) rest = text.substr(colon);
    }
  }
  if (name.empty()) return false;
  *port = defaultPort;
  // `rest` starts with the colon, which is skipped here; an empty port, as in "host:", fails
  // ParsePort.
  if (!rest.empty() && !ParsePort(rest.substr(1), port)) return false;
  host->assign(name);
  return true;
}

ResolveResult Resolve(std::string_view text, uint16_t defaultPort, LResolvedAddress* out, int32_t ms,
                      const LCancel& cancel) {
  *out = LResolvedAddress{};
  std::string host;
  uint16_t port = 0;
  if (!SplitHostPort(text, defaultPort, &host, &port)) return ResolveResult::BadText;
  // An embedded NUL would cut the name short for the C resolver, so such text is rejected.
  if (host.find('\0') != std::string::npos) return ResolveResult::BadText;
  if (cancel.Requested()) return ResolveResult::Cancelled;

  // Literal addresses need no resolver.
  const addrinfo hints = LookupHints(AI_NUMERICHOST);
  addrinfo* list = nullptr;
  // AI_NUMERICHOST makes getaddrinfo fail at once for names, which then go to the threaded lookup.
  if (getaddrinfo(host.c_str(), nullptr, &hints, &list) == 0) {
    TakeAddresses(list, port, out);
    freeaddrinfo(list);
    return out->count > 0 ? ResolveResult::Resolved : ResolveResult::NotFound;
  }
  if (text.front() == '[') return ResolveResult::BadText;  // brackets hold addresses only
  return LookUpName(host, port, out, ms, cancel);
}

// --- LSocket ---

LSocket& LSocket::operator=(LSocket&& other) noexcept {
  // A self-move leaves the socket as it is; otherwise the old descriptor is closed before the
  // other one's is taken.
  if (this != &other) {
    Close();
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

void LSocket::Close() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
}

SocketIo LSocket::Connect(const LSocketAddress& address, int32_t ms, const LCancel& cancel) {
  // Any earlier connection is closed first, so a failed Connect always leaves the socket closed.
  Close();
  if (address.length == 0) return SocketIo::Failed;
  if (cancel.Requested()) return SocketIo::Cancelled;
  const int family = address.IsIpv6() ? AF_INET6 : AF_INET;
  const int fd = ::socket(family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return SocketIo::Failed;
  // Sizes are requests; the kernel may cap them, which is no failure.
  setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &kSendBufferBytes, sizeof kSendBufferBytes);
  setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &kReceiveBufferBytes, sizeof kReceiveBufferBytes);
  sockaddr_storage target{};
  // The address is copied into a sockaddr_storage for connect, using only the stored length.
  std::memcpy(&target, address.storage.data(), address.length);
  int rc;
  do {
    rc = ::connect(fd, reinterpret_cast<const sockaddr*>(&target), address.length);
  } while (rc != 0 && errno == EINTR);
  // A non-blocking connect normally reports EINPROGRESS; the outcome is then read from SO_ERROR
  // once the socket turns writable.
  if (rc != 0 && errno != EINPROGRESS) {
    close(fd);
    return SocketIo::Failed;
  }
  if (rc != 0) {
    const SocketIo wait = WaitFd(fd, POLLOUT, ms, cancel);
    int error = 0;
    socklen_t length = sizeof error;
    if (wait == SocketIo::Done &&
        (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0))
      return close(fd), SocketIo::Failed;
    // TimedOut, Cancelled or Failed from the wait is returned unchanged after the new descriptor
    // is closed.
    if (wait != SocketIo::Done) return close(fd), wait;
  }
  fd_ = fd;
  return SocketIo::Done;
}

SocketIo LSocket::Connect(const LResolvedAddress& address, int32_t ms, const LCancel& cancel) {
  Close();
  SocketIo result = SocketIo::Failed;
  // Each address gets the full `ms`, so three addresses can take up to three times `ms`. Any
  // time-out among the failures makes the overall result TimedOut: one refused address and then
  // one that timed out gives TimedOut.
  bool timedOut = false;
  for (size_t i = 0; i < address.count && i < kMaxResolvedAddresses; ++i) {
    result = Connect(address.addresses[i], ms, cancel);
    if (result == SocketIo::Done || result == SocketIo::Cancelled) return result;
    timedOut = timedOut || result == SocketIo::TimedOut;
  }
  return timedOut ? SocketIo::TimedOut : SocketIo::Failed;
}

SocketIo LSocket::WaitReady(bool forWrite, int32_t ms, const LCancel& cancel) const {
  if (fd_ < 0) return SocketIo::Failed;
  return WaitFd(fd_, forWrite ? POLLOUT : POLLIN, ms, cancel);
}

SocketIo LSocket::Send(std::span<const uint8_t> bytes, int32_t ms, const LCancel& cancel) {
  if (fd_ < 0) return SocketIo::Failed;
  if (cancel.Requested()) return SocketIo::Cancelled;
  size_t sent = 0;
  while (sent < bytes.size()) {
    // MSG_NOSIGNAL turns a closed peer into EPIPE instead of SIGPIPE. MSG_DONTWAIT stops each send
    // from blocking, so the wait below enforces the limit.
    const ssize_t n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      sent += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return SocketIo::Failed;
    // Each stall gets the full `ms`, so the limit bounds every wait rather than the whole send.
    const SocketIo wait = WaitFd(fd_, POLLOUT, ms, cancel);
    if (wait != SocketIo::Done) return wait;
  }
  return SocketIo::Done;
}

SocketIo LSocket::ReceiveSome(std::span<uint8_t> buffer, size_t* received, int32_t ms, const LCancel& cancel) {
  *received = 0;
  if (fd_ < 0 || buffer.empty()) return SocketIo::Failed;
  for (;;) {
    const SocketIo wait = WaitFd(fd_, POLLIN, ms, cancel);
    if (wait != SocketIo::Done) return wait;
    const ssize_t n = ::recv(fd_, buffer.data(), buffer.size(), MSG_DONTWAIT);
    if (n > 0) {
      *received = static_cast<size_t>(n);
      return SocketIo::Done;
    }
    // A zero-byte read means the peer has finished sending.
    if (n == 0) return SocketIo::Closed;
    // EINTR and an EAGAIN after a ready report go back to waiting.
    if (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK) return SocketIo::Failed;
  }
}

SocketIo LSocket::ReceiveExact(std::span<uint8_t> buffer, size_t* received, int32_t eachWaitMs,
                               const LCancel& cancel) {
  *received = 0;
  while (*received < buffer.size()) {
    size_t got = 0;
    const SocketIo io = ReceiveSome(buffer.subspan(*received), &got, eachWaitMs, cancel);
    *received += got;
    if (io != SocketIo::Done) return io;
  }
  return SocketIo::Done;
}

void LSocket::EndSending() {
  // Half-closes the socket: the peer sees end of stream while this side can still receive.
  if (fd_ >= 0) shutdown(fd_, SHUT_WR);
}

LSocketAddress LSocket::Peer() const {
  LSocketAddress address;
  if (fd_ < 0) return address;
  sockaddr_storage peer{};
  socklen_t length = sizeof peer;
  // An error, or a peer address too long for the storage, yields an empty address with length 0.
  if (getpeername(fd_, reinterpret_cast<sockaddr*>(&peer), &length) != 0 ||
      length > sizeof(LSocketAddress::storage))
    return address;
  std::memcpy(address.storage.data(), &peer, length);
  address.length = length;
  return address;
}

}  // namespace aurivo
