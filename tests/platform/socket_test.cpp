// TCP sockets against real listeners on the loopback addresses: host and port
// text, resolution of literals and names, connecting (refused, unanswered,
// several addresses), bounded transfers, and the stop request ending every
// wait promptly.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/Event.h"
#include "platform/Socket.h"

namespace aurivo {
namespace {

using Clock = std::chrono::steady_clock;

// Whole milliseconds elapsed on the steady clock, used for the timing bounds below.
int64_t MsSince(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// A listening socket on a loopback address and an ephemeral port.
class Listener {
public:
  // The zeroed address leaves port 0, so bind lets the kernel choose a free port, and getsockname
  // reads it back. Failures are only EXPECTs, so construction carries on even if a step fails.
  explicit Listener(bool ipv6 = false, int backlog = 16) {
    fd_ = socket(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_storage address{};
    // length is set for the chosen family before bind, then passed in and out to getsockname.
    socklen_t length;
    if (ipv6) {
      auto* v6 = reinterpret_cast<sockaddr_in6*>(&address);
      v6->sin6_family = AF_INET6;
      v6->sin6_addr = in6addr_loopback;
      length = sizeof *v6;
    } else {
      auto* v4 = reinterpret_cast<sockaddr_in*>(&address);
      v4->sin_family = AF_INET;
      v4->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      length = sizeof *v4;
    }
    EXPECT_EQ(bind(fd_, reinterpret_cast<sockaddr*>(&address), length), 0);
    EXPECT_EQ(listen(fd_, backlog), 0);
    EXPECT_EQ(getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length), 0);
    port_ = ntohs(ipv6 ? reinterpret_cast<sockaddr_in6*>(&address)->sin6_port
                       : reinterpret_cast<sockaddr_in*>(&address)->sin_port);
  }
  // Closes every accepted server side, then the listener unless Close already did.
  ~Listener() {
    for (const int fd : accepted_) close(fd);
    if (fd_ >= 0) close(fd_);
  }
  uint16_t Port() const { return port_; }
  // The server side of the next connection (blocking).
  int Accept() {
    const int fd = accept(fd_, nullptr, nullptr);
    // Only successful accepts are recorded, so the destructor never closes -1.
    if (fd >= 0) accepted_.push_back(fd);
    return fd;
  }
  // Setting fd_ to -1 stops the destructor from closing the descriptor a second time.
  void Close() {
    close(fd_);
    fd_ = -1;
  }

private:
  int fd_ = -1;
  uint16_t port_ = 0;
  std::vector<int> accepted_;
};

// A port on 127.0.0.1 that nobody listens on.
uint16_t ClosedPort() {
  // The listener is destroyed on return, which closes it, so the port handed back has just been
  // released and nobody listens on it.
  Listener listener;
  return listener.Port();
}

// The default port is 1, so callers give their own port in the text. On failure the test is marked
// failed and whatever the address holds is returned.
LResolvedAddress MustResolve(const std::string& text) {
  LResolvedAddress address;
  EXPECT_EQ(Resolve(text, 1, &address, 5000), ResolveResult::Resolved) << text;
  return address;
}

// A listener whose queue is full: further connection attempts get no answer.
struct Unanswered {
  // With a backlog of 0, the filler connection that is never accepted takes the only queue place.
  Listener listener{false, 0};
  // The filler must stay open for the object's whole life, or the queue would drain and attempts
  // would be answered again.
  LSocket filler;
  Unanswered() {
    EXPECT_EQ(filler.Connect(MustResolve("127.0.0.1:" + std::to_string(listener.Port())), 2000), SocketIo::Done);
  }
  std::string Text() const { return "127.0.0.1:" + std::to_string(listener.Port()); }
};

// --- host and port text ---

struct SplitCase {
  const char* text;
  bool ok;
  const char* host;
  uint16_t port;
};

TEST(SocketAddressText, SplitsHostAndPort) {
  // Each case is split with default port 4080, the port expected whenever the text names none.
  // Port 0, ports above 65535, signs, letters and empty pieces are all refused.
  const SplitCase cases[] = {
      {"recorder", true, "recorder", 4080},
      {"recorder:5000", true, "recorder", 5000},
      {"10.1.2.3", true, "10.1.2.3", 4080},
      {"10.1.2.3:65535", true, "10.1.2.3", 65535},
      {"[::1]:8080", true, "::1", 8080},
      {"[::1]", true, "::1", 4080},
      {"::1", true, "::1", 4080},  // a bare IPv6 address takes no port
      {"fe80::1:2", true, "fe80::1:2", 4080},
      {"", false, "", 0},
      {":80", false, "", 0},
      {"recorder:", false, "", 0},
      {"recorder:0", false, "", 0},
      {"recorder:65536", false, "", 0},
      {"recorder:123456", false, "", 0},
      {"recorder:12a", false, "", 0},
      {"recorder:-1", false, "", 0},
      {"[::1", false, "", 0},
      {"[::1]x", false, "", 0},
      {"[::1]:", false, "", 0},
      {"[]:80", false, "", 0},
  };
  for (const SplitCase& c : cases) {
    std::string host;
    uint16_t port = 0;
    ASSERT_EQ(SplitHostPort(c.text, 4080, &host, &port), c.ok) << c.text;
    // Host and port are checked only when the split is expected to succeed.
    if (!c.ok) continue;
    EXPECT_EQ(host, c.host) << c.text;
    EXPECT_EQ(port, c.port) << c.text;
  }
}

// --- resolution ---

struct ResolveCase {
  const char* text;
  ResolveResult result;
  const char* first;  // the first address, "" to skip
};

TEST(SocketResolve, LiteralsNamesAndBadText) {
  // The first localhost address depends on the system's lookup order, so that case checks only the
  // count and ports.
  const ResolveCase cases[] = {
      {"127.0.0.1", ResolveResult::Resolved, "127.0.0.1:4080"},
      {"127.0.0.1:5000", ResolveResult::Resolved, "127.0.0.1:5000"},
      {"::1", ResolveResult::Resolved, "[::1]:4080"},
      {"[::1]:5000", ResolveResult::Resolved, "[::1]:5000"},
      {"[::ffff:127.0.0.1]:7", ResolveResult::Resolved, "[::ffff:127.0.0.1]:7"},
      {"localhost:81", ResolveResult::Resolved, ""},
      {"recorder:abc", ResolveResult::BadText, ""},
      {"[localhost]:80", ResolveResult::BadText, ""},  // brackets hold addresses only
      {"no-such-host.invalid", ResolveResult::NotFound, ""},
  };
  for (const ResolveCase& c : cases) {
    LResolvedAddress address;
    // Name lookups get up to 10000 ms.
    ASSERT_EQ(Resolve(c.text, 4080, &address, 10000), c.result) << c.text;
    if (c.result != ResolveResult::Resolved) {
      // A failed resolution must leave the count at zero, not a partial list.
      EXPECT_EQ(address.count, 0u);
      continue;
    }
    ASSERT_GE(address.count, 1u) << c.text;
    ASSERT_LE(address.count, kMaxResolvedAddresses);
    if (*c.first) {
      EXPECT_EQ(address.addresses[0].Text(), c.first) << c.text;
    }
    // Every kept address carries the resolved port, not only the first.
    for (size_t i = 0; i < address.count; ++i) EXPECT_EQ(address.addresses[i].Port(), address.port);
  }
}

// localhost may give the IPv4 loopback, the IPv6 loopback or both, so finding either one is
// enough.
TEST(SocketResolve, NameLookupKeepsEveryAddressWithThePort) {
  LResolvedAddress address;
  ASSERT_EQ(Resolve("localhost:81", 4080, &address, 10000), ResolveResult::Resolved);
  EXPECT_EQ(address.port, 81);
  bool loopback = false;
  for (size_t i = 0; i < address.count; ++i)
    loopback = loopback || address.addresses[i].Text() == "127.0.0.1:81" || address.addresses[i].Text() == "[::1]:81";
  EXPECT_TRUE(loopback);
}

TEST(SocketResolve, AStopRequestEndsALookup) {
  // The event is created already set, so the lookup has to report Cancelled and keep no addresses.
  LEvent stop(true);
  LResolvedAddress address;
  EXPECT_EQ(Resolve("localhost", 80, &address, 10000, {stop.Handle()}), ResolveResult::Cancelled);
  EXPECT_EQ(address.count, 0u);
}

// --- connecting ---

TEST(SocketConnect, ReachesIpv4AndIpv6Listeners) {
  for (const bool ipv6 : {false, true}) {
    Listener listener(ipv6);
    const std::string text = (ipv6 ? "[::1]:" : "127.0.0.1:") + std::to_string(listener.Port());
    LSocket socket;
    ASSERT_EQ(socket.Connect(MustResolve(text), 2000), SocketIo::Done) << text;
    EXPECT_TRUE(socket.IsOpen());
    // IPv6 peers print in brackets, matching the text that was resolved.
    EXPECT_EQ(socket.Peer().Text(), text);
    EXPECT_EQ(socket.Peer().IsIpv6(), ipv6);
  }
}

TEST(SocketConnect, RefusedAndUnansweredAttempts) {
  LSocket socket;
  EXPECT_EQ(socket.Connect(MustResolve("127.0.0.1:" + std::to_string(ClosedPort())), 2000), SocketIo::Failed);
  EXPECT_FALSE(socket.IsOpen());

  Unanswered unanswered;
  // The unanswered listener never completes the handshake, so the attempt runs into the 300 ms
  // limit rather than failing at once.
  EXPECT_EQ(socket.Connect(MustResolve(unanswered.Text()), 300), SocketIo::TimedOut);
  EXPECT_FALSE(socket.IsOpen());
}

TEST(SocketConnect, TriesTheAddressesInTurn) {
  Listener live;
  Unanswered unanswered;
  LResolvedAddress address;
  // The list is built by hand in this order: a refused port, an unanswered port, then a live
  // listener. Reaching the third shows that earlier failures and time-outs do not end the attempt.
  address.count = 3;
  address.addresses[0] = MustResolve("127.0.0.1:" + std::to_string(ClosedPort())).addresses[0];
  address.addresses[1] = MustResolve(unanswered.Text()).addresses[0];
  address.addresses[2] = MustResolve("127.0.0.1:" + std::to_string(live.Port())).addresses[0];
  LSocket socket;
  ASSERT_EQ(socket.Connect(address, 300), SocketIo::Done);
  EXPECT_EQ(socket.Peer().Port(), live.Port());

  // All failing: a time-out among them is reported as such.
  address.count = 2;
  EXPECT_EQ(socket.Connect(address, 300), SocketIo::TimedOut);
  address.count = 1;
  EXPECT_EQ(socket.Connect(address, 300), SocketIo::Failed);
  // An empty list is a failure, not a time-out.
  address.count = 0;
  EXPECT_EQ(socket.Connect(address, 300), SocketIo::Failed);
}

// --- transfers ---

struct Connected {
  // Members are built in declaration order, so the listener exists before the client connects to
  // it.
  Listener listener;
  LSocket client;
  int server = -1;
  Connected() {
    EXPECT_EQ(client.Connect(MustResolve("127.0.0.1:" + std::to_string(listener.Port())), 2000), SocketIo::Done);
    // The connection is already queued, so the blocking accept returns at once.
    server = listener.Accept();
  }
};

TEST(SocketTransfer, SendsAndReceivesInPieces) {
  Connected pair;
  const std::vector<uint8_t> message = {1, 2, 3, 4, 5, 6, 7, 8};
  ASSERT_EQ(pair.client.Send(message, 1000), SocketIo::Done);
  std::vector<uint8_t> got(message.size());
  // MSG_WAITALL keeps recv waiting until all 8 bytes have arrived.
  ASSERT_EQ(recv(pair.server, got.data(), got.size(), MSG_WAITALL), static_cast<ssize_t>(got.size()));
  EXPECT_EQ(got, message);

  // The answer arrives in two pieces; ReceiveExact joins them.
  std::thread peer([&] {
    send(pair.server, "ab", 2, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    send(pair.server, "cdef", 4, 0);
  });
  uint8_t buffer[5] = {};
  size_t received = 0;
  // ReceiveExact fills the whole five-byte buffer across both pieces. The sixth byte, 'f', is left
  // for the ReceiveSome call after it.
  EXPECT_EQ(pair.client.ReceiveExact(buffer, &received, 2000), SocketIo::Done);
  peer.join();
  EXPECT_EQ(received, 5u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 5), "abcde");
  EXPECT_EQ(pair.client.ReceiveSome(buffer, &received, 1000), SocketIo::Done);
  EXPECT_EQ(received, 1u);
  EXPECT_EQ(buffer[0], 'f');
}

TEST(SocketTransfer, PeerEndAndSilence) {
  Connected pair;
  uint8_t buffer[4];
  // received starts at 7 to show that a timed-out ReceiveSome resets it to 0.
  size_t received = 7;
  EXPECT_EQ(pair.client.ReceiveSome(buffer, &received, 100), SocketIo::TimedOut);
  EXPECT_EQ(received, 0u);

  send(pair.server, "xy", 2, 0);
  // Ending the server's write side after 2 bytes means ReceiveExact, which wants 4, returns Closed
  // with 2 received.
  shutdown(pair.server, SHUT_WR);
  EXPECT_EQ(pair.client.ReceiveExact(buffer, &received, 1000), SocketIo::Closed);
  EXPECT_EQ(received, 2u);

  // Sending to a peer that has gone fails (no SIGPIPE ends the test).
  close(pair.server);
  const std::vector<uint8_t> block(65536, 0x55);
  SocketIo io = SocketIo::Done;
  // The first sends may still land in buffers before the closed peer resets the connection. Up to
  // 100 blocks of 64 KiB are sent until one fails.
  for (int i = 0; i < 100 && io == SocketIo::Done; ++i) io = pair.client.Send(block, 1000);
  EXPECT_EQ(io, SocketIo::Failed);

  // This socket was never connected, so sending and receiving must both fail.
  LSocket closed;
  EXPECT_EQ(closed.Send(block, 10), SocketIo::Failed);
  EXPECT_EQ(closed.ReceiveSome(buffer, &received, 10), SocketIo::Failed);
}

TEST(SocketTransfer, SendStallIsBoundedByTheLimit) {
  Connected pair;  // the server never reads: the buffers fill and the send stalls
  // A 4 MiB block is more than the loopback buffers take while nobody reads.
  const std::vector<uint8_t> block(1 << 22, 0x11);
  EXPECT_EQ(pair.client.Send(block, 200), SocketIo::TimedOut);
}

// --- the stop request ---

// Runs `wait` on this thread while another sets the stop event after a
// moment; the wait must return Cancelled within 200 ms of the stop.
void ExpectStoppedPromptly(const std::function<SocketIo(const LCancel&)>& wait, const char* what) {
  // The stopper sets the event about 150 ms in. stoppedAt is atomic because the stopper writes it
  // while this thread waits, and it is read after the join.
  LEvent stop;
  std::atomic<int64_t> stoppedAt{0};
  const auto start = Clock::now();
  std::thread stopper([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    stoppedAt = MsSince(start);
    stop.Set();
  });
  const SocketIo result = wait(LCancel{stop.Handle()});
  const int64_t endedAt = MsSince(start);
  stopper.join();
  EXPECT_EQ(result, SocketIo::Cancelled) << what;
  // This measures from the moment of the stop, not from the start, so the 150 ms delay does not
  // count.
  EXPECT_LT(endedAt - stoppedAt, 200) << what;
}

TEST(SocketStop, EndsConnectSendAndReceiveWaits) {
  Unanswered unanswered;
  const LResolvedAddress hung = MustResolve(unanswered.Text());
  LSocket connecting;
  // The 60000 ms limits are far longer than the test, so only the stop can end these waits.
  ExpectStoppedPromptly([&](const LCancel& cancel) { return connecting.Connect(hung, 60000, cancel); }, "connect");

  Connected pair;
  uint8_t buffer[16];
  size_t received = 0;
  ExpectStoppedPromptly(
      [&](const LCancel& cancel) { return pair.client.ReceiveSome(buffer, &received, 60000, cancel); }, "receive");
  ExpectStoppedPromptly(
      [&](const LCancel& cancel) { return pair.client.ReceiveExact(buffer, &received, 60000, cancel); },
      "receive exact");
  // A 4 MiB block stalls the send, because the server side never reads.
  const std::vector<uint8_t> block(1 << 22, 0x22);
  ExpectStoppedPromptly([&](const LCancel& cancel) { return pair.client.Send(block, 60000, cancel); }, "send");

  // A stop already requested is seen before anything is sent.
  LEvent stopped(true);
  // The event is already set, so Send must return Cancelled straight away.
  EXPECT_EQ(pair.client.Send(block, 1000, {stopped.Handle()}), SocketIo::Cancelled);
}

// Checks a callback question instead of an event handle. It must be asked again and again during
// the wait, not only once at the start.
TEST(SocketStop, APolledQuestionIsAskedEveryStep) {
  Connected pair;
  struct Asker {
    std::atomic<int> asked{0};
    std::atomic<bool> stop{false};
  } asker;
  LCancel cancel;
  cancel.context = &asker;
  // The lambda captures nothing, so it converts to a plain function pointer. The context pointer
  // comes back to it unchanged and leads to the counter.
  cancel.isCancelled = [](void* context) {
    auto* a = static_cast<Asker*>(context);
    ++a->asked;
    return a->stop.load();
  };
  std::thread stopper([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(450));
    asker.stop = true;
  });
  uint8_t buffer[4];
  size_t received = 0;
  const auto start = Clock::now();
  EXPECT_EQ(pair.client.ReceiveSome(buffer, &received, 60000, cancel), SocketIo::Cancelled);
  const int64_t elapsed = MsSince(start);
  stopper.join();
  // At least three questions within 450 ms show that the question is asked again during the wait.
  EXPECT_GE(asker.asked.load(), 3);
  EXPECT_LT(elapsed, 450 + 200 + 100);  // one step after the question turns true
}

}  // namespace
}  // namespace aurivo
