/*
 * Checks LActivityLog's day-file and time texts. Lines must reach the view always, but the day's
 * file only while file logging is on. Lines added from several threads must land whole, and a
 * folder that cannot be made must cost only the file lines.
 */
#include "app/core/ActivityLog.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "support/TempDir.h"

namespace aurivo {
namespace {


TEST(ActivityLog, DayFileAndTimeTexts) {
  std::tm t{};
  t.tm_year = 2024 - 1900;
  // tm_mon counts from zero, so 2 is March; tm_year counts from 1900.
  t.tm_mon = 2;
  t.tm_mday = 5;
  t.tm_hour = 7;
  t.tm_min = 3;
  t.tm_sec = 9;
  EXPECT_EQ(LActivityLog::DayFileName(t), "2024-03-05 Aurivo Log.txt");
  EXPECT_EQ(LActivityLog::TimeText(t), "07:03:09");
}

TEST(ActivityLog, LinesGoToTheViewAndTheDaysFileWhileLoggingIsOn) {
  test::TempDir dir;
  LActivityLog log(dir.File("Logs"));
  std::vector<std::pair<std::string, bool>> seen;
  log.SetView([&](std::string_view time, std::string_view text, bool error) {
    EXPECT_EQ(time.size(), 8u);
    seen.emplace_back(std::string(text), error);
  });
  log.Add("before");  // file logging is still off
  log.SetFileLogging(true);
  log.Add("레코딩 모드가 켜져 있습니다.");
  log.AddError("출력 파일을 만들 수 없습니다! 디렉토리 권한을 확인하십시오.");
  const std::string path = log.CurrentFilePath();
  log.SetFileLogging(false);
  log.Add("after");

  // Four view calls: "before" and "after" reach the view even with file logging off.
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_FALSE(seen[1].second);
  EXPECT_TRUE(seen[2].second);
  ASSERT_FALSE(path.empty());
  const std::string text = test::ReadFileText(path);
  // "HH:MM:SS text\r\n" per line; the error mark belongs to the view only.
  ASSERT_EQ(text.size(), 2 * 11 + std::string("레코딩 모드가 켜져 있습니다.").size() +
                             std::string("출력 파일을 만들 수 없습니다! 디렉토리 권한을 확인하십시오.").size());
  EXPECT_EQ(text.substr(8, 1), " ");
  // The text starts at byte 9, right after the time and its space.
  EXPECT_EQ(text.substr(9, 41 - 9).find("레코딩"), 0u);
  EXPECT_NE(text.find("있습니다.\r\n"), std::string::npos);
  EXPECT_EQ(text.find("before"), std::string::npos);
  EXPECT_EQ(text.find("after"), std::string::npos);
}

TEST(ActivityLog, LinesFromManyThreadsStayWhole) {
  test::TempDir dir;
  LActivityLog log(dir.File("Logs"));
  log.SetFileLogging(true);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&log, t] {
      for (int i = 0; i < 200; ++i) log.Add("thread " + std::to_string(t) + " line " + std::to_string(i));
    });
  }
  for (auto& thread : threads) thread.join();
  std::istringstream lines(test::ReadFileText(log.CurrentFilePath()));
  int count = 0;
  // getline splits at '\n' and keeps each line's '\r'; a line torn by another thread would lose
  // that ending or the " thread " at byte 8.
  for (std::string line; std::getline(lines, line); ++count) {
    ASSERT_FALSE(line.empty());
    EXPECT_EQ(line.back(), '\r');
    EXPECT_EQ(line.substr(8, 8), " thread ");
  }
  // 4 threads × 200 lines each.
  EXPECT_EQ(count, 800);
}

TEST(ActivityLog, UnwritableFolderLosesOnlyTheFileLines) {
  // Nothing can be created under /proc, so the day file's folder is never made.
  LActivityLog log("/proc/no-such-folder/Logs");
  int seen = 0;
  log.SetView([&](std::string_view, std::string_view, bool) { ++seen; });
  log.SetFileLogging(true);
  log.Add("one");
  log.Add("two");
  EXPECT_EQ(seen, 2);
  EXPECT_TRUE(log.CurrentFilePath().empty());
}

}  // namespace
}  // namespace aurivo
