/*
 * Lists one folder's .wav and .mp3 files, measures each recording's length, and turns each file
 * into a row of column texts that the duration, date and text filters may reject. It then sorts
 * the rows with CompareLogical. SearchRecordings drives the search: it gathers files one extension
 * at a time and asks the optional LRecordingLengthCache before opening a reader. It stores fresh
 * lengths and finally trims the cache to the paths it saw. The other functions read the window's
 * duration and day fields and format each column and the status line.
 */
#include "findplay/RecordingSearch.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "codecs/OpenRecording.h"
#include "engine/TimeText.h"
#include "findplay/FindPlayTexts.h"
#include "findplay/LogicalCompare.h"

namespace aurivo {

namespace {

// The extensions listed, in the order their files are gathered.
constexpr std::array<std::string_view, 2> kSearchedExtensions = {".wav", ".mp3"};

std::string AsciiLower(std::string text) {
  // The lambda takes unsigned char so that bytes above 0x7F never reach tolower as negative
  // values.
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

bool EndsWithExtension(const std::string& name, std::string_view extension) {
  // Only the name side is lowered, so `extension` must already be lower case, as
  // kSearchedExtensions are.
  return name.size() >= extension.size() && AsciiLower(name.substr(name.size() - extension.size())) == extension;
}

// A field's number: digits only (blanks around them allowed); nullopt otherwise.
std::optional<long> PlainNumber(const std::string& text) {
  size_t start = text.find_first_not_of(" \t");
  size_t end = text.find_last_not_of(" \t");
  if (start == std::string::npos) return std::nullopt;
  long value = 0;
  for (size_t i = start; i <= end; ++i) {
    if (!std::isdigit(static_cast<unsigned char>(text[i]))) return std::nullopt;
    // The value saturates at 1000000, so a long digit string cannot overflow; every duration cap
    // is below that value.
    value = std::min(value * 10 + (text[i] - '0'), 1000000L);
  }
  return value;
}

std::string Join(const std::string& folder, const std::string& name) {
  if (!folder.empty() && folder.back() == '/') return folder + name;
  return folder + "/" + name;
}

std::optional<int64_t> LocalTime(int year, int month, int day, const char* time) {
  char date[32];
  std::snprintf(date, sizeof date, "%.4d-%.2d-%.2d", year, month, day);
  std::time_t value = 0;
  // The date text is built before these checks, but it is only used after they pass; a day such as
  // 31 in a shorter month is left to ParseDateAndTime to accept or refuse.
  if (year < 1970 || month < 1 || month > 12 || day < 1 || day > 31) return std::nullopt;
  if (!ParseDateAndTime(date, time, value)) return std::nullopt;
  return int64_t(value);
}

}  // namespace

std::string FormatText(std::string_view format, std::string_view value) {
  std::string text(format);
  size_t at = text.find("%d");
  const size_t s = text.find("%s");
  // The earlier of the first "%d" and the first "%s" is replaced, so "Found %d" with "3" gives
  // "Found 3"; any other placeholder stays as written.
  if (at == std::string::npos || (s != std::string::npos && s < at)) at = s;
  if (at != std::string::npos) text.replace(at, 2, value);
  return text;
}

LDurationFields ReadDurationFields(int mode, const std::string& hours, const std::string& minutes,
                                   const std::string& seconds) {
  LDurationFields fields;
  const std::array<const std::string*, 3> inputs = {&hours, &minutes, &seconds};
  const std::array<int, 3> caps = {kMaxDurationHours, kMaxDurationMinutes, kMaxDurationSeconds};
  for (size_t i = 0; i < 3; ++i) {
    const std::optional<long> number = PlainNumber(*inputs[i]);
    // A field that is not a number reads as 0, and an oversized field is held to its cap, so
    // minutes "75" gives 59.
    const long value = number ? std::min<long>(*number, caps[i]) : 0;
    fields.values[i] = int(value);
    fields.texts[i] = std::to_string(value);
    // A field is flagged for showing again when it was not a plain number, when it exceeded its
    // cap, or when it differs from its canonical text (" 05" becomes "5").
    fields.rewrite[i] = !number || *number > caps[i] || fields.texts[i] != *inputs[i];
  }
  fields.limit = fields.values[0] * 3600 + fields.values[1] * 60 + fields.values[2];
  // For example, 1 hour, 30 minutes and 0 seconds give 5400 seconds. An all-zero limit or an
  // out-of-range mode becomes any, and any always carries limit 0.
  fields.mode = fields.limit == 0 || mode < kDurationAny || mode > kDurationAtLeast ? kDurationAny : mode;
  if (fields.mode == kDurationAny) fields.limit = 0;
  return fields;
}

std::optional<int64_t> DayStart(int year, int month, int day) { return LocalTime(year, month, day, "00:00:00"); }
std::optional<int64_t> DayEnd(int year, int month, int day) { return LocalTime(year, month, day, "23:59:59"); }

bool ParseDay(const std::string& text, int* year, int* month, int* day) {
  int y = 0, m = 0, d = 0, used = 0;
  // %n counts the characters consumed, so text with anything after the day fails.
  if (std::sscanf(text.c_str(), "%4d-%2d-%2d%n", &y, &m, &d, &used) != 3 || size_t(used) != text.size()) return false;
  if (y < 1970 || m < 1 || m > 12 || d < 1 || d > 31) return false;
  *year = y;
  *month = m;
  *day = d;
  return true;
}

// Equal bounds are not inverted, and with dates unused this is always false.
bool DatesInverted(const LRecordingFilter& filter) { return filter.useDates && filter.to < filter.from; }

std::optional<int64_t> LRecordingLengthCache::Find(const std::string& path, const LFileFacts& facts) const {
  const auto found = entries_.find(path);
  // A stored length is used only while both the file's size and its modification time still match;
  // any change is a miss.
  if (found == entries_.end() || found->second.size != facts.size || found->second.modifiedNs != facts.modifiedNs)
    return std::nullopt;
  return found->second.lengthMs;
}

void LRecordingLengthCache::Store(const std::string& path, const LFileFacts& facts, int64_t lengthMs) {
  entries_[path] = Entry{facts.size, facts.modifiedNs, lengthMs};
}

void LRecordingLengthCache::KeepOnly(const std::vector<std::string>& paths) {
  std::unordered_map<std::string, Entry> kept;
  for (const std::string& path : paths)
    if (const auto found = entries_.find(path); found != entries_.end()) kept.insert(*found);
  entries_.swap(kept);
}

std::string RecordingName(const std::string& fileName) {
  const size_t dot = fileName.rfind('.');
  // A leading dot, as in ".wav", counts as a name without an extension and stays whole.
  if (dot == std::string::npos || dot == 0) return fileName;
  return fileName.substr(0, dot);
}

std::string RecordingFormat(const std::string& path) {
  const size_t slash = path.find_last_of("/\\");
  const size_t dot = path.rfind('.');
  // A dot before the last slash or backslash belongs to a folder, so such a path has no format.
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
  return path.substr(dot);
}

std::string DurationColumnText(int64_t ms) {
  if (ms < 0) ms = 0;
  char text[48];
  // The value is truncated to whole seconds, and hours are not capped: 3723999 ms gives "1:02:03".
  std::snprintf(text, sizeof text, "%lld:%.2lld:%.2lld", static_cast<long long>(ms / 3600000),
                static_cast<long long>(ms / 60000 % 60), static_cast<long long>(ms / 1000 % 60));
  return text;
}

std::string CreatedColumnText(int64_t created) {
  const std::time_t t = static_cast<std::time_t>(created);
  return DateText(t) + " " + TimeOfDayText(t);
}

std::string SizeColumnText(uint64_t bytes) {
  char text[48];
  // The value is in MiB, so 1572864 bytes gives "1.500".
  std::snprintf(text, sizeof text, "%.3f", double(bytes) / 1048576.0);
  return text;
}

std::string FoundText(size_t count) {
  // Only exactly one takes the singular text; zero uses the plural.
  return FormatText(count == 1 ? findplay_text::kFoundOne : findplay_text::kFoundMany, std::to_string(count));
}

int64_t RecordingLengthMs(const std::string& path) {
  LSoundSourceRef source = OpenRecording(path);
  if (!source->Usable()) return 0;
  return FramesToMs(source->End(), source->SampleRate());
}

std::optional<LRecordingRow> MakeRecordingRow(const std::string& path, const LFileFacts& facts, int64_t lengthMs,
                                              const LRecordingFilter& filter) {
  // Whole seconds are compared, truncated, so a 90.9-second recording passes "at most 90".
  const int64_t seconds = lengthMs / 1000;
  if (filter.durationMode == kDurationAtMost && seconds > filter.durationLimit) return std::nullopt;
  if (filter.durationMode == kDurationAtLeast && seconds < filter.durationLimit) return std::nullopt;
  // Both bounds are inclusive, and an inverted range rejects every file.
  if (filter.useDates && (facts.created < filter.from || facts.created > filter.to)) return std::nullopt;
  LRecordingRow row;
  const size_t slash = path.find_last_of('/');
  row.columns[kColumnName] = RecordingName(slash == std::string::npos ? path : path.substr(slash + 1));
  row.columns[kColumnDuration] = DurationColumnText(lengthMs);
  row.columns[kColumnFormat] = RecordingFormat(path);
  row.columns[kColumnCreated] = CreatedColumnText(facts.created);
  row.columns[kColumnSize] = SizeColumnText(facts.size);
  row.columns[kColumnLocation] = path;
  // The text filter runs after every column is filled. It folds both sides and looks for a
  // substring. A textColumn outside 0-4 turns it off, so the location is never searched.
  if (filter.useText && !filter.text.empty() && filter.textColumn >= 0 && filter.textColumn < kTextColumnCount) {
    if (FoldText(row.columns[size_t(filter.textColumn)]).find(FoldText(filter.text)) == std::string::npos)
      return std::nullopt;
  }
  row.path = path;
  row.lengthMs = lengthMs;
  row.created = facts.created;
  row.size = facts.size;
  return row;
}

void SortRecordingRows(std::vector<LRecordingRow>& rows, int column, bool ascending) {
  if (column < 0 || column >= kRecordingColumnCount) column = kColumnName;
  // stable_sort keeps the gathering order among equal rows. Descending order flips the comparison
  // rather than the result, so ties keep that order too.
  std::stable_sort(rows.begin(), rows.end(), [column, ascending](const LRecordingRow& a, const LRecordingRow& b) {
    const int order = CompareLogical(a.columns[size_t(column)], b.columns[size_t(column)]);
    return ascending ? order < 0 : order > 0;
  });
}

LSearchResult SearchRecordings(const std::string& folder, const LRecordingFilter& filter, int sortColumn,
                               bool ascending, LRecordingLengthCache* cache) {
  LSearchResult result;
  result.datesInverted = DatesInverted(filter);
  std::vector<std::string> names;
  std::vector<std::string> seen;
  // An empty folder name or a failed listing gives no rows, but the cache is still trimmed (to
  // nothing) and the status text is set.
  if (!folder.empty() && ListFolderFiles(folder, &names)) {
    // Extensions form the outer loop, so all .wav rows are gathered before any .mp3 row.
    for (std::string_view extension : kSearchedExtensions) {
      for (const std::string& name : names) {
        if (!EndsWithExtension(name, extension)) continue;
        const std::string path = Join(folder, name);
        LFileFacts facts;
        if (!ReadFileFacts(path, &facts)) continue;  // gone since the folder was read
        std::optional<int64_t> length = cache ? cache->Find(path, facts) : std::nullopt;
        if (!length) {
          // An unreadable recording stores length 0, so it is not opened again until its size or
          // time changes.
          length = RecordingLengthMs(path);
          ++result.filesOpened;
          if (cache) cache->Store(path, facts, *length);
        }
        // Paths are recorded before filtering, so files a filter rejects keep their cache entries.
        seen.push_back(path);
        if (auto row = MakeRecordingRow(path, facts, *length, filter)) result.rows.push_back(std::move(*row));
      }
    }
  }
  // This must follow the loop, because it forgets every path this search did not see.
  if (cache) cache->KeepOnly(seen);
  SortRecordingRows(result.rows, sortColumn, ascending);
  result.statusText = FoundText(result.rows.size());
  return result;
}

}  // namespace aurivo
