// LFileByteSource: reads, seeks, and a size that follows a growing file.
#include <gtest/gtest.h>

#include "codecs/FileByteSource.h"
#include "support/TempDir.h"

namespace aurivo {
namespace {

TEST(FileByteSource, ReadsSeeksAndFollowsGrowth) {
  test::TempDir dir;
  const std::string path = dir.File("grow.bin");
  // The writer stays open, so bytes it writes later grow the file under the open source.
  LFile writer;
  ASSERT_TRUE(writer.Open(path, LFileMode::kCreateTruncate));
  ASSERT_EQ(writer.Write("abcdef", 6), 6u);

  std::unique_ptr<LByteSource> source;
  ASSERT_TRUE(OpenFileByteSource(path, &source));
  EXPECT_EQ(source->Size(), 6u);
  char buffer[8] = {};
  EXPECT_TRUE(source->ReadExact(buffer, 4));
  EXPECT_EQ(std::string(buffer, 4), "abcd");
  EXPECT_EQ(source->Tell(), 4u);
  // A failed seek past the end leaves the position at 4.
  EXPECT_FALSE(source->Seek(7));  // past the end
  EXPECT_EQ(source->Tell(), 4u);
  EXPECT_TRUE(source->Seek(6));   // the end itself
  EXPECT_EQ(source->Read(buffer, 4), 0u);

  ASSERT_EQ(writer.Write("gh", 2), 2u);
  // Size follows the file as the writer appends, and the read at offset 6 now finds the two new
  // bytes.
  EXPECT_EQ(source->Size(), 8u);
  EXPECT_EQ(source->Read(buffer, 4), 2u);
  EXPECT_EQ(std::string(buffer, 2), "gh");
  EXPECT_TRUE(source->Skip(0));
  EXPECT_TRUE(source->Seek(1));
  // Seek to 1 and then skip 2 lands at offset 3, which holds 'd'.
  EXPECT_TRUE(source->Skip(2));
  EXPECT_EQ(source->Read(buffer, 1), 1u);
  EXPECT_EQ(buffer[0], 'd');

  EXPECT_FALSE(OpenFileByteSource(dir.File("missing"), &source));
  // A missing path and a directory both fail to open.
  EXPECT_FALSE(OpenFileByteSource(dir.Path(), &source));
}

}  // namespace
}  // namespace aurivo
