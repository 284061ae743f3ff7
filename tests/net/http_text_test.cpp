// URL splitting, redirect targets and the response's line parsers, with the
// limits that keep a hostile server from growing the client's memory.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "net/HttpText.h"

namespace aurivo {
namespace {

// Table-driven tests run URLs, redirect locations, status lines, header lines and chunk-size lines
// through the parsing functions of net/HttpText.h, and compare the filled fields only when a row
// expects success. The later tests feed oversized or endless input to the header, chunk and line
// readers and check that each stops near its byte-limit constant. LHttpLine is fed in pieces to
// show that one line may span several reads.
struct UrlCase {
  std::string url;
  bool ok;
  bool secure;
  std::string host;
  uint16_t port;
  std::string target;
};

TEST(HttpTextTest, SplitsUrls) {
  // Scheme case is ignored, a missing port becomes 443 or 80, and a missing path becomes "/" even
  // when a query follows it. Port 0, port 65536 (past uint16_t), a non-digit port, an empty host
  // and a missing scheme are all refused.
  const std::vector<UrlCase> cases = {
      {"https://h.example:8443/p/q?x=1", true, true, "h.example", 8443, "/p/q?x=1"},
      {"HTTPS://h.example/a", true, true, "h.example", 443, "/a"},
      {"http://h.example", true, false, "h.example", 80, "/"},
      {"http://h.example?q=2", true, false, "h.example", 80, "/?q=2"},
      {"http://127.0.0.1:8080", true, false, "127.0.0.1", 8080, "/"},
      {"http://h:0/", false, false, "", 0, ""},
      {"http://h:65536/", false, false, "", 0, ""},
      {"http://h:8x/", false, false, "", 0, ""},
      {"http:///path", false, false, "", 0, ""},
      {"h.example/path", false, false, "", 0, ""},
  };
  for (const UrlCase& c : cases) {
    LHttpUrl url;
    ASSERT_EQ(SplitUrl(c.url, &url), c.ok) << c.url;
    if (!c.ok) continue;
    EXPECT_EQ(url.secure, c.secure) << c.url;
    EXPECT_EQ(url.host, c.host) << c.url;
    EXPECT_EQ(url.port, c.port) << c.url;
    EXPECT_EQ(url.target, c.target) << c.url;
  }
}

TEST(HttpTextTest, SplitsSimpleUrls) {
  const std::vector<UrlCase> cases = {
      {"http://dl.example:81/c/f.zip", true, false, "dl.example", 81, "/c/f.zip"},
      {"https://dl.example/f", true, true, "dl.example", 443, "/f"},
      {"http://dl.example", true, false, "dl.example", 80, "/"},
      {"http://" + std::string(260, 'h') + "/f", false, false, "", 0, ""},
      {"no-slashes", false, false, "", 0, ""},
  };
  for (const UrlCase& c : cases) {
    LHttpUrl url;
    ASSERT_EQ(SplitSimpleUrl(c.url, &url), c.ok) << c.url;
    if (!c.ok) continue;
    EXPECT_EQ(url.secure, c.secure) << c.url;
    EXPECT_EQ(url.host, c.host) << c.url;
    EXPECT_EQ(url.port, c.port) << c.url;
    EXPECT_EQ(url.target, c.target) << c.url;
  }
}

TEST(HttpTextTest, ResolvesRedirects) {
  struct Row {
    const char* current;
    const char* location;
    const char* expected;
  };
  for (const Row& r : std::vector<Row>{
           {"http://h/p/q/r", "../a/b", "http://h/p/a/b"},
           {"http://h/p/q/r", "./s", "http://h/p/q/s"},
           {"http://h/p/q/r", "s", "http://h/p/q/s"},
           {"http://h/p/q/r?x=1", "../../t", "http://h/t"},
           {"http://h:81/p/q", "/root", "http://h:81/root"},
           {"http://h/p", "  https://other/x", "https://other/x"},
           {"http://h", "x", "http://h/x"},
       }) {
    EXPECT_EQ(ResolveRedirect(r.current, r.location), r.expected) << r.current << " + " << r.location;
  }
}

TEST(HttpTextTest, ReadsStatusLines) {
  struct Row {
    const char* line;
    bool ok;
    int status;
  };
  // Only HTTP/1.0 and 1.1 with exactly three digits pass. An extra space before the code and a
  // missing reason phrase are tolerated.
  for (const Row& r : std::vector<Row>{{"HTTP/1.1 200 OK", true, 200},
                                       {"HTTP/1.0 404 Not Found", true, 404},
                                       {"HTTP/1.1 302", true, 302},
                                       {"HTTP/1.1  500 x", true, 500},
                                       {"HTTP/2 200", false, 0},
                                       {"HTTP/1.1 20 OK", false, 0},
                                       {"HTTP/1.1 2000 OK", false, 0},
                                       {"HTTP/1.1 abc", false, 0},
                                       {"ICY 200 OK", false, 0},
                                       {"", false, 0}}) {
    int status = -1;
    EXPECT_EQ(ParseStatusLine(r.line, &status), r.ok) << r.line;
    if (r.ok) {
      EXPECT_EQ(status, r.status) << r.line;
    }
  }
}

TEST(HttpTextTest, TakesTheHeadersItActsOn) {
  LHttpHeaders headers;
  // Names match without case and values lose their surrounding spaces. Unknown headers are
  // accepted but set nothing checked here.
  for (std::string_view line : {"content-length: 1234 ", "Transfer-Encoding: chunked", "LOCATION:   /next?a=1",
                                "X-Other: ignored"})
    ASSERT_TRUE(TakeHeaderLine(line, &headers)) << line;
  EXPECT_TRUE(headers.hasLength);
  EXPECT_EQ(headers.contentLength, 1234u);
  EXPECT_TRUE(headers.chunked);
  EXPECT_EQ(headers.location, "/next?a=1");
  // Twenty nines exceed the 64-bit range. Each bad line gets fresh headers so that the failures
  // stay independent.
  for (std::string_view bad : {"Content-Length: 12a", "Content-Length: ", "Content-Length: 99999999999999999999"}) {
    LHttpHeaders fresh;
    EXPECT_FALSE(TakeHeaderLine(bad, &fresh)) << bad;
  }
}

TEST(HttpTextTest, EndlessHeadersAreRefused) {
  LHttpHeaders headers;
  const std::string line = "X-Fill: " + std::string(1000, 'x');
  // The 1008-byte lines are offered until one is refused, and the check allows at most one line
  // past kHttpMaxHeaderBytes. The 100000 cap only ends a loop that is never refused.
  int taken = 0;
  while (TakeHeaderLine(line, &headers) && taken < 100000) ++taken;
  EXPECT_LT(static_cast<size_t>(taken) * line.size(), kHttpMaxHeaderBytes + line.size());
  LHttpHeaders one;
  EXPECT_FALSE(TakeHeaderLine(std::string(kHttpMaxLineBytes + 1, 'y'), &one));
}

TEST(HttpTextTest, ReadsChunkSizes) {
  struct Row {
    std::string line;
    bool ok;
    uint64_t size;
  };
  // Hex digits may be in any case, and a ";" extension is ignored. Hex 40000000 equals
  // kHttpMaxChunkBytes and passes, while one more is refused.
  for (const Row& r : std::vector<Row>{{"4", true, 4},
                                       {"1aF", true, 0x1af},
                                       {"10;name=value", true, 16},
                                       {"0", true, 0},
                                       {"40000000", true, kHttpMaxChunkBytes},
                                       {"40000001", false, 0},
                                       {"2540BE400", false, 0},  // 10 GB
                                       {"ffffffffffffffffffffffff", false, 0},
                                       {"", false, 0},
                                       {"xyz", false, 0},
                                       {"4x", false, 0}}) {
    uint64_t size = 77;
    EXPECT_EQ(ParseChunkSize(r.line, &size), r.ok) << r.line;
    if (r.ok) {
      EXPECT_EQ(size, r.size) << r.line;
    }
  }
}

TEST(HttpTextTest, CollectsLinesAcrossPiecesAndBoundsThem) {
  LHttpLine line;
  // Add returns the bytes it consumed: all 10, then 7 ("00 OK" plus CRLF), which leaves "rest" for
  // the caller. Text omits the CRLF.
  EXPECT_EQ(line.Add("HTTP/1.1 2"), 10u);
  EXPECT_FALSE(line.Complete());
  EXPECT_EQ(line.Add("00 OK\r\nrest"), 7u);
  EXPECT_TRUE(line.Complete());
  EXPECT_EQ(line.Text(), "HTTP/1.1 200 OK");
  line.Clear();
  // Newline-free 4096-byte pieces must trip Failed within 100 adds, and the kept text is capped at
  // the line limit plus two.
  const std::string endless(4096, 'z');
  for (int i = 0; i < 100 && !line.Failed(); ++i) (void)line.Add(endless);
  EXPECT_TRUE(line.Failed());
  EXPECT_LE(line.Text().size(), kHttpMaxLineBytes + 2);
}

}  // namespace
}  // namespace aurivo
