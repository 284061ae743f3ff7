// Local SMTP servers for e-mail tests: tests/support/smtp_fakes.py (its
// header lists the modes). Needs AURIVO_SOURCE_DIR, which every test
// executable defines.
//
//   test::SmtpFake server({"real", "--auth", "user:secret"});
//   ... send to 127.0.0.1:server.Port() ...
//   server.Messages();   // the raw messages accepted
//   server.Commands();   // every command line received
#pragma once

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/Process.h"
#include "support/TempDir.h"

namespace aurivo::test {

class SmtpFake {
public:
  // arguments[0] is the mode ("real" or "scripted"), the rest its options.
  explicit SmtpFake(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin() + 1, dir_.Path());
    arguments.insert(arguments.begin(), std::string(AURIVO_SOURCE_DIR) + "/tests/support/smtp_fakes.py");
    arguments.insert(arguments.begin(), "/usr/bin/python3");
    if (!process_.Start(arguments, 4096, LChildOutput::kCapture)) return;
    port_ = WaitForPortFile(dir_.File("port"));
  }
  ~SmtpFake() { process_.Kill(); }
  SmtpFake(const SmtpFake&) = delete;
  SmtpFake& operator=(const SmtpFake&) = delete;

  [[nodiscard]] int Port() const { return port_; }
  [[nodiscard]] std::string Folder() const { return dir_.Path(); }
  [[nodiscard]] std::string Output() const { return process_.CapturedOutput(4096); }

  [[nodiscard]] std::vector<std::string> Commands() const {
    std::vector<std::string> lines;
    std::ifstream in(dir_.File("commands.log"));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  // Paths of the accepted messages, in order.
  [[nodiscard]] std::vector<std::string> Messages() const {
    std::vector<std::string> paths;
    for (int n = 0; std::filesystem::exists(dir_.File("message-" + std::to_string(n) + ".eml")); ++n) {
      paths.push_back(dir_.File("message-" + std::to_string(n) + ".eml"));
    }
    return paths;
  }

private:
  TempDir dir_;
  LProcess process_;
  int port_ = 0;
};

}  // namespace aurivo::test
