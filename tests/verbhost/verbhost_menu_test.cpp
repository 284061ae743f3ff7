// verbhost-menu, the command the file managers' hooks call: it loads the
// library beside it and prints or runs the commands for files.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "LoadedVerbHost.h"
#include "support/TempDir.h"

namespace aurivo {
namespace {

std::string Quote(const std::string& text) {
  std::string quoted = "'";
  for (const char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

class VerbHostMenu : public ::testing::Test {
protected:
  void SetUp() override {
    record = home.dir.File("record");
    script = home.dir.File("program.sh");
    FILE* file = std::fopen(script.c_str(), "w");
    ASSERT_NE(file, nullptr);
    std::fprintf(file, "#!/bin/sh\nfor a in \"$@\"; do printf '%%s\\n' \"$a\"; done > %s.tmp\nmv %s.tmp %s\n",
                 Quote(record).c_str(), Quote(record).c_str(), Quote(record).c_str());
    std::fclose(file);
    ASSERT_EQ(chmod(script.c_str(), 0755), 0);
    ASSERT_EQ(mkdir(home.dir.File("music").c_str(), 0755), 0);
    home.WriteRegistry(
        "[Software\\Orvel Software\\Suite\\Extensions\\wav\\Low]\n\"Install\"=\"5\"\n\"Text\"=\"낮은 쪽\"\n"
        "\"Path\"=\"" + script + "\"\n\"Param\"=\"-low\"\n"
        "[Software\\Orvel Software\\Suite\\Extensions\\wav\\High]\n\"Install\"=\"9\"\n\"Text\"=\"High\"\n"
        "\"Path\"=\"" + script + "\"\n\"Param\"=\"-high\"\n"
        "[Software\\Orvel Software\\Suite\\Extensions\\mp3\\One]\n\"Install\"=\"1\"\n\"Text\"=\"Mpeg\"\n"
        "\"Path\"=\"" + script + "\"\n");
  }

  // Runs the menu in the music folder; returns its exit status.
  int RunMenu(const std::string& arguments, std::string* output = nullptr) const {
    return test::RunCommand("cd " + Quote(home.dir.File("music")) + " && " + Quote(AURIVO_VERBHOST_MENU) + " " +
                                arguments + " 2>/dev/null",
                            output);
  }

  // The recorded arguments, once the started program has written them (up to 20 s).
  std::string Recorded() const {
    for (int i = 0; i < 2000 && !test::ReadFileText(record).size(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return test::ReadFileText(record);
  }

  test::SuiteRegistryHome home;
  std::string script;
  std::string record;
};

TEST_F(VerbHostMenu, PrintsTheShownCommandsWithTheirNumbers) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"song.wav", "1\tHigh\n2\t낮은 쪽\n"},
      {"song.mp3", "1\tMpeg\n"},
      {"notes.txt", ""},
      {"notes.txt song.mp3 song.wav", "1\tMpeg\n"},
      {"-- -odd.wav", "1\tHigh\n2\t낮은 쪽\n"},
  };
  for (const auto& [files, expected] : cases) {
    SCOPED_TRACE(files);
    std::string output;
    EXPECT_EQ(RunMenu(files, &output), 0);
    EXPECT_EQ(output, expected);
  }
}

TEST_F(VerbHostMenu, InvokeRunsTheChosenCommandForTheAbsolutePath) {
  EXPECT_EQ(RunMenu("--invoke 2 'my song.wav'"), 0);
  EXPECT_EQ(Recorded(), "-low\n" + home.dir.File("music") + "/my song.wav\n");
}

TEST_F(VerbHostMenu, RefusesWhatItCannotDo) {
  const std::vector<std::pair<std::string, int>> cases = {
      {"", 2},                               // no files
      {"--invoke 3 song.wav", 2},            // only commands 1 and 2 exist
      {"--invoke song.wav", 2},              // the number is missing
      {"--unknown song.wav", 2},
      {"--invoke 2 song.mp3", 1},            // no second command for .mp3
      {"--library /nonexistent/libverbhost.so song.wav", 1},
      {"--library /bin/sh song.wav", 1},     // not a library at all
  };
  for (const auto& [arguments, status] : cases) {
    SCOPED_TRACE(arguments);
    EXPECT_EQ(RunMenu(arguments), status);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(test::ReadFileText(record), "");
}

}  // namespace
}  // namespace aurivo
