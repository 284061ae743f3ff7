// The local fakes of the three cloud storages (tests/support/cloud_fakes.py)
// and a stand-in for the desktop's browser opener.
//
//   test::TestCertificates certificates;  certificates.Trust();
//   test::CloudFake fake(certificates);
//   fake.PointAt(store);                  // every cloud host setting → the fake
//   fake.Faults(R"([{"path": "/2/files/upload", "status": 429}])");
#pragma once

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/core/SettingsKeys.h"
#include "net/JsonValue.h"
#include "platform/Process.h"
#include "support/HttpFakes.h"
#include "support/TempDir.h"

namespace aurivo::test {

class CloudFake {
public:
  explicit CloudFake(const TestCertificates& certificates) {
    const ServerIdentity identity = certificates.Server("good");
    if (!process_.Start({"/usr/bin/python3", std::string(AURIVO_SOURCE_DIR) + "/tests/support/cloud_fakes.py",
                         dir_.Path(), identity.certificate, identity.key},
                        4096, LChildOutput::kCapture))
      return;
    port_ = WaitForPortFile(dir_.File("port"));
  }
  ~CloudFake() { process_.Kill(); }

  [[nodiscard]] int Port() const { return port_; }
  [[nodiscard]] std::string Base() const { return "https://127.0.0.1:" + std::to_string(port_); }
  [[nodiscard]] std::string StoredFile(const std::string& relative) const {
    return dir_.Path() + "/store/" + relative;
  }

  // Every host setting of the three services names this fake.
  void PointAt(const LSettingsStore& store) const {
    using namespace settings;
    for (const LTextSetting* host : {&kDropboxAuthHost, &kDropboxApiHost, &kDropboxContentHost, &kGoogleAccountsHost,
                                     &kGoogleApiHost, &kMicrosoftLoginHost, &kMicrosoftGraphHost})
      (void)Set(store, *host, Base());
  }
  // Replaces the fault rules (see cloud_fakes.py).
  void Faults(const std::string& json) const {
    const std::string temporary = dir_.File("faults.tmp");
    std::ofstream(temporary) << json;
    std::rename(temporary.c_str(), dir_.File("faults.json").c_str());
  }
  // The requests so far, one JSON object each.
  [[nodiscard]] std::vector<LJsonValue> Log() const {
    std::vector<LJsonValue> entries;
    std::ifstream in(dir_.File("log.jsonl"));
    for (std::string line; std::getline(in, line);) {
      LJsonValue value;
      if (value.Parse(line) == kJsonOk) entries.push_back(std::move(value));
    }
    return entries;
  }
  // The requests to `path`.
  [[nodiscard]] std::vector<LJsonValue> Requests(const std::string& path) const {
    std::vector<LJsonValue> matching;
    for (LJsonValue& entry : Log()) {
      const LJsonValue* p = entry.Member("path");
      if (p && p->Text() == path) matching.push_back(std::move(entry));
    }
    return matching;
  }

private:
  TempDir dir_;
  LProcess process_;
  int port_ = 0;
};

// A program named xdg-open first on PATH that only writes the address it
// was given to a file, as a browser that has not answered yet.
class FakeBrowser {
public:
  FakeBrowser() {
    const std::string script = dir_.File("xdg-open");
    std::ofstream(script) << "#!/bin/sh\nprintf '%s' \"$1\" > '" << dir_.File("url.tmp") << "'\nmv '"
                          << dir_.File("url.tmp") << "' '" << dir_.File("url") << "'\n";
    RunCommand("chmod +x '" + script + "'");
    const char* path = std::getenv("PATH");
    oldPath_ = path ? path : "";
    setenv("PATH", (dir_.Path() + ":" + oldPath_).c_str(), 1);
  }
  ~FakeBrowser() { setenv("PATH", oldPath_.c_str(), 1); }

  // The address opened, waiting up to `ms` for it; empty when none came.
  [[nodiscard]] std::string Opened(int ms = 10000) const {
    for (int waited = 0; waited <= ms; waited += 10) {
      std::ifstream in(dir_.File("url"));
      std::stringstream text;
      text << in.rdbuf();
      if (in && !text.str().empty()) return text.str();
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return {};
  }
  void Forget() const { std::remove(dir_.File("url").c_str()); }

private:
  TempDir dir_;
  std::string oldPath_;
};

}  // namespace aurivo::test
