// aurivo-tool http get URL [-o FILE]: the body to standard output, or into
//   FILE (redirects followed).
// aurivo-tool http put URL FILE: uploads FILE; the answer's body to
//   standard output.
// Progress goes to standard error when it is a terminal. Exit 0 done,
// 1 cancelled (SIGINT or SIGTERM), 2 failed with one line naming the cause.
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "net/HttpClient.h"
#include "platform/Signals.h"
#include "tools/aurivo-tool/Commands.h"

namespace aurivo::tool {
namespace {

class TerminalProgress final : public LHttpProgress {
public:
  explicit TerminalProgress(const LTerminationSignals& signals) : signals_(signals), show_(isatty(2) == 1) {}
  ~TerminalProgress() override {
    if (shown_) std::fputc('\n', stderr);
  }
  [[nodiscard]] bool IsCancelled() override { return LCancel{signals_.Handle()}.Requested(); }
  void SetText(const std::string& text, bool) override {
    text_ = text;
    Draw();
  }
  void SetProgress(double fraction) override {
    const int percent = static_cast<int>(fraction * 100.0 + 0.5);
    if (percent == percent_) return;
    percent_ = percent;
    Draw();
  }

private:
  void Draw() {
    if (!show_) return;
    std::fprintf(stderr, "\r%3d%% %s\033[K", percent_ < 0 ? 0 : percent_, text_.c_str());
    std::fflush(stderr);
    shown_ = true;
  }

  const LTerminationSignals& signals_;
  bool show_;
  bool shown_ = false;
  int percent_ = -1;
  std::string text_;
};

int Finish(LHttpClient& client, HttpResult result) {
  if (result == HttpResult::kCancelled) {
    std::fprintf(stderr, "aurivo-tool: http: cancelled\n");
    return 1;
  }
  if (result == HttpResult::kDone) return 0;
  std::fprintf(stderr, "aurivo-tool: http failed (%s): %s\n", HttpFailureName(client.Failure()),
               client.FailureText().c_str());
  return 2;
}

void PrintBody(const std::string& body) {
  std::fwrite(body.data(), 1, body.size(), stdout);
  std::fflush(stdout);
}

int Http(const std::vector<std::string>& args) {
  const bool get = args.size() >= 2 && args[0] == "get" && (args.size() == 2 || (args.size() == 4 && args[2] == "-o"));
  const bool put = args.size() == 3 && args[0] == "put";
  if (!get && !put) return Fail(kExitUsage, "usage: http get URL [-o FILE] | http put URL FILE");
  LTerminationSignals signals;
  if (!signals.Block()) return Fail(2, "cannot watch for SIGINT");
  TerminalProgress progress(signals);
  LHttpClient client(progress);
  std::string body;
  if (get && args.size() == 4) return Finish(client, client.GetToFile(args[1], "", "", args[3], true));
  if (get) {
    const HttpResult result = client.Get(args[1], "", "", &body);
    if (result == HttpResult::kDone) PrintBody(body);
    return Finish(client, result);
  }
  LHttpBody file;
  file.fileName = args[2];
  const HttpResult result = client.Send(args[1], "PUT", "", "", file, "application/octet-stream", &body);
  if (result == HttpResult::kDone) PrintBody(body);
  return Finish(client, result);
}

LCommandRegistrar httpReg("http", &Http);

}  // namespace
}  // namespace aurivo::tool
