// Local HTTP(S) servers, a CONNECT proxy and a throw-away certificate
// authority for network tests. The servers are tests/support/http_fakes.py
// (its header lists the paths they answer); the certificates come from
// tests/support/make_test_ca.sh. Both need AURIVO_SOURCE_DIR, which every
// test executable defines.
//
//   test::TestCertificates certificates;          // once per test program
//   certificates.Trust();                         // SSL_CERT_FILE = its ca.pem
//   test::HttpFake server(certificates.Server("good"));
//   client.Get(server.Url("/bytes/10"), ...);
#pragma once

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/Process.h"
#include "support/TempDir.h"

namespace aurivo::test {

inline std::string HttpFakesScript() { return std::string(AURIVO_SOURCE_DIR) + "/tests/support/http_fakes.py"; }

// A certificate and its key for a TLS server.
struct ServerIdentity {
  std::string certificate;
  std::string key;
  [[nodiscard]] bool Secure() const { return !certificate.empty(); }
};

class TestCertificates {
public:
  TestCertificates() {
    ok_ = RunCommand("bash '" + std::string(AURIVO_SOURCE_DIR) + "/tests/support/make_test_ca.sh' '" + dir_.Path() +
                     "' >/dev/null 2>&1") == 0;
  }
  [[nodiscard]] bool Ok() const { return ok_; }
  [[nodiscard]] std::string Authority() const { return dir_.File("ca.pem"); }
  // "good", "wronghost", "selfsigned" or "expired".
  [[nodiscard]] ServerIdentity Server(const std::string& name) const {
    return {dir_.File(name + ".pem"), dir_.File(name + ".key")};
  }
  // Points OpenSSL's default trust store at this authority alone.
  void Trust() const {
    setenv("SSL_CERT_FILE", Authority().c_str(), 1);
    setenv("SSL_CERT_DIR", dir_.File("no-such-folder").c_str(), 1);
  }

private:
  TempDir dir_;
  bool ok_ = false;
};

// One server or proxy process; it ends with this object (or the test).
class HttpFake {
public:
  // A plain server, or a TLS one with `identity`.
  explicit HttpFake(const ServerIdentity& identity = {}) {
    std::vector<std::string> arguments = {"/usr/bin/python3", HttpFakesScript(), "server", dir_.Path()};
    if (identity.Secure()) arguments.insert(arguments.end(), {"--tls", identity.certificate, identity.key});
    Start(arguments);
  }
  // A CONNECT proxy; with a `forward` port every tunnel leads to that
  // loopback port, whatever host and port it names.
  struct Proxy {
    int forward = 0;
  };
  explicit HttpFake(Proxy proxy) {
    std::vector<std::string> arguments = {"/usr/bin/python3", HttpFakesScript(), "proxy", dir_.Path()};
    if (proxy.forward > 0) arguments.insert(arguments.end(), {"--forward", std::to_string(proxy.forward)});
    Start(arguments);
  }
  ~HttpFake() { process_.Kill(); }
  HttpFake(const HttpFake&) = delete;
  HttpFake& operator=(const HttpFake&) = delete;

  // 0 when the process could not listen.
  [[nodiscard]] int Port() const { return port_; }
  // "http://127.0.0.1:PORT/path" (https with a certificate); `host` may be
  // "localhost" or a name the certificate lacks.
  [[nodiscard]] std::string Url(const std::string& path, const std::string& host = "127.0.0.1") const {
    return std::string(secure_ ? "https" : "http") + "://" + host + ":" + std::to_string(port_) + path;
  }
  // The first lines of the requests received so far, in order.
  [[nodiscard]] std::vector<std::string> Requests() const {
    std::vector<std::string> lines;
    std::ifstream in(dir_.File("requests.log"));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

private:
  void Start(const std::vector<std::string>& arguments) {
    secure_ = arguments.size() > 4 && arguments[4] == "--tls";
    if (!process_.Start(arguments, 4096, LChildOutput::kCapture)) return;
    port_ = WaitForPortFile(dir_.File("port"));
  }

  TempDir dir_;
  LProcess process_;
  int port_ = 0;
  bool secure_ = false;
};

}  // namespace aurivo::test
