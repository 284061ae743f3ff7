/*
 * Checks for the desktop's mail program by running xdg-mime, builds the xdg-email command line
 * from a draft, and runs xdg-email with a time limit and a stop request. SendWithMailProgram
 * repeats the availability check on every call before it starts xdg-email, so each send first runs
 * one short xdg-mime child. Both children go through LProcess with their output captured in
 * memory, and their input is closed right after start.
 */
#include "platform/MailProgram.h"

#include <unistd.h>

#include <algorithm>
#include <array>

#include "platform/Process.h"
#include "platform/Shell.h"

namespace aurivo {

namespace {

// Limit for the xdg-mime query; past it the child is killed and the mail program counts as
// unavailable.
constexpr int32_t kQueryMs = 5000;
constexpr int kPipeBytes = 4096;

// Strips every byte at or below space (controls, space, newline) from both ends; the unsigned char
// cast makes bytes above 127 count as not blank. An all-blank text becomes empty.
std::string Trimmed(std::string text) {
  const auto notBlank = [](unsigned char c) { return c > ' '; };
  text.erase(text.begin(), std::find_if(text.begin(), text.end(), notBlank));
  text.erase(std::find_if(text.rbegin(), text.rend(), notBlank).base(), text.end());
  return text;
}

}  // namespace

bool MailProgramAvailable() {
  if (FindProgramOnPath("xdg-email").empty()) return false;
  const std::string mime = FindProgramOnPath("xdg-mime");
  if (mime.empty()) return false;
  LProcess process;
  if (!process.Start({mime, "query", "default", "x-scheme-handler/mailto"}, kPipeBytes, LChildOutput::kCapture)) {
    return false;
  }
  process.CloseInput();
  if (!process.Wait(kQueryMs)) {
    process.Kill();
    return false;
  }
  // Needs both a zero exit and a non-blank answer; only the last 4096 bytes of output are read.
  return process.ExitStatus() == 0 && !Trimmed(process.CapturedOutput(4096)).empty();
}

std::vector<std::string> MailProgramArguments(const LMailDraft& draft) {
  std::vector<std::string> arguments = {"--utf8"};
  // An empty subject or body adds no option at all, rather than the option with an empty value.
  if (!draft.subject.empty()) arguments.insert(arguments.end(), {"--subject", draft.subject});
  if (!draft.body.empty()) arguments.insert(arguments.end(), {"--body", draft.body});
  for (const std::string& path : draft.attachments) arguments.insert(arguments.end(), {"--attach", path});
  // xdg-email refuses "--"; each recipient follows its own option instead.
  for (const std::string& to : draft.recipients) arguments.insert(arguments.end(), {"--to", to});
  return arguments;
}

MailProgramResult SendWithMailProgram(const LMailDraft& draft, int32_t ms, const LCancel& cancel) {
  if (!MailProgramAvailable()) return MailProgramResult::kUnavailable;
  std::vector<std::string> arguments = MailProgramArguments(draft);
  // The full path goes in front as argv[0], because LProcess::Start does not search PATH.
  arguments.insert(arguments.begin(), FindProgramOnPath("xdg-email"));
  LProcess process;
  if (!process.Start(arguments, kPipeBytes, LChildOutput::kCapture)) return MailProgramResult::kFailed;
  process.CloseInput();
  // A negative ms waits without limit; otherwise each pass adds one step, so ms 1000 allows about
  // 1000 / kSocketWaitStepMs waits. The stop request is checked after each wait, so it is seen
  // within one step.
  for (int32_t waited = 0; ms < 0 || waited < ms; waited += kSocketWaitStepMs) {
    if (process.Wait(kSocketWaitStepMs)) {
      return process.ExitStatus() == 0 ? MailProgramResult::kHandedOver : MailProgramResult::kFailed;
    }
    if (cancel.Requested()) {
      process.Kill();
      return MailProgramResult::kCancelled;
    }
  }
  // xdg-email runs a mail program that was not open yet in the foreground
  // and returns only when the user closes it: the compose window is up.
  return MailProgramResult::kHandedOver;
}

bool OpenMailtoLink(const std::string& link) { return OpenWithDesktop(link); }

std::string LocalMailHostName() {
  std::array<char, 256> name{};
  // Passing size - 1 keeps the last byte zero even when gethostname truncates without a
  // terminator; an empty name also falls back.
  if (gethostname(name.data(), name.size() - 1) == 0 && name[0] != '\0') return std::string(name.data());
  return "127.0.0.1";
}

}  // namespace aurivo
