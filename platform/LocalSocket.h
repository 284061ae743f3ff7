// Unix-domain stream sockets between processes of the same user: the
// instance channel of a second start and the launcher connection.
//
// All descriptors are close-on-exec and non-blocking; every transfer takes a
// time limit and, optionally, a cancel handle (an LEvent's Handle()) that
// ends the wait early. Writes never raise SIGPIPE.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "platform/SocketIo.h"

namespace aurivo {

// The peer of a connected socket as the kernel recorded it at connect() or
// listen() time; the peer cannot forge it.
struct LPeerCredentials {
  uint32_t uid = 0;
  int32_t pid = 0;
};

class LLocalSocket {
public:
  LLocalSocket() = default;
  explicit LLocalSocket(int fd) : fd_(fd) {}
  ~LLocalSocket() { Close(); }
  LLocalSocket(LLocalSocket&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  LLocalSocket& operator=(LLocalSocket&& other) noexcept;
  LLocalSocket(const LLocalSocket&) = delete;
  LLocalSocket& operator=(const LLocalSocket&) = delete;

  [[nodiscard]] bool IsOpen() const { return fd_ >= 0; }
  [[nodiscard]] int Handle() const { return fd_; }
  void Close();

  [[nodiscard]] bool PeerCredentials(LPeerCredentials* peer) const;
  // True when the peer runs as this process's effective user.
  [[nodiscard]] bool PeerIsSameUser() const;

  // Sends all of `bytes` within `ms` (negative: no limit).
  [[nodiscard]] SocketIo Send(std::span<const uint8_t> bytes, int32_t ms, int cancel = -1);
  // Receives until `buffer` is full (Done) or the peer ends its side
  // (Closed); `*received` is the count either way.
  [[nodiscard]] SocketIo Receive(std::span<uint8_t> buffer, size_t* received, int32_t ms, int cancel = -1);
  // Tells the peer that nothing more will be sent; it still may answer.
  void EndSending();
  // True while the connection is open in both directions as far as can be
  // told without reading: no error and no end of the peer's data waiting.
  [[nodiscard]] bool LooksAlive() const;

private:
  int fd_ = -1;
};

enum class ConnectResult : uint8_t {
  Connected,
  NoListener,  // no socket at the path, or a socket nobody listens on
  Failed,      // a path too long, no permission, the listener's queue stayed full
};

// Connects to the socket at `path`. A listener whose queue is full is tried
// again within `ms`.
[[nodiscard]] ConnectResult ConnectLocal(const std::string& path, int32_t ms, LLocalSocket* socket);

enum class ListenResult : uint8_t {
  Listening,
  InUse,   // a live listener answers at the path
  Failed,  // no permission, a path too long, or a file that is not a socket
};

// A listening socket at a path. A socket file left by a process that ended
// (nobody answers on it) is replaced. On Close() or destruction the path is
// removed, but only while it still names this listener's socket, so a
// successor's socket survives.
class LLocalListener {
public:
  LLocalListener() = default;
  ~LLocalListener() { Close(); }
  LLocalListener(const LLocalListener&) = delete;
  LLocalListener& operator=(const LLocalListener&) = delete;

  // The socket file gets mode 0600.
  [[nodiscard]] ListenResult Listen(const std::string& path);
  // A waiting connection, or a closed socket when none waits.
  [[nodiscard]] LLocalSocket Accept();
  // Readable while a connection waits.
  [[nodiscard]] int Handle() const { return fd_; }
  [[nodiscard]] bool IsListening() const { return fd_ >= 0; }
  void Close();

private:
  int fd_ = -1;
  std::string path_;
  uint64_t device_ = 0;
  uint64_t inode_ = 0;
};

}  // namespace aurivo
