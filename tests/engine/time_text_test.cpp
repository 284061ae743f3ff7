// Frame/millisecond arithmetic and the time texts.
#include <gtest/gtest.h>

#include <cstdlib>

#include "engine/TimeText.h"

namespace aurivo {
namespace {

// Both conversions truncate, so 44099 frames at 44100 Hz give 999 ms and 1 ms gives 44 frames. A
// rate of zero or below gives 0. The products need 64 bits: 2147483647 × 1000 / 44100 = 48695774,
// and 2147483647 × 192000 / 1000 = 412316860224.
TEST(FramesAndMs, IntegerRules) {
  EXPECT_EQ(FramesToMs(44100, 44100), 1000);
  EXPECT_EQ(FramesToMs(12345, 0), 0);
  EXPECT_EQ(FramesToMs(12345, -1), 0);
  EXPECT_EQ(FramesToMs(44099, 44100), 999);
  EXPECT_EQ(FramesToMs(2147483647, 44100), 48695774);  // no overflow in the product
  EXPECT_EQ(MsToFrames(1500, 8000), 12000);
  EXPECT_EQ(MsToFrames(1, 44100), 44);
  EXPECT_EQ(MsToFrames(3000, 0), 0);
  EXPECT_EQ(MsToFrames(2147483647, 192000), 412316860224LL);
}

TEST(DurationTexts, RoundingAndSign) {
  struct Row {
    int64_t ms;
    const char* tenths;
    const char* hundredths;
    const char* thousandths;
  };
  // Rounding happens at the shown precision and carries upward: 59950 ms becomes 1:00.0 in tenths
  // but 0:59.95 in hundredths, and 49 ms becomes .0 in tenths but .05 in hundredths. The sign goes
  // before the hours, and hours never wrap, so 360000000 ms is 100 hours.
  const Row rows[] = {
      {0, "0:00:00.0", "0:00:00.00", "0:00:00.000"},
      {59950, "0:01:00.0", "0:00:59.95", "0:00:59.950"},
      {-1500, "-0:00:01.5", "-0:00:01.50", "-0:00:01.500"},
      {3723456, "1:02:03.5", "1:02:03.46", "1:02:03.456"},
      {49, "0:00:00.0", "0:00:00.05", "0:00:00.049"},
      {36000000 * 10LL, "100:00:00.0", "100:00:00.00", "100:00:00.000"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(TenthsTimeText(row.ms), row.tenths) << row.ms;
    EXPECT_EQ(HundredthsTimeText(row.ms), row.hundredths) << row.ms;
    EXPECT_EQ(ThousandthsTimeText(row.ms), row.thousandths) << row.ms;
  }
}

class LocalTimeTexts : public ::testing::Test {
protected:
  void SetUp() override {
    // With the zone fixed to UTC, the local-time texts match the expected strings on any machine.
    setenv("TZ", "UTC", 1);
    tzset();
  }
};

TEST_F(LocalTimeTexts, FileTimeTextsAreEmptyForZero) {
  EXPECT_EQ(ClockTimeText(0), "");
  EXPECT_EQ(DateText(0), "");
  EXPECT_EQ(TimeOfDayText(0), "");
  const std::time_t t = 1700000000;  // 2023-11-14 22:13:20 UTC
  EXPECT_EQ(ClockTimeText(t), "22-13-20");
  EXPECT_EQ(DateText(t), "2023-11-14");
  EXPECT_EQ(TimeOfDayText(t), "22:13:20");
}

TEST_F(LocalTimeTexts, ParsingDefaultsAndCenturies) {
  struct Row {
    const char* date;
    const char* time;
    const char* expectedDate;
    const char* expectedTime;
  };
  // Two-digit years map to 2023 and 1999. A missing month or day becomes 1 and missing time fields
  // become 0, and a 1969 date before the epoch still parses.
  const Row rows[] = {
      {"2023-11-14", "22:13:20", "2023-11-14", "22:13:20"},
      {"23-11-14", "", "2023-11-14", "00:00:00"},
      {"99-1-2", "1:2", "1999-01-02", "01:02:00"},
      {"1969-7-20", "20:17", "1969-07-20", "20:17:00"},
      {"2024", "", "2024-01-01", "00:00:00"},
  };
  for (const Row& row : rows) {
    // Starting from 5 shows that each successful parse overwrites the result.
    std::time_t t = 5;
    ASSERT_TRUE(ParseDateAndTime(row.date, row.time, t)) << row.date;
    EXPECT_EQ(DateText(t), row.expectedDate) << row.date;
    EXPECT_EQ(TimeOfDayText(t), row.expectedTime) << row.date;
  }
  // A failed parse leaves the output untouched, while an empty date with a time still succeeds and
  // yields 0.
  std::time_t kept = 42;
  EXPECT_FALSE(ParseDateAndTime("not a date", "", kept));
  EXPECT_EQ(kept, 42);
  EXPECT_TRUE(ParseDateAndTime("", "10:00:00", kept));
  EXPECT_EQ(kept, 0);
}

TEST_F(LocalTimeTexts, CombinedTextDefaultsToNoon) {
  // A date without a time defaults to noon; a time after a space replaces that default.
  std::time_t t = 0;
  ASSERT_TRUE(ParseDateTime("2020-02-29", t));
  EXPECT_EQ(TimeOfDayText(t), "12:00:00");
  ASSERT_TRUE(ParseDateTime("2020-02-29 08:30:15", t));
  EXPECT_EQ(DateText(t), "2020-02-29");
  EXPECT_EQ(TimeOfDayText(t), "08:30:15");
}

}  // namespace
}  // namespace aurivo
