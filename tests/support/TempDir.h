// A private temporary folder for one test, removed with everything in it.
#pragma once

#include <cstddef>
#include <sys/types.h>

#include <string>
#include <vector>

namespace aurivo::test {

class TempDir {
public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  [[nodiscard]] const std::string& Path() const { return path_; }
  [[nodiscard]] std::string File(const std::string& name) const { return path_ + "/" + name; }

private:
  std::string path_;
};

// Runs a command through /bin/sh; returns its exit status (-1 when it could not run).
int RunCommand(const std::string& command, std::string* output = nullptr);
// True when a program of that name is on PATH.
bool HaveProgram(const std::string& name);
// Starts `argv` (a path first, no PATH search) with standard output going
// to `outputPath` (appended to, or truncated when `truncate`) and standard
// error to the same file, or to /dev/null when `keepErrors` is false.
// Returns the child's pid, or -1 when it could not start.
pid_t SpawnWithOutput(std::vector<std::string> argv, const std::string& outputPath, bool truncate, bool keepErrors);
// The whole content of a file (empty when it cannot be read).
std::string ReadFileText(const std::string& path);
// Waits up to `timeoutMs` for a helper server to write the port it listens
// on into `path`; 0 when it did not.
int WaitForPortFile(const std::string& path, int timeoutMs = 10000);
// How many times `what` stands in `text`, without overlaps.
size_t CountOccurrences(const std::string& text, const std::string& what);

}  // namespace aurivo::test
