// Child processes: started with posix_spawn (never through a shell), fed
// through a pipe on their standard input, awaited with a time limit, killed.
//
// The child gets the pipe's read end as standard input and the program's own
// standard output and error, or, when asked to, an anonymous file in memory
// for both that the caller reads afterwards (a tool's banner and messages
// kept out of the program's own output); every other descriptor is closed
// in the child.
// It runs in a process group of its own, so a Ctrl+C meant for the program
// does not cut the child short while the program is still finishing it.
//
// An LProcess never leaves a zombie: Wait reaps the child, and destroying an
// LProcess whose child still runs kills and reaps it. One thread at a time
// uses an LProcess. Nothing here allocates after Start.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace aurivo {

enum class LPipeWriteResult : uint8_t {
  kOk,       // every byte went into the pipe
  kBroken,   // the reader is gone (the child exited or closed its input)
  kStalled,  // no byte was taken for the whole stall limit
  kClosed,   // there is no input pipe (never started, or closed)
};

enum class LChildOutput : uint8_t {
  kInherit,  // the program's own standard output and error
  kCapture,  // an anonymous file in memory, read through CapturedOutput
};

class LProcess {
public:
  LProcess() = default;
  ~LProcess();
  LProcess(const LProcess&) = delete;
  LProcess& operator=(const LProcess&) = delete;

  // Starts arguments[0] (a path; PATH is not searched) with the arguments,
  // standard input from a new pipe of `pipeBytes` capacity. False when the
  // pipe or the process cannot be made; StartError() then holds the errno.
  [[nodiscard]] bool Start(const std::vector<std::string>& arguments, int pipeBytes,
                           LChildOutput output = LChildOutput::kInherit);
  // With LChildOutput::kCapture: the last `maxBytes` bytes the child wrote to
  // its standard output and error so far.
  [[nodiscard]] std::string CapturedOutput(size_t maxBytes) const;

  // Writes every byte to the child's standard input. Blocks while the pipe
  // is full, but gives up with kStalled when the child takes nothing for
  // `stallMs` (negative: wait without limit). A broken pipe is reported, never
  // raised as SIGPIPE. After kBroken or kStalled some bytes may have gone.
  [[nodiscard]] LPipeWriteResult WriteInput(const void* data, size_t bytes, int32_t stallMs);
  // Closes the write end: the child sees the end of its input.
  void CloseInput();

  // Waits up to `ms` (negative: no limit) for the child to end and reaps it.
  // True when it has ended (also when it ended earlier).
  [[nodiscard]] bool Wait(int32_t ms);
  // Kills the child (SIGKILL) and reaps it.
  void Kill();

  [[nodiscard]] bool Started() const { return pid_ > 0; }
  [[nodiscard]] bool Ended() const { return ended_; }
  [[nodiscard]] pid_t Pid() const { return pid_; }
  [[nodiscard]] int StartError() const { return startError_; }
  // Valid once Ended(): the exit code, or −signal number when a signal ended it.
  [[nodiscard]] int ExitStatus() const { return exitStatus_; }

private:
  bool Reap(bool block);

  pid_t pid_ = -1;
  int inputFd_ = -1;
  int outputFd_ = -1;
  int startError_ = 0;
  int exitStatus_ = 0;
  bool ended_ = false;
};

// The full path of an executable regular file called `name` in a folder of
// PATH (empty entries and relative folders are skipped); empty when none.
[[nodiscard]] std::string FindProgramOnPath(const std::string& name);
// True when `path` names an existing regular file (symbolic links followed).
[[nodiscard]] bool IsExistingFile(const std::string& path);
// True when anything (file, folder, dangling link) exists under `path`.
[[nodiscard]] bool PathExists(const std::string& path);
// True when `path` is a folder the program may create files in.
[[nodiscard]] bool IsWritableFolder(const std::string& path);
// Moves a file onto `to`, replacing it; across file systems by copying and
// removing the original. False (errno in *error) when it could not.
[[nodiscard]] bool MoveFileReplacing(const std::string& from, const std::string& to, int* error = nullptr);
// Removes a file; false when it could not.
bool RemoveFile(const std::string& path);

[[nodiscard]] int CurrentProcessId();
[[nodiscard]] unsigned long CurrentThreadId();

}  // namespace aurivo
