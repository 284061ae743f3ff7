// aurivo-tool http get / put, run as a real process against local servers.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/Process.h"
#include "support/HttpFakes.h"
#include "support/TempDir.h"

namespace aurivo {
namespace {

// Single-quotes a string for the shell and writes each embedded quote as '\'' (close, escaped
// quote, reopen), so it's becomes 'it'\''s' and stays one word.
std::string Quote(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

class HttpCommandTest : public testing::Test {
protected:
  // Runs once for the whole suite, so the certificates are made and trusted before any tool
  // starts; the proxy variables are cleared so requests go straight to the local fakes.
  static void SetUpTestSuite() {
    certificates_ = new test::TestCertificates;
    certificates_->Trust();  // the tool inherits SSL_CERT_FILE
    unsetenv("http_proxy");
    unsetenv("https_proxy");
  }
  static void TearDownTestSuite() { delete certificates_; }

  // Runs the tool; standard output into `out`, standard error into `err`.
  int Run(const std::string& args, std::string* out, std::string* err) {
    // Standard error goes to err.txt in the test folder and is read back after the run, so each
    // call replaces the previous call's text.
    const int status =
        test::RunCommand(Quote(AURIVO_TOOL_PATH) + " http " + args + " 2>" + Quote(dir_.File("err.txt")), out);
    *err = test::ReadFileText(dir_.File("err.txt"));
    return status;
  }

  // Shared by every test in the suite; it lives from SetUpTestSuite to TearDownTestSuite.
  static test::TestCertificates* certificates_;
  test::TempDir dir_;
};

test::TestCertificates* HttpCommandTest::certificates_ = nullptr;

TEST_F(HttpCommandTest, ExitStatusAndCause) {
  ASSERT_TRUE(certificates_->Ok());
  test::HttpFake plain;
  test::HttpFake good(certificates_->Server("good"));
  test::HttpFake expired(certificates_->Server("expired"));
  // Takes the port of a fake that is destroyed before the rows run; the connection row expects the
  // tool to fail on that port.
  const int closed = [] {
    test::HttpFake gone;
    return gone.Port();
  }();
  struct Row {
    std::string args;
    int status;
    std::string out;
    std::string cause;  // in the one line on standard error
  };
  const std::vector<Row> rows = {
      {"get " + plain.Url("/chunked"), 0, "abcd", ""},
      {"get " + good.Url("/chunked-many", "localhost"), 0, "hello, chunked world!", ""},
      {"get " + plain.Url("/status/404"), 2, "", "http failed (status): the server answered with status 404"},
      {"get " + expired.Url("/chunked", "localhost"), 2, "", "http failed (TLS verification): "},
      {"get http://no-such-host.invalid/", 2, "", "http failed (resolution): "},
      {"get http://127.0.0.1:" + std::to_string(closed) + "/", 2, "", "http failed (connection): "},
      {"get", 2, "", "usage: http get URL"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.args);
    std::string out;
    std::string err;
    EXPECT_EQ(Run(row.args, &out, &err), row.status);
    EXPECT_EQ(out, row.out);
    // A row with no cause needs a silent standard error; otherwise the cause must appear, and
    // standard error must hold exactly one line.
    if (row.cause.empty()) {
      EXPECT_EQ(err, "");
    } else {
      EXPECT_NE(err.find(row.cause), std::string::npos) << err;
      EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    }
  }
}

TEST_F(HttpCommandTest, GetsIntoFilesAndPutsFiles) {
  ASSERT_TRUE(certificates_->Ok());
  test::HttpFake good(certificates_->Server("good"));
  std::string out;
  std::string err;
  const std::string file = dir_.File("got.bin");
  ASSERT_EQ(Run("get " + Quote(good.Url("/redirect/2")) + " -o " + Quote(file), &out, &err), 0) << err;
  std::string pattern(1000, '\0');
  // Bytes 0 to 250 repeating, NUL included, so a copy cut at the first zero byte would not compare
  // equal.
  for (size_t i = 0; i < pattern.size(); ++i) pattern[i] = static_cast<char>(i % 251);
  EXPECT_TRUE(test::ReadFileText(file) == pattern);

  const std::string upload = dir_.File("up.bin");
  std::ofstream(upload, std::ios::binary) << std::string(100000, 'u') << pattern;
  std::string sum;
  test::RunCommand("sha256sum " + Quote(upload), &sum);
  ASSERT_EQ(Run("put " + Quote(good.Url("/sink")) + " " + Quote(upload), &out, &err), 0) << err;
  // The upload is 100000 plus 1000 bytes; the first 64 characters of sha256sum's output are the
  // hex digest the sink is expected to print after the size.
  EXPECT_EQ(out, "101000 " + sum.substr(0, 64));
  EXPECT_EQ(err, "");  // not a terminal: no progress
  EXPECT_EQ(Run("put " + Quote(good.Url("/sink")) + " " + Quote(dir_.File("missing")), &out, &err), 2);
  EXPECT_NE(err.find("http failed (file)"), std::string::npos) << err;
}

TEST_F(HttpCommandTest, InterruptCancels) {
  test::HttpFake plain;
  LProcess tool;
  ASSERT_TRUE(tool.Start({AURIVO_TOOL_PATH, "http", "get", plain.Url("/slow")}, 4096, LChildOutput::kCapture));
  // Wait until the request has reached the server, then interrupt.
  for (int i = 0; i < 500 && plain.Requests().empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // The poll above allows up to 500 times 10 ms; the signal is sent only once the fake has seen
  // the request, so the interrupt lands on a transfer in progress.
  ASSERT_FALSE(plain.Requests().empty());
  kill(tool.Pid(), SIGINT);
  ASSERT_TRUE(tool.Wait(5000));
  // An interrupted transfer exits with 1, not the 2 of the failures above, and its output says
  // cancelled.
  EXPECT_EQ(tool.ExitStatus(), 1);
  EXPECT_NE(tool.CapturedOutput(4096).find("cancelled"), std::string::npos);
}

}  // namespace
}  // namespace aurivo
