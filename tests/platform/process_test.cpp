// Child processes fed through a pipe: data arrives, exit codes come back,
// a vanished or hung reader is reported instead of killing or holding us,
// and no child is left behind.
#include "platform/Process.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/TempDir.h"

namespace aurivo {
namespace {

using Clock = std::chrono::steady_clock;

std::vector<std::string> Shell(const std::string& script) { return {"/bin/sh", "-c", script}; }


// True when `pid` is no child of ours any more (reaped, so no zombie).
bool Reaped(pid_t pid) {
  int status;
  return waitpid(pid, &status, WNOHANG) < 0 && errno == ECHILD;
}

int64_t MsSince(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

TEST(Process, InputReachesTheChildAndTheExitCodeComesBack) {
  test::TempDir dir;
  const std::string out = dir.File("out.bin");
  LProcess process;
  ASSERT_TRUE(process.Start(Shell("cat > '" + out + "'; exit 7"), 65536));
  // More than the pipe holds, so the writer has to wait for the reader.
  std::string data(300000, '\0');
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 131 + 7);
  EXPECT_EQ(process.WriteInput(data.data(), data.size(), 5000), LPipeWriteResult::kOk);
  process.CloseInput();
  ASSERT_TRUE(process.Wait(5000));
  EXPECT_EQ(process.ExitStatus(), 7);
  EXPECT_EQ(test::ReadFileText(out), data);
  EXPECT_TRUE(Reaped(process.Pid()));
  EXPECT_EQ(process.WriteInput("x", 1, 0), LPipeWriteResult::kClosed);
}

TEST(Process, AVanishedReaderIsReportedWithoutSigpipe) {
  LProcess process;
  ASSERT_TRUE(process.Start(Shell("exit 0"), 65536));
  ASSERT_TRUE(process.Wait(5000));
  const std::string data(200000, 'a');
  EXPECT_EQ(process.WriteInput(data.data(), data.size(), 5000), LPipeWriteResult::kBroken);
  // Still alive and able to write elsewhere: the signal did not end us.
  EXPECT_EQ(process.WriteInput(data.data(), 10, 5000), LPipeWriteResult::kBroken);
}

TEST(Process, AChildThatStopsReadingStallsAndIsKilled) {
  LProcess process;
  ASSERT_TRUE(process.Start(Shell("exec sleep 30"), 65536));
  const std::string data(1 << 20, 'a');
  const auto start = Clock::now();
  EXPECT_EQ(process.WriteInput(data.data(), data.size(), 200), LPipeWriteResult::kStalled);
  EXPECT_LT(MsSince(start), 2000);
  EXPECT_FALSE(process.Wait(50));
  process.Kill();
  EXPECT_TRUE(process.Ended());
  EXPECT_EQ(process.ExitStatus(), -SIGKILL);
  EXPECT_TRUE(Reaped(process.Pid()));
}

TEST(Process, DestroyingARunningChildKillsAndReapsIt) {
  pid_t pid;
  {
    LProcess process;
    ASSERT_TRUE(process.Start(Shell("exec sleep 30"), 0));
    pid = process.Pid();
  }
  EXPECT_TRUE(Reaped(pid));
}

TEST(Process, OtherChildrenDoNotHoldTheInputOpen) {
  // Were the write end inherited by the second child, the first would never
  // see the end of its input while the second runs.
  LProcess reader, bystander;
  ASSERT_TRUE(reader.Start(Shell("cat > /dev/null"), 65536));
  ASSERT_TRUE(bystander.Start(Shell("exec sleep 30"), 65536));
  reader.CloseInput();
  EXPECT_TRUE(reader.Wait(3000));
  EXPECT_EQ(reader.ExitStatus(), 0);
}

TEST(Process, AMissingProgramFailsToStart) {
  LProcess process;
  EXPECT_FALSE(process.Start({"/nonexistent/encoder", "-"}, 65536));
  EXPECT_EQ(process.StartError(), ENOENT);
  EXPECT_FALSE(process.Started());
  EXPECT_EQ(process.WriteInput("x", 1, 0), LPipeWriteResult::kClosed);
  EXPECT_FALSE(process.Start({}, 0));
}

TEST(Process, FindsProgramsOnPathOnly) {
  test::TempDir dir;
  const std::string tool = dir.File("aurivo-probe");
  std::ofstream(tool) << "#!/bin/sh\n";
  ASSERT_EQ(chmod(tool.c_str(), 0755), 0);
  const char* saved = std::getenv("PATH");
  const std::string oldPath = saved ? saved : "";
  setenv("PATH", ("relative:/nonexistent::" + dir.Path()).c_str(), 1);
  EXPECT_EQ(FindProgramOnPath("aurivo-probe"), tool);
  EXPECT_EQ(FindProgramOnPath("aurivo-missing"), "");
  EXPECT_EQ(FindProgramOnPath(tool), "");  // a path is no name to search for
  ASSERT_EQ(chmod(tool.c_str(), 0644), 0);
  if (geteuid() != 0) {  // root may run anything
    EXPECT_EQ(FindProgramOnPath("aurivo-probe"), "");
  }
  setenv("PATH", oldPath.c_str(), 1);
}

TEST(Process, MovesFilesOverExistingOnes) {
  test::TempDir dir;
  const std::string from = dir.File("a.tmp"), to = dir.File("b.mp3");
  std::ofstream(from) << "new";
  std::ofstream(to) << "old";
  int error = -1;
  ASSERT_TRUE(MoveFileReplacing(from, to, &error));
  EXPECT_EQ(error, 0);
  EXPECT_EQ(test::ReadFileText(to), "new");
  EXPECT_FALSE(PathExists(from));
  EXPECT_FALSE(MoveFileReplacing(from, to, &error));
  EXPECT_EQ(error, ENOENT);
  EXPECT_TRUE(IsWritableFolder(dir.Path()));
  EXPECT_FALSE(IsWritableFolder(to));
  EXPECT_TRUE(IsExistingFile(to));
  EXPECT_FALSE(IsExistingFile(dir.Path()));
}

TEST(Process, MovesAcrossFileSystemsByCopying) {
  struct stat shm, tmp;
  test::TempDir dir;
  if (stat("/dev/shm", &shm) != 0 || stat(dir.Path().c_str(), &tmp) != 0 || shm.st_dev == tmp.st_dev ||
      access("/dev/shm", W_OK) != 0) {
    GTEST_SKIP() << "no second file system to move across";
  }
  const std::string from = "/dev/shm/aurivo-move-" + std::to_string(getpid());
  const std::string to = dir.File("moved.mp3");
  std::ofstream(from) << std::string(200000, 'z');
  ASSERT_TRUE(MoveFileReplacing(from, to));
  EXPECT_EQ(test::ReadFileText(to), std::string(200000, 'z'));
  EXPECT_FALSE(PathExists(from));
}

}  // namespace
}  // namespace aurivo
