#include "platform/Shell.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "support/TempDir.h"

namespace aurivo {
namespace {

// A PATH holding only fake desktop programs that write their arguments to a
// file, so the test sees exactly what the shell layer started.
class ShellTest : public ::testing::Test {
protected:
  void SetUp() override {
    oldPath_ = std::getenv("PATH") ? std::getenv("PATH") : "";
    ASSERT_EQ(setenv("PATH", dir_.Path().c_str(), 1), 0);
  }
  void TearDown() override { setenv("PATH", oldPath_.c_str(), 1); }

  void AddProgram(const std::string& name) {
    const std::string path = dir_.File(name);
    std::ofstream(path) << "#!/bin/sh\nprintf '%s|' \"$0\" \"$@\" > \"" << dir_.File(name + ".args") << ".tmp\"\n"
                        << "/bin/mv \"" << dir_.File(name + ".args") << ".tmp\" \"" << dir_.File(name + ".args") << "\"\n";
    ASSERT_EQ(chmod(path.c_str(), 0755), 0);
  }
  // The arguments the fake program saw, once it has run (empty after 10 s).
  std::string SeenBy(const std::string& name) {
    for (int i = 0; i < 1000; ++i) {
      std::ifstream in(dir_.File(name + ".args"));
      if (in) {
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return {};
  }

  test::TempDir dir_;
  std::string oldPath_;
};

TEST_F(ShellTest, AddressReachesTheHandlerAsOneArgumentWithoutAShell) {
  AddProgram("xdg-open");
  const std::string address = "https://example.com/a b?x=1&y=$(touch pwned);`id`";
  ASSERT_TRUE(OpenWithDesktop(address));
  EXPECT_EQ(SeenBy("xdg-open"), dir_.File("xdg-open") + "|" + address + "|");
}

// The program runs with no signal blocked, even when the caller blocks
// termination signals for its own signal handle.
TEST_F(ShellTest, StartedProgramsDoNotInheritBlockedSignals) {
  const std::string path = dir_.File("show-mask");
  std::ofstream(path) << "#!/bin/sh\n/bin/grep SigBlk /proc/self/status > \"" << dir_.File("mask.args") << ".tmp\"\n"
                      << "/bin/mv \"" << dir_.File("mask.args") << ".tmp\" \"" << dir_.File("mask.args") << "\"\n";
  ASSERT_EQ(chmod(path.c_str(), 0755), 0);
  sigset_t blocked, old;
  sigemptyset(&blocked);
  sigaddset(&blocked, SIGTERM);
  sigaddset(&blocked, SIGINT);
  ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &blocked, &old), 0);
  const bool started = StartDetached({"show-mask"});
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  ASSERT_TRUE(started);
  EXPECT_EQ(SeenBy("mask"), "SigBlk:\t0000000000000000\n");
}

TEST_F(ShellTest, MissingProgramsAreReportedAsFailures) {
  EXPECT_FALSE(OpenWithDesktop("https://example.com/"));
  EXPECT_FALSE(OpenSoundSettings());
  EXPECT_FALSE(StartDetached({}));
}

// A program named by its path starts without a PATH search; anything that
// is not an executable file named by an absolute path is refused.
TEST_F(ShellTest, ProgramsByPathStartOnlyFromAbsoluteExecutablePaths) {
  AddProgram("by-path");
  ASSERT_TRUE(StartDetachedFile({dir_.File("by-path"), "one two", "$(id)"}));
  EXPECT_EQ(SeenBy("by-path"), dir_.File("by-path") + "|one two|$(id)|");
  std::ofstream(dir_.File("not-executable")) << "#!/bin/sh\n";
  for (const std::string& path : {std::string("by-path"), dir_.File("missing"), dir_.Path(), dir_.File("not-executable"),
                                  std::string()}) {
    SCOPED_TRACE(path);
    EXPECT_FALSE(StartDetachedFile({path}));
  }
  EXPECT_FALSE(StartDetachedFile({}));
}

TEST_F(ShellTest, SoundSettingsTakeTheFirstInstalledProgram) {
  AddProgram("systemsettings");
  AddProgram("gnome-control-center");
  ASSERT_TRUE(OpenSoundSettings());
  EXPECT_EQ(SeenBy("gnome-control-center"), dir_.File("gnome-control-center") + "|sound|");
}

}  // namespace
}  // namespace aurivo
