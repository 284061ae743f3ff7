// Second starts of the real program against a running instance: the
// instance is the real aurivo (windowed on the offscreen platform, or
// headless) with its own runtime, settings and data folders; each second
// start is another real process whose command line must reach it. What the
// instance did is read from its activity log file.
#include <QCoreApplication>
#include <QTimer>
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/core/SettingsKeys.h"
#include "app/Startup.h"
#include "app/window/GuiHost.h"
#include "net/CloudRedirect.h"
#include "codecs/WavReader.h"
#include "codecs/WavWriter.h"
#include "support/TempDir.h"

namespace aurivo {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

const char* const kModeOn = "레코딩 모드가 켜져 있습니다.";
const char* const kModeOff = "레코딩 모드가 꺼져 있습니다.";



bool Eventually(const std::function<bool()>& done, std::chrono::milliseconds limit = 15s) {
  const auto deadline = Clock::now() + limit;
  while (!done()) {
    if (Clock::now() > deadline) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

// A real aurivo process; standard output and error go to a file.
class Program {
public:
  Program(const std::vector<std::string>& arguments, const std::string& output) {
    std::vector<std::string> argv = {AURIVO_PROGRAM_PATH};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    pid_ = test::SpawnWithOutput(std::move(argv), output, false, true);
  }
  ~Program() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  // The exit status once the process ended within `limit`; -1 otherwise
  // (or when it died of a signal).
  int Wait(std::chrono::milliseconds limit = 20s) {
    const auto deadline = Clock::now() + limit;
    while (pid_ > 0) {
      int status = 0;
      const pid_t done = waitpid(pid_, &status, WNOHANG);
      if (done == pid_) {
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
      if (Clock::now() > deadline) return -1;
      std::this_thread::sleep_for(20ms);
    }
    return -1;
  }
  void Signal(int signal) const {
    if (pid_ > 0) kill(pid_, signal);
  }
  [[nodiscard]] bool Running() {
    return pid_ > 0 && waitpid(pid_, nullptr, WNOHANG) == 0;
  }

private:
  pid_t pid_ = -1;
};

// Settings, data and the instance socket below `home`, and no sound server:
// recording control works without one, and nothing may start the user's own.
void IsolateIn(const test::TempDir& home) {
  setenv("XDG_CONFIG_HOME", home.File("config").c_str(), 1);
  setenv("XDG_DATA_HOME", home.File("data").c_str(), 1);
  mkdir(home.File("run").c_str(), 0700);
  setenv("XDG_RUNTIME_DIR", home.File("run").c_str(), 1);
  setenv("PULSE_SERVER", ("unix:" + home.File("no-server")).c_str(), 1);
}

class SecondStart : public ::testing::TestWithParam<bool> {
protected:
  void SetUp() override {
    IsolateIn(home);
  }

  // Starts the instance and waits until second starts reach it.
  std::unique_ptr<Program> StartInstance(std::vector<std::string> arguments = {}) {
    if (Headless()) arguments.insert(arguments.begin(), "--headless");
    auto instance = std::make_unique<Program>(arguments, home.File("instance.txt"));
    EXPECT_TRUE(Eventually([] { return IsInstanceRunning("Aurivo"); })) << test::ReadFileText(home.File("instance.txt"));
    return instance;
  }
  // Runs a second start to its end; its exit status.
  int SecondStartWith(const std::vector<std::string>& arguments) {
    Program second(arguments, home.File("second.txt"));
    return second.Wait();
  }
  [[nodiscard]] std::string Log() const {
    std::string text;
    std::error_code error;
    const auto logs = std::filesystem::path(home.File("data")) / "Orvel Software" / "Aurivo" / "Logs";
    for (const auto& entry : std::filesystem::directory_iterator(logs, error)) text += test::ReadFileText(entry.path().string());
    return text;
  }
  bool WaitForLog(const std::string& text, size_t count = 1) {
    return Eventually([&] { return test::CountOccurrences(Log(), text) >= count; });
  }
  [[nodiscard]] bool Headless() const { return GetParam(); }

  test::TempDir home;
};

TEST_P(SecondStart, StartStopAndShutdownReachTheInstance) {
  auto instance = StartInstance();
  ASSERT_EQ(SecondStartWith({"-start"}), 0);
  ASSERT_TRUE(WaitForLog(kModeOn)) << Log();
  // Already on: stays on, nothing logged.
  ASSERT_EQ(SecondStartWith({"-START"}), 0);
  ASSERT_EQ(SecondStartWith({"-stop"}), 0);
  ASSERT_TRUE(WaitForLog(kModeOff)) << Log();
  ASSERT_EQ(SecondStartWith({"-stop"}), 0);
  ASSERT_EQ(SecondStartWith({"-start"}), 0);
  ASSERT_TRUE(WaitForLog(kModeOn, 2)) << Log();
  EXPECT_EQ(test::CountOccurrences(Log(), kModeOn), 2u);
  EXPECT_EQ(test::CountOccurrences(Log(), kModeOff), 1u);

  ASSERT_EQ(SecondStartWith({"-shutdown"}), 0);
  EXPECT_EQ(instance->Wait(), 0) << test::ReadFileText(home.File("instance.txt"));
  EXPECT_FALSE(IsInstanceRunning("Aurivo"));
  if (!Headless()) {
    // The window saved its placement as it closed.
    LSettingsStore store;
    EXPECT_TRUE(store.Exists(settings::kMainWindowSection, settings::kPlacementHeight));
  }
}

// The message holds 128 strings: the program path and 127 arguments. An
// option at string 127 arrives, one at string 128 does not.
TEST_P(SecondStart, TwoHundredArgumentsForwardAsTheFirst128) {
  auto instance = StartInstance();
  std::vector<std::string> arguments;
  for (int i = 1; i <= 200; ++i) arguments.push_back("x" + std::to_string(i));
  arguments[127 - 1] = "-start";
  arguments[128 - 1] = "-shutdown";
  ASSERT_EQ(SecondStartWith(arguments), 0);
  ASSERT_TRUE(WaitForLog(kModeOn)) << Log();
  // Still running: a later command line is handled after the long one.
  ASSERT_EQ(SecondStartWith({"-stop"}), 0);
  ASSERT_TRUE(WaitForLog(kModeOff)) << Log();
  EXPECT_TRUE(instance->Running());
  ASSERT_EQ(SecondStartWith({"-shutdown"}), 0);
  EXPECT_EQ(instance->Wait(), 0);
}

TEST_P(SecondStart, LaunchOpensTheAddressWithTheMicrophoneAndRecords) {
  // The desktop's opener, replaced by one that writes what it was given.
  mkdir(home.File("bin").c_str(), 0700);
  const std::string opened = home.File("opened.txt");
  const std::string opener = home.File("bin/xdg-open");
  std::ofstream(opener) << "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" << opened << "'\n";
  chmod(opener.c_str(), 0700);
  const std::string oldPath = std::getenv("PATH");
  setenv("PATH", (home.File("bin") + ":" + oldPath).c_str(), 1);
  auto instance = StartInstance();
  setenv("PATH", oldPath.c_str(), 1);

  ASSERT_EQ(SecondStartWith({"-launch", "https://radio.example/live", "-M"}), 0);
  ASSERT_TRUE(WaitForLog(kModeOn)) << Log();
  EXPECT_EQ(test::CountOccurrences(Log(), "마이크에서 녹음이 전환됨 켜기."), 1u);
  ASSERT_TRUE(Eventually([&] { return !test::ReadFileText(opened).empty(); }));
  EXPECT_EQ(test::ReadFileText(opened), "https://radio.example/live\n");

  // "-launch" as the last argument does nothing.
  ASSERT_EQ(SecondStartWith({"-launch"}), 0);
  ASSERT_EQ(SecondStartWith({"-stop"}), 0);
  ASSERT_TRUE(WaitForLog(kModeOff)) << Log();
  EXPECT_EQ(test::CountOccurrences(Log(), "마이크에서 녹음이 전환됨"), 1u);
  ASSERT_EQ(SecondStartWith({"-shutdown"}), 0);
  EXPECT_EQ(instance->Wait(), 0);
}

// SIGTERM (the end of the desktop session) closes without asking and exits 0.
TEST_P(SecondStart, TerminationSignalClosesTheInstance) {
  auto instance = StartInstance({"-start"});
  ASSERT_TRUE(WaitForLog(kModeOn)) << Log();
  instance->Signal(SIGTERM);
  EXPECT_EQ(instance->Wait(), 0) << test::ReadFileText(home.File("instance.txt"));
  EXPECT_FALSE(IsInstanceRunning("Aurivo"));
}

// "-stop" and "-shutdown" are meant for a running instance; without one the
// program says so in one line and ends without becoming a recorder.
TEST_P(SecondStart, StopOrShutdownWithoutAnInstanceStartsNothing) {
  for (const char* option : {"-stop", "-shutdown"}) {
    std::vector<std::string> arguments = {option};
    if (Headless()) arguments.insert(arguments.begin(), "--headless");
    const std::string output = home.File(std::string("alone") + option + ".txt");
    Program alone(arguments, output);
    EXPECT_EQ(alone.Wait(5s), 0) << option;
    const std::string said = test::ReadFileText(output);
    EXPECT_EQ(test::CountOccurrences(said, "\n"), 1u) << said;
    EXPECT_NE(said.find("not running"), std::string::npos) << said;
    EXPECT_FALSE(IsInstanceRunning("Aurivo")) << option;
    EXPECT_TRUE(Log().empty()) << Log();
  }
}

// What a start finds left over from a crash: a recording with the header of
// a file still being written, and a settings file damaged on disk. Both are
// dealt with before the session starts and named in the activity log.
TEST_P(SecondStart, AStartRepairsACutShortRecordingAndNamesADamagedSettingsFile) {
  const std::string folder = home.File("data") + "/Orvel Software/Aurivo/Recordings";
  std::filesystem::create_directories(folder);
  const std::string cutShort = folder + "/2024-03-05 142233.wav";
  {
    LSoundSinkRef writer = CreateWavWriter(home.File("whole.wav"), LWaveFormat::Pcm(44100, 2, 16));
    const std::vector<float> audio(2 * 4410, 0.25f);
    writer->Write(audio.data(), 4410);
    std::filesystem::copy_file(home.File("whole.wav"), cutShort);  // as a kill leaves it
  }
  const std::string finished = folder + "/2024-03-05 150000.wav";
  std::filesystem::copy_file(home.File("whole.wav"), finished);
  const std::string finishedBytes = test::ReadFileText(finished);
  const std::string registry = home.File("config") + "/Orvel Software/registry.txt";
  std::filesystem::create_directories(home.File("config") + "/Orvel Software");
  std::ofstream(registry) << "[Software\\Orvel Software\\Aurivo\\Settings]\n\"RecordingFormat\"=\"1\" junk\n";

  auto instance = StartInstance();
  ASSERT_TRUE(WaitForLog("고쳤습니다: " + cutShort)) << Log();
  ASSERT_TRUE(WaitForLog("보관했습니다: " + registry + ".corrupt-")) << Log();
  ASSERT_EQ(SecondStartWith({"-shutdown"}), 0);
  EXPECT_EQ(instance->Wait(), 0);
  EXPECT_EQ(test::CountOccurrences(Log(), "고쳤습니다: "), 1u) << Log();
  EXPECT_EQ(test::CountOccurrences(Log(), "보관했습니다: "), 1u) << Log();
  LSoundSourceRef repaired = OpenWavSource(cutShort);
  EXPECT_EQ(repaired->End(), 4410);
  EXPECT_EQ(std::filesystem::file_size(cutShort), 46u + 4410 * 4);
  EXPECT_EQ(test::ReadFileText(finished), finishedBytes) << "a finished recording was touched";
}

INSTANTIATE_TEST_SUITE_P(Instance, SecondStart, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Headless" : "Windowed"; });

TEST(SecondStartHeadless, ABareSecondStartIsAnsweredInTheLog) {
  test::TempDir home;
  IsolateIn(home);
  Program instance({"--headless"}, home.File("instance.txt"));
  ASSERT_TRUE(Eventually([] { return IsInstanceRunning("Aurivo"); }));
  Program second({}, home.File("second.txt"));
  ASSERT_EQ(second.Wait(), 0);
  ASSERT_TRUE(Eventually([&] { return test::ReadFileText(home.File("instance.txt")).find("Aurivo가 창 없이 실행 중입니다.") != std::string::npos; }))
      << test::ReadFileText(home.File("instance.txt"));
  Program shutdown({"-shutdown"}, home.File("second.txt"));
  EXPECT_EQ(shutdown.Wait(), 0);
  EXPECT_EQ(instance.Wait(), 0);
}

// The program's own options: help, and a long option it does not know.
TEST(ProgramOptions, HelpListsTheOptionsAndUnknownLongOptionsAreRefused) {
  test::TempDir home;
  IsolateIn(home);
  Program help({"--help"}, home.File("help.txt"));
  EXPECT_EQ(help.Wait(5s), 0);
  const std::string usage = test::ReadFileText(home.File("help.txt"));
  for (const char* option : {"--headless", "-start", "-stop", "-shutdown", "-launch URL [-m]", "orvel.aurivo:",
                             "--install-desktop", "--uninstall-desktop", "--version", "--help"})
    EXPECT_NE(usage.find(option), std::string::npos) << option << "\n" << usage;

  struct Row {
    std::vector<std::string> arguments;
    const char* named;
  };
  for (const Row& row : {Row{{"--bogus"}, "--bogus"}, Row{{"--headless", "--HELPME", "-start"}, "--HELPME"}}) {
    const std::string output = home.File("bogus.txt");
    std::remove(output.c_str());
    Program bogus(row.arguments, output);
    EXPECT_EQ(bogus.Wait(5s), 2) << row.named;
    const std::string said = test::ReadFileText(output);
    EXPECT_EQ(test::CountOccurrences(said, "\n"), 1u) << said;
    EXPECT_NE(said.find(row.named), std::string::npos) << said;
  }
  EXPECT_FALSE(IsInstanceRunning("Aurivo"));
  EXPECT_FALSE(std::filesystem::exists(home.File("data"))) << "a recorder ran";
}

// The windowed instance in this process (the GUI start-up host on the test's
// Qt application), a bare second start as a real process: the hidden window
// comes back.
TEST(SecondStartWindow, ABareSecondStartRestoresTheHiddenWindow) {
  test::TempDir home;
  IsolateIn(home);

  int argc = 1;
  char program[] = "aurivo";
  char* argv[] = {program, nullptr};
  LGuiHost host(argc, argv);
  bool hidden = false;
  bool restored = false;
  std::unique_ptr<Program> second;
  QTimer driver;
  QObject::connect(&driver, &QTimer::timeout, [&] {
    LMainWindow* window = host.Window();
    if (!window || restored) return;
    if (!second) {
      window->Command(305);
      hidden = !window->isVisible();
      second = std::make_unique<Program>(std::vector<std::string>{}, home.File("second.txt"));
    } else if (window->isVisible()) {
      restored = true;
      window->CloseNow();
    }
  });
  driver.start(20);
  QTimer::singleShot(30000, [] { QCoreApplication::exit(-1); });  // never hang the suite
  const std::vector<std::string> strings = {"aurivo"};
  EXPECT_EQ(RunStartup(strings, host), 0);
  driver.stop();
  EXPECT_TRUE(hidden);
  EXPECT_TRUE(restored);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->Wait(), 0) << test::ReadFileText(home.File("second.txt"));
}

// A browser's redirect reaches the running windowed instance through a
// second start with the "orvel.aurivo:" address, and goes to the sign-in
// waiting for it.
TEST(SecondStartWindow, ARedirectAddressReachesTheWaitingSignIn) {
  test::TempDir home;
  IsolateIn(home);

  int argc = 1;
  char program[] = "aurivo";
  char* argv[] = {program, nullptr};
  LGuiHost host(argc, argv);
  ASSERT_NE(host.UrlDispatcher(), nullptr);
  std::unique_ptr<LRedirectListener> signIn = LRedirectListeners::Shared().Register("dropboxauth");
  const std::string address = "orvel.aurivo:dropboxauth#access_token=abc&token_type=bearer";
  std::unique_ptr<Program> second;
  QTimer driver;
  QObject::connect(&driver, &QTimer::timeout, [&] {
    LMainWindow* window = host.Window();
    if (!window) return;
    if (!second) second = std::make_unique<Program>(std::vector<std::string>{address}, home.File("second.txt"));
    else if (signIn->Arrived().IsSet()) window->CloseNow();
  });
  driver.start(20);
  QTimer::singleShot(30000, [] { QCoreApplication::exit(-1); });  // never hang the suite
  const std::vector<std::string> strings = {"aurivo"};
  EXPECT_EQ(RunStartup(strings, host), 0);
  driver.stop();
  EXPECT_TRUE(signIn->Arrived().IsSet());
  EXPECT_EQ(signIn->Url(), address);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->Wait(), 0) << test::ReadFileText(home.File("second.txt"));
}

}  // namespace
}  // namespace aurivo
