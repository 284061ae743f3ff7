// LHttpClient against local python servers (plain and TLS, with a
// certificate authority made for the test), a CONNECT proxy, and servers
// that stall, loop or send endless data.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "net/HttpClient.h"
#include "support/HttpFakes.h"
#include "support/TempDir.h"

namespace aurivo {
namespace {

using Clock = std::chrono::steady_clock;

// Builds the reference body that the tests compare server bodies against: byte i is i % 251, so
// the run repeats every 251 bytes (byte 251 is 0 again, byte 252 is 1).
std::string Pattern(size_t n) {
  std::string bytes(n, '\0');
  for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<char>(i % 251);
  return bytes;
}

// Runs sha256sum and keeps the first 64 characters of its output, which are the hex digest that
// comes before the file name.
std::string Sha256(const std::string& path) {
  std::string out;
  test::RunCommand("sha256sum '" + path + "'", &out);
  return out.substr(0, 64);
}

// A loopback port nobody listens on: connecting is refused at once.
int ClosedPort() {
  // Binding with the zeroed sin_port lets the kernel pick a free loopback port; getsockname reads
  // that choice back into address.
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  // The socket is closed without listen(), so the port is free again and a connect to it is
  // refused rather than left waiting.
  close(fd);
  return ntohs(address.sin_port);
}

// Records what the client shows; cancels once `cancelAt` is set and reached.
class RecordingProgress final : public LHttpProgress {
public:
  // A default time_point means the stop is not armed; once armed, the stop holds from that moment
  // on.
  bool IsCancelled() override {
    const auto at = cancelAt.load();
    return at != Clock::time_point{} && Clock::now() >= at;
  }
  // The second argument is ignored; every text is kept in call order so tests can check the first,
  // the last and the count.
  void SetText(const std::string& text, bool) override { texts.push_back(text); }
  void SetProgress(double fraction) override { fractions.push_back(fraction); }
  void Reset() override { ++resets; }

  // Tests arm this with a future time to stop mid-operation, with now to stop before anything is
  // sent, and reset it to the default afterwards.
  std::atomic<Clock::time_point> cancelAt{};
  std::vector<std::string> texts;
  std::vector<double> fractions;
  // Counts Reset calls; the file upload expects exactly one.
  int resets = 0;
};

class HttpClientTest : public testing::Test {
protected:
  // The certificates are made once and shared by every test in the suite; proxy variables are
  // cleared so connections go direct unless a test sets one through ProxyEnvironment.
  static void SetUpTestSuite() {
    certificates_ = new test::TestCertificates;
    certificates_->Trust();
    unsetenv("http_proxy");
    unsetenv("https_proxy");
    unsetenv("HTTP_PROXY");
    unsetenv("HTTPS_PROXY");
  }
  static void TearDownTestSuite() {
    delete certificates_;
    certificates_ = nullptr;
  }
  void SetUp() override {
    // Without the certificates, the TLS cases could not tell a client fault from a setup fault, so
    // each test stops here first.
    ASSERT_TRUE(certificates_->Ok()) << "the openssl command could not make the test certificates";
  }

  static test::TestCertificates* certificates_;
  RecordingProgress progress_;
  // Members are built in declaration order, so progress_ exists before the client that holds it.
  LHttpClient client_{progress_};
  test::TempDir dir_;
};

test::TestCertificates* HttpClientTest::certificates_ = nullptr;

// --- GET into memory, plain and TLS ---

struct GetRow {
  const char* name;
  const char* path;
  // Expected outcome of Get for this row.
  HttpResult result;
  // Expected body after the call, also for failures: a refused status keeps the server's text,
  // while protocol failures leave it empty.
  std::string body;
  HttpFailure failure;
};

// Each row runs twice: with false against a plain server, with true against TLS using the "good"
// identity.
class HttpGetTest : public HttpClientTest, public testing::WithParamInterface<std::tuple<GetRow, bool>> {};

TEST_P(HttpGetTest, ReadsTheBody) {
  const auto& [row, secure] = GetParam();
  test::HttpFake server(secure ? certificates_->Server("good") : test::ServerIdentity{});
  ASSERT_NE(server.Port(), 0);
  // The body starts non-empty so every row also proves that Get replaces it rather than appending.
  std::string body = "stale";
  EXPECT_EQ(client_.Get(server.Url(row.path), "", "", &body), row.result) << client_.FailureText();
  EXPECT_EQ(client_.Failure(), row.failure);
  // Sizes are compared first because the content check below is a bare boolean, which avoids
  // dumping up to 300000 binary bytes when it fails.
  EXPECT_EQ(body.size(), row.body.size());
  EXPECT_TRUE(body == row.body);
}

// Nine rows times two transports make 18 tests.
INSTANTIATE_TEST_SUITE_P(
    Bodies, HttpGetTest,
    testing::Combine(
        testing::Values(GetRow{"empty", "/bytes/0", HttpResult::kDone, "", HttpFailure::kNone},
                        GetRow{"with_length", "/bytes/300000", HttpResult::kDone, Pattern(300000), HttpFailure::kNone},
                        GetRow{"until_close", "/nolength/70000", HttpResult::kDone, Pattern(70000), HttpFailure::kNone},
                        GetRow{"one_chunk", "/chunked", HttpResult::kDone, "abcd", HttpFailure::kNone},
                        GetRow{"chunks_extension_trailer", "/chunked-many", HttpResult::kDone,
                               "hello, chunked world!", HttpFailure::kNone},
                        // The body of a refused status is read and kept for the caller.
                        GetRow{"status_404", "/status/404", HttpResult::kFailed, "status 404", HttpFailure::kStatus},
                        GetRow{"endless_header", "/endless-header", HttpResult::kFailed, "", HttpFailure::kProtocol},
                        GetRow{"ten_gigabyte_chunk", "/huge-chunk", HttpResult::kFailed, "", HttpFailure::kProtocol},
                        // Into memory, a redirect is just a refused status.
                        GetRow{"redirect_not_followed", "/redirect/0", HttpResult::kFailed, "moved",
                               HttpFailure::kStatus}),
        testing::Bool()),
    [](const auto& info) {
      // Names the test after the row and the transport, for example status_404_tls.
      return std::string(std::get<0>(info.param).name) + (std::get<1>(info.param) ? "_tls" : "_plain");
    });

TEST_F(HttpClientTest, MemoryBodyIsBounded) {
  test::HttpFake server;
  // With the limit at 100000, the 5000000-byte body sent without a length must stop with kTooLarge
  // and leave nothing in the body.
  client_.Limits().maxMemoryBodyBytes = 100000;
  std::string body;
  EXPECT_EQ(client_.Get(server.Url("/nolength/5000000"), "", "", &body), HttpResult::kFailed);
  EXPECT_EQ(client_.Failure(), HttpFailure::kTooLarge);
  EXPECT_TRUE(body.empty());
}

// --- the request texts ---

TEST_F(HttpClientTest, RequestTextsAreExact) {
  test::HttpFake server;
  ASSERT_NE(server.Port(), 0);
  const std::string host = "Host: 127.0.0.1\r\n";
  std::string echo;

  // Get writes HTTP/1.0, joins the query after a '?' and ends the extra headers with CRLF itself,
  // so callers pass them without a trailing one.
  ASSERT_EQ(client_.Get(server.Url("/echo"), "Authorization: Bearer t\r\nX-A: 1", "q=1&r=2", &echo), HttpResult::kDone);
  EXPECT_EQ(echo, "GET /echo?q=1&r=2 HTTP/1.0\r\n" + host + "Authorization: Bearer t\r\nX-A: 1\r\n\r\n");

  LHttpBody body;
  body.memory = "0123456789";
  // Send writes HTTP/1.1; Content-Length 18 is "prefix" (6) plus its CRLF (2) plus the 10-byte
  // body.
  ASSERT_EQ(client_.Send(server.Url("/echo"), "PUT", "X-B: 2", "prefix", body, "text/plain", &echo),
            HttpResult::kDone);
  EXPECT_EQ(echo, "PUT /echo HTTP/1.1\r\n" + host +
                      "X-B: 2\r\nContent-Type: text/plain\r\nContent-Length: 18\r\n\r\nprefix\r\n0123456789");

  // PATCH gets no content type; DELETE has none and no body.
  ASSERT_EQ(client_.Send(server.Url("/echo?x"), "PATCH", "", "", body, "text/plain", &echo), HttpResult::kDone);
  // The content type passed is dropped for PATCH, while the length is still sent.
  EXPECT_EQ(echo, "PATCH /echo?x HTTP/1.1\r\n" + host + "Content-Length: 10\r\n\r\n0123456789");
  ASSERT_EQ(client_.Delete(server.Url("/echo"), "", &echo), HttpResult::kDone);
  // DELETE still states a zero length.
  EXPECT_EQ(echo, "DELETE /echo HTTP/1.1\r\n" + host + "Content-Length: 0\r\n\r\n");

  // Post puts Content-Type before Content-Length, as Send does.
  ASSERT_EQ(client_.Post(server.Url("/echo"), "", "", body, "application/json", &echo), HttpResult::kDone);
  EXPECT_EQ(echo, "POST /echo HTTP/1.1\r\n" + host +
                      "Content-Type: application/json\r\nContent-Length: 10\r\n\r\n0123456789");

  // PostTyped writes HTTP/1.0 and places the extra headers after Content-Length, the reverse of
  // Send.
  ASSERT_EQ(client_.PostTyped(server.Url("/echo"), "application/x-www-form-urlencoded", "a=1&b=2", "X-C: 3", &echo),
            HttpResult::kDone);
  EXPECT_EQ(echo, "POST /echo HTTP/1.0\r\n" + host +
                      "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: 7\r\nX-C: 3\r\n\r\na=1&b=2");

  EXPECT_EQ(client_.PostForm(server.Url("/echo"), "k=v"), HttpResult::kDone);
  EXPECT_EQ(client_.PostForm(server.Url("/status/500"), "k=v"), HttpResult::kFailed);
  // Status keeps the last HTTP status even when the call reports kFailed.
  EXPECT_EQ(client_.Status(), 500);

  // The length is declared up front; the two 3-byte RequestBody calls must add up to it before
  // RequestFinish reads the answer.
  ASSERT_EQ(client_.Request("PUT", server.Url("/echo"), 6, "X-D: 4"), HttpResult::kDone);
  ASSERT_EQ(client_.RequestBody(std::span(reinterpret_cast<const uint8_t*>("abc"), 3)), HttpResult::kDone);
  ASSERT_EQ(client_.RequestBody(std::span(reinterpret_cast<const uint8_t*>("def"), 3)), HttpResult::kDone);
  ASSERT_EQ(client_.RequestFinish(&echo), HttpResult::kDone);
  EXPECT_EQ(echo, "PUT /echo HTTP/1.0\r\n" + host + "Content-Length: 6\r\nX-D: 4\r\n\r\nabcdef");

  // Nine requests: Get, PUT, PATCH, DELETE, POST, PostTyped, two PostForm and the streamed PUT.
  const std::vector<std::string> requests = server.Requests();
  ASSERT_EQ(requests.size(), 9u);
  // Index 6 is the first PostForm, which shows that PostForm sends POST with HTTP/1.0.
  EXPECT_EQ(requests[6], "POST /echo HTTP/1.0");
}

TEST_F(HttpClientTest, SendReadsTheVariousAnswers) {
  test::HttpFake server;
  LHttpBody body;
  body.memory = "x";
  std::string answer;
  // HTTP/1.1 without framing: lines up to the empty one.
  EXPECT_EQ(client_.Send(server.Url("/lines"), "POST", "", "", body, "", &answer), HttpResult::kDone);
  EXPECT_EQ(answer, "a\nb\n");
  // An interim 100 answer is passed over.
  EXPECT_EQ(client_.Send(server.Url("/continue"), "POST", "", "", body, "", &answer), HttpResult::kDone);
  // Status reports the final 201, not the interim 100.
  EXPECT_EQ(client_.Status(), 201);
  EXPECT_EQ(answer, "ok");
  EXPECT_EQ(client_.Send(server.Url("/chunked"), "POST", "", "", body, "", &answer), HttpResult::kDone);
  EXPECT_EQ(answer, "abcd");
  EXPECT_EQ(client_.Send(server.Url("/status/503"), "PUT", "", "", body, "", &answer), HttpResult::kFailed);
  EXPECT_EQ(client_.Status(), 503);
  // As with Get, the failing Send keeps the refused answer's text.
  EXPECT_EQ(answer, "status 503");
}

// --- uploads with progress ---

TEST_F(HttpClientTest, UploadsFilesAndRangesWithProgress) {
  // The upload runs over TLS, so blocks pass through the TLS session.
  test::HttpFake server(certificates_->Server("good"));
  const std::string path = dir_.File("upload.bin");
  const std::string content = Pattern(300000);
  std::ofstream(path, std::ios::binary) << content;

  LHttpBody body;
  body.fileName = path;
  std::string answer;
  ASSERT_EQ(client_.Send(server.Url("/sink"), "PUT", "", "", body, "application/octet-stream", &answer),
            HttpResult::kDone)
      << client_.FailureText();
  // The sink answers with the byte count and the digest of what it received, so this checks both
  // the length and the content.
  EXPECT_EQ(answer, "300000 " + Sha256(path));
  EXPECT_EQ(progress_.resets, 1);
  // 300000 bytes in 32768-byte blocks is 9 full blocks plus one partial block, giving 10 texts.
  ASSERT_EQ(progress_.texts.size(), 10u);  // one per 32768-byte block
  // Each text shows the KB already sent before its block, out of a total of 300000 / 1024 = 292
  // (truncated).
  EXPECT_EQ(progress_.texts.front(), "파일 업로딩... [0 KB의 292]");
  // The last block starts at 9 × 32768 = 294912 bytes, which is 288 KB.
  EXPECT_EQ(progress_.texts.back(), "파일 업로딩... [288 KB의 292]");
  ASSERT_FALSE(progress_.fractions.empty());
  // Fractions are expected to rise in order from 0.05 to 0.95.
  EXPECT_EQ(progress_.fractions.front(), 0.05);
  EXPECT_EQ(progress_.fractions[1], 0.1);
  for (size_t i = 1; i < progress_.fractions.size(); ++i) EXPECT_GE(progress_.fractions[i], progress_.fractions[i - 1]);
  EXPECT_NEAR(progress_.fractions.back(), 0.95, 1e-9);

  // A stretch of the file, as chunked cloud uploads send it.
  body.fileOffset = 1000;
  // Only bytes 1000 to 5999 of the same file are sent; the expected progress here is the bare text
  // with no KB counter.
  body.fileLength = 5000;
  progress_.texts.clear();
  ASSERT_EQ(client_.Send(server.Url("/sink"), "PUT", "", "", body, "", &answer), HttpResult::kDone);
  // The reference stretch is written to its own file so sha256sum can hash it.
  std::ofstream(dir_.File("slice.bin"), std::ios::binary) << content.substr(1000, 5000);
  EXPECT_EQ(answer, "5000 " + Sha256(dir_.File("slice.bin")));
  EXPECT_EQ(progress_.texts, std::vector<std::string>{"파일 업로딩..."});

  // The offset and length are still set; only the missing file makes the call fail with kFile.
  body.fileName = dir_.File("missing.bin");
  EXPECT_EQ(client_.Send(server.Url("/sink"), "PUT", "", "", body, "", &answer), HttpResult::kFailed);
  EXPECT_EQ(client_.Failure(), HttpFailure::kFile);
}

// --- files, downloads and redirects ---

TEST_F(HttpClientTest, FollowsRedirectsIntoFiles) {
  test::HttpFake server;
  const std::string file = dir_.File("out.bin");
  // /redirect/3 leads through /redirect/2, /redirect/1 and /redirect/0 to /bytes/1000, so five
  // requests are recorded.
  ASSERT_EQ(client_.GetToFile(server.Url("/redirect/3"), "", "", file, true), HttpResult::kDone);
  EXPECT_TRUE(test::ReadFileText(file) == Pattern(1000));
  EXPECT_EQ(server.Requests(), (std::vector<std::string>{"GET /redirect/3 HTTP/1.0", "GET /redirect/2 HTTP/1.0",
                                                          "GET /redirect/1 HTTP/1.0", "GET /redirect/0 HTTP/1.0",
                                                          "GET /bytes/1000 HTTP/1.0"}));
  // ../a/b received for /p/q/r fetches /p/a/b.
  ASSERT_EQ(client_.Download(server.Url("/p/q/r"), file), HttpResult::kDone);
  EXPECT_EQ(test::ReadFileText(file), "pab");
  EXPECT_EQ(server.Requests().back(), "GET /p/a/b HTTP/1.0");

  ASSERT_EQ(client_.Download(server.Url("/nolength/100000"), file), HttpResult::kDone);
  EXPECT_TRUE(test::ReadFileText(file) == Pattern(100000));
  ASSERT_FALSE(progress_.fractions.empty());
  // With no length known, progress must still not pass 1.0.
  EXPECT_LE(progress_.fractions.back(), 1.0);

  // A redirect loop ends with kProtocol instead of repeating forever.
  EXPECT_EQ(client_.Download(server.Url("/loop"), file), HttpResult::kFailed);
  EXPECT_EQ(client_.Failure(), HttpFailure::kProtocol);
  // The final false makes the 302 count as a failure, leaving Status at 302.
  EXPECT_EQ(client_.Download(server.Url("/redirect/0"), dir_.File("none.bin"), false), HttpResult::kFailed);
  EXPECT_EQ(client_.Status(), 302);

  // A refused status creates no file.
  const std::string absent = dir_.File("absent.bin");
  EXPECT_EQ(client_.GetToFile(server.Url("/status/404"), "", "", absent, true), HttpResult::kFailed);
  EXPECT_EQ(client_.Failure(), HttpFailure::kStatus);
  // A non-zero result from access with F_OK means the file does not exist.
  EXPECT_NE(access(absent.c_str(), F_OK), 0);
  EXPECT_EQ(client_.Download(server.Url("/status/410"), absent), HttpResult::kFailed);
  EXPECT_NE(access(absent.c_str(), F_OK), 0);
}

// Each operation has its own connection and TLS session; threads share nothing.
TEST_F(HttpClientTest, ThreadsRunOperationsAtOnce) {
  test::HttpFake server(certificates_->Server("good"));
  constexpr int kThreads = 4;
  std::vector<std::thread> threads;
  // The vectors are sized before the threads start, so each thread writes only its own element and
  // nothing reallocates.
  std::vector<std::string> bodies(kThreads);
  std::vector<HttpResult> results(kThreads, HttpResult::kFailed);
  for (int i = 0; i < kThreads; ++i)
    threads.emplace_back([&, i] {
      LNoProgress none;
      LHttpClient client(none);
      // Every thread asks for a different size, so a body handed to the wrong thread would fail
      // the check below; the "localhost" host matches the certificate.
      results[i] = client.Get(server.Url("/bytes/" + std::to_string(100000 + i), "localhost"), "", "", &bodies[i]);
    });
  for (std::thread& thread : threads) thread.join();
  for (int i = 0; i < kThreads; ++i) {
    EXPECT_EQ(results[i], HttpResult::kDone);
    EXPECT_TRUE(bodies[i] == Pattern(100000 + i));
  }
}

TEST_F(HttpClientTest, SecureUrlWithPortAndQuery) {
  test::HttpFake server(certificates_->Server("good"));
  std::string echo;
  ASSERT_EQ(client_.Get(server.Url("/echo?a=b", "localhost"), "", "", &echo), HttpResult::kDone)
      << client_.FailureText();
  // The Host line carries the name without the port.
  EXPECT_EQ(echo, "GET /echo?a=b HTTP/1.0\r\nHost: localhost\r\n\r\n");
}

// --- certificate checks ---

struct CertificateRow {
  const char* identity;
  const char* host;
  HttpResult result;
  HttpFailure failure;
};

class HttpCertificateTest : public HttpClientTest, public testing::WithParamInterface<CertificateRow> {};

TEST_P(HttpCertificateTest, ChecksChainAndName) {
  const CertificateRow& row = GetParam();
  test::HttpFake server(certificates_->Server(row.identity));
  std::string body;
  // row.host is the name put in the URL, and the certificate is checked against it.
  EXPECT_EQ(client_.Get(server.Url("/bytes/10", row.host), "", "", &body), row.result) << client_.FailureText();
  EXPECT_EQ(client_.Failure(), row.failure) << client_.FailureText();
}

INSTANTIATE_TEST_SUITE_P(
    Identities, HttpCertificateTest,
    testing::Values(CertificateRow{"good", "localhost", HttpResult::kDone, HttpFailure::kNone},
                    CertificateRow{"good", "127.0.0.1", HttpResult::kDone, HttpFailure::kNone},
                    CertificateRow{"wronghost", "localhost", HttpResult::kFailed, HttpFailure::kTlsVerification},
                    CertificateRow{"selfsigned", "localhost", HttpResult::kFailed, HttpFailure::kTlsVerification},
                    CertificateRow{"expired", "localhost", HttpResult::kFailed, HttpFailure::kTlsVerification}),
    [](const auto& info) { return std::string(info.param.identity) + "_" + (info.param.host[0] == 'l' ? "name" : "address"); });

TEST_F(HttpClientTest, PlainServerBehindHttpsFailsTheHandshake) {
  test::HttpFake server;
  // A plain server gives no TLS answer, so the handshake limit keeps the test short; the failure
  // may be any kind except a verification failure.
  client_.Limits().handshakeMs = 1000;
  std::string body;
  EXPECT_EQ(client_.Get("https://127.0.0.1:" + std::to_string(server.Port()) + "/", "", "", &body), HttpResult::kFailed);
  EXPECT_NE(client_.Failure(), HttpFailure::kNone);
  EXPECT_NE(client_.Failure(), HttpFailure::kTlsVerification);
}

// --- connection failures, time-outs and cancellation ---

TEST_F(HttpClientTest, NamesTheCauseOfConnectionFailures) {
  std::string body;
  // ClosedPort gives an immediate refusal, which is reported as kConnection.
  EXPECT_EQ(client_.Get("http://127.0.0.1:" + std::to_string(ClosedPort()) + "/", "", "", &body), HttpResult::kFailed);
  EXPECT_EQ(client_.Failure(), HttpFailure::kConnection);
  client_.Limits().getConnectMs = 3000;
  // .invalid names never resolve; the 3000 ms connect limit bounds the wait if the lookup is slow.
  EXPECT_EQ(client_.Get("http://no-such-host.invalid/", "", "", &body), HttpResult::kFailed);
  EXPECT_EQ(client_.Failure(), HttpFailure::kResolution);
  EXPECT_EQ(client_.Get("no scheme", "", "", &body), HttpResult::kFailed);
  EXPECT_EQ(client_.Failure(), HttpFailure::kBadUrl);
}

TEST_F(HttpClientTest, SilentServerTimesOut) {
  test::HttpFake server;
  // /slow sends nothing, so the 500 ms line limit ends the call with kTimedOut.
  client_.Limits().getLineMs = 500;
  std::string body;
  EXPECT_EQ(client_.Get(server.Url("/slow"), "", "", &body), HttpResult::kFailed);
  EXPECT_EQ(client_.Failure(), HttpFailure::kTimedOut);
}

// A stop request ends the wait within one 200 ms step (the bound checked
// here leaves room for a loaded machine).
TEST_F(HttpClientTest, StopRequestEndsEveryWait) {
  test::HttpFake plain;
  struct Case {
    const char* name;
    std::string url;
  };
  const std::vector<Case> cases = {
      {"waiting for the answer", plain.Url("/slow")},
      {"in the TLS handshake", "https://127.0.0.1:" + std::to_string(plain.Port()) + "/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The stop is armed 300 ms ahead, so the client is already blocked waiting when it comes due.
    progress_.cancelAt = Clock::now() + std::chrono::milliseconds(300);
    std::string body;
    EXPECT_EQ(client_.Get(c.url, "", "", &body), HttpResult::kCancelled);
    // Lateness is measured from the moment the stop became due, not from the start of the call.
    const auto late = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - progress_.cancelAt.load());
    EXPECT_LT(late.count(), 600) << "the stop request was seen " << late.count() << " ms late";
    // Disarming here keeps the next case from being stopped at once.
    progress_.cancelAt = Clock::time_point{};
  }
  // Already stopped: nothing is sent.
  progress_.cancelAt = Clock::now();
  std::string body;
  // /bytes/1 would otherwise succeed, so kCancelled shows the stop was checked before anything was
  // sent.
  EXPECT_EQ(client_.Get(plain.Url("/bytes/1"), "", "", &body), HttpResult::kCancelled);
}

// --- the proxy tunnel ---

class ProxyEnvironment {
public:
  // Overwrites any existing value; the destructor removes the variable, so the proxy lasts only
  // for the enclosing block.
  ProxyEnvironment(const char* name, const std::string& value) : name_(name) { setenv(name, value.c_str(), 1); }
  ~ProxyEnvironment() { unsetenv(name_); }

private:
  // Only the pointer is kept, so the name must outlive the object; every use here passes a string
  // literal.
  const char* name_;
};

TEST_F(HttpClientTest, TunnelsThroughTheProxyWhenDirectConnectionFails) {
  test::HttpFake plain;
  test::HttpFake secure(certificates_->Server("good"));
  // toPlain and toSecure are proxies that tunnel to the plain and TLS servers; open has no target.
  test::HttpFake toPlain{test::HttpFake::Proxy{plain.Port()}};
  test::HttpFake toSecure{test::HttpFake::Proxy{secure.Port()}};
  test::HttpFake open{test::HttpFake::Proxy{}};
  ASSERT_NE(toSecure.Port(), 0);
  auto proxyUrl = [](const test::HttpFake& proxy) { return "http://127.0.0.1:" + std::to_string(proxy.Port()) + "/"; };
  // This refused port is the target in the proxy cases, so the direct attempt fails and the client
  // turns to the proxy.
  const int closed = ClosedPort();
  std::string body;

  // Reachable directly: the proxy is not asked.
  {
    ProxyEnvironment environment("http_proxy", proxyUrl(toPlain));
    ASSERT_EQ(client_.Get(plain.Url("/bytes/5"), "", "", &body), HttpResult::kDone);
    EXPECT_FALSE(client_.UsedProxy());
    EXPECT_TRUE(toPlain.Requests().empty());
  }
  // Refused directly: the tunnel leads there, for plain and secure requests
  // (the certificate is still checked against the name asked for).
  {
    ProxyEnvironment environment("http_proxy", proxyUrl(toPlain));
    ASSERT_EQ(client_.Get("http://localhost:" + std::to_string(closed) + "/chunked", "", "", &body), HttpResult::kDone)
        << client_.FailureText();
    EXPECT_EQ(body, "abcd");
    EXPECT_TRUE(client_.UsedProxy());
    // The proxy records only the CONNECT line, naming the host and port asked for, and forwards it
    // to the plain server whatever the port.
    EXPECT_EQ(toPlain.Requests(), std::vector<std::string>{"CONNECT localhost:" + std::to_string(closed) + " HTTP/1.0"});
  }
  {
    // The upper-case variable name is also honoured.
    ProxyEnvironment environment("HTTPS_PROXY", proxyUrl(toSecure));
    const std::string file = dir_.File("tunnelled.bin");
    ASSERT_EQ(client_.GetToFile("https://localhost:" + std::to_string(closed) + "/redirect/1", "", "", file, true),
              HttpResult::kDone)
        << client_.FailureText();
    EXPECT_TRUE(test::ReadFileText(file) == Pattern(1000));
    EXPECT_TRUE(client_.UsedProxy());
    // Through the tunnel, /redirect/1 is followed to /redirect/0 and then /bytes/1000: three
    // requests reach the TLS server.
    EXPECT_EQ(secure.Requests().size(), 3u);
  }
  // The proxy cannot reach the target, or is not there itself.
  {
    ProxyEnvironment environment("https_proxy", proxyUrl(open));
    EXPECT_EQ(client_.Get("https://localhost:" + std::to_string(closed) + "/", "", "", &body), HttpResult::kFailed);
    // The open proxy cannot reach the target, so the failure is reported as kProxy.
    EXPECT_EQ(client_.Failure(), HttpFailure::kProxy) << client_.FailureText();
  }
  {
    ProxyEnvironment environment("https_proxy", "http://127.0.0.1:" + std::to_string(ClosedPort()));
    EXPECT_EQ(client_.Get("https://127.0.0.1:" + std::to_string(closed) + "/", "", "", &body), HttpResult::kFailed);
    // A proxy that refuses connections is also reported as kProxy, not kConnection.
    EXPECT_EQ(client_.Failure(), HttpFailure::kProxy);
  }
  // Without a proxy the direct failure stands.
  EXPECT_EQ(client_.Get("https://127.0.0.1:" + std::to_string(closed) + "/", "", "", &body), HttpResult::kFailed);
  // With no proxy variable set, the refused direct connection is reported as kConnection.
  EXPECT_EQ(client_.Failure(), HttpFailure::kConnection);
}

}  // namespace
}  // namespace aurivo
