// The TLS stream's OpenSSL, opened at run time: what opening a library gives
// (every function, or one line saying why not), a handshake when the library
// cannot be opened (a failure state, in a fresh process whose first TLS use
// it is), and two threads whose first handshakes race for the one-time open.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "platform/OpenSslApi.h"
#include "platform/Socket.h"
#include "platform/TlsStream.h"
#include "support/HttpFakes.h"

namespace aurivo {
namespace {

struct LoadRow {
  const char* name;
  const char* library;
  bool loaded;
  const char* errorPart;  // found in the reason when not loaded
};

class OpenSslLoadTest : public testing::TestWithParam<LoadRow> {};

TEST_P(OpenSslLoadTest, GivesEveryFunctionOrTheReason) {
  const LoadRow& row = GetParam();
  const OpenSslLoad load = LoadOpenSsl(row.library);
  EXPECT_EQ(load.loaded, row.loaded) << load.error;
  size_t functions = 0;
  std::vector<std::string> unset;
#define AURIVO_CHECK_SET(name) \
  ++functions;                 \
  if (!load.api.name) unset.push_back(#name);
  AURIVO_OPENSSL_FUNCTIONS(AURIVO_CHECK_SET)
#undef AURIVO_CHECK_SET
  if (row.loaded) {
    EXPECT_TRUE(load.error.empty()) << load.error;
    EXPECT_TRUE(unset.empty()) << "unresolved: " << unset.front();
    return;
  }
  // A half-filled table is never handed out.
  EXPECT_EQ(unset.size(), functions);
  EXPECT_EQ(load.error.rfind(std::string("the TLS library (") + row.library + ") cannot be loaded: ", 0), 0u)
      << load.error;
  EXPECT_NE(load.error.find(row.errorPart), std::string::npos) << load.error;
}

INSTANTIATE_TEST_SUITE_P(
    Libraries, OpenSslLoadTest,
    testing::Values(LoadRow{"System", kOpenSslLibrary, true, ""},
                    LoadRow{"Missing", "libdoes-not-exist.so", false, "cannot open shared object file"},
                    // A library that opens but has none of the functions.
                    LoadRow{"NotOpenSsl", "libc.so.6", false, "undefined symbol: TLS_client_method"}),
    [](const testing::TestParamInfo<LoadRow>& info) { return std::string(info.param.name); });

// A listening socket on 127.0.0.1 and a connection to it.
struct LoopbackPair {
  LoopbackPair() {
    listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    bind(listener, reinterpret_cast<sockaddr*>(&address), length);
    listen(listener, 4);
    getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    LResolvedAddress resolved;
    connected = Resolve("127.0.0.1:" + std::to_string(ntohs(address.sin_port)), 0, &resolved, 1000) ==
                    ResolveResult::Resolved &&
                client.Connect(resolved, 1000) == SocketIo::Done;
    server = accept(listener, nullptr, nullptr);
  }
  ~LoopbackPair() {
    close(server);
    close(listener);
  }
  int listener = -1;
  int server = -1;
  LSocket client;
  bool connected = false;
};

// The outcome of opening holds for the whole process, so this runs in a
// child process started afresh (gtest's thread-safe death-test style), whose
// first TLS use it is. Both handshakes fail as a state with the reason, send
// nothing, and the child exits normally.
TEST(TlsLibraryDeathTest, MissingLibraryFailsTheHandshakeWithTheReason) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        if (!UseOpenSslLibraryForTest("libdoes-not-exist.so")) std::_Exit(2);
        LoopbackPair pair;
        if (!pair.connected) std::_Exit(3);
        LTlsStream stream;
        for (int attempt = 0; attempt < 2; ++attempt) {
          const TlsHandshake result = stream.Handshake(pair.client, "localhost", 2000);
          std::fprintf(stderr, "[%s]\n", stream.Error().c_str());
          if (result != TlsHandshake::ProtocolFailed || stream.IsOpen()) std::_Exit(4);
        }
        char byte;
        if (recv(pair.server, &byte, 1, MSG_DONTWAIT) != -1) std::_Exit(5);
        uint8_t data[1] = {0};
        if (stream.Send(data, 100) != SocketIo::Failed) std::_Exit(6);
        std::exit(0);
      },
      testing::ExitedWithCode(0),
      "\\[the TLS library \\(libdoes-not-exist.so\\) cannot be loaded: libdoes-not-exist.so: cannot open shared "
      "object file[^]]*\\]\n\\[the TLS library \\(libdoes-not-exist.so\\) cannot be loaded");
}

// Two threads make this process's first handshakes at the same moment; both
// go through, and each session carries a request and its echo.
TEST(TlsStreamTest, FirstHandshakesOfTwoThreadsAtOnce) {
  test::TestCertificates certificates;
  ASSERT_TRUE(certificates.Ok()) << "the openssl command could not make the test certificates";
  certificates.Trust();
  test::HttpFake server(certificates.Server("good"));
  ASSERT_NE(server.Port(), 0);

  constexpr int kThreads = 2;
  std::latch start(kThreads);
  std::vector<TlsHandshake> results(kThreads, TlsHandshake::ProtocolFailed);
  std::vector<std::string> errors(kThreads), answers(kThreads);
  const std::string request = "GET /echo HTTP/1.0\r\nHost: localhost\r\n\r\n";
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i)
    threads.emplace_back([&, i] {
      LResolvedAddress address;
      LSocket socket;
      const bool connected =
          Resolve("127.0.0.1:" + std::to_string(server.Port()), 0, &address, 5000) == ResolveResult::Resolved &&
          socket.Connect(address, 5000) == SocketIo::Done;
      start.arrive_and_wait();
      if (!connected) return;
      LTlsStream stream;
      results[i] = stream.Handshake(socket, "localhost", 10000);
      errors[i] = stream.Error();
      if (results[i] != TlsHandshake::Done) return;
      const auto* bytes = reinterpret_cast<const uint8_t*>(request.data());
      if (stream.Send({bytes, request.size()}, 5000) != SocketIo::Done) return;
      uint8_t buffer[4096];
      size_t received = 0;
      while (stream.ReceiveSome(buffer, &received, 5000) == SocketIo::Done)
        answers[i].append(reinterpret_cast<const char*>(buffer), received);
    });
  for (std::thread& thread : threads) thread.join();
  for (int i = 0; i < kThreads; ++i) {
    EXPECT_EQ(results[i], TlsHandshake::Done) << errors[i];
    EXPECT_EQ(answers[i].rfind("HTTP/1.", 0), 0u) << answers[i];
    EXPECT_TRUE(answers[i].ends_with(request)) << answers[i];
  }
}

}  // namespace
}  // namespace aurivo
