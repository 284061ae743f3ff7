#include "platform/Folders.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>

#include "support/TempDir.h"

namespace aurivo {
namespace {

// Sets (or with nullopt unsets) an environment variable for one scope.
class ScopedEnv {
public:
  ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value)
      setenv(name, value->c_str(), 1);
    else
      unsetenv(name);
  }
  ~ScopedEnv() {
    if (old_)
      setenv(name_, old_->c_str(), 1);
    else
      unsetenv(name_);
  }

private:
  const char* name_;
  std::optional<std::string> old_;
};

bool IsFolder(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

TEST(Folders, FollowTheXdgVariablesAtCallTime) {
  test::TempDir dir;
  ScopedEnv home("HOME", dir.Path());
  {
    ScopedEnv config("XDG_CONFIG_HOME", dir.File("config"));
    ScopedEnv data("XDG_DATA_HOME", dir.File("data"));
    EXPECT_EQ(UserSettingsFolder(), dir.File("config") + "/Orvel Software/Aurivo");
    EXPECT_EQ(MakerConfigFolder(), dir.File("config") + "/Orvel Software");
    EXPECT_EQ(ProgramDataFolder(), dir.File("data") + "/Orvel Software/Aurivo");
    EXPECT_EQ(RecordingsFolder(), dir.File("data") + "/Orvel Software/Aurivo/Recordings");
    EXPECT_EQ(LogsFolder(), dir.File("data") + "/Orvel Software/Aurivo/Logs");
    EXPECT_EQ(SharedSuiteFolder(), dir.File("data") + "/Orvel Software/Components/Shared");
  }
  // Unset, empty and relative values fall back to the home folder's defaults.
  for (const std::optional<std::string>& value : {std::optional<std::string>(), std::optional<std::string>(""),
                                                  std::optional<std::string>("relative/path")}) {
    ScopedEnv config("XDG_CONFIG_HOME", value);
    ScopedEnv data("XDG_DATA_HOME", value);
    EXPECT_EQ(ConfigHomeFolder(), dir.Path() + "/.config");
    EXPECT_EQ(DataHomeFolder(), dir.Path() + "/.local/share");
  }
}

TEST(Folders, TempFolder) {
  {
    ScopedEnv tmp("TMPDIR", "/var/tmp/");
    EXPECT_EQ(TempFolder(), "/var/tmp");
  }
  ScopedEnv tmp("TMPDIR", std::nullopt);
  EXPECT_EQ(TempFolder(), "/tmp");
}

TEST(Folders, DocumentsFolderFromUserDirsThenFallbacks) {
  test::TempDir dir;
  ScopedEnv home("HOME", dir.Path());
  ScopedEnv config("XDG_CONFIG_HOME", dir.File("config"));
  ScopedEnv documentsVariable("XDG_DOCUMENTS_DIR", std::nullopt);
  EXPECT_EQ(DocumentsFolder(), dir.Path());  // nothing exists: home

  ASSERT_TRUE(CreateFolderPath(dir.File("Documents")));
  EXPECT_EQ(DocumentsFolder(), dir.File("Documents"));

  ASSERT_TRUE(CreateFolderPath(dir.File("Dokumente")));
  ASSERT_TRUE(CreateFolderPath(dir.File("config")));
  std::ofstream(dir.File("config/user-dirs.dirs")) << "# written by xdg-user-dirs-update\n"
                                                      "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\n"
                                                      "XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n";
  EXPECT_EQ(DocumentsFolder(), dir.File("Dokumente"));

  ScopedEnv fromEnvironment("XDG_DOCUMENTS_DIR", dir.File("Documents"));
  EXPECT_EQ(DocumentsFolder(), dir.File("Documents"));
}

TEST(Folders, ProgramFolderIsTheExecutablesFolder) {
  char buffer[4096];
  const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  ASSERT_GT(n, 0);
  const std::string exe(buffer, static_cast<size_t>(n));
  EXPECT_EQ(ProgramFolder(), exe.substr(0, exe.rfind('/')));
}

TEST(Folders, ParentFolder) {
  EXPECT_EQ(ParentFolder("/a/b/c"), "/a/b");
  EXPECT_EQ(ParentFolder("/a/b/"), "/a");
  EXPECT_EQ(ParentFolder("/c"), "/");
  EXPECT_EQ(ParentFolder("c"), ".");
}

TEST(Folders, CreateFolderPathMakesEachLevelNeverWorldWritable) {
  test::TempDir dir;
  const mode_t oldMask = umask(0);  // even a permissive umask gives no write access to others
  const std::string deep = dir.File("one/two/three");
  const bool created = CreateFolderPath(deep);
  umask(oldMask);
  ASSERT_TRUE(created);
  for (const std::string& level : {dir.File("one"), dir.File("one/two"), deep}) {
    struct stat st;
    ASSERT_EQ(stat(level.c_str(), &st), 0) << level;
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & S_IWOTH, 0u) << level;
  }
  EXPECT_TRUE(CreateFolderPath(deep));  // existing: fine
  EXPECT_TRUE(CreateFolderPath(deep + "/"));

  std::ofstream(dir.File("plainfile")) << "x";
  EXPECT_FALSE(CreateFolderPath(dir.File("plainfile/below")));
  EXPECT_FALSE(IsFolder(dir.File("plainfile/below")));
  EXPECT_FALSE(CreateFolderPath(""));
}

}  // namespace
}  // namespace aurivo
