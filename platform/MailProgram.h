// The desktop's mail program: a message handed to it through `xdg-email`
// (the user sends it from the program's compose window), the `mailto:`
// handler through `xdg-open`, and the computer's own name for mail greetings.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/Socket.h"

namespace aurivo {

// What the compose window is filled with. Texts are UTF-8.
struct LMailDraft {
  std::vector<std::string> recipients;
  std::string subject;
  std::string body;
  std::vector<std::string> attachments;  // file paths
};

enum class MailProgramResult : uint8_t {
  kHandedOver,   // xdg-email ended with 0: the compose window has the message
  kUnavailable,  // no xdg-email, or no program handles mailto: links
  kFailed,       // xdg-email could not start or reported a failure
  kCancelled,
};

// True when `xdg-email` is on PATH and `xdg-mime` names a handler for
// mailto: links (the desktop's mail program is set up).
[[nodiscard]] bool MailProgramAvailable();

// The arguments given to xdg-email after its own path: "--utf8", subject,
// body, each attachment, then the recipients, each text after its option
// ("--to" for a recipient), so none can be taken for an option itself.
[[nodiscard]] std::vector<std::string> MailProgramArguments(const LMailDraft& draft);

// Hands the draft to the mail program and waits up to `ms` for xdg-email to
// return (it returns once the compose window is open; when it started the
// mail program itself it returns when that ends, so still running after `ms`
// counts as handed over). The stop request ends the wait within 200 ms.
[[nodiscard]] MailProgramResult SendWithMailProgram(const LMailDraft& draft, int32_t ms, const LCancel& cancel = {});

// Opens a mailto: link with the desktop's handler. False when none started.
[[nodiscard]] bool OpenMailtoLink(const std::string& link);

// The computer's name for SMTP greetings: its host name, or "127.0.0.1" when
// it has none.
[[nodiscard]] std::string LocalMailHostName();

}  // namespace aurivo
