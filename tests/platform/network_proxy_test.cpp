// The proxy named by the environment, reduced to "host:port".
#include "platform/NetworkProxy.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace aurivo {
namespace {

TEST(NetworkProxyTest, ReadsTheUsualForms) {
  struct Row {
    const char* value;
    bool ok;
    const char* hostPort;
  };
  const Row rows[] = {
      {"http://proxy.example:3128/", true, "proxy.example:3128"},
      {"proxy.example:8080", true, "proxy.example:8080"},
      {"  http://user:secret@proxy.example:3128  ", true, "proxy.example:3128"},
      {"http://proxy.example", true, "proxy.example:1080"},
      {"http://[::1]:3128", true, "[::1]:3128"},
      {"HTTP://10.0.0.1:99/path", true, "10.0.0.1:99"},
      {"socks5://proxy.example:1080", false, ""},
      {"https://proxy.example:443", false, ""},
      {"http://proxy.example:99999", false, ""},
      {"", false, ""},
      {"http://", false, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.value);
    std::string hostPort;
    EXPECT_EQ(ParseProxyValue(row.value, &hostPort), row.ok);
    if (row.ok) {
      EXPECT_EQ(hostPort, row.hostPort);
    }
  }
}

TEST(NetworkProxyTest, SecureAndPlainVariablesInEitherCase) {
  for (const char* name : {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY"}) unsetenv(name);
  EXPECT_EQ(ProxyFromEnvironment(true), "");
  setenv("HTTPS_PROXY", "http://upper:1", 1);
  EXPECT_EQ(ProxyFromEnvironment(true), "upper:1");
  setenv("https_proxy", "http://lower:2", 1);
  EXPECT_EQ(ProxyFromEnvironment(true), "lower:2");
  EXPECT_EQ(ProxyFromEnvironment(false), "");
  setenv("http_proxy", "plain:3", 1);
  EXPECT_EQ(ProxyFromEnvironment(false), "plain:3");
  for (const char* name : {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY"}) unsetenv(name);
}

}  // namespace
}  // namespace aurivo
