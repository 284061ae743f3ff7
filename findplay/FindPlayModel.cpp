/*
 * Turns the Find & Play window's control values into a search filter, and keeps the view filter,
 * sort order and column widths in the settings store. It also computes the enabled commands and
 * the rows for next and previous track. Calendar days become timestamps through DayStart and
 * DayEnd. A stored day is written by DayText and read back through ParseDateTime and DayOf, so it
 * passes through local time. No state lives between calls; the settings store is the only thing
 * shared.
 */
#include "findplay/FindPlayModel.h"

#include <algorithm>
#include <cstdio>
#include <ctime>

#include "app/core/SettingsKeys.h"
#include "engine/TimeText.h"

namespace aurivo {

namespace {

// The ascending flag sits in the same section as the sort column, under its own key.
constexpr std::string_view kSortAscendKey = "findPlayAscend";
// Width keys are numbered from 1: column 0 is "Col1".
constexpr std::string_view kColumnWidthKey = "Col";

// Four-digit year, two-digit month and day, all zero-padded, which is the "YYYY-MM-DD" text the
// view filter stores.
std::string DayText(const LDay& day) {
  char text[32];
  std::snprintf(text, sizeof text, "%.4d-%.2d-%.2d", day.year, day.month, day.day);
  return text;
}

// An empty or unparsable text gives nullopt, which the window shows as a picker with no date.
std::optional<LDay> ReadDay(const std::string& text) {
  if (text.empty()) return std::nullopt;
  std::time_t value = 0;
  if (!ParseDateTime(text, value)) return std::nullopt;
  return DayOf(int64_t(value));
}

}  // namespace

std::optional<LDay> DayOf(int64_t time) {
  const std::time_t t = static_cast<std::time_t>(time);
  std::tm local{};
  // A failed conversion gives nullopt. tm_year counts from 1900 and tm_mon from 0, hence the
  // offsets.
  if (!localtime_r(&t, &local)) return std::nullopt;
  return LDay{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
}

LDay Today() { return DayOf(int64_t(std::time(nullptr))).value_or(LDay{1970, 1, 1}); }

LFilterFromControls FilterFromControls(const LFilterControls& controls) {
  LFilterFromControls out;
  LRecordingFilter& filter = out.filter;
  filter.useDates = controls.useDates;
  if (controls.useDates) {
    // A missing picker value, or a day DayStart or DayEnd cannot convert, becomes bound 0. A start
    // with no end therefore gives 0 < from and shows the balloon.
    filter.from = controls.from ? DayStart(controls.from->year, controls.from->month, controls.from->day).value_or(0) : 0;
    filter.to = controls.to ? DayEnd(controls.to->year, controls.to->month, controls.to->day).value_or(0) : 0;
    out.showDateBalloon = filter.to < filter.from;
  }
  // Durations are read even when dates are off. The read field values come back so the window can
  // rewrite the fields.
  out.duration = ReadDurationFields(controls.durationMode, controls.hours, controls.minutes, controls.seconds);
  filter.durationMode = out.duration.mode;
  filter.durationLimit = out.duration.limit;
  filter.useText = controls.useText;
  // Out-of-range column indexes are pulled to the first or last text column rather than rejected.
  filter.textColumn = std::clamp(controls.textColumn, 0, kTextColumnCount - 1);
  filter.text = controls.text;
  return out;
}

LFilterControls LoadViewFilter(const LSettingsStore& store) {
  LFilterControls controls;
  controls.durationMode = std::clamp<int>(Get(store, settings::kFilterDuration), kDurationAny, kDurationAtLeast);
  controls.hours = std::to_string(Get(store, settings::kFilterHours));
  controls.minutes = std::to_string(Get(store, settings::kFilterMins));
  controls.seconds = std::to_string(Get(store, settings::kFilterSecs));
  controls.useDates = Get(store, settings::kFilterDate);
  controls.from = ReadDay(Get(store, settings::kFilterFrom));
  controls.to = ReadDay(Get(store, settings::kFilterTo));
  controls.useText = Get(store, settings::kFilterSearch);
  controls.textColumn = std::clamp<int>(Get(store, settings::kFilterFindIn), 0, kTextColumnCount - 1);
  controls.text = Get(store, settings::kFilterFindWhat);
  return controls;
}

void SaveViewFilter(const LSettingsStore& store, const LFilterControls& controls) {
  const LFilterFromControls read = FilterFromControls(controls);
  Set(store, settings::kFilterDuration, controls.durationMode);
  // The stored numbers are the ones ReadDurationFields read, not the typed text. The mode,
  // however, is stored as the control holds it.
  Set(store, settings::kFilterHours, read.duration.values[0]);
  Set(store, settings::kFilterMins, read.duration.values[1]);
  Set(store, settings::kFilterSecs, read.duration.values[2]);
  Set(store, settings::kFilterDate, controls.useDates);
  // A day left empty is not written, so the previously stored day stays.
  if (controls.from) Set(store, settings::kFilterFrom, DayText(*controls.from));
  if (controls.to) Set(store, settings::kFilterTo, DayText(*controls.to));
  Set(store, settings::kFilterSearch, controls.useText);
  Set(store, settings::kFilterFindIn, controls.textColumn);
  Set(store, settings::kFilterFindWhat, controls.text);
}

bool ViewFilterAcceptable(const LFilterControls& controls) { return !FilterFromControls(controls).showDateBalloon; }

LSortOrder LoadSortOrder(const LSettingsStore& store) {
  LSortOrder order;
  order.column = std::clamp<int>(Get(store, settings::kFindPlaySort), 0, kRecordingColumnCount - 1);
  order.ascending = store.GetBool(settings::kFindPlaySort.section, kSortAscendKey, true);
  return order;
}

void SaveSortOrder(const LSettingsStore& store, const LSortOrder& order) {
  Set(store, settings::kFindPlaySort, order.column);
  store.SetBool(settings::kFindPlaySort.section, kSortAscendKey, order.ascending);
}

std::array<int, kRecordingColumnCount> ComputedColumnWidths(int averageCharWidth, int clientWidth) {
  std::array<int, kRecordingColumnCount> widths{};
  int total = 0;
  for (size_t i = 0; i < widths.size(); ++i) {
    // An average width below 1 counts as 1. Example: a width of 7 gives (15+2)×7 = 119 for the
    // name. All six columns give 756.
    widths[i] = (kColumnCharacters[i] + 2) * std::max(averageCharWidth, 1);
    total += widths[i];
  }
  const int rest = clientWidth - total;
  if (rest > 0) {
    const std::array<int, kRecordingColumnCount> base = widths;
    for (size_t i = 0; i < widths.size(); ++i) {
      // The 64-bit product avoids overflow. Example: a client width of 1000 leaves 244, and the
      // name column's share is 244×119/756 = 38, minus 1 gives 37. When rest is zero or negative,
      // columns keep their minimum widths even if these exceed the client.
      const int share = int(int64_t(rest) * base[i] / total);
      widths[i] += std::max(share - 1, 0);
    }
  }
  return widths;
}

std::array<int, kRecordingColumnCount> ColumnWidths(const LSettingsStore& store, int averageCharWidth, int clientWidth) {
  std::array<int, kRecordingColumnCount> widths = ComputedColumnWidths(averageCharWidth, clientWidth);
  for (size_t i = 0; i < widths.size(); ++i) {
    const std::string key = std::string(kColumnWidthKey) + std::to_string(i + 1);
    // The existence check keeps GetInt's 0 default from being taken for a stored width. Stored
    // values below 1 are ignored.
    if (!store.Exists(settings::kFindPlaySection, key)) continue;
    const int stored = store.GetInt(settings::kFindPlaySection, key, 0);
    if (stored >= 1) widths[i] = stored;
  }
  return widths;
}

void SaveColumnWidths(const LSettingsStore& store, const std::vector<int>& widths) {
  // At most 32 widths are written. Non-positive widths are skipped, leaving whatever was stored
  // before.
  for (size_t i = 0; i < widths.size() && i < 32; ++i)
    if (widths[i] >= 1)
      store.SetInt(settings::kFindPlaySection, std::string(kColumnWidthKey) + std::to_string(i + 1), widths[i]);
}

LCommandStates CommandStates(size_t selectedRows, bool haveFocusedRow, size_t rowCount) {
  LCommandStates states;
  states.play = selectedRows >= 1;
  states.singleFile = selectedRows == 1;
  states.focusedFile = haveFocusedRow;
  states.selectAll = rowCount > 0;
  // searchAgain is never changed here and keeps its default of true.
  return states;
}

std::optional<size_t> NextTrackRow(const std::vector<LRecordingRow>& rows, const std::string& path) {
  for (size_t i = 0; i < rows.size(); ++i)
    if (rows[i].path == path) return i + 1 < rows.size() ? std::optional<size_t>(i + 1) : std::nullopt;
  return std::nullopt;
}

std::optional<size_t> PreviousTrackRow(const std::vector<LRecordingRow>& rows, const std::string& path) {
  if (rows.empty()) return std::nullopt;
  for (size_t i = 0; i < rows.size(); ++i)
    if (rows[i].path == path) return i > 0 ? i - 1 : 0;
  return 0;
}

}  // namespace aurivo
