/*
 * Test helpers for scratch folders and child processes: a folder made with mkdtemp under TMPDIR
 * (or /tmp) and removed with its contents on destruction, and functions that run shell commands,
 * spawn a program with its output sent to a file, read files whole, count substrings and poll for
 * a port file that a helper server writes.
 */
#include "support/TempDir.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

// posix_spawn takes the environment explicitly; passing this gives the child the test's own
// environment.
extern char** environ;

namespace aurivo::test {

TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/aurivo-test-XXXXXX";
  // mkdtemp rewrites the six X's in place, so it needs a writable, NUL-terminated copy of the
  // pattern.
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  // When mkdtemp fails, path_ stays empty and the destructor removes nothing.
  if (mkdtemp(buffer.data())) path_ = buffer.data();
}

TempDir::~TempDir() {
  std::error_code ignored;
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
}

int RunCommand(const std::string& command, std::string* output) {
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return -1;
  char buffer[4096];
  size_t n;
  // The pipe is read to its end even when output is null, so the command is not blocked writing
  // into a full pipe.
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
    if (output) output->append(buffer, n);
  const int status = pclose(pipe);
  // A command ended by a signal also reports -1.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool HaveProgram(const std::string& name) {
  return RunCommand("command -v '" + name + "' >/dev/null 2>&1") == 0;
}

pid_t SpawnWithOutput(std::vector<std::string> argv, const std::string& outputPath, bool truncate, bool keepErrors) {
  std::vector<char*> args;
  for (auto& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, outputPath.c_str(),
                                   O_WRONLY | O_CREAT | (truncate ? O_TRUNC : O_APPEND), 0644);
  if (keepErrors) {
    // This comes after the open of fd 1, so standard error is joined to the output file rather
    // than to the parent's stdout.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
  } else {
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  }
  pid_t pid = -1;
  if (posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

std::string ReadFileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

size_t CountOccurrences(const std::string& text, const std::string& what) {
  size_t count = 0;
  // Each search resumes past the whole match: "aaaa" holds "aa" twice, not three times.
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++count;
  return count;
}

int WaitForPortFile(const std::string& path, int timeoutMs) {
  constexpr int kLookMs = 10;
  // Polls every 10 ms; the default 10000 ms allows about 1000 tries, counting only the sleeps.
  for (int waited = 0; waited < timeoutMs; waited += kLookMs) {
    std::ifstream in(path);
    int port = 0;
    // A missing, half-written or non-numeric file fails the read, so polling goes on.
    if (in >> port && port > 0) return port;
    std::this_thread::sleep_for(std::chrono::milliseconds(kLookMs));
  }
  return 0;
}

}  // namespace aurivo::test
