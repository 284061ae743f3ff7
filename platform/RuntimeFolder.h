// The per-user runtime folder and the start-up lock.
//
// Sockets and locks that must not outlive the login session, nor be reached
// by other users, live under $XDG_RUNTIME_DIR (XDG Base Directory
// Specification 0.8). Without it a private folder under the temporary folder
// stands in, as desktop toolkits do.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace aurivo {

// $XDG_RUNTIME_DIR when it is an absolute path, else <TempFolder()>/runtime-<uid>.
// Read afresh on every call, so a test can point it elsewhere.
std::string RuntimeFolder();
// <runtime>/<program>: the folder of a program's instance socket and start-up lock.
std::string InstanceFolder(std::string_view program = "Aurivo");
// <instance folder>/instance.
std::string InstanceSocketPath(std::string_view program = "Aurivo");
// <instance folder>/starting.lock.
std::string StartupLockPath(std::string_view program = "Aurivo");
// <runtime>/OrvelLSI<program>: served by a launcher that waits for the
// instance that does the work.
std::string LauncherPipePath(std::string_view program = "Aurivo");

// Makes `path` a folder only this user can enter: created with mode 0700
// when missing (the runtime fallback too), refused when it is a symbolic
// link, not a folder, or another user's; group and other bits are removed
// from a folder of ours. True when it is usable afterwards.
[[nodiscard]] bool PreparePrivateFolder(const std::string& path);
// PreparePrivateFolder on the program's instance folder (and on the runtime
// fallback when that is in use).
[[nodiscard]] bool PrepareInstanceFolder(std::string_view program = "Aurivo");

// An advisory lock on a file (flock) that serialises the starts of several
// instances. The lock belongs to this object's open file: a second object,
// in this process or another, waits for it. It is released by Release(), by
// destruction, or by the end of the process (a crashed start never blocks
// the next one). Not inherited by programs this one executes.
class LStartupLock {
public:
  explicit LStartupLock(std::string path);
  ~LStartupLock();
  LStartupLock(const LStartupLock&) = delete;
  LStartupLock& operator=(const LStartupLock&) = delete;

  // Waits up to `ms` (negative: no limit) for the lock; a lock file that
  // cannot be opened yet is retried every 50 ms within the same time. False
  // on time-out: the caller goes on without the lock.
  [[nodiscard]] bool Acquire(int32_t ms);
  void Release();
  [[nodiscard]] bool Held() const { return held_; }

private:
  std::string path_;
  int fd_ = -1;
  bool held_ = false;
};

}  // namespace aurivo
