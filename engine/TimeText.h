// Millisecond durations and file times as the texts the program shows.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

namespace aurivo {

// Integer arithmetic that cannot overflow for any 32-bit frame count; 0 when rate ≤ 0.
[[nodiscard]] int64_t FramesToMs(int64_t frames, int32_t rate);
[[nodiscard]] int64_t MsToFrames(int64_t ms, int32_t rate);

// "H:MM:SS.t" rounded to the nearest tenth (the recording time display).
[[nodiscard]] std::string TenthsTimeText(int64_t ms);
// "H:MM:SS.hh" rounded to the nearest hundredth.
[[nodiscard]] std::string HundredthsTimeText(int64_t ms);
// "H:MM:SS.mmm", not rounded.
[[nodiscard]] std::string ThousandthsTimeText(int64_t ms);

// Local-time texts of a file time (seconds since 1970); empty for 0.
[[nodiscard]] std::string ClockTimeText(std::time_t t);   // "HH-MM-SS"
[[nodiscard]] std::string DateText(std::time_t t);        // "YYYY-MM-DD"
[[nodiscard]] std::string TimeOfDayText(std::time_t t);   // "HH:MM:SS"

// Parses a date "Y-M-D" and a time "h:m:s" (local time) into `value`.
// Missing fields give day 1, month 1, 00:00:00; years below 70 are 2000 +
// year, 70-1899 are 1900 + year. An empty date gives 0; a date that cannot
// be converted leaves `value` as it was. Returns whether `value` was set.
bool ParseDateAndTime(const std::string& date, const std::string& time, std::time_t& value);
// Parses "Y-M-D h:m:s" likewise, except that a missing hour means 12:00:00.
bool ParseDateTime(const std::string& text, std::time_t& value);

}  // namespace aurivo
