/*
 * Fills in and checks the mail settings dialog and the send-to step. The mail client's profiles
 * are read from files: profiles.ini names the profile folder, and that folder's prefs.js leads
 * from the default account to its address and outgoing server. LoadMailDefaults copies what it
 * finds into the settings once, and LEmailSettingsModel::Load calls it before reading.
 * ValidateAndSave writes the settings only after all checks pass, and LSendToModel::Confirm relies
 * on the "viewed" flag it sets to decide whether the settings must be shown first.
 */
#include "app/models/EmailModels.h"

#include <fstream>
#include <map>
#include <sstream>

#include "app/core/SettingsKeys.h"
#include "net/MailAddress.h"
#include "platform/Folders.h"

namespace aurivo {

namespace {

// A file that cannot be opened reads as empty text, which the callers take as no file.
std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Every byte up to and including the space counts as blank, control characters too; bytes of UTF-8
// characters are kept.
std::string_view Trim(std::string_view text) {
  while (!text.empty() && static_cast<unsigned char>(text.front()) <= ' ') text.remove_prefix(1);
  while (!text.empty() && static_cast<unsigned char>(text.back()) <= ' ') text.remove_suffix(1);
  return text;
}

// user_pref("name", value); lines: names to values, quotes removed.
std::map<std::string, std::string> ReadPrefs(std::string_view prefsJs) {
  // Example: user_pref("mail.smtpserver.smtp1.port", 465); maps "mail.smtpserver.smtp1.port" to
  // "465". Escapes inside quoted values are left as written, and a later line for the same name
  // replaces an earlier one.
  std::map<std::string, std::string> prefs;
  std::istringstream lines{std::string(prefsJs)};
  for (std::string line; std::getline(lines, line);) {
    const std::string_view text = Trim(line);
    constexpr std::string_view kStart = "user_pref(\"";
    if (text.substr(0, kStart.size()) != kStart) continue;
    const size_t nameEnd = text.find('"', kStart.size());
    const size_t comma = text.find(',', nameEnd);
    // The value runs from the first comma after the name to the last ')' on the line, so commas
    // and parentheses inside a quoted value stay in it.
    const size_t close = text.rfind(')');
    if (nameEnd == text.npos || comma == text.npos || close == text.npos || close < comma) continue;
    std::string_view value = Trim(text.substr(comma + 1, close - comma - 1));
    // The quotes are removed only when both ends carry one.
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
    prefs[std::string(text.substr(kStart.size(), nameEnd - kStart.size()))] = std::string(value);
  }
  return prefs;
}

}  // namespace

const std::vector<std::string>& MailProviderEntries() {
  // Built on first use and kept; every entry has the "label [host:port]" form that
  // HostFromComboText takes apart.
  static const std::vector<std::string> entries = {
      "Gmail [smtp.gmail.com:465]",         "Outlook.com [smtp-mail.outlook.com:587]",
      "Yahoo [smtp.mail.yahoo.com:465]",    "iCloud [smtp.mail.me.com:587]",
      "Naver [smtp.naver.com:465]",         "Daum [smtp.daum.net:465]",
      "Nate [smtp.mail.nate.com:465]",      "GMX [mail.gmx.com:587]",
      "Zoho [smtp.zoho.com:465]",           "Fastmail [smtp.fastmail.com:465]",
  };
  return entries;
}

// False only when the text contains ":25", which would also hold for a port such as 2525; each
// listed entry gives true.
bool TicksSecureConnection(std::string_view entry) { return entry.find(":25") == entry.npos; }

std::string HostFromComboText(std::string_view text) {
  text = Trim(text);
  const size_t open = text.find('[');
  const size_t close = text.find(']', open == text.npos ? 0 : open);
  // "Gmail [smtp.gmail.com:465]" gives "smtp.gmail.com:465", port kept; text without both brackets
  // is returned trimmed, as typed.
  if (open != text.npos && close != text.npos) return std::string(Trim(text.substr(open + 1, close - open - 1)));
  return std::string(text);
}

LEmailSettingsModel::LEmailSettingsModel(const LSettingsStore& store, bool (*mailProgramAvailable)())
    : store_(store), mailProgramAvailable_(mailProgramAvailable) {}

LEmailSettingsValues LEmailSettingsModel::Load() const {
  // Runs first so that the first Load ever shows the host and address found in the mail client's
  // profile.
  LoadMailDefaults(store_, HomeFolder());
  LEmailSettingsValues values;
  // When several method flags are set, the mail program wins over SMTP, and SMTP over direct
  // sending.
  if (Get(store_, settings::kUseMapi)) values.method = MailMethod::kMailProgram;
  else if (Get(store_, settings::kUseSmtpHost)) values.method = MailMethod::kSmtp;
  else values.method = MailMethod::kDirect;
  values.hostText = Get(store_, settings::kMailSmtpHost);
  values.userName = Get(store_, settings::kSmtpUserName);
  values.password = Get(store_, settings::kSmtpPassword).value_or("");
  values.useSsl = Get(store_, settings::kUseSsl);
  values.downSend = Get(store_, settings::kSmtpDownSend);
  values.replyTo = Get(store_, settings::kReplyToEmail);
  return values;
}

bool LEmailSettingsModel::ValidateAndSave(const LEmailSettingsValues& values, LEmailPrompts& prompts) const {
  using namespace email_text;
  // The checks run in this order and the first failure tells the user and returns without writing
  // anything; a missing availability callback counts as no mail program.
  if (values.method == MailMethod::kMailProgram && !(mailProgramAvailable_ && mailProgramAvailable_())) {
    prompts.Tell(email_control::kMailProgramRadio, kNoMailProgramTitle, kNoMailProgram);
    return false;
  }
  const std::string host = HostFromComboText(values.hostText);
  const std::string replyTo(Trim(values.replyTo));
  if (values.method != MailMethod::kMailProgram) {
    if (replyTo.empty()) {
      prompts.Tell(email_control::kReplyEdit, kReplyRequiredTitle, kReplyRequired);
      return false;
    }
    if (!IsValidMailAddress(replyTo)) {
      prompts.Tell(email_control::kReplyEdit, kReplyRequiredTitle, kReplyInvalid);
      return false;
    }
  }
  if (values.method == MailMethod::kSmtp) {
    if (host.empty()) {
      prompts.Tell(email_control::kHostCombo, kHostRequiredTitle, kHostRequired);
      return false;
    }
    if (values.userName.empty()) {
      prompts.Tell(email_control::kUserEdit, kUserRequiredTitle, kUserRequired);
      return false;
    }
    if (values.password.empty()) {
      prompts.Tell(email_control::kPasswordEdit, kUserRequiredTitle, kPasswordRequired);
      return false;
    }
    // The down-send choice is saved only with the SMTP method; with the others the stored value is
    // kept.
    Set(store_, settings::kSmtpDownSend, values.downSend);
  }
  Set(store_, settings::kUseMapi, values.method == MailMethod::kMailProgram);
  Set(store_, settings::kUseSmtpHost, values.method == MailMethod::kSmtp);
  Set(store_, settings::kSendDirect, values.method == MailMethod::kDirect);
  // The host is saved without its label, and the trimmed reply address is saved, so Load shows the
  // bare host next time.
  Set(store_, settings::kMailSmtpHost, host);
  Set(store_, settings::kSmtpUserName, values.userName);
  Set(store_, settings::kSmtpPassword, values.password);
  Set(store_, settings::kUseSsl, values.useSsl);
  Set(store_, settings::kReplyToEmail, replyTo);
  // Confirm checks this flag to decide whether the settings must be shown before sending.
  Set(store_, settings::kSetViewed, true);
  return true;
}

std::string DefaultThunderbirdProfile(std::string_view profilesIni, const std::string& base) {
  // [Install…] Default= names the profile in use; otherwise the [Profile…]
  // marked Default=1.
  std::string section, installDefault, path, markedDefault;
  bool relative = true, isDefault = false;
  const auto closeProfile = [&] {
    // The first profile marked Default=1 that has a Path wins; a relative path (the default unless
    // IsRelative says otherwise) is taken below `base`.
    if (isDefault && markedDefault.empty() && !path.empty()) markedDefault = relative ? base + "/" + path : path;
    path.clear();
    relative = true;
    isDefault = false;
  };
  std::istringstream lines{std::string(profilesIni)};
  for (std::string raw; std::getline(lines, raw);) {
    const std::string_view line = Trim(raw);
    if (!line.empty() && line.front() == '[') {
      // A profile is settled when the next section begins, and after the last line for the final
      // one.
      if (section.rfind("Profile", 0) == 0) closeProfile();
      // Without ']' the rest of the line becomes the section name.
      section = std::string(line.substr(1, line.find(']') - 1));
      continue;
    }
    const size_t equals = line.find('=');
    if (equals == line.npos) continue;
    const std::string_view key = line.substr(0, equals), value = line.substr(equals + 1);
    // Only the first Install section's Default is used; "Profiles/x" under base B gives
    // "B/Profiles/x", while a value beginning with '/' is used as it is.
    if (section.rfind("Install", 0) == 0 && key == "Default" && installDefault.empty()) {
      installDefault = value.front() == '/' ? std::string(value) : base + "/" + std::string(value);
    } else if (section.rfind("Profile", 0) == 0) {
      if (key == "Path") path = value;
      else if (key == "IsRelative") relative = value == "1";
      else if (key == "Default") isDefault = value == "1";
    }
  }
  if (section.rfind("Profile", 0) == 0) closeProfile();
  // The Install choice beats a profile marked Default=1.
  return installDefault.empty() ? markedDefault : installDefault;
}

LMailAccount ThunderbirdAccount(std::string_view prefsJs) {
  const std::map<std::string, std::string> prefs = ReadPrefs(prefsJs);
  const auto get = [&](const std::string& key) {
    const auto found = prefs.find(key);
    return found == prefs.end() ? std::string() : found->second;
  };
  LMailAccount account;
  // Chain of lookups: default account "account1" leads to "mail.account.account1.identities"
  // (first item before a comma, say "id1"), then to id1's address and server "smtp1", then to its
  // hostname and port, giving "smtp.example.com:465".
  const std::string accountId = get("mail.accountmanager.defaultaccount");
  if (accountId.empty()) return account;
  std::string identity = get("mail.account." + accountId + ".identities");
  identity = identity.substr(0, identity.find(','));
  if (identity.empty()) return account;
  account.address = get("mail.identity." + identity + ".useremail");
  std::string server = get("mail.identity." + identity + ".smtpServer");
  // An identity without its own server falls back to the client's default server.
  if (server.empty()) server = get("mail.smtp.defaultserver");
  if (!server.empty()) {
    account.smtpHost = get("mail.smtpserver." + server + ".hostname");
    const std::string port = get("mail.smtpserver." + server + ".port");
    // A port of "0" or none leaves the host alone, as does an empty host.
    if (!account.smtpHost.empty() && !port.empty() && port != "0") account.smtpHost += ":" + port;
  }
  return account;
}

LMailAccount FindThunderbirdAccount(const std::string& home) {
  // Locations below the home folder tried in order; the first profile that yields an address or a
  // host is used.
  for (const char* folder : {"/.thunderbird", "/snap/thunderbird/common/.thunderbird",
                             "/.var/app/org.mozilla.Thunderbird/.thunderbird", "/.mozilla-thunderbird"}) {
    const std::string base = home + folder;
    const std::string ini = ReadText(base + "/profiles.ini");
    if (ini.empty()) continue;
    const std::string profile = DefaultThunderbirdProfile(ini, base);
    if (profile.empty()) continue;
    const LMailAccount account = ThunderbirdAccount(ReadText(profile + "/prefs.js"));
    if (!account.address.empty() || !account.smtpHost.empty()) return account;
  }
  return {};
}

void LoadMailDefaults(const LSettingsStore& store, const std::string& home) {
  if (Get(store, settings::kDefaultsSet)) return;
  // The flag is set before searching, so the search happens once even when nothing is found.
  Set(store, settings::kDefaultsSet, true);
  const LMailAccount account = FindThunderbirdAccount(home);
  // Only found values overwrite the stored ones.
  if (!account.smtpHost.empty()) Set(store, settings::kMailSmtpHost, account.smtpHost);
  if (!account.address.empty()) Set(store, settings::kReplyToEmail, account.address);
}

LSendToModel::LSendToModel(const LSettingsStore& store, std::string recordingPath)
    : store_(store), recordingPath_(std::move(recordingPath)) {}

// The recipients last confirmed, as the text the user typed.
std::string LSendToModel::Load() const { return Get(store_, settings::kEmailTo); }

SendToStep LSendToModel::Confirm(std::string_view text) {
  const std::string_view trimmed = TrimBlanks(text);
  std::vector<std::string> recipients;
  // Invalid text saves nothing and builds no message.
  if (!ParseMailAddressList(trimmed, &recipients)) return SendToStep::kInvalidAddress;
  // Saved before the viewed check, so the text is kept when the user is sent to the settings
  // first.
  Set(store_, settings::kEmailTo, trimmed);
  if (!Get(store_, settings::kSetViewed)) return SendToStep::kShowSettings;
  // The message is built only on kReady; the other results leave any earlier message_ as it was.
  message_ = RecordingMessage(std::move(recipients), recordingPath_, Get(store_, settings::kReplyToEmail));
  return SendToStep::kReady;
}

}  // namespace aurivo
