// The runtime folder's paths, private folders, and the start-up lock within
// one process and across processes.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>

#include "platform/RuntimeFolder.h"
#include "support/TempDir.h"

namespace aurivo {
namespace {

// Sets or unsets one environment variable for the life of the object, and the destructor puts back
// the earlier state.
class ScopedEnv {
public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    // The old value is copied before anything changes. hadOld_ separates "was unset" from "was set
    // to empty", so the destructor can restore either case.
    if (const char* old = std::getenv(name)) old_ = old, hadOld_ = true;
    // A null value unsets the variable; the fallback test relies on this.
    if (value) setenv(name, value, 1);
    else unsetenv(name);
  }
  ~ScopedEnv() {
    if (hadOld_) setenv(name_, old_.c_str(), 1);
    else unsetenv(name_);
  }

private:
  // Only the pointer is kept, so the name must outlive the object; every caller here passes a
  // string literal.
  const char* name_;
  std::string old_;
  bool hadOld_ = false;
};

// lstat reports a symbolic link's own mode instead of its target's. A failed lstat yields 0, so
// any mode check on a missing path fails.
mode_t ModeOf(const std::string& path) {
  struct stat info {};
  return lstat(path.c_str(), &info) == 0 ? info.st_mode : 0;
}

// ScopedEnv changes the variable only inside the inner block, so the fallback checks further down
// run with XDG_RUNTIME_DIR restored to its outer value before being set again.
TEST(RuntimeFolder, PathsFollowTheEnvironment) {
  test::TempDir temp;
  {
    // The trailing slash must be dropped, because RuntimeFolder() is expected to equal temp.Path()
    // with no slash.
    ScopedEnv runtime("XDG_RUNTIME_DIR", (temp.Path() + "/").c_str());
    EXPECT_EQ(RuntimeFolder(), temp.Path());
    EXPECT_EQ(InstanceSocketPath(), temp.Path() + "/Aurivo/instance");
    EXPECT_EQ(StartupLockPath(), temp.Path() + "/Aurivo/starting.lock");
    // The launcher pipe sits directly in the runtime folder, not in the Aurivo subfolder.
    EXPECT_EQ(LauncherPipePath(), temp.Path() + "/OrvelLSIAurivo");
    EXPECT_EQ(InstanceSocketPath("Framecatch"), temp.Path() + "/Framecatch/instance");
  }
  // Unset or relative: a private folder of this user under the temporary folder.
  ScopedEnv tmp("TMPDIR", temp.Path().c_str());
  // A null value tests the unset case. A relative path must be treated the same as unset, and both
  // fall back under TMPDIR.
  for (const char* value : {static_cast<const char*>(nullptr), "relative/dir"}) {
    ScopedEnv runtime("XDG_RUNTIME_DIR", value);
    // For example, an effective user id of 1000 gives <temp>/runtime-1000.
    const std::string expected = temp.Path() + "/runtime-" + std::to_string(geteuid());
    EXPECT_EQ(RuntimeFolder(), expected);
    // Preparing the instance folder has to create both the fallback folder and its Aurivo
    // subfolder.
    ASSERT_TRUE(PrepareInstanceFolder());
    EXPECT_EQ(ModeOf(expected) & 0777, 0700u);
    EXPECT_EQ(ModeOf(expected + "/Aurivo") & 0777, 0700u);
  }
}

TEST(RuntimeFolder, PrivateFoldersAreMadePrivateOrRefused) {
  test::TempDir temp;
  const std::string created = temp.File("new");
  ASSERT_TRUE(PreparePrivateFolder(created));
  EXPECT_EQ(ModeOf(created) & 0777, 0700u);

  const std::string open = temp.File("open");
  // mkdir's mode is reduced by the umask, so chmod then sets 0757 exactly. That lets others write,
  // and PreparePrivateFolder must take that away.
  ASSERT_EQ(mkdir(open.c_str(), 0777), 0);
  ASSERT_EQ(chmod(open.c_str(), 0757), 0);
  ASSERT_TRUE(PreparePrivateFolder(open));
  EXPECT_EQ(ModeOf(open) & 0777, 0700u);

  // A link (to a folder of ours) or a plain file is not a private folder.
  const std::string link = temp.File("link");
  ASSERT_EQ(symlink(created.c_str(), link.c_str()), 0);
  EXPECT_FALSE(PreparePrivateFolder(link));
  const std::string file = temp.File("file");
  std::ofstream(file) << "x";
  EXPECT_FALSE(PreparePrivateFolder(file));
  // The missing parent is not created, so a path two levels deep fails.
  EXPECT_FALSE(PreparePrivateFolder(temp.File("missing/deeper")));
  EXPECT_FALSE(PreparePrivateFolder(""));

  if (geteuid() == 0) {  // a folder someone else owns is refused even to root
    const std::string foreign = temp.File("foreign");
    ASSERT_EQ(mkdir(foreign.c_str(), 0700), 0);
    // Only root can give a folder to another user id, which is why this case runs only as root.
    ASSERT_EQ(chown(foreign.c_str(), 65534, 65534), 0);
    EXPECT_FALSE(PreparePrivateFolder(foreign));
  }
}

TEST(StartupLock, ExcludesWithinAndAcrossProcesses) {
  test::TempDir temp;
  const std::string path = temp.File("starting.lock");
  // Both objects live in the same process, so this checks exclusion between lock objects, not only
  // between processes.
  LStartupLock first(path), second(path);
  ASSERT_TRUE(first.Acquire(0));
  EXPECT_TRUE(first.Acquire(0));  // already held: no change

  const auto before = std::chrono::steady_clock::now();
  // The second object must keep trying for the whole 120 ms before failing. The upper bound
  // catches a wait that runs on far past its limit.
  EXPECT_FALSE(second.Acquire(120));
  const auto waited = std::chrono::steady_clock::now() - before;
  EXPECT_GE(waited, std::chrono::milliseconds(120));
  EXPECT_LT(waited, std::chrono::milliseconds(2000));

  first.Release();
  EXPECT_TRUE(second.Acquire(0));
  second.Release();

  // A child process holds the lock until it is killed; its death frees it.
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    LStartupLock held(path);
    const char byte = held.Acquire(2000) ? 'y' : 'n';
    [[maybe_unused]] ssize_t n = write(ready[1], &byte, 1);
    // pause keeps the child holding the lock until SIGKILL. No destructor runs, so only the
    // process's death can free the lock.
    pause();
    _exit(0);
  }
  char byte = 0;
  ASSERT_EQ(read(ready[0], &byte, 1), 1);
  ASSERT_EQ(byte, 'y');
  // first released the lock earlier, so it now has to compete with the child and fail.
  EXPECT_FALSE(first.Acquire(50));
  kill(child, SIGKILL);
  // Reaping the child makes sure its descriptors are gone before first tries again.
  waitpid(child, nullptr, 0);
  EXPECT_TRUE(first.Acquire(2000));
  close(ready[0]);
  close(ready[1]);
}

TEST(StartupLock, UnopenableLockFileTimesOut) {
  test::TempDir temp;
  // The parent folder does not exist, so the lock file can never be opened. Acquire fails once the
  // 120 ms are up and leaves the lock not held.
  LStartupLock lock(temp.File("missing/starting.lock"));
  EXPECT_FALSE(lock.Acquire(120));
  EXPECT_FALSE(lock.Held());
}

}  // namespace
}  // namespace aurivo
