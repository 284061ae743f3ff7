// The recordings search: the recordings of one folder that pass the user's
// filters, as the six text columns of the Find & Play list, sorted, with the
// status text that counts them.
//
// Only ".wav" and ".mp3" files directly in the folder are listed (the
// extension in any case). A recording's length comes from its reader
// (OpenRecording); one that cannot be read still gets a row, 0:00:00 long.
// Lengths are kept in an LRecordingLengthCache keyed by path, size and
// modification time, so searching again after a filter change opens no file
// that has not changed. Everything here runs on the caller's thread and
// touches no toolkit: the window fills its list from the result.
#pragma once

#include <array>
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/FileFacts.h"

namespace aurivo {

// The list's columns.
enum LRecordingColumn : int {
  kColumnName = 0,
  kColumnDuration = 1,
  kColumnFormat = 2,
  kColumnCreated = 3,
  kColumnSize = 4,
  kColumnLocation = 5,
};
inline constexpr int kRecordingColumnCount = 6;
// The columns the text filter may look in (all but the location).
inline constexpr int kTextColumnCount = 5;

enum LDurationMode : int { kDurationAny = 0, kDurationAtMost = 1, kDurationAtLeast = 2 };

inline constexpr int kMaxDurationHours = 999;
inline constexpr int kMaxDurationMinutes = 59;
inline constexpr int kMaxDurationSeconds = 59;

struct LRecordingFilter {
  bool useDates = false;
  int64_t from = 0;  // seconds since 1970: the first day at 00:00:00 local time
  int64_t to = 0;    // the last day at 23:59:59 local time
  int durationMode = kDurationAny;
  int32_t durationLimit = 0;  // seconds
  bool useText = false;
  int textColumn = kColumnName;  // 0-4
  std::string text;
};

// The duration fields "HH:", "MM:", "SS:" as the search reads them: each a
// plain number, hours capped at 999, minutes and seconds at 59. A field that
// held anything else (or more than its cap) is to be shown again as `texts`.
struct LDurationFields {
  int mode = kDurationAny;  // the combo's mode; any when all three are 0
  int32_t limit = 0;        // seconds
  std::array<int, 3> values{};
  std::array<std::string, 3> texts;
  std::array<bool, 3> rewrite{};
};
[[nodiscard]] LDurationFields ReadDurationFields(int mode, const std::string& hours, const std::string& minutes,
                                                 const std::string& seconds);

// A date picker's day as the filter's bounds (local time); nullopt for a
// date that cannot be converted. "YYYY-MM-DD" text for the tool.
[[nodiscard]] std::optional<int64_t> DayStart(int year, int month, int day);
[[nodiscard]] std::optional<int64_t> DayEnd(int year, int month, int day);
[[nodiscard]] bool ParseDay(const std::string& text, int* year, int* month, int* day);

// True when both dates are in use and the range is inverted: the window
// shows the balloon text, and the search goes on (finding nothing).
[[nodiscard]] bool DatesInverted(const LRecordingFilter& filter);

struct LRecordingRow {
  std::array<std::string, kRecordingColumnCount> columns;
  std::string path;
  int64_t lengthMs = 0;
  int64_t created = 0;
  uint64_t size = 0;
};

// Lengths of recordings already read. One thread at a time.
class LRecordingLengthCache {
public:
  [[nodiscard]] std::optional<int64_t> Find(const std::string& path, const LFileFacts& facts) const;
  void Store(const std::string& path, const LFileFacts& facts, int64_t lengthMs);
  // Forgets every path not in `paths` (those of the last search of a folder).
  void KeepOnly(const std::vector<std::string>& paths);
  [[nodiscard]] size_t Size() const { return entries_.size(); }

private:
  struct Entry {
    uint64_t size;
    int64_t modifiedNs;
    int64_t lengthMs;
  };
  std::unordered_map<std::string, Entry> entries_;
};

struct LSearchResult {
  std::vector<LRecordingRow> rows;
  std::string statusText;
  bool datesInverted = false;
  size_t filesOpened = 0;  // recordings whose reader was opened
};

// Searches `folder` (not its subfolders). A folder that does not exist gives
// no rows. `sortColumn` 0-5; `cache` may be null.
[[nodiscard]] LSearchResult SearchRecordings(const std::string& folder, const LRecordingFilter& filter, int sortColumn,
                                             bool ascending, LRecordingLengthCache* cache = nullptr);

// The steps of the search, for the window and the tests.

// The length of a recording by its reader; 0 when it cannot be read.
[[nodiscard]] int64_t RecordingLengthMs(const std::string& path);
// The row for one file, or nullopt when a filter rejects it.
[[nodiscard]] std::optional<LRecordingRow> MakeRecordingRow(const std::string& path, const LFileFacts& facts,
                                                            int64_t lengthMs, const LRecordingFilter& filter);
void SortRecordingRows(std::vector<LRecordingRow>& rows, int column, bool ascending);

// Column texts.
[[nodiscard]] std::string RecordingName(const std::string& fileName);     // without the last extension
[[nodiscard]] std::string RecordingFormat(const std::string& path);       // ".wav", or empty
[[nodiscard]] std::string DurationColumnText(int64_t ms);                 // "H:MM:SS", truncated
[[nodiscard]] std::string CreatedColumnText(int64_t created);             // "YYYY-MM-DD HH:MM:SS"; " " for 0
[[nodiscard]] std::string SizeColumnText(uint64_t bytes);                 // MiB, three decimals
[[nodiscard]] std::string FoundText(size_t count);                        // the status text

// Replaces the first "%d" or "%s" of `format` with `value`.
[[nodiscard]] std::string FormatText(std::string_view format, std::string_view value);

}  // namespace aurivo
