#include "platform/RegistryFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <sys/file.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/Folders.h"
#include "support/TempDir.h"

namespace aurivo {
namespace {

constexpr const char* kSettings = "Software\\Orvel Software\\Aurivo\\Settings";


void WriteFile(const std::string& path, std::string_view bytes) {
  std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::vector<std::string> FolderEntries(const std::string& folder) {
  std::vector<std::string> names;
  if (DIR* d = opendir(folder.c_str())) {
    while (dirent* e = readdir(d))
      if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") names.push_back(e->d_name);
    closedir(d);
  }
  return names;
}

std::string Text(const LRegistry& registry, std::string_view key, std::string_view name) {
  LRegistryValue value;
  if (registry.GetValue(key, name, &value) != LRegistryStatus::kOk) return "<missing>";
  return value.type == LRegistryValueType::kText ? value.data : "<binary>";
}

TEST(RegistryText, RoundTripsEveryAwkwardCharacter) {
  std::string allBytes;
  for (int b = 0; b < 256; ++b) allBytes.push_back(static_cast<char>(b));
  const LRegistryDocument document = {
      {kSettings,
       {
           {"plain", {LRegistryValueType::kText, "C:\\Music\\\"quoted\" name"}},
           {"lines", {LRegistryValueType::kText, "one\ntwo\r\nthree\tfour"}},
           {"controls", {LRegistryValueType::kText, std::string("\x01\x1f\x7f nul:\0!", 11)}},
           {"korean", {LRegistryValueType::kText, "Aurivo가 오디오 스트림을 수신하고 있습니다."}},
           {"emoji \xF0\x9F\x8E\xB5 \"name\"\\", {LRegistryValueType::kText, "\xF0\x9F\x8E\xB5"}},
           {"", {LRegistryValueType::kText, "the default value"}},
           {"empty", {LRegistryValueType::kText, ""}},
           {"_binary", {LRegistryValueType::kBinary, allBytes}},
           {"_none", {LRegistryValueType::kBinary, ""}},
       }},
      {"Software\\Orvel Software\\Aurivo\\[Brackets] & ; # \"", {}},
  };
  const std::string text = FormatRegistryText(document);
  LRegistryDocument parsed;
  size_t badLine = 99;
  ASSERT_TRUE(ParseRegistryText(text, &parsed, &badLine)) << "line " << badLine << "\n" << text;
  EXPECT_EQ(parsed.size(), document.size());
  for (size_t k = 0; k < document.size() && k < parsed.size(); ++k) {
    EXPECT_EQ(parsed[k].path, document[k].path);
    ASSERT_EQ(parsed[k].values.size(), document[k].values.size());
    for (size_t v = 0; v < document[k].values.size(); ++v) {
      EXPECT_EQ(parsed[k].values[v].name, document[k].values[v].name);
      EXPECT_EQ(parsed[k].values[v].value, document[k].values[v].value) << document[k].values[v].name;
    }
  }
  // Readable by a person: text stays literal, escapes are the documented ones.
  EXPECT_NE(text.find("\"korean\"=\"Aurivo가 오디오 스트림을 수신하고 있습니다.\""), std::string::npos);
  EXPECT_NE(text.find("\"plain\"=\"C:\\\\Music\\\\\\\"quoted\\\" name\""), std::string::npos);
  EXPECT_NE(text.find("\"lines\"=\"one\\ntwo\\r\\nthree\\tfour\""), std::string::npos);
  EXPECT_NE(text.find("\"_none\"=hex:\n"), std::string::npos);
  EXPECT_NE(text.find("hex:00,01,02"), std::string::npos);
}

TEST(RegistryText, AcceptsHandEditedForms) {
  const std::string text =
      "\xEF\xBB\xBF# comment\r\n"
      "  [Software\\A]  \r\n"
      "\"x\" = \"1\"\r\n"
      "\"Y\"=hex: 0A , ff\r\n"
      "\r\n"
      "; another comment\n"
      "[software\\a]\n"
      "\"X\"=\"2\"\n"
      "\"tab\"=\"a\tb\"\n";
  LRegistryDocument document;
  ASSERT_TRUE(ParseRegistryText(text, &document));
  ASSERT_EQ(document.size(), 1u);  // the two spellings are one key
  ASSERT_EQ(document[0].values.size(), 3u);
  EXPECT_EQ(document[0].values[0].value.data, "2");  // the later value wins
  EXPECT_EQ(document[0].values[1].value, (LRegistryValue{LRegistryValueType::kBinary, "\x0a\xff"}));
  EXPECT_EQ(document[0].values[2].value.data, "a\tb");
}

TEST(RegistryText, CorruptInputsAreRefusedWithTheirLine) {
  struct Case {
    std::string text;
    size_t line;
  };
  const std::vector<Case> cases = {
      {"[A]\n\"v\"=\"\xC3\x28\"\n", 0},               // invalid UTF-8
      {std::string("[A]\n\"v\"=\"a\0b\"\n", 13), 0},  // raw NUL
      {"\"v\"=\"before any key\"\n", 1},
      {"[A]\n\"v\"=\"bad \\q escape\"\n", 2},
      {"[A]\n\"v\"=\"unterminated\n", 2},
      {"[A]\n\"v\"=\"text\" trailing\n", 2},
      {"[A]\n\"v\"=hex:0g\n", 2},
      {"[A]\n\"v\"=hex:1,2\n", 2},
      {"[A]\n\"v\"=hex:01,\n", 2},
      {"[A]\n\"v\"=dword:00000001\n", 2},
      {"[A]\n\"v\"=\"\\x80\"\n", 2},  // bytes above 7F must be UTF-8, not escapes
      {"[A]\n\"v\"=\"\\x4\"\n", 2},
      {"[A]\n\"v\"=\"raw \x01 control\"\n", 2},
      {"[A]\nv=\"unquoted name\"\n", 2},
      {"[A]\n\"v\"\n", 2},
      {"[A\\\\B]\n", 1},
      {"[\\A]\n", 1},
      {"[A\\]\n", 1},
      {"[]\n", 1},
      {"[A\n", 1},
      {"garbage\n", 1},
  };
  for (const Case& c : cases) {
    LRegistryDocument document = {{"stale", {}}};
    size_t line = 99;
    EXPECT_FALSE(ParseRegistryText(c.text, &document, &line)) << testing::PrintToString(c.text);
    EXPECT_EQ(line, c.line) << testing::PrintToString(c.text);
    EXPECT_TRUE(document.empty());
  }
}

TEST(RegistryPaths, ValidityAndAncestry) {
  EXPECT_TRUE(IsValidRegistryKeyPath("Software\\Orvel Software\\Aurivo\\Settings"));
  EXPECT_TRUE(IsValidRegistryKeyPath("한국어\\키"));
  for (const char* bad : {"", "\\", "A\\", "\\A", "A\\\\B", "A\nB", "\xC3\x28"})
    EXPECT_FALSE(IsValidRegistryKeyPath(bad)) << testing::PrintToString(bad);
  EXPECT_TRUE(IsRegistryPathAtOrBelow("A\\B\\C", "a\\b"));
  EXPECT_TRUE(IsRegistryPathAtOrBelow("A\\B", "a\\b"));
  EXPECT_FALSE(IsRegistryPathAtOrBelow("A\\BC", "A\\B"));
  EXPECT_FALSE(IsRegistryPathAtOrBelow("A", "A\\B"));
  EXPECT_TRUE(SameRegistryName("RecordingFormat", "RECORDINGformat"));
  EXPECT_FALSE(SameRegistryName("Ä", "ä"));  // ASCII folding only
}

class RegistryFileTest : public testing::Test {
protected:
  test::TempDir dir_;
  std::string path_ = dir_.File("Orvel Software/registry.txt");
  LRegistryFile registry_{path_, true};
};

TEST_F(RegistryFileTest, ValuesAndKeysCompareWithoutAsciiCase) {
  EXPECT_EQ(Text(registry_, kSettings, "RecordingFormat"), "<missing>");
  EXPECT_FALSE(registry_.KeyExists(kSettings));
  ASSERT_TRUE(registry_.SetText(kSettings, "RecordingFormat", "0"));
  ASSERT_TRUE(registry_.SetText("SOFTWARE\\orvel software\\AURIVO\\settings", "recordingformat", "1"));
  EXPECT_EQ(Text(registry_, kSettings, "RecordingFormat"), "1");
  EXPECT_TRUE(registry_.ValueExists("software\\ORVEL SOFTWARE\\aurivo\\SETTINGS", "RECORDINGFORMAT"));
  EXPECT_TRUE(registry_.KeyExists("software\\orvel software"));  // keys above exist too
  EXPECT_FALSE(registry_.KeyExists("Software\\Orvel"));
  // The spelling of the first write is kept.
  const std::string file = test::ReadFileText(path_);
  EXPECT_NE(file.find("[Software\\Orvel Software\\Aurivo\\Settings]\n\"RecordingFormat\"=\"1\"\n"), std::string::npos)
      << file;
}

TEST_F(RegistryFileTest, BinaryAndTextValuesKeepTheirType) {
  ASSERT_TRUE(registry_.SetBinary(kSettings, "_Secret", std::string("\x00\xff\x10", 3)));
  LRegistryValue value;
  ASSERT_EQ(registry_.GetValue(kSettings, "_secret", &value), LRegistryStatus::kOk);
  EXPECT_EQ(value, (LRegistryValue{LRegistryValueType::kBinary, std::string("\x00\xff\x10", 3)}));
  ASSERT_TRUE(registry_.SetText(kSettings, "_Secret", "now text"));
  EXPECT_EQ(Text(registry_, kSettings, "_Secret"), "now text");
}

TEST_F(RegistryFileTest, DeleteValueKeepsTheKeyAndDeleteKeyTakesEverythingBelow) {
  ASSERT_TRUE(registry_.SetText(kSettings, "A", "1"));
  ASSERT_TRUE(registry_.SetText(std::string(kSettings) + "\\Sub", "B", "2"));
  ASSERT_TRUE(registry_.SetText(std::string(kSettings) + "\\Sub\\Deeper", "C", "3"));
  ASSERT_TRUE(registry_.SetText(std::string(kSettings) + "Old", "D", "4"));  // a sibling sharing the prefix

  EXPECT_EQ(registry_.DeleteValue(kSettings, "a"), LRegistryStatus::kOk);
  EXPECT_EQ(registry_.DeleteValue(kSettings, "a"), LRegistryStatus::kNotFound);
  EXPECT_EQ(registry_.DeleteValue("Software\\Nowhere", "a"), LRegistryStatus::kNotFound);
  EXPECT_TRUE(registry_.KeyExists(kSettings));

  EXPECT_EQ(registry_.DeleteKey("software\\orvel software\\aurivo\\SETTINGS"), LRegistryStatus::kOk);
  EXPECT_FALSE(registry_.KeyExists(kSettings));
  EXPECT_FALSE(registry_.KeyExists(std::string(kSettings) + "\\Sub\\Deeper"));
  EXPECT_EQ(Text(registry_, std::string(kSettings) + "Old", "D"), "4");
  EXPECT_EQ(registry_.DeleteKey(kSettings), LRegistryStatus::kNotFound);
}

// Subkeys as a walker of many keys sees them: once each, in one order
// whatever the order of writing, including keys that exist only through
// keys below them.
TEST(RegistryDocument, SubkeysAreListedOnceInFoldedNameOrder) {
  LRegistryDocument document;
  ASSERT_TRUE(ParseRegistryText("[Root\\gamma]\n\"v\"=\"g\"\n"
                    "[Root\\alpha\\deep]\n"
                    "[ROOT\\BETA\\child]\n"
                    "[Root\\Beta]\n\"v\"=\"b\"\n"
                    "[RootX\\nope]\n"
                    "[Root]\n\"own\"=\"1\"\n",
                    &document));
  ASSERT_EQ(document.size(), 6u);
  const std::vector<LRegistrySubkey> subkeys = RegistrySubkeys(document, "root");
  ASSERT_EQ(subkeys.size(), 3u);
  EXPECT_EQ(subkeys[0].name, "alpha");
  EXPECT_EQ(subkeys[0].key, nullptr);  // only through "alpha\deep"
  EXPECT_EQ(subkeys[1].name, "BETA");  // first spelling met
  ASSERT_NE(subkeys[1].key, nullptr);
  EXPECT_EQ(subkeys[1].key->path, "Root\\Beta");
  ASSERT_NE(FindRegistryValue(*subkeys[1].key, "V"), nullptr);
  EXPECT_EQ(FindRegistryValue(*subkeys[1].key, "V")->data, "b");
  EXPECT_EQ(FindRegistryValue(*subkeys[1].key, "w"), nullptr);
  EXPECT_EQ(subkeys[2].name, "gamma");
  EXPECT_TRUE(RegistrySubkeys(document, "Root\\gamma").empty());
  EXPECT_TRUE(RegistrySubkeys(document, "Nowhere").empty());
}

TEST_F(RegistryFileTest, EditChangesSeveralKeysInOneWriteOrNothing) {
  ASSERT_TRUE(registry_.SetText(kSettings, "Keep", "1"));
  ASSERT_TRUE(registry_.SetText("Software\\Gone\\Below", "X", "1"));
  struct stat before {};
  ASSERT_EQ(stat(path_.c_str(), &before), 0);
  // Declined: the file is not rewritten.
  EXPECT_FALSE(registry_.Edit([](LRegistryDocument& document) {
    (void)SetRegistryValue(document, "Software\\New", "A", {LRegistryValueType::kText, "lost"});
    return false;
  }));
  struct stat after {};
  ASSERT_EQ(stat(path_.c_str(), &after), 0);
  EXPECT_EQ(before.st_ino, after.st_ino);
  EXPECT_FALSE(registry_.KeyExists("Software\\New"));

  EXPECT_TRUE(registry_.Edit([](LRegistryDocument& document) {
    EXPECT_TRUE(SetRegistryValue(document, "Software\\New", "A", {LRegistryValueType::kText, "a"}));
    EXPECT_TRUE(SetRegistryValue(document, "Software\\new", "a", {LRegistryValueType::kText, "b"}));
    EXPECT_FALSE(SetRegistryValue(document, "Software\\\\Bad", "A", {LRegistryValueType::kText, "c"}));
    EXPECT_FALSE(SetRegistryValue(document, "Software\\New", "B", {LRegistryValueType::kText, "\xff"}));
    EXPECT_TRUE(DeleteRegistryKey(document, "software\\gone"));
    EXPECT_FALSE(DeleteRegistryKey(document, "software\\gone"));
    return true;
  }));
  EXPECT_EQ(Text(registry_, "Software\\New", "A"), "b");
  EXPECT_FALSE(registry_.ValueExists("Software\\New", "B"));
  EXPECT_FALSE(registry_.KeyExists("Software\\Gone"));
  EXPECT_EQ(Text(registry_, kSettings, "Keep"), "1");
  LRegistryDocument document;
  ASSERT_TRUE(registry_.ReadAll(&document));
  EXPECT_EQ(document.size(), 2u);

  // A read-only root refuses edits.
  const LRegistryFile readOnly(path_, false);
  EXPECT_FALSE(readOnly.Edit([](LRegistryDocument&) { return true; }));
}

TEST_F(RegistryFileTest, InvalidPathsAndTextAreRefused) {
  for (const char* bad : {"", "Software\\", "Software\\\\X", "\\Software"}) {
    EXPECT_FALSE(registry_.SetText(bad, "v", "1")) << bad;
    EXPECT_EQ(registry_.DeleteKey(bad), LRegistryStatus::kFailed) << bad;
    EXPECT_EQ(registry_.GetValue(bad, "v", nullptr), LRegistryStatus::kFailed) << bad;
  }
  EXPECT_FALSE(registry_.SetText(kSettings, "v", "\xC3\x28"));  // would corrupt the file
  EXPECT_FALSE(registry_.SetText(kSettings, "\xFF", "1"));
  EXPECT_TRUE(registry_.SetBinary(kSettings, "v", "\xC3\x28"));  // binary may hold anything
}

TEST_F(RegistryFileTest, WritesReplaceTheFileAtomicallyAndPrivately) {
  EXPECT_EQ(Text(registry_, kSettings, "x"), "<missing>");
  EXPECT_FALSE(std::ifstream(path_).good()) << "a read must not create the file";
  for (int i = 0; i < 20; ++i) ASSERT_TRUE(registry_.SetText(kSettings, "v" + std::to_string(i), "x"));
  struct stat st;
  ASSERT_EQ(stat(path_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);  // protected values live here
  std::vector<std::string> entries = FolderEntries(dir_.File("Orvel Software"));
  std::sort(entries.begin(), entries.end());
  EXPECT_EQ(entries, (std::vector<std::string>{"registry.txt", "registry.txt.lock"}));  // no temporaries left
}

TEST_F(RegistryFileTest, WritesThroughASymbolicLinkKeepTheLink) {
  ASSERT_TRUE(CreateFolderPath(dir_.File("Orvel Software")));
  ASSERT_TRUE(CreateFolderPath(dir_.File("dotfiles")));
  WriteFile(dir_.File("dotfiles/registry.txt"), "[Software\\A]\n\"old\"=\"1\"\n");
  ASSERT_EQ(symlink(dir_.File("dotfiles/registry.txt").c_str(), path_.c_str()), 0);
  ASSERT_TRUE(registry_.SetText(kSettings, "new", "2"));
  struct stat st;
  ASSERT_EQ(lstat(path_.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(Text(registry_, "Software\\A", "old"), "1");
  EXPECT_NE(test::ReadFileText(dir_.File("dotfiles/registry.txt")).find("\"new\"=\"2\""), std::string::npos);
}

TEST_F(RegistryFileTest, CorruptFileGivesDefaultsIsSetAsideAndANewFileStarts) {
  ASSERT_TRUE(registry_.SetText(kSettings, "Keep", "1"));
  const std::string garbage = "[Software\\X]\n\"v\"=\"\xC3\x28\"\n\x01\x02 garbage";
  WriteFile(path_, garbage);
  (void)TakeSetAsideRegistryCopies();

  EXPECT_EQ(Text(registry_, kSettings, "Keep"), "<missing>");
  EXPECT_FALSE(registry_.KeyExists("Software\\X"));
  std::vector<std::string> aside;
  for (const std::string& name : FolderEntries(dir_.File("Orvel Software")))
    if (name.rfind("registry.txt.corrupt-", 0) == 0) aside.push_back(name);
  ASSERT_EQ(aside.size(), 1u);
  EXPECT_EQ(test::ReadFileText(dir_.File("Orvel Software/" + aside[0])), garbage);  // kept, byte for byte
  EXPECT_FALSE(std::ifstream(path_).good());
  // Reported once, by the name of the kept copy.
  EXPECT_EQ(TakeSetAsideRegistryCopies(), std::vector<std::string>{dir_.File("Orvel Software/" + aside[0])});
  EXPECT_TRUE(TakeSetAsideRegistryCopies().empty());

  ASSERT_TRUE(registry_.SetText(kSettings, "Fresh", "2"));
  EXPECT_EQ(Text(registry_, kSettings, "Fresh"), "2");
  EXPECT_EQ(Text(registry_, kSettings, "Keep"), "<missing>");
}

TEST_F(RegistryFileTest, WriteOverACorruptFileSetsItAsideFirst) {
  ASSERT_TRUE(CreateFolderPath(dir_.File("Orvel Software")));
  WriteFile(path_, std::string("\0\0\0binary junk", 14));
  (void)TakeSetAsideRegistryCopies();
  ASSERT_TRUE(registry_.SetText(kSettings, "v", "1"));
  EXPECT_EQ(Text(registry_, kSettings, "v"), "1");
  size_t asideCount = 0;
  for (const std::string& name : FolderEntries(dir_.File("Orvel Software")))
    asideCount += name.rfind("registry.txt.corrupt-", 0) == 0;
  EXPECT_EQ(asideCount, 1u);
  EXPECT_EQ(TakeSetAsideRegistryCopies().size(), 1u);
}

TEST_F(RegistryFileTest, UnreadableFileFailsAndIsLeftAlone) {
  // A folder where the file should be cannot be read even by root.
  ASSERT_TRUE(CreateFolderPath(path_));
  EXPECT_EQ(registry_.GetValue(kSettings, "v", nullptr), LRegistryStatus::kFailed);
  EXPECT_FALSE(registry_.SetText(kSettings, "v", "1"));
  EXPECT_FALSE(registry_.KeyExists(kSettings));
  struct stat st;
  ASSERT_EQ(stat(path_.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
}

TEST_F(RegistryFileTest, OversizedFileFailsAndIsLeftAlone) {
  ASSERT_TRUE(CreateFolderPath(dir_.File("Orvel Software")));
  const int fd = open(path_.c_str(), O_WRONLY | O_CREAT, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(ftruncate(fd, static_cast<off_t>(kMaxRegistryFileBytes) + 1), 0);  // sparse
  close(fd);
  EXPECT_EQ(registry_.GetValue(kSettings, "v", nullptr), LRegistryStatus::kFailed);
  EXPECT_FALSE(registry_.SetText(kSettings, "v", "1"));
  struct stat st;
  ASSERT_EQ(stat(path_.c_str(), &st), 0);
  EXPECT_EQ(static_cast<size_t>(st.st_size), kMaxRegistryFileBytes + 1);
}

TEST_F(RegistryFileTest, PermissionDeniedFileFails) {
  if (geteuid() == 0) GTEST_SKIP() << "root reads files regardless of their mode";
  ASSERT_TRUE(registry_.SetText(kSettings, "v", "1"));
  ASSERT_EQ(chmod(path_.c_str(), 0), 0);
  EXPECT_EQ(registry_.GetValue(kSettings, "v", nullptr), LRegistryStatus::kFailed);
  EXPECT_FALSE(registry_.SetText(kSettings, "v", "2"));
  chmod(path_.c_str(), 0600);
  EXPECT_EQ(Text(registry_, kSettings, "v"), "1");
}

TEST_F(RegistryFileTest, ReadOnlyRootReadsButNeverWrites) {
  ASSERT_TRUE(registry_.SetText(kSettings, "v", "1"));
  const std::string before = test::ReadFileText(path_);
  const LRegistryFile machine(path_, false);
  EXPECT_EQ(Text(machine, kSettings, "v"), "1");
  EXPECT_FALSE(machine.SetText(kSettings, "v", "2"));
  EXPECT_EQ(machine.DeleteValue(kSettings, "v"), LRegistryStatus::kFailed);
  EXPECT_EQ(machine.DeleteKey(kSettings), LRegistryStatus::kFailed);
  EXPECT_EQ(test::ReadFileText(path_), before);

  WriteFile(path_, "junk\n");  // a corrupt machine file is not moved either
  (void)TakeSetAsideRegistryCopies();
  EXPECT_EQ(Text(machine, kSettings, "v"), "<missing>");
  EXPECT_EQ(test::ReadFileText(path_), "junk\n");
  EXPECT_TRUE(TakeSetAsideRegistryCopies().empty());
}

TEST(RegistryRoots, FilesFollowTheEnvironment) {
  test::TempDir dir;
  const char* oldConfig = std::getenv("XDG_CONFIG_HOME");
  const std::string savedConfig = oldConfig ? oldConfig : "";
  setenv("XDG_CONFIG_HOME", dir.Path().c_str(), 1);
  unsetenv("AURIVO_MACHINE_REGISTRY");
  EXPECT_EQ(RegistryFilePath(LRegistryRoot::kCurrentUser), dir.Path() + "/Orvel Software/registry.txt");
  EXPECT_EQ(RegistryFilePath(LRegistryRoot::kLocalMachine), "/etc/xdg/Orvel Software/registry.txt");
  setenv("AURIVO_MACHINE_REGISTRY", dir.File("machine.txt").c_str(), 1);
  EXPECT_EQ(RegistryFilePath(LRegistryRoot::kLocalMachine), dir.File("machine.txt"));

  WriteFile(dir.File("machine.txt"), "[Software\\M]\n\"v\"=\"machine\"\n");
  const LRegistryFile machine(LRegistryRoot::kLocalMachine);
  EXPECT_EQ(Text(machine, "Software\\M", "v"), "machine");
  EXPECT_FALSE(machine.SetText("Software\\M", "v", "changed"));
  const LRegistryFile user(LRegistryRoot::kCurrentUser);
  ASSERT_TRUE(user.SetText("Software\\U", "v", "user"));
  EXPECT_EQ(Text(LRegistryFile(dir.Path() + "/Orvel Software/registry.txt", false), "Software\\U", "v"), "user");

  unsetenv("AURIVO_MACHINE_REGISTRY");
  if (oldConfig)
    setenv("XDG_CONFIG_HOME", savedConfig.c_str(), 1);
  else
    unsetenv("XDG_CONFIG_HOME");
}

// Two processes writing different values at once: with read-modify-write
// under the lock, none is lost.
TEST_F(RegistryFileTest, ConcurrentWritersFromTwoProcessesLoseNothing) {
  constexpr int kPerProcess = 60;
  pid_t children[2];
  for (int c = 0; c < 2; ++c) {
    children[c] = fork();
    ASSERT_GE(children[c], 0);
    if (children[c] == 0) {
      bool ok = true;
      for (int i = 0; i < kPerProcess; ++i)
        ok = registry_.SetText(kSettings, "p" + std::to_string(c) + "_" + std::to_string(i), std::to_string(i)) && ok;
      _exit(ok ? 0 : 1);
    }
  }
  for (pid_t child : children) {
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  for (int c = 0; c < 2; ++c)
    for (int i = 0; i < kPerProcess; ++i)
      EXPECT_EQ(Text(registry_, kSettings, "p" + std::to_string(c) + "_" + std::to_string(i)), std::to_string(i));
}

// Queries wait for a writer's exclusive lock, so they never see a change
// half made; writers wait for readers. (A broken lock shows as finishing
// early; a slow machine can only make this pass, never fail.)
TEST_F(RegistryFileTest, QueriesAndChangesWaitForTheLock) {
  ASSERT_TRUE(registry_.SetText(kSettings, "v", "1"));
  for (const int mode : {LOCK_EX, LOCK_SH}) {
    const int fd = open((path_ + ".lock").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(flock(fd, mode), 0);
    std::atomic<bool> done{false};
    std::thread worker([&] {
      if (mode == LOCK_EX)
        EXPECT_EQ(Text(registry_, kSettings, "v"), "1");
      else
        EXPECT_TRUE(registry_.SetText(kSettings, "w", "2"));
      done = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    EXPECT_FALSE(done.load()) << (mode == LOCK_EX ? "a query ignored a writer" : "a change ignored a reader");
    close(fd);  // releases the lock
    worker.join();
    EXPECT_TRUE(done.load());
  }
}

// Threads of one process each open their own lock, so they serialise too.
TEST_F(RegistryFileTest, ConcurrentWritersFromTwoThreadsLoseNothing) {
  constexpr int kPerThread = 40;
  std::vector<std::thread> threads;
  for (int t = 0; t < 2; ++t)
    threads.emplace_back([this, t] {
      for (int i = 0; i < kPerThread; ++i)
        EXPECT_TRUE(registry_.SetText(kSettings, "t" + std::to_string(t) + "_" + std::to_string(i), "v"));
    });
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < 2; ++t)
    for (int i = 0; i < kPerThread; ++i)
      EXPECT_TRUE(registry_.ValueExists(kSettings, "t" + std::to_string(t) + "_" + std::to_string(i)));
}

}  // namespace
}  // namespace aurivo
