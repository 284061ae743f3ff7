/*
 * Wraps Unix-domain stream sockets whose descriptors are non-blocking, so every transfer is a loop
 * of non-blocking calls and poll() waits bounded by one deadline and an optional cancel
 * descriptor. LLocalSocket owns one descriptor and can only be moved. ConnectLocal makes a fresh
 * socket for each attempt and moves it into the caller's object only on success. LLocalListener
 * binds and listens at a path, replacing only a socket file nobody answers on; it probes that file
 * through ConnectLocal with a zero time limit. It records the file's device and inode, so Close
 * removes the path only while it still names this listener's socket.
 */
#include "platform/LocalSocket.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

namespace aurivo {

namespace {

using Clock = std::chrono::steady_clock;

// How long a full listener queue is waited out between connection attempts.
constexpr int32_t kBusyRetryMs = 10;
// Connections beyond this backlog make ConnectLocal see EAGAIN and retry.
constexpr int kListenBacklog = 16;

bool MakeAddress(const std::string& path, sockaddr_un* address) {
  std::memset(address, 0, sizeof *address);
  address->sun_family = AF_UNIX;
  // The memset leaves the terminating NUL in place only when the path is shorter than sun_path,
  // hence the size check.
  if (path.empty() || path.size() >= sizeof address->sun_path) return false;
  std::memcpy(address->sun_path, path.data(), path.size());
  return true;
}

// Milliseconds left before `deadline`, for poll(): -1 without a limit.
int Remaining(int32_t ms, Clock::time_point deadline) {
  if (ms < 0) return -1;
  // Rounding up turns 0.3 ms left into 1 rather than a busy zero-timeout poll; once the deadline
  // has passed, poll gets 0 and reports TimedOut at once.
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

// Waits until `fd` is ready for `events`. Done, TimedOut, Cancelled or Failed.
SocketIo WaitReady(int fd, short events, int timeout, int cancel) {
  pollfd fds[2] = {{fd, events, 0}, {cancel, POLLIN, 0}};
  const nfds_t count = cancel >= 0 ? 2 : 1;
  for (;;) {
    const int ready = poll(fds, count, timeout);
    if (ready < 0 && errno == EINTR) continue;  // the caller recomputes the time left
    if (ready < 0) return SocketIo::Failed;
    if (ready == 0) return SocketIo::TimedOut;
    // Cancel is checked before the socket, so a signalled cancel wins even when data is ready too.
    if (count == 2 && (fds[1].revents & POLLIN)) return SocketIo::Cancelled;
    if (fds[0].revents & POLLNVAL) return SocketIo::Failed;
    return SocketIo::Done;  // ready, or an error/hang-up that the next call reports
  }
}

}  // namespace

// --- LLocalSocket ---

LLocalSocket& LLocalSocket::operator=(LLocalSocket&& other) noexcept {
  if (this != &other) {
    // The held descriptor is closed before taking the other's; the self-move guard keeps an object
    // from closing its own descriptor.
    Close();
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

void LLocalSocket::Close() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
}

bool LLocalSocket::PeerCredentials(LPeerCredentials* peer) const {
  ucred credentials{};
  socklen_t length = sizeof credentials;
  // A length other than the full structure is treated as failure, so a partly filled ucred is
  // never reported.
  if (fd_ < 0 || getsockopt(fd_, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0 ||
      length != sizeof credentials)
    return false;
  peer->uid = credentials.uid;
  peer->pid = credentials.pid;
  return true;
}

bool LLocalSocket::PeerIsSameUser() const {
  LPeerCredentials peer;
  return PeerCredentials(&peer) && peer.uid == geteuid();
}

SocketIo LLocalSocket::Send(std::span<const uint8_t> bytes, int32_t ms, int cancel) {
  if (fd_ < 0) return SocketIo::Failed;
  // One deadline serves every wait in the loop: with ms = 500 and 200 ms already spent waiting,
  // the next poll gets about 300. With a negative ms the deadline is ignored, because Remaining
  // returns -1.
  const auto deadline = Clock::now() + std::chrono::milliseconds(ms < 0 ? 0 : ms);
  size_t sent = 0;
  while (sent < bytes.size()) {
    // MSG_NOSIGNAL turns a vanished peer into EPIPE, which returns Failed, instead of a signal;
    // MSG_DONTWAIT yields EAGAIN on a full buffer, and the loop then waits for POLLOUT.
    const ssize_t n = send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      sent += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return SocketIo::Failed;
    const SocketIo wait = WaitReady(fd_, POLLOUT, Remaining(ms, deadline), cancel);
    if (wait != SocketIo::Done) return wait;
  }
  return SocketIo::Done;
}

SocketIo LLocalSocket::Receive(std::span<uint8_t> buffer, size_t* received, int32_t ms, int cancel) {
  *received = 0;
  if (fd_ < 0) return SocketIo::Failed;
  const auto deadline = Clock::now() + std::chrono::milliseconds(ms < 0 ? 0 : ms);
  while (*received < buffer.size()) {
    const ssize_t n = recv(fd_, buffer.data() + *received, buffer.size() - *received, MSG_DONTWAIT);
    if (n > 0) {
      *received += static_cast<size_t>(n);
      continue;
    }
    // A zero return means the peer shut down its side; *received keeps the bytes gathered so far.
    // An empty buffer skips the loop and returns Done.
    if (n == 0) return SocketIo::Closed;
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return SocketIo::Failed;
    const SocketIo wait = WaitReady(fd_, POLLIN, Remaining(ms, deadline), cancel);
    if (wait != SocketIo::Done) return wait;
  }
  return SocketIo::Done;
}

void LLocalSocket::EndSending() {
  // SHUT_WR leaves the read side open, so the peer's reply still arrives.
  if (fd_ >= 0) shutdown(fd_, SHUT_WR);
}

bool LLocalSocket::LooksAlive() const {
  if (fd_ < 0) return false;
  pollfd fd{fd_, POLLIN, 0};
  if (poll(&fd, 1, 0) < 0) return false;
  if (fd.revents & (POLLERR | POLLHUP | POLLNVAL)) return false;
  if (fd.revents & POLLIN) {  // data or the end of it: peek to tell which
    uint8_t byte;
    // Peeking leaves the byte queued for the next Receive; 0 means the peer's data has ended.
    return recv(fd_, &byte, 1, MSG_PEEK | MSG_DONTWAIT) > 0;
  }
  return true;
}

// --- connecting ---

ConnectResult ConnectLocal(const std::string& path, int32_t ms, LLocalSocket* socket) {
  // The caller's socket is closed first, so on any failure it is left closed.
  socket->Close();
  sockaddr_un address;
  if (!MakeAddress(path, &address)) return ConnectResult::Failed;
  const auto deadline = Clock::now() + std::chrono::milliseconds(ms < 0 ? 0 : ms);
  for (;;) {
    // Each pass makes a new socket; a failed one is closed by attempt's destructor when the pass
    // ends.
    LLocalSocket attempt(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!attempt.IsOpen()) return ConnectResult::Failed;
    int result;
    do {
      result = connect(attempt.Handle(), reinterpret_cast<const sockaddr*>(&address), sizeof address);
    } while (result != 0 && errno == EINTR);
    if (result == 0) {
      *socket = std::move(attempt);
      return ConnectResult::Connected;
    }
    // ENOENT: no file; ECONNREFUSED: a file nobody listens on (or not a socket).
    if (errno == ENOENT || errno == ECONNREFUSED) return ConnectResult::NoListener;
    if (errno != EAGAIN) return ConnectResult::Failed;
    // A Unix-domain listener with a full queue refuses non-blocking connects
    // with EAGAIN rather than completing them later: wait and try again.
    if (Remaining(ms, deadline) < kBusyRetryMs && ms >= 0) return ConnectResult::Failed;
    std::this_thread::sleep_for(std::chrono::milliseconds(kBusyRetryMs));
  }
}

// --- LLocalListener ---

ListenResult LLocalListener::Listen(const std::string& path) {
  Close();
  sockaddr_un address;
  if (!MakeAddress(path, &address)) return ListenResult::Failed;
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return ListenResult::Failed;

  auto bindAt = [&] { return bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0; };
  bool bound = bindAt();
  if (!bound && errno == EADDRINUSE) {
    // Someone's file is there. Only a socket that nobody answers on is ours
    // to replace; anything else stays untouched.
    struct stat info {};
    LLocalSocket probe;
    // lstat does not follow links, so a symbolic link, a regular file or a folder at the path is
    // never removed.
    if (lstat(path.c_str(), &info) != 0 || !S_ISSOCK(info.st_mode)) {
      close(fd);
      return ListenResult::Failed;
    }
    const ConnectResult probed = ConnectLocal(path, 0, &probe);
    if (probed != ConnectResult::NoListener) {
      close(fd);
      // A live listener means InUse; the probe's connection closes when probe leaves scope.
      return probed == ConnectResult::Connected ? ListenResult::InUse : ListenResult::Failed;
    }
    // ENOENT is tolerated for a file removed meanwhile; if another process binds first, the second
    // bind fails with EADDRINUSE and is reported as InUse below.
    if (unlink(path.c_str()) == 0 || errno == ENOENT) bound = bindAt();
  }
  struct stat info {};
  // The lstat after binding records the identity of the file this listener created, which Close
  // later compares.
  if (!bound || chmod(path.c_str(), 0600) != 0 || lstat(path.c_str(), &info) != 0 ||
      listen(fd, kListenBacklog) != 0) {
    // errno is read before close(), which may change it, and only when bind itself failed; chmod,
    // lstat or listen failures are always Failed.
    const bool inUse = !bound && errno == EADDRINUSE;
    close(fd);
    return inUse ? ListenResult::InUse : ListenResult::Failed;
  }
  fd_ = fd;
  path_ = path;
  device_ = info.st_dev;
  inode_ = info.st_ino;
  return ListenResult::Listening;
}

LLocalSocket LLocalListener::Accept() {
  if (fd_ < 0) return LLocalSocket();
  for (;;) {
    // With no connection waiting, the non-blocking listener gives EAGAIN, and a closed socket is
    // returned.
    const int fd = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd >= 0) return LLocalSocket(fd);
    // A connection that went away before it was taken is not worth reporting.
    if (errno == EINTR || errno == ECONNABORTED) continue;
    return LLocalSocket();
  }
}

void LLocalListener::Close() {
  if (fd_ < 0) return;
  struct stat info {};
  if (lstat(path_.c_str(), &info) == 0 && info.st_dev == device_ && info.st_ino == inode_)
    unlink(path_.c_str());
  close(fd_);
  fd_ = -1;
  path_.clear();
}

}  // namespace aurivo
