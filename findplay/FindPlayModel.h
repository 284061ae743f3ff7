// The Find & Play window's logic without a toolkit: the filter built from
// the window's controls, the stored view filter, sort and column widths,
// which commands are enabled, and the rows that next and previous track
// play. The window reads these when it opens and writes what the user
// confirmed; it only fills its list and shows dialogs.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "app/core/SettingsStore.h"
#include "findplay/RecordingSearch.h"

namespace aurivo {

struct LDay {
  int year = 0;
  int month = 0;
  int day = 0;

  bool operator==(const LDay&) const = default;
};

// The view-filter controls as the window holds them.
struct LFilterControls {
  bool useText = false;
  int textColumn = kColumnName;
  std::string text;
  bool useDates = false;
  std::optional<LDay> from;  // a date picker that reports no date: nullopt
  std::optional<LDay> to;
  int durationMode = kDurationAny;
  std::string hours = "0", minutes = "0", seconds = "0";
};

// The filter of one search, and what the window does with the controls.
struct LFilterFromControls {
  LRecordingFilter filter;
  LDurationFields duration;    // fields to rewrite with their read numbers
  bool showDateBalloon = false;  // "'날짜 까지'는 '날짜로 부터' 뒤에 와야 함" at the second picker
};
[[nodiscard]] LFilterFromControls FilterFromControls(const LFilterControls& controls);

// The separate view-filter dialog's values, section "ViewFilterDlg" (dates as
// "YYYY-MM-DD"; a stored date that cannot be read is missing).
[[nodiscard]] LFilterControls LoadViewFilter(const LSettingsStore& store);
void SaveViewFilter(const LSettingsStore& store, const LFilterControls& controls);
// Its OK: refused (the balloon shown, the dialog kept) when the date filter
// is on and the end date lies before the start date.
[[nodiscard]] bool ViewFilterAcceptable(const LFilterControls& controls);
[[nodiscard]] std::optional<LDay> DayOf(int64_t time);  // local calendar day
[[nodiscard]] LDay Today();

// The list's sort: "Settings"/"findPlay" and "findPlayAscend".
struct LSortOrder {
  int column = kColumnName;
  bool ascending = true;
};
[[nodiscard]] LSortOrder LoadSortOrder(const LSettingsStore& store);
void SaveSortOrder(const LSettingsStore& store, const LSortOrder& order);

// Column widths: each column's width in average character widths (name 15,
// duration 10, format 8, created 21, size 12, location 30) plus 2, times the
// average character width; the rest of the client width shared out in
// proportion, the last pixel of each share dropped. Stored widths
// ("FindPlay"/"Col1".."Col6", at least 1 pixel) replace computed ones.
inline constexpr std::array<int, kRecordingColumnCount> kColumnCharacters = {15, 10, 8, 21, 12, 30};
[[nodiscard]] std::array<int, kRecordingColumnCount> ComputedColumnWidths(int averageCharWidth, int clientWidth);
[[nodiscard]] std::array<int, kRecordingColumnCount> ColumnWidths(const LSettingsStore& store, int averageCharWidth,
                                                                  int clientWidth);
void SaveColumnWidths(const LSettingsStore& store, const std::vector<int>& widths);

// Which commands the toolbar and the context menu enable.
struct LCommandStates {
  bool play = false;         // at least one row selected
  bool singleFile = false;   // edit, rename, e-mail: exactly one row selected
  bool focusedFile = false;  // save as, backup, burn, transcribe, convert, delete: a focused row
  bool selectAll = false;    // the list is not empty
  bool searchAgain = true;
};
[[nodiscard]] LCommandStates CommandStates(size_t selectedRows, bool haveFocusedRow, size_t rowCount);

// Next track: the row after the one playing `path`; nullopt at the last row
// or when the file is no longer listed. Previous track: the row before, the
// first row when it is the first or no longer listed (nullopt for no rows).
[[nodiscard]] std::optional<size_t> NextTrackRow(const std::vector<LRecordingRow>& rows, const std::string& path);
[[nodiscard]] std::optional<size_t> PreviousTrackRow(const std::vector<LRecordingRow>& rows, const std::string& path);

}  // namespace aurivo
