// LFile: open modes, sequential and positional I/O, sizes seen by another
// handle while a file grows, truncation, and short writes.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <string>

#include "platform/File.h"
#include "support/TempDir.h"

namespace aurivo {
namespace {

TEST(File, OpenModes) {
  test::TempDir dir;
  const std::string path = dir.File("a.bin");
  LFile file;
  // kRead only opens an existing file, and a failed Open leaves a non-zero LastError.
  EXPECT_FALSE(file.Open(path, LFileMode::kRead));  // existing files only
  EXPECT_NE(file.LastError(), 0);
  EXPECT_FALSE(file.IsOpen());

  ASSERT_TRUE(file.Open(path, LFileMode::kReadWriteCreate));
  EXPECT_EQ(file.Write("hello", 5), 5u);
  file.Close();
  EXPECT_FALSE(file.IsOpen());

  // Open is called on an already open LFile here and below, and each call succeeds.
  ASSERT_TRUE(file.Open(path, LFileMode::kReadWriteCreate));  // keeps the content
  EXPECT_EQ(file.Size(), 5u);
  ASSERT_TRUE(file.Open(path, LFileMode::kRead));
  char text[8] = {};
  // The buffer is zeroed, so the five bytes read stay a terminated string for EXPECT_STREQ.
  EXPECT_EQ(file.Read(text, sizeof text), 5u);  // short at the end
  EXPECT_STREQ(text, "hello");
  // A write through a read-only handle returns 0 bytes.
  EXPECT_EQ(file.Write("x", 1), 0u);  // read-only
  ASSERT_TRUE(file.Open(path, LFileMode::kCreateTruncate));
  EXPECT_EQ(file.Size(), 0u);

  for (LFileMode mode : {LFileMode::kRead, LFileMode::kReadWriteCreate, LFileMode::kCreateTruncate}) {
    EXPECT_FALSE(file.Open(dir.Path(), mode));  // a folder is never a file
    // A missing parent folder fails in every mode, so kReadWriteCreate and kCreateTruncate do not
    // create folders.
    EXPECT_FALSE(file.Open(dir.File("no/such/dir/f"), mode));
  }
}

TEST(File, PositionalAndSequentialIo) {
  test::TempDir dir;
  LFile file;
  ASSERT_TRUE(file.Open(dir.File("b.bin"), LFileMode::kCreateTruncate));
  EXPECT_EQ(file.Write("0123456789", 10), 10u);
  EXPECT_EQ(file.Tell(), 10u);
  EXPECT_EQ(file.WriteAt(2, "AB", 2), 2u);
  // WriteAt at offset 2 leaves Tell at 10, where the sequential write ended.
  EXPECT_EQ(file.Tell(), 10u);  // positional I/O leaves the position alone
  char buffer[16] = {};
  // Asking for 16 bytes returns only the 10 that exist.
  EXPECT_EQ(file.ReadAt(0, buffer, 16), 10u);
  EXPECT_EQ(std::string(buffer, 10), "01AB456789");
  ASSERT_TRUE(file.Seek(7));
  EXPECT_EQ(file.Read(buffer, 2), 2u);
  EXPECT_EQ(std::string(buffer, 2), "78");
  // Reading at an offset past the end returns 0 rather than failing.
  EXPECT_EQ(file.ReadAt(100, buffer, 4), 0u);

  ASSERT_TRUE(file.Truncate(4));
  EXPECT_EQ(file.Size(), 4u);
  ASSERT_TRUE(file.Truncate(8));  // extends with zeros
  EXPECT_EQ(file.ReadAt(0, buffer, 16), 8u);
  // After truncating to 4 and extending to 8, bytes 4 to 7 read back as zeros.
  EXPECT_EQ(std::memcmp(buffer, "01AB\0\0\0\0", 8), 0);
  EXPECT_TRUE(file.Sync());

  // The moved-from LFile ends up closed, and every call on it then fails with false or 0.
  LFile moved(std::move(file));
  EXPECT_FALSE(file.IsOpen());
  EXPECT_TRUE(moved.IsOpen());
  EXPECT_EQ(moved.Size(), 8u);
  EXPECT_FALSE(file.Truncate(0));
  EXPECT_EQ(file.Read(buffer, 1), 0u);
}

TEST(File, ReaderSeesAWriterGrowTheFile) {
  test::TempDir dir;
  const std::string path = dir.File("c.bin");
  LFile writer, reader;
  ASSERT_TRUE(writer.Open(path, LFileMode::kCreateTruncate));
  ASSERT_TRUE(reader.Open(path, LFileMode::kRead));
  EXPECT_EQ(reader.Size(), 0u);
  EXPECT_EQ(writer.Write("abc", 3), 3u);
  // Size is read from the file each time, so the reader sees the writer's bytes immediately.
  EXPECT_EQ(reader.Size(), 3u);
  char buffer[4] = {};
  EXPECT_EQ(reader.Read(buffer, 4), 3u);
  EXPECT_EQ(writer.Write("d", 1), 1u);
  // The reader's position stays at 3 after the first read, so the second read returns only the new
  // byte.
  EXPECT_EQ(reader.Read(buffer, 4), 1u);
  EXPECT_EQ(buffer[0], 'd');
}

// A file-size limit cuts writes short as a full disk does.
TEST(File, ShortWriteReportsBytesWritten) {
  test::TempDir dir;
  const std::string path = dir.File("d.bin");
  // The size limit and signal setting apply only in the child. Exit codes 10 to 14 each name the
  // check that failed, and 0 means all passed.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // With SIGXFSZ ignored, going past the limit shortens the write and sets EFBIG instead of
    // ending the process.
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{100, 100};
    setrlimit(RLIMIT_FSIZE, &limit);
    LFile file;
    if (!file.Open(path, LFileMode::kCreateTruncate)) _exit(10);
    char block[150] = {};
    // Of the 150 requested bytes, only 100 fit under the 100-byte limit.
    if (file.Write(block, 150) != 100) _exit(11);
    if (file.LastError() != EFBIG) _exit(12);
    // At the limit, a further write returns 0.
    if (file.Write(block, 1) != 0) _exit(14);
    // Writing 20 bytes at offset 90 has room for only 10 below the limit.
    if (file.WriteAt(90, block, 20) != 10) _exit(13);
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  // If the child were killed by a signal, WIFEXITED would be false.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace aurivo
