/*
 * Converts between frame counts and milliseconds, prints durations as H:MM:SS with a rounded
 * fraction, prints local dates and times, and parses dates back into std::time_t. A time value of
 * 0 means no time here: formatting it gives an empty string, and parsing an empty text yields it.
 */
#include "engine/TimeText.h"

#include <cstdio>
#include <cstdlib>

namespace aurivo {

int64_t FramesToMs(int64_t frames, int32_t rate) {
  if (rate <= 0) return 0;
  // Whole seconds and the remainder are scaled separately, so frames × 1000 never has to fit. For
  // example, 66150 frames at 44100 Hz give 1000 + 22050·1000/44100 = 1500 ms, truncated.
  return frames / rate * 1000 + frames % rate * 1000 / rate;
}

int64_t MsToFrames(int64_t ms, int32_t rate) {
  if (rate <= 0) return 0;
  // The same split works in the other direction: 1500 ms at 44100 Hz gives 44100 + 22050 = 66150
  // frames.
  return int64_t(rate) * (ms / 1000) + int64_t(rate) * (ms % 1000) / 1000;
}

namespace {

// Splits |ms| (after rounding by `addMs`) into its fields and prints them
// with the fraction `fractionDivisor` and `fractionDigits` wide.
std::string DurationText(int64_t ms, int64_t addMs, int64_t fractionDivisor, int fractionDigits) {
  const bool negative = ms < 0;
  // The magnitude of the smallest value overflows: show it as the largest.
  uint64_t magnitude = negative ? uint64_t(0) - uint64_t(ms) : uint64_t(ms);
  // Adding half a displayed unit before the split rounds the value and carries into the seconds:
  // 1959 ms + 50 = 2009, which prints as 0:00:02.0 in tenths.
  magnitude += uint64_t(addMs);
  char buffer[64];
  // %.2llu pads minutes and seconds to two digits; hours have no padding and no bound.
  std::snprintf(buffer, sizeof buffer, "%s%llu:%.2llu:%.2llu.%.*llu", negative ? "-" : "",
                static_cast<unsigned long long>(magnitude / 3600000),
                static_cast<unsigned long long>(magnitude / 60000 % 60),
                static_cast<unsigned long long>(magnitude / 1000 % 60), fractionDigits,
                static_cast<unsigned long long>(magnitude % 1000 / fractionDivisor));
  return buffer;
}

bool LocalTime(std::time_t t, std::tm& out) { return t != 0 && localtime_r(&t, &out) != nullptr; }

std::string FormatTm(std::time_t t, const char* format, bool date) {
  std::tm tm{};
  if (!LocalTime(t, tm)) return {};
  char buffer[32];
  if (date)
    std::snprintf(buffer, sizeof buffer, format, tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
  else
    std::snprintf(buffer, sizeof buffer, format, tm.tm_hour, tm.tm_min, tm.tm_sec);
  return buffer;
}

int FullYear(int year) {
  // Years 0–69 become 2000–2069, years 70–1899 get 1900 added, and years from 1900 up pass through
  // unchanged.
  if (year < 70) return 2000 + year;
  if (year >= 1900) return year;
  return 1900 + year;
}

bool MakeLocalTime(int year, int month, int day, int hour, int minute, int second, std::time_t& value) {
  std::tm tm{};
  tm.tm_year = FullYear(year) - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  tm.tm_isdst = -1;  // let the system decide daylight saving
  const std::time_t t = std::mktime(&tm);
  // mktime normalises fields that are out of range, so day 31 of April becomes 1 May; only -1
  // counts as failure.
  if (t == static_cast<std::time_t>(-1)) return false;
  value = t;
  return true;
}

}  // namespace

std::string TenthsTimeText(int64_t ms) { return DurationText(ms, 50, 100, 1); }
std::string HundredthsTimeText(int64_t ms) { return DurationText(ms, 5, 10, 2); }
std::string ThousandthsTimeText(int64_t ms) { return DurationText(ms, 0, 1, 3); }

std::string ClockTimeText(std::time_t t) { return FormatTm(t, "%.2d-%.2d-%.2d", false); }
std::string DateText(std::time_t t) { return FormatTm(t, "%.4d-%.2d-%.2d", true); }
std::string TimeOfDayText(std::time_t t) { return FormatTm(t, "%.2d:%.2d:%.2d", false); }

bool ParseDateAndTime(const std::string& date, const std::string& time, std::time_t& value) {
  if (date.empty()) {
    value = 0;
    return true;
  }
  int year = 0, month = 1, day = 1, hour = 0, minute = 0, second = 0;
  // Only the year is required. Month and day default to 1, and time fields that fail to parse stay
  // at midnight.
  if (std::sscanf(date.c_str(), "%d-%d-%d", &year, &month, &day) < 1) return false;
  std::sscanf(time.c_str(), "%d:%d:%d", &hour, &minute, &second);
  return MakeLocalTime(year, month, day, hour, minute, second, value);
}

bool ParseDateTime(const std::string& text, std::time_t& value) {
  if (text.empty()) {
    value = 0;
    return true;
  }
  // A date given without a time lands at noon.
  int year = 0, month = 1, day = 1, hour = 12, minute = 0, second = 0;
  if (std::sscanf(text.c_str(), "%d-%d-%d %d:%d:%d", &year, &month, &day, &hour, &minute, &second) < 1)
    return false;
  return MakeLocalTime(year, month, day, hour, minute, second, value);
}

}  // namespace aurivo
