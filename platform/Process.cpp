/*
 * Implements LProcess over posix_spawn, waitpid and a non-blocking pipe, plus small PATH and file
 * helpers. Start makes the optional in-memory output file and the input pipe, spawns the child
 * with reset signals in a group of its own, and keeps only the pipe's write end. WriteInput feeds
 * that end under a SIGPIPE guard and CloseInput ends it. Wait and Kill go through Reap, which
 * records the exit status once and sets ended_; the destructor kills and reaps a child still
 * running.
 */
#include "platform/Process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

// Passed to posix_spawn so the child inherits the program's environment.
extern char** environ;

namespace aurivo {

namespace {

using Clock = std::chrono::steady_clock;

// Elapsed milliseconds on the steady clock, so changes to the wall clock do not shorten or stretch
// limits.
int64_t MsSince(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// Blocks SIGPIPE on the calling thread for the life of the guard, so a write
// into a pipe whose reader is gone fails with EPIPE instead of killing the
// program. A SIGPIPE raised meanwhile is taken off the thread before the
// old mask returns.
class SigPipeGuard {
public:
  // Records whether SIGPIPE was pending before blocking, so the destructor removes only a signal
  // raised while this guard was held.
  SigPipeGuard() {
    sigemptyset(&set_);
    sigaddset(&set_, SIGPIPE);
    sigset_t pending;
    sigemptyset(&pending);
    sigpending(&pending);
    wasPending_ = sigismember(&pending, SIGPIPE) == 1;
    pthread_sigmask(SIG_BLOCK, &set_, &old_);
  }
  ~SigPipeGuard() {
    if (raised_ && !wasPending_) {
      const timespec zero{};
      // A zero timeout consumes the pending SIGPIPE without waiting, retrying only on EINTR; left
      // pending, it would be delivered when the old mask returns.
      while (sigtimedwait(&set_, nullptr, &zero) < 0 && errno == EINTR) {
      }
    }
    pthread_sigmask(SIG_SETMASK, &old_, nullptr);
  }
  void Raised() { raised_ = true; }

private:
  sigset_t set_;
  sigset_t old_;
  bool wasPending_ = false;
  bool raised_ = false;
};

// Resetting to -1 makes a second call close nothing, e.g. the destructor after CloseInput.
void CloseFd(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

}  // namespace

LProcess::~LProcess() {
  CloseInput();
  // Input closes first; a child still running is then killed and reaped so no zombie stays; the
  // output file closes last.
  if (Started() && !ended_ && !Wait(0)) Kill();
  CloseFd(outputFd_);
}

bool LProcess::Start(const std::vector<std::string>& arguments, int pipeBytes, LChildOutput output) {
  startError_ = 0;
  // An LProcess starts at most once; a second Start fails with EINVAL and leaves the first child
  // alone.
  if (Started() || arguments.empty()) {
    startError_ = EINVAL;
    return false;
  }
  if (output == LChildOutput::kCapture) {
    // Close-on-exec keeps this descriptor out of other programs; the child gets its copy through
    // dup2, which does not carry that flag.
    outputFd_ = memfd_create("child-output", MFD_CLOEXEC);
    if (outputFd_ < 0) {
      startError_ = errno;
      return false;
    }
  }
  int fds[2];
  // Both ends are close-on-exec, so the child holds the read end only as its standard input.
  if (pipe2(fds, O_CLOEXEC) != 0) {
    startError_ = errno;
    CloseFd(outputFd_);
    return false;
  }
  // A pipe of the wanted size; a refusal leaves the system's (64 KiB on Linux).
  if (pipeBytes > 0) (void)fcntl(fds[1], F_SETPIPE_SZ, pipeBytes);

  std::vector<char*> argv;
  argv.reserve(arguments.size() + 1);
  // The cast only fits posix_spawn's signature; the strings stay owned by `arguments` for the
  // whole call.
  for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attributes);
  posix_spawn_file_actions_adddup2(&actions, fds[0], STDIN_FILENO);
  if (outputFd_ >= 0) {
    posix_spawn_file_actions_adddup2(&actions, outputFd_, STDOUT_FILENO);
    // Both streams share one open file and offset, so their bytes land in the order written.
    posix_spawn_file_actions_adddup2(&actions, outputFd_, STDERR_FILENO);
  }
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
  // Closes every descriptor from 3 up in the child; without this glibc, only close-on-exec
  // descriptors are closed.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
#endif
  // Fresh signal state: our threads may block or ignore SIGPIPE, the child must not.
  sigset_t emptyMask, defaults;
  sigemptyset(&emptyMask);
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigaddset(&defaults, SIGINT);
  sigaddset(&defaults, SIGTERM);
  posix_spawnattr_setsigmask(&attributes, &emptyMask);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  // Group 0 gives the child a new process group whose id is its own pid.
  posix_spawnattr_setpgroup(&attributes, 0);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);

  pid_t pid = -1;
  // posix_spawn returns the error number instead of setting errno, hence result goes into
  // startError_.
  const int result = posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  // The parent drops the read end even on success; if it kept one, writes would never fail with
  // EPIPE after the child is gone.
  close(fds[0]);
  if (result != 0) {
    close(fds[1]);
    CloseFd(outputFd_);
    startError_ = result;
    return false;
  }
  pid_ = pid;
  ended_ = false;
  inputFd_ = fds[1];
  // Non-blocking, so that a child that stops reading cannot hold us forever.
  (void)fcntl(inputFd_, F_SETFL, fcntl(inputFd_, F_GETFL) | O_NONBLOCK);
  return true;
}

std::string LProcess::CapturedOutput(size_t maxBytes) const {
  struct stat st {};
  // No capture, a failed fstat or nothing written yet all give an empty text.
  if (outputFd_ < 0 || fstat(outputFd_, &st) != 0 || st.st_size <= 0) return {};
  const size_t size = static_cast<size_t>(st.st_size);
  const size_t take = std::min(size, maxBytes);
  std::string text(take, '\0');
  // Reads the tail: with 10000 bytes written and maxBytes 4096, pread starts at offset 5904. pread
  // leaves the shared file offset the child writes at untouched.
  const ssize_t got = pread(outputFd_, text.data(), take, static_cast<off_t>(size - take));
  text.resize(got > 0 ? static_cast<size_t>(got) : 0);
  return text;
}

LPipeWriteResult LProcess::WriteInput(const void* data, size_t bytes, int32_t stallMs) {
  if (inputFd_ < 0) return LPipeWriteResult::kClosed;
  SigPipeGuard guard;
  const auto* at = static_cast<const uint8_t*>(data);
  auto lastProgress = Clock::now();
  while (bytes > 0) {
    const ssize_t n = write(inputFd_, at, bytes);
    if (n > 0) {
      at += n;
      bytes -= static_cast<size_t>(n);
      lastProgress = Clock::now();
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EPIPE) {
      guard.Raised();
      return LPipeWriteResult::kBroken;
    }
    // Only EAGAIN or EWOULDBLOCK (pipe full) reaches the poll below; other errors end the write.
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return LPipeWriteResult::kBroken;
    int timeout = -1;
    if (stallMs >= 0) {
      // The limit counts from the last byte taken, so a slow but steady child never stalls: with
      // stallMs 500 and progress 300 ms ago, poll waits 200 ms.
      const int64_t left = stallMs - MsSince(lastProgress);
      if (left <= 0) return LPipeWriteResult::kStalled;
      timeout = static_cast<int>(left);
    }
    pollfd waitFor{inputFd_, POLLOUT, 0};
    const int ready = poll(&waitFor, 1, timeout);
    // EINTR and a timeout both loop back to write; after a timeout the next EAGAIN finds no time
    // left and returns kStalled.
    if (ready < 0 && errno != EINTR) return LPipeWriteResult::kBroken;
    // POLLERR means the reader is gone; the next write reports EPIPE.
  }
  return LPipeWriteResult::kOk;
}

void LProcess::CloseInput() { CloseFd(inputFd_); }

bool LProcess::Reap(bool block) {
  if (!Started()) return false;
  if (ended_) return true;
  int status = 0;
  pid_t r;
  do {
    // WNOHANG when not blocking; r == 0 then means the child still runs.
    r = waitpid(pid_, &status, block ? 0 : WNOHANG);
  } while (r < 0 && errno == EINTR);
  if (r == 0) return false;
  // Once ended_ is set, the status is kept and waitpid is never called again for this pid.
  ended_ = true;
  if (r < 0) {
    exitStatus_ = -1;  // reaped elsewhere (ECHILD): the status is lost
  } else if (WIFEXITED(status)) {
    exitStatus_ = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    // Negative signal number, e.g. -9 after Kill.
    exitStatus_ = -WTERMSIG(status);
  } else {
    exitStatus_ = -1;
  }
  return true;
}

bool LProcess::Wait(int32_t ms) {
  if (!Started()) return false;
  if (ms < 0) return Reap(true);
  const auto start = Clock::now();
  // Poll with a pause that grows from 1 to 10 ms: a quick child is seen at
  // once, a slow one costs little.
  for (int pauseMs = 1;; pauseMs = pauseMs < 10 ? pauseMs + 1 : 10) {
    if (Reap(false)) return true;
    const int64_t left = ms - MsSince(start);
    if (left <= 0) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(std::min<int64_t>(pauseMs, left)));
  }
}

void LProcess::Kill() {
  if (!Started() || ended_) return;
  // SIGKILL cannot be caught or ignored, so the blocking reap after it returns once the child is
  // gone.
  kill(pid_, SIGKILL);
  Reap(true);
}

std::string FindProgramOnPath(const std::string& name) {
  if (name.empty() || name.find('/') != std::string::npos) return {};
  const char* path = std::getenv("PATH");
  if (!path) return {};
  const std::string folders(path);
  size_t start = 0;
  // The <= makes a trailing ':' yield a last, empty entry, which is then skipped like any other
  // empty one.
  while (start <= folders.size()) {
    size_t end = folders.find(':', start);
    if (end == std::string::npos) end = folders.size();
    const std::string folder = folders.substr(start, end - start);
    start = end + 1;
    // Empty and relative entries are skipped, so the current folder is never searched.
    if (folder.empty() || folder.front() != '/') continue;
    const std::string candidate = folder + "/" + name;
    // The regular-file check comes first because access with X_OK also succeeds on a searchable
    // folder.
    if (IsExistingFile(candidate) && access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return {};
}

bool IsExistingFile(const std::string& path) {
  struct stat st;
  return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool PathExists(const std::string& path) {
  struct stat st;
  return !path.empty() && lstat(path.c_str(), &st) == 0;
}

bool IsWritableFolder(const std::string& path) {
  struct stat st;
  return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
         access(path.c_str(), W_OK | X_OK) == 0;
}

namespace {

// Creates or truncates the destination and writes into it in place; a write that takes zero bytes
// is reported as ENOSPC.
bool CopyFileContents(const std::string& from, const std::string& to, int* error) {
  const int in = open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return *error = errno, false;
  const int out = open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (out < 0) {
    *error = errno;
    close(in);
    return false;
  }
  char buffer[65536];
  bool ok = true;
  for (;;) {
    const ssize_t n = read(in, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n < 0) ok = false, *error = errno;
      break;
    }
    for (ssize_t done = 0; done < n;) {
      const ssize_t w = write(out, buffer + done, static_cast<size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) {
        ok = false;
        *error = w < 0 ? errno : ENOSPC;
        break;
      }
      done += w;
    }
    if (!ok) break;
  }
  close(in);
  // Closing can report a deferred write error; it is recorded only when no earlier error was.
  if (close(out) != 0 && ok) ok = false, *error = errno;
  return ok;
}

}  // namespace

bool MoveFileReplacing(const std::string& from, const std::string& to, int* error) {
  int ignored = 0;
  if (!error) error = &ignored;
  *error = 0;
  // Within one file system rename replaces the destination in a single step.
  if (rename(from.c_str(), to.c_str()) == 0) return true;
  if (errno != EXDEV) return *error = errno, false;
  // Another file system: copy, and drop the original only once the copy is whole.
  if (!CopyFileContents(from, to, error)) {
    // A partial copy is removed; the original is left where it was.
    unlink(to.c_str());
    return false;
  }
  // The copy is complete, so the move counts as done even if removing the original fails.
  unlink(from.c_str());
  return true;
}

bool RemoveFile(const std::string& path) { return unlink(path.c_str()) == 0; }

int CurrentProcessId() { return static_cast<int>(getpid()); }

unsigned long CurrentThreadId() { return static_cast<unsigned long>(gettid()); }

}  // namespace aurivo
