// Unix-domain sockets: connecting, taking over stale socket files, bounded
// transfers with cancellation, and the peer's credentials.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <thread>
#include <vector>

#include "platform/Event.h"
#include "platform/LocalSocket.h"
#include "support/TempDir.h"

namespace aurivo {
namespace {

bool Exists(const std::string& path) {
  struct stat info {};
  return lstat(path.c_str(), &info) == 0;
}

// Leaves a socket file that nobody listens on, as a killed process does.
void MakeStaleSocket(const std::string& path) {
  const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(listen(fd, 1), 0);
  close(fd);
}

// A connected pair through a real listener.
struct Pair {
  LLocalSocket client, server;
};
Pair Connect(LLocalListener& listener, const std::string& path) {
  Pair pair;
  EXPECT_EQ(ConnectLocal(path, 1000, &pair.client), ConnectResult::Connected);
  pair.server = listener.Accept();
  EXPECT_TRUE(pair.server.IsOpen());
  return pair;
}

TEST(LocalListener, ListensTakesOverStaleSocketsAndCleansUp) {
  test::TempDir temp;
  const std::string path = temp.File("instance");
  LLocalSocket socket;
  EXPECT_EQ(ConnectLocal(path, 0, &socket), ConnectResult::NoListener);

  MakeStaleSocket(path);
  ASSERT_TRUE(Exists(path));
  EXPECT_EQ(ConnectLocal(path, 0, &socket), ConnectResult::NoListener);

  LLocalListener first;
  ASSERT_EQ(first.Listen(path), ListenResult::Listening);
  struct stat info {};
  ASSERT_EQ(lstat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_EQ(ConnectLocal(path, 0, &socket), ConnectResult::Connected);

  // A live listener is never replaced.
  LLocalListener second;
  EXPECT_EQ(second.Listen(path), ListenResult::InUse);
  EXPECT_FALSE(second.IsListening());

  // Closing removes the file only while it is still this listener's.
  first.Close();
  EXPECT_FALSE(Exists(path));
  ASSERT_EQ(second.Listen(path), ListenResult::Listening);
  LLocalListener third;
  MakeStaleSocket(temp.File("other"));
  ASSERT_EQ(third.Listen(temp.File("other")), ListenResult::Listening);
  ASSERT_EQ(rename(temp.File("other").c_str(), path.c_str()), 0);  // a successor's socket at the path
  second.Close();
  EXPECT_TRUE(Exists(path));
}

TEST(LocalListener, RefusesToReplaceWhatIsNotASocket) {
  test::TempDir temp;
  const std::string path = temp.File("instance");
  std::ofstream(path) << "someone's file";
  LLocalListener listener;
  EXPECT_EQ(listener.Listen(path), ListenResult::Failed);
  EXPECT_TRUE(Exists(path));
  EXPECT_EQ(listener.Listen(temp.Path() + "/" + std::string(120, 'x')), ListenResult::Failed);
  LLocalSocket socket;
  EXPECT_EQ(ConnectLocal(temp.Path() + "/" + std::string(120, 'x'), 0, &socket), ConnectResult::Failed);
}

TEST(LocalSocket, TransfersAreBoundedAndCancellable) {
  test::TempDir temp;
  const std::string path = temp.File("s");
  LLocalListener listener;
  ASSERT_EQ(listener.Listen(path), ListenResult::Listening);
  Pair pair = Connect(listener, path);

  // A large transfer across many socket buffers arrives whole.
  std::vector<uint8_t> sent(1 << 20);
  for (size_t i = 0; i < sent.size(); ++i) sent[i] = static_cast<uint8_t>(i * 31 + 7);
  std::thread sender([&] {
    EXPECT_EQ(pair.client.Send(sent, 5000), SocketIo::Done);
    pair.client.EndSending();
  });
  std::vector<uint8_t> received(sent.size() + 1);
  size_t count = 0;
  EXPECT_EQ(pair.server.Receive(received, &count, 5000), SocketIo::Closed);
  sender.join();
  ASSERT_EQ(count, sent.size());
  received.resize(count);
  EXPECT_EQ(received, sent);

  // Nothing arrives: time-out, then cancellation through an event.
  Pair quiet = Connect(listener, path);
  uint8_t byte;
  auto before = std::chrono::steady_clock::now();
  EXPECT_EQ(quiet.server.Receive(std::span<uint8_t>(&byte, 1), &count, 100), SocketIo::TimedOut);
  EXPECT_GE(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(100));
  LEvent cancel;
  std::thread canceller([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    cancel.Set();
  });
  EXPECT_EQ(quiet.server.Receive(std::span<uint8_t>(&byte, 1), &count, -1, cancel.Handle()), SocketIo::Cancelled);
  canceller.join();

  // A peer that is gone: sending fails without a signal, LooksAlive says so.
  EXPECT_TRUE(quiet.server.LooksAlive());
  quiet.client.Close();
  EXPECT_FALSE(quiet.server.LooksAlive());
  EXPECT_EQ(quiet.server.Send(sent, 1000), SocketIo::Failed);
  EXPECT_EQ(LLocalSocket().Send(sent, 0), SocketIo::Failed);
}

TEST(LocalSocket, PeerCredentialsNameTheOtherProcess) {
  test::TempDir temp;
  const std::string path = temp.File("s");
  LLocalListener listener;
  ASSERT_EQ(listener.Listen(path), ListenResult::Listening);
  Pair pair = Connect(listener, path);
  LPeerCredentials peer;
  ASSERT_TRUE(pair.client.PeerCredentials(&peer));
  EXPECT_EQ(peer.pid, getpid());
  EXPECT_EQ(peer.uid, geteuid());
  EXPECT_TRUE(pair.server.PeerIsSameUser());
  EXPECT_FALSE(LLocalSocket().PeerCredentials(&peer));
}

}  // namespace
}  // namespace aurivo
