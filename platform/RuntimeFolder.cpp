/*
 * Computes the per-user runtime paths, either from XDG_RUNTIME_DIR or from a uid-named folder
 * under the temporary folder, and provides the flock-based start-up lock. Every path function
 * builds on RuntimeFolder, which reads the environment again on each call. PrepareInstanceFolder
 * creates and tightens the fallback runtime folder only when the environment supplies none, and
 * then the program's own folder. LStartupLock opens its file lazily and keeps the descriptor
 * across Release, so a later Acquire reuses it.
 */
#include "platform/RuntimeFolder.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "platform/Folders.h"

namespace aurivo {

namespace {

// How often a contended lock, or a lock file that cannot be opened, is tried again.
constexpr int32_t kLockRetryMs = 10;
constexpr int32_t kOpenRetryMs = 50;

// Only an absolute value is accepted. Trailing slashes are trimmed but a lone "/" is kept, so
// "/run/x//" becomes "/run/x".
bool RuntimeFromEnvironment(std::string* folder) {
  const char* value = std::getenv("XDG_RUNTIME_DIR");
  if (!value || value[0] != '/') return false;
  *folder = value;
  while (folder->size() > 1 && folder->back() == '/') folder->pop_back();
  return true;
}

}  // namespace

std::string RuntimeFolder() {
  std::string folder;
  if (RuntimeFromEnvironment(&folder)) return folder;
  return TempFolder() + "/runtime-" + std::to_string(geteuid());
}

std::string InstanceFolder(std::string_view program) {
  const std::string runtime = RuntimeFolder();
  // A runtime of "/" would otherwise give "//program"; the empty prefix yields "/program" instead.
  return (runtime == "/" ? std::string() : runtime) + "/" + std::string(program);
}

std::string InstanceSocketPath(std::string_view program) { return InstanceFolder(program) + "/instance"; }

std::string StartupLockPath(std::string_view program) { return InstanceFolder(program) + "/starting.lock"; }

std::string LauncherPipePath(std::string_view program) {
  const std::string runtime = RuntimeFolder();
  return (runtime == "/" ? std::string() : runtime) + "/OrvelLSI" + std::string(program);
}

bool PreparePrivateFolder(const std::string& path) {
  if (path.empty()) return false;
  // An existing entry is accepted here and judged below on the opened descriptor; any other mkdir
  // failure ends the attempt.
  if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return false;
  // Checked on the opened folder, so a swap between the check and the chmod
  // cannot redirect it.
  const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat info {};
  bool usable = fstat(fd, &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == geteuid();
  // Only the group and other bits are cleared; the owner bits are kept as found.
  if (usable && (info.st_mode & 077) != 0) usable = fchmod(fd, info.st_mode & 0700) == 0;
  close(fd);
  return usable;
}

bool PrepareInstanceFolder(std::string_view program) {
  std::string runtime;
  // Only the fallback is created and checked here; a runtime folder taken from the environment is
  // used as it is.
  if (!RuntimeFromEnvironment(&runtime) && !PreparePrivateFolder(RuntimeFolder())) return false;
  return PreparePrivateFolder(InstanceFolder(program));
}

// --- LStartupLock ---

LStartupLock::LStartupLock(std::string path) : path_(std::move(path)) {}

LStartupLock::~LStartupLock() {
  Release();
  if (fd_ >= 0) close(fd_);
}

bool LStartupLock::Acquire(int32_t ms) {
  if (held_) return true;
  using Clock = std::chrono::steady_clock;
  // For a negative `ms` the deadline is never consulted, because every deadline check below first
  // tests `ms >= 0`.
  const auto deadline = Clock::now() + std::chrono::milliseconds(ms < 0 ? 0 : ms);
  for (;;) {
    int32_t pause = kLockRetryMs;
    // The file is opened lazily and stays open across retries and Release, so a failed open is
    // simply retried on the next pass.
    if (fd_ < 0) fd_ = open(path_.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd_ < 0) {
      pause = kOpenRetryMs;
    } else if (flock(fd_, LOCK_EX | LOCK_NB) == 0) {
      held_ = true;
      return true;
    } else if (errno != EWOULDBLOCK && errno != EINTR) {
      return false;
    }
    if (ms >= 0 && Clock::now() + std::chrono::milliseconds(pause) > deadline) {
      // One last try at the deadline itself, so a short wait still gets a free lock.
      std::this_thread::sleep_until(deadline);
      if (fd_ >= 0 && flock(fd_, LOCK_EX | LOCK_NB) == 0) {
        held_ = true;
        return true;
      }
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(pause));
  }
}

void LStartupLock::Release() {
  if (!held_) return;
  // This unlocks but keeps the descriptor open; only the destructor closes it.
  flock(fd_, LOCK_UN);
  held_ = false;
}

}  // namespace aurivo
