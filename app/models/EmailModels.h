// What the e-mail dialogs show and save, without the widgets: the send-to
// dialog ("이메일 주소로 보내기") and the settings dialog ("이메일 설정"),
// with their texts, enabling rules, checks and settings; and the one-time
// defaults from the desktop's mail program (Thunderbird's profile).
//
// User-interface thread only. The send operation itself (net/MailSender.h)
// runs on the worker of the "이메일 전송" progress window.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "app/core/SettingsStore.h"
#include "net/MailMessage.h"
#include "net/SmtpClient.h"

namespace aurivo {

namespace email_control {
inline constexpr int kAddressEdit = 101;  // send-to dialog
inline constexpr int kSettingsButton = 104;
inline constexpr int kMethodGroup = 101;  // settings dialog
inline constexpr int kMailProgramRadio = 103;
inline constexpr int kSmtpRadio = 106;
inline constexpr int kHostCombo = 108;
inline constexpr int kHostLabel = 109;
inline constexpr int kUserEdit = 111;
inline constexpr int kUserLabel = 112;
inline constexpr int kPasswordEdit = 113;
inline constexpr int kPasswordLabel = 114;
inline constexpr int kUseSslCheck = 115;
inline constexpr int kDownSendCheck = 116;
inline constexpr int kDirectRadio = 117;
inline constexpr int kReplyGroup = 120;
inline constexpr int kReplyEdit = 121;
inline constexpr int kReplyLabel = 122;
}  // namespace email_control

namespace email_text {
inline constexpr std::string_view kProgressTitle = "이메일 전송";
inline constexpr std::string_view kSendToTitle = "이메일 주소로 보내기";
inline constexpr std::string_view kAddressLabel = "이메일:";
inline constexpr std::string_view kSettingsButton = "설정...";
inline constexpr std::string_view kSendButton = "전송";
inline constexpr std::string_view kCancelButton = "취소";
inline constexpr std::string_view kHelpButton = "도움말";
inline constexpr std::string_view kInvalidAddress = "유효한 이메일 주소를 입력하세요.";
inline constexpr std::string_view kCannotSend =
    "이메일을 보낼 수 없습니다. 이메일 설정 및 전송 주소를 확인하시기 바랍니다.";

inline constexpr std::string_view kSettingsTitle = "이메일 설정";
inline constexpr std::string_view kMethodGroup = "방식 보내기";
inline constexpr std::string_view kMailProgramRadio =
    "MAPI를 사용하여 이메일 소프트웨어(예: Outlook, Thunderbird 등)로 이메일 보내기";
inline constexpr std::string_view kSmtpRadio = "SMTP를 사용하여 메일 서버로 직접 전자 메일 보내기";
inline constexpr std::string_view kHostLabel = "SMTP 메일 호스트:";
inline constexpr std::string_view kUserLabel = "사용자 이름:";
inline constexpr std::string_view kPasswordLabel = "암호:";
inline constexpr std::string_view kUseSslCheck = "사용 가능한 경우 보안 연결(SSL/TLS) 사용";
inline constexpr std::string_view kDownSendCheck = "서버가 다운된 경우 직접 보내기 시도";
inline constexpr std::string_view kDirectRadio = "상대방에게 직접 보내기(자체 SMTP 서버로 작업)";
inline constexpr std::string_view kReplyGroup = "기본 회신 이메일";
inline constexpr std::string_view kReplyLabel = "기본 회신 이메일:";

inline constexpr std::string_view kNoMailProgramTitle = "MAPI가 감지 되지 않음";
inline constexpr std::string_view kNoMailProgram =
    "귀하의 이메일 소프트웨어 (예, Outlook, Thunderbird 등)는 MAPI에 설정되지 않았습니다. 귀하의 이메일 소프트웨어 "
    "도움말을 참조하여 MAPI에 대한 설정 방법을 알아보세요. 그렇지 않으면 SMTP 옵션을 사용하세요.";
inline constexpr std::string_view kReplyRequiredTitle = "회신 이메일 필요";
inline constexpr std::string_view kReplyRequired =
    "SMTP를 선택하시면, 유효한 회신 주소를 입력하셔야 합니다. 귀하의 이메일 주소를 입력하세요.";
inline constexpr std::string_view kReplyInvalid = "유효한 이메일 회신 주소를 입력하세요.";
inline constexpr std::string_view kHostRequiredTitle = "메일 호스트 필요";
inline constexpr std::string_view kHostRequired =
    "SMTP를 선택하시면 SMTP 메일 호스트를 반드시 입력하셔야 합니다. 귀하의 SMTP 메일 호스트가 무엇인지 모르는 경우, "
    "귀하의 해당 ISP에 문의하세요.";
inline constexpr std::string_view kUserRequiredTitle = "사용자 이름 필요";
inline constexpr std::string_view kUserRequired =
    "귀하의 SMTP 서버가 인증이 필요한 경우, 귀하의 서버에 연결하기 위해 SMTP 사용자 이름을 반드시 입력하셔야 합니다.";
inline constexpr std::string_view kPasswordRequired =
    "귀하의 SMTP 서버가 인증이 필요한 경우, 귀하의 서버에 연결하기 위해 유효한 SMTP 암호를 반드시 입력하셔야 합니다.";
}  // namespace email_text

// The entries of the host combo: "provider [host:port]".
[[nodiscard]] const std::vector<std::string>& MailProviderEntries();

enum class MailMethod : uint8_t { kMailProgram, kSmtp, kDirect };

struct LEmailSettingsValues {
  MailMethod method = MailMethod::kMailProgram;
  std::string hostText;  // the combo's text as shown
  std::string userName;
  std::string password;
  bool useSsl = false;
  bool downSend = false;
  std::string replyTo;

  bool operator==(const LEmailSettingsValues&) const = default;
};

struct LEmailSettingsEnabling {
  bool smtpFields = false;  // 108-116
  bool reply = false;       // 121-122
};
[[nodiscard]] constexpr LEmailSettingsEnabling EmailSettingsEnabling(MailMethod method) {
  return {method == MailMethod::kSmtp, method != MailMethod::kMailProgram};
}

// Choosing a combo entry ticks 115 unless the entry names port 25.
[[nodiscard]] bool TicksSecureConnection(std::string_view entry);
// The host the combo's text stands for: blanks trimmed; from a list entry
// the part inside the brackets.
[[nodiscard]] std::string HostFromComboText(std::string_view text);

// How the checks talk to the user; the window answers with message boxes.
class LEmailPrompts {
public:
  virtual ~LEmailPrompts() = default;
  // Shows `text` under `title` (empty: the dialog's title), then focuses `control` (0: none).
  virtual void Tell(int control, std::string_view title, std::string_view text) = 0;
};

class LEmailSettingsModel {
public:
  // `mailProgramAvailable` says whether the desktop's mail program is set up
  // (platform/MailProgram.h: MailProgramAvailable), asked on OK.
  LEmailSettingsModel(const LSettingsStore& store, bool (*mailProgramAvailable)());

  // Fills in the defaults once (see LoadMailDefaults), then reads the values.
  [[nodiscard]] LEmailSettingsValues Load() const;
  // The OK checks in order, then the save ("SetViewed" = 1). A failed check
  // saves nothing and returns false.
  [[nodiscard]] bool ValidateAndSave(const LEmailSettingsValues& values, LEmailPrompts& prompts) const;

private:
  const LSettingsStore& store_;
  bool (*mailProgramAvailable_)();
};

// The one-time defaults: when "DefaultsSet" is 0, set it, and store the
// default account's SMTP server and address of the Thunderbird profile under
// `home` as "MailSMTPHost" and "ReplyToEmail" (where found).
void LoadMailDefaults(const LSettingsStore& store, const std::string& home);

// Thunderbird's default account, read from the text of profiles.ini and of
// the profile's prefs.js.
struct LMailAccount {
  std::string smtpHost;  // "host" or "host:port"
  std::string address;
};
// The default profile's folder, relative paths resolved against `base`
// (the folder holding profiles.ini); empty when none is named.
[[nodiscard]] std::string DefaultThunderbirdProfile(std::string_view profilesIni, const std::string& base);
[[nodiscard]] LMailAccount ThunderbirdAccount(std::string_view prefsJs);
// Searches the usual Thunderbird folders under `home`.
[[nodiscard]] LMailAccount FindThunderbirdAccount(const std::string& home);

// The send-to dialog's "전송" step by step.
enum class SendToStep : uint8_t {
  kInvalidAddress,  // balloon kInvalidAddress on 101; the dialog stays
  kShowSettings,    // "SetViewed" is 0: show the settings dialog first, then call Confirm again
  kReady,           // run the send operation with Message()
};

class LSendToModel {
public:
  LSendToModel(const LSettingsStore& store, std::string recordingPath);

  // The address edit's text ("Settings"/"EmailTo").
  [[nodiscard]] std::string Load() const;
  // Trims and checks the text, stores it, and says what comes next.
  [[nodiscard]] SendToStep Confirm(std::string_view text);
  // The message record of the last Confirm that said kReady.
  [[nodiscard]] const LMailMessage& Message() const { return message_; }
  // After the send operation: true closes the dialog (sent or cancelled);
  // false keeps it, with the balloon kCannotSend on 101 (the operation's own
  // message has been shown first).
  [[nodiscard]] static bool CloseAfter(MailResult result) { return result != MailResult::kFailed; }

private:
  const LSettingsStore& store_;
  std::string recordingPath_;
  LMailMessage message_;
};

}  // namespace aurivo
