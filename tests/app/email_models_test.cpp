// The e-mail dialogs' logic: settings checks and saving, the send-to steps,
// the Thunderbird defaults.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/core/SettingsKeys.h"
#include "app/models/EmailModels.h"
#include "platform/RegistryFile.h"
#include "support/TempDir.h"

namespace aurivo {
namespace {

// Stands in for the dialog's message boxes. It keeps each (control, title, text) the model
// reports, so a test can check which field a failed check points at.
class RecordingPrompts final : public LEmailPrompts {
public:
  void Tell(int control, std::string_view title, std::string_view text) override {
    told.push_back({control, std::string(title), std::string(text)});
  }
  struct Told {
    int control;
    std::string title;
    std::string text;
  };
  std::vector<Told> told;
};

bool Available() { return true; }
bool Missing() { return false; }

class EmailModelsTest : public ::testing::Test {
protected:
  test::TempDir dir_;
  // Each test gets a fresh user file and machine file in its own temporary directory, so settings
  // saved by one test never reach another.
  LSettingsStore store_{std::make_shared<LRegistryFile>(dir_.File("registry.txt"), true),
                        std::make_shared<LRegistryFile>(dir_.File("machine.txt"), false)};
};

TEST_F(EmailModelsTest, SettingsChecksRunInOrderAndSaveNothingOnFailure) {
  using namespace email_text;
  namespace c = email_control;
  // This set passes every check: SMTP with host, user and password, plus a reply address with
  // surrounding spaces that saving trims away.
  const LEmailSettingsValues good{MailMethod::kSmtp, "Gmail [smtp.gmail.com:465]", "user", "secret", true, true,
                                  " me@example.net "};
  struct Case {
    const char* name;
    LEmailSettingsValues values;
    bool mailProgram;
    int control;  // 0: accepted
    std::string_view text;
  };
  // Builds a case from the good values with one change, so each case differs from an accepted set
  // only in the way its name says.
  auto with = [&](auto change) {
    LEmailSettingsValues v = good;
    change(v);
    return v;
  };
  // The cases follow the order the checks run in: mail program, then reply, host, user and
  // password, each failure reported on its control. Direct sending needs a reply address but no
  // user name, and the mail program needs no reply at all.
  const std::vector<Case> cases = {
      {"no mail program", with([](auto& v) { v.method = MailMethod::kMailProgram; }), false, c::kMailProgramRadio,
       kNoMailProgram},
      {"mail program", with([](auto& v) { v.method = MailMethod::kMailProgram; v.replyTo.clear(); }), true, 0, {}},
      {"no reply", with([](auto& v) { v.replyTo = "  "; }), true, c::kReplyEdit, kReplyRequired},
      {"bad reply", with([](auto& v) { v.replyTo = "me@localhost"; }), true, c::kReplyEdit, kReplyInvalid},
      {"direct without reply", with([](auto& v) { v.method = MailMethod::kDirect; v.replyTo.clear(); }), true,
       c::kReplyEdit, kReplyRequired},
      {"no host", with([](auto& v) { v.hostText = " "; }), true, c::kHostCombo, kHostRequired},
      {"no user", with([](auto& v) { v.userName.clear(); }), true, c::kUserEdit, kUserRequired},
      {"no password", with([](auto& v) { v.password.clear(); }), true, c::kPasswordEdit, kPasswordRequired},
      {"direct", with([](auto& v) { v.method = MailMethod::kDirect; v.userName.clear(); }), true, 0, {}},
      {"smtp", good, true, 0, {}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    // Before the first case the section is absent and DeleteSection returns false; the "|| true"
    // keeps that from failing, while later cases still clear what the previous case saved.
    ASSERT_TRUE(store_.DeleteSection(settings::kEmailSection) || true);
    RecordingPrompts prompts;
    // The second argument answers whether a mail program exists, here with Available or Missing.
    LEmailSettingsModel model(store_, k.mailProgram ? &Available : &Missing);
    const bool saved = model.ValidateAndSave(k.values, prompts);
    EXPECT_EQ(saved, k.control == 0);
    // The viewed flag is written exactly when the save succeeds, so a refused save leaves it
    // unset.
    EXPECT_EQ(Get(store_, settings::kSetViewed), saved);
    if (!saved) {
      // A failed check reports one message only, on the first failing control, and writes no host.
      ASSERT_EQ(prompts.told.size(), 1u);
      EXPECT_EQ(prompts.told[0].control, k.control);
      EXPECT_EQ(prompts.told[0].text, k.text);
      EXPECT_FALSE(store_.Exists(settings::kEmailSection, "MailSMTPHost"));
    }
  }
  // The last case saved everything, the host taken from inside the brackets.
  store_.SetBool(settings::kEmailSection, "DefaultsSet", true);
  // The "smtp" case ran last, so the store holds its values; Load returns them as saved, which
  // differ from the input only in the two trimmed fields below.
  const LEmailSettingsValues loaded = LEmailSettingsModel(store_, &Available).Load();
  LEmailSettingsValues expected = good;
  expected.hostText = "smtp.gmail.com:465";
  expected.replyTo = "me@example.net";
  EXPECT_EQ(loaded, expected);
  EXPECT_FALSE(Get(store_, settings::kUseMapi));
  EXPECT_TRUE(Get(store_, settings::kUseSmtpHost));
  EXPECT_FALSE(Get(store_, settings::kSendDirect));
  EXPECT_EQ(store_.GetText(settings::kEmailSection, "SMTPPassword"), "");  // never stored in the clear
  // The plain key is empty while the protected accessor returns the password, so the password
  // lives only in the enciphered twin.
  EXPECT_EQ(Get(store_, settings::kSmtpPassword).value_or(""), "secret");
}

TEST_F(EmailModelsTest, ComboAndEnablingRules) {
  // The host is the text inside the brackets of a provider entry, or the whole trimmed text when
  // there are no brackets.
  EXPECT_EQ(HostFromComboText("  Gmail [smtp.gmail.com:465] "), "smtp.gmail.com:465");
  EXPECT_EQ(HostFromComboText("  mail.example.net:25  "), "mail.example.net:25");
  EXPECT_TRUE(TicksSecureConnection("Gmail [smtp.gmail.com:465]"));
  EXPECT_FALSE(TicksSecureConnection("ISP [mail.example.net:25]"));
  // Every provider entry yields a host, so picking any entry passes the host check.
  for (const std::string& entry : MailProviderEntries()) EXPECT_FALSE(HostFromComboText(entry).empty()) << entry;
  // The mail program disables both the SMTP fields and the reply address, SMTP enables both, and
  // direct sending enables only the reply address, matching the validation cases above.
  EXPECT_FALSE(EmailSettingsEnabling(MailMethod::kMailProgram).smtpFields);
  EXPECT_FALSE(EmailSettingsEnabling(MailMethod::kMailProgram).reply);
  EXPECT_TRUE(EmailSettingsEnabling(MailMethod::kSmtp).smtpFields);
  EXPECT_TRUE(EmailSettingsEnabling(MailMethod::kSmtp).reply);
  EXPECT_FALSE(EmailSettingsEnabling(MailMethod::kDirect).smtpFields);
  EXPECT_TRUE(EmailSettingsEnabling(MailMethod::kDirect).reply);
}

TEST_F(EmailModelsTest, SendToStepsStoreTheAddressAndAskForSettingsOnce) {
  LSendToModel model(store_, "/rec/a.wav");
  // A refused address is not stored, so Load still returns nothing.
  EXPECT_EQ(model.Confirm(" a@example "), SendToStep::kInvalidAddress);
  EXPECT_EQ(model.Load(), "");
  // The valid list is stored trimmed, and because the settings were never viewed, the next step is
  // the settings dialog rather than sending.
  EXPECT_EQ(model.Confirm(" a@example.com, b@example.org\t"), SendToStep::kShowSettings);
  EXPECT_EQ(model.Load(), "a@example.com, b@example.org");
  Set(store_, settings::kSetViewed, true);
  Set(store_, settings::kReplyToEmail, "me@example.net");
  // With the settings marked viewed and a reply address set, the same list is ready and the
  // message is built from it.
  ASSERT_EQ(model.Confirm("a@example.com, b@example.org"), SendToStep::kReady);
  // Recipients are split at commas and each one is trimmed.
  EXPECT_EQ(model.Message().recipients, (std::vector<std::string>{"a@example.com", "b@example.org"}));
  EXPECT_EQ(model.Message().attachments, std::vector<std::string>{"/rec/a.wav"});
  EXPECT_EQ(model.Message().subject, mail_text::kSubject);
  EXPECT_EQ(model.Message().replyTo, "me@example.net");
  // The dialog closes after a send or a cancel, but stays open after a failure.
  EXPECT_TRUE(LSendToModel::CloseAfter(MailResult::kSent));
  EXPECT_TRUE(LSendToModel::CloseAfter(MailResult::kCancelled));
  EXPECT_FALSE(LSendToModel::CloseAfter(MailResult::kFailed));
}

TEST_F(EmailModelsTest, ThunderbirdDefaultAccountFillsTheDefaultsOnce) {
  const std::string home = dir_.File("home");
  const std::string base = home + "/.thunderbird";
  std::filesystem::create_directories(base + "/abcd.default-release");
  std::filesystem::create_directories(base + "/old.default");
  // Profile1 carries Default=1, but the install section names abcd.default-release. The account
  // found below comes from that profile's prefs.js (old.default has none), so the install
  // section's choice is the one used.
  std::ofstream(base + "/profiles.ini") << "[Profile1]\nName=old\nIsRelative=1\nPath=old.default\nDefault=1\n\n"
                                           "[Profile0]\nName=default-release\nIsRelative=1\nPath=abcd.default-release\n\n"
                                           "[Install4F96D1932A9F858E]\nDefault=abcd.default-release\nLocked=1\n";
  // The default account's first identity, id3, names its own server smtp2. The default server
  // smtp1 has a different hostname and must not be picked.
  std::ofstream(base + "/abcd.default-release/prefs.js")
      << "// Mozilla User Preferences\n"
         "user_pref(\"mail.accountmanager.defaultaccount\", \"account2\");\n"
         "user_pref(\"mail.account.account2.identities\", \"id3,id1\");\n"
         "user_pref(\"mail.identity.id3.useremail\", \"kim@example.kr\");\n"
         "user_pref(\"mail.identity.id3.smtpServer\", \"smtp2\");\n"
         "user_pref(\"mail.smtp.defaultserver\", \"smtp1\");\n"
         "user_pref(\"mail.smtpserver.smtp1.hostname\", \"wrong.example\");\n"
         "user_pref(\"mail.smtpserver.smtp2.hostname\", \"smtp.example.kr\");\n"
         "user_pref(\"mail.smtpserver.smtp2.port\", 465);\n";
  // A relative path is joined to the base folder: "/b" and "p" give "/b/p".
  EXPECT_EQ(DefaultThunderbirdProfile("[Profile0]\nPath=p\nIsRelative=1\nDefault=1\n", "/b"), "/b/p");
  // This profile, with IsRelative=0 and no Default line, yields no path.
  EXPECT_EQ(DefaultThunderbirdProfile("[Profile0]\nPath=/abs/p\nIsRelative=0\n", "/b"), "");
  const LMailAccount account = FindThunderbirdAccount(home);
  EXPECT_EQ(account.address, "kim@example.kr");
  // Host and port are joined with a colon: smtp.example.kr and 465 give "smtp.example.kr:465".
  EXPECT_EQ(account.smtpHost, "smtp.example.kr:465");
  // Without the identity's own server, the default server.
  EXPECT_EQ(ThunderbirdAccount("user_pref(\"mail.accountmanager.defaultaccount\", \"a\");\n"
                               "user_pref(\"mail.account.a.identities\", \"i\");\n"
                               "user_pref(\"mail.smtp.defaultserver\", \"s\");\n"
                               "user_pref(\"mail.smtpserver.s.hostname\", \"h.example\");\n")
                .smtpHost,
            "h.example");

  // Fills the host and reply address from the found account and sets the defaults flag.
  LoadMailDefaults(store_, home);
  EXPECT_TRUE(Get(store_, settings::kDefaultsSet));
  EXPECT_EQ(Get(store_, settings::kMailSmtpHost), "smtp.example.kr:465");
  EXPECT_EQ(Get(store_, settings::kReplyToEmail), "kim@example.kr");
  // The changed address must survive a second call, which leaves the settings as they are.
  Set(store_, settings::kReplyToEmail, "changed@example.net");
  LoadMailDefaults(store_, home);  // once only
  EXPECT_EQ(Get(store_, settings::kReplyToEmail), "changed@example.net");
}

}  // namespace
}  // namespace aurivo
