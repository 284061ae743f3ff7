// The desktop's mail program through the real xdg-email: a mailto: handler
// registered in a temporary XDG folder (the browser stand-in records the
// link it is given), so the arguments we build must pass xdg-email's own
// option parsing.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "platform/MailProgram.h"
#include "support/TempDir.h"

namespace aurivo {
namespace {

std::string ReadText(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class MailProgramTest : public ::testing::Test {
protected:
  void SetUp() override {
    if (access("/usr/bin/xdg-email", X_OK) != 0 || access("/usr/bin/xdg-mime", X_OK) != 0)
      GTEST_SKIP() << "xdg-utils is not installed";
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "BROWSER", "XDG_CURRENT_DESKTOP", "DISPLAY"}) {
      const char* value = std::getenv(name);
      saved_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
    }
    mkdir(home_.File("config").c_str(), 0700);
    mkdir(home_.File("data").c_str(), 0700);
    mkdir(home_.File("data/applications").c_str(), 0700);
    setenv("XDG_CONFIG_HOME", home_.File("config").c_str(), 1);
    setenv("XDG_DATA_HOME", home_.File("data").c_str(), 1);
    unsetenv("XDG_CURRENT_DESKTOP");
    unsetenv("DISPLAY");
    // Without a desktop, xdg-email hands the link to $BROWSER.
    const std::string recorder = home_.File("browser.sh");
    std::ofstream(recorder) << "#!/bin/sh\nprintf '%s' \"$1\" > '" << home_.File("link.txt") << "'\n";
    chmod(recorder.c_str(), 0700);
    setenv("BROWSER", recorder.c_str(), 1);
  }

  void TearDown() override {
    for (const auto& [name, value] : saved_) {
      if (value) setenv(name.c_str(), value->c_str(), 1);
      else unsetenv(name.c_str());
    }
  }

  void RegisterMailHandler() {
    std::ofstream(home_.File("data/applications/fakemail.desktop"))
        << "[Desktop Entry]\nType=Application\nName=Fake Mail\nExec=true %u\nMimeType=x-scheme-handler/mailto;\n";
    std::ofstream(home_.File("config/mimeapps.list"))
        << "[Default Applications]\nx-scheme-handler/mailto=fakemail.desktop\n";
  }

  test::TempDir home_;
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST_F(MailProgramTest, WithoutAMailHandlerTheProgramIsUnavailable) {
  EXPECT_FALSE(MailProgramAvailable());
  EXPECT_EQ(SendWithMailProgram(LMailDraft{{"a@example.com"}, "s", "", {}}, 5000), MailProgramResult::kUnavailable);
}

TEST_F(MailProgramTest, TheDraftReachesTheMailtoHandlerWhole) {
  RegisterMailHandler();
  ASSERT_TRUE(MailProgramAvailable());
  const std::string attachment = home_.File("녹음 2026-12-13 120000.wav");
  std::ofstream(attachment) << "RIFF";
  // A subject that looks like an option and a body with blanks and Hangul.
  const LMailDraft draft{{"a@example.com", "b.c@example.org"}, "-x 녹음", "들어 보세요", {attachment}};
  ASSERT_EQ(SendWithMailProgram(draft, 10000), MailProgramResult::kHandedOver);
  const std::string link = ReadText(home_.File("link.txt"));
  EXPECT_EQ(link.rfind("mailto:", 0), 0u) << link;
  EXPECT_NE(link.find("subject=-x%20%EB%85%B9%EC%9D%8C"), std::string::npos) << link;
  EXPECT_NE(link.find("body=%EB%93%A4%EC%96%B4%20%EB%B3%B4%EC%84%B8%EC%9A%94"), std::string::npos) << link;
  EXPECT_NE(link.find("attach="), std::string::npos) << link;
  EXPECT_NE(link.find("a@example.com"), std::string::npos) << link;
  EXPECT_NE(link.find("b.c@example.org"), std::string::npos) << link;
}

TEST_F(MailProgramTest, AMissingAttachmentIsAFailure) {
  RegisterMailHandler();
  const LMailDraft draft{{"a@example.com"}, "s", "", {home_.File("gone.wav")}};
  EXPECT_EQ(SendWithMailProgram(draft, 10000), MailProgramResult::kFailed);
}

}  // namespace
}  // namespace aurivo
