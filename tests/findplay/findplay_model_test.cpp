// The Find & Play window's logic without the window: the filter from the
// controls, the stored view filter, sort and column widths, command states
// and next/previous track.
#include <gtest/gtest.h>

#include "FindPlayFixtures.h"
#include "app/core/SettingsKeys.h"
#include "findplay/FindPlayModel.h"

namespace aurivo {
namespace {

// Hours "1234" is capped to 999, minutes "75" to 59, and seconds "x" is read as 0, so the limit is
// 999*3600 + 59*60 = 3599940 seconds. The texts come back rewritten for the fields. Text column 9
// lies outside the columns and is read as kColumnSize.
TEST(FilterFromControls, DatesDurationAndText) {
  LFilterControls controls;
  controls.useDates = true;
  controls.from = LDay{2025, 6, 1};
  controls.to = LDay{2025, 6, 1};
  controls.durationMode = kDurationAtMost;
  controls.hours = "1234";
  controls.minutes = "75";
  controls.seconds = "x";
  controls.useText = true;
  controls.textColumn = 9;
  controls.text = "WAV";
  const LFilterFromControls read = FilterFromControls(controls);
  // With from and to on the same day, the range runs from that day's first second to its last, so
  // no balloon is asked for.
  EXPECT_EQ(read.filter.from, *DayStart(2025, 6, 1));
  EXPECT_EQ(read.filter.to, *DayEnd(2025, 6, 1));
  EXPECT_FALSE(read.showDateBalloon);
  EXPECT_EQ(read.filter.durationMode, kDurationAtMost);
  EXPECT_EQ(read.filter.durationLimit, 999 * 3600 + 59 * 60);
  EXPECT_EQ(read.duration.texts, (std::array<std::string, 3>{"999", "59", "0"}));
  EXPECT_EQ(read.filter.textColumn, kColumnSize);
  EXPECT_EQ(read.filter.text, "WAV");

  // Setting the end a day before the start inverts the range, so the balloon shows and the
  // controls are not acceptable. With dates switched off the same dates are ignored and the
  // controls become acceptable.
  controls.to = LDay{2025, 5, 31};
  EXPECT_TRUE(FilterFromControls(controls).showDateBalloon);
  EXPECT_FALSE(ViewFilterAcceptable(controls));
  controls.useDates = false;
  EXPECT_TRUE(ViewFilterAcceptable(controls));
  // A picker without a date gives 0: an end of 0 inverts any range.
  controls.useDates = true;
  controls.to.reset();
  EXPECT_TRUE(FilterFromControls(controls).showDateBalloon);
}

TEST(ViewFilterStore, RoundTripAndOldValues) {
  test::PrivateHome home;
  LSettingsStore store;
  // A fresh store in a private home has no saved keys, so every control takes its default: both
  // checks off, any duration, "0" texts and no dates.
  const LFilterControls defaults = LoadViewFilter(store);
  EXPECT_FALSE(defaults.useDates);
  EXPECT_FALSE(defaults.useText);
  EXPECT_EQ(defaults.durationMode, kDurationAny);
  EXPECT_EQ(defaults.hours, "0");
  EXPECT_FALSE(defaults.from.has_value());

  LFilterControls controls;
  controls.useDates = true;
  controls.from = LDay{2024, 2, 29};
  controls.to = LDay{2024, 3, 1};
  controls.durationMode = kDurationAtLeast;
  controls.hours = "2";
  // Minutes "99" is stored as "59", so SaveViewFilter caps the fields before writing them.
  controls.minutes = "99";
  controls.seconds = "5";
  controls.useText = true;
  controls.textColumn = kColumnFormat;
  controls.text = "녹음";
  SaveViewFilter(store, controls);
  // Days are written as year-month-day with zero padding, and the leap day survives the round
  // trip.
  EXPECT_EQ(store.GetText("ViewFilterDlg", "From"), "2024-02-29");
  EXPECT_EQ(store.GetText("ViewFilterDlg", "Mins"), "59");
  const LFilterControls loaded = LoadViewFilter(store);
  EXPECT_EQ(loaded.from, (LDay{2024, 2, 29}));
  EXPECT_EQ(loaded.to, (LDay{2024, 3, 1}));
  EXPECT_EQ(loaded.durationMode, kDurationAtLeast);
  EXPECT_EQ(loaded.minutes, "59");
  EXPECT_EQ(loaded.text, "녹음");
  EXPECT_EQ(loaded.textColumn, kColumnFormat);
  // Dates written with a time or a two-digit year by older versions.
  ASSERT_TRUE(store.SetText("ViewFilterDlg", "From", "24-07-04 23:10:00"));
  ASSERT_TRUE(store.SetText("ViewFilterDlg", "To", "garbage"));
  // The time part is dropped and the two-digit year "24" is read as 2024. Text that cannot be
  // parsed leaves the day empty instead of failing the load.
  EXPECT_EQ(LoadViewFilter(store).from, (LDay{2024, 7, 4}));
  EXPECT_FALSE(LoadViewFilter(store).to.has_value());
}

TEST(SortAndColumns, StoredAndComputed) {
  test::PrivateHome home;
  LSettingsStore store;
  // With nothing stored, rows sort by name, ascending.
  EXPECT_EQ(LoadSortOrder(store).column, kColumnName);
  EXPECT_TRUE(LoadSortOrder(store).ascending);
  SaveSortOrder(store, {kColumnCreated, false});
  // The column is stored as its number in text and the direction as "0" or "1", under the Settings
  // section.
  EXPECT_EQ(store.GetText("Settings", "findPlay"), "3");
  EXPECT_EQ(store.GetText("Settings", "findPlayAscend"), "0");
  EXPECT_EQ(LoadSortOrder(store).column, kColumnCreated);
  EXPECT_FALSE(LoadSortOrder(store).ascending);

  // 8-pixel characters: 17, 12, 10, 23, 14, 32 units; 864 pixels, no rest.
  EXPECT_EQ(ComputedColumnWidths(8, 800), (std::array<int, 6>{136, 96, 80, 184, 112, 256}));
  // 216 pixels left over, shared in proportion, the last pixel of each dropped.
  EXPECT_EQ(ComputedColumnWidths(8, 1080), (std::array<int, 6>{169, 119, 99, 229, 139, 319}));
  // A width of 0 is not written, so Col2 stays absent and the computed 96 is used. Columns with no
  // stored width also take the computed values, while a stored 90 replaces the computed 80.
  SaveColumnWidths(store, {200, 0, 90});
  EXPECT_EQ(store.GetText("FindPlay", "Col1"), "200");
  EXPECT_FALSE(store.Exists("FindPlay", "Col2"));
  EXPECT_EQ(ColumnWidths(store, 8, 800), (std::array<int, 6>{200, 96, 90, 184, 112, 256}));
}

// Play needs at least one selected row and singleFile exactly one. focusedFile follows the focus
// alone, selectAll needs any rows, and searchAgain is on in every case.
TEST(CommandStates, EnablingRules) {
  struct Case {
    size_t selected;
    bool focused;
    size_t rows;
    bool play, single, focusedFile, selectAll;
  };
  const Case cases[] = {
      {0, false, 0, false, false, false, false},
      {0, true, 3, false, false, true, true},
      {1, true, 3, true, true, true, true},
      {2, true, 3, true, false, true, true},
      {0, false, 3, false, false, false, true},
  };
  for (const Case& c : cases) {
    const LCommandStates states = CommandStates(c.selected, c.focused, c.rows);
    EXPECT_EQ(states.play, c.play);
    EXPECT_EQ(states.singleFile, c.single);
    EXPECT_EQ(states.focusedFile, c.focusedFile);
    EXPECT_EQ(states.selectAll, c.selectAll);
    EXPECT_TRUE(states.searchAgain);
  }
}

// Next gives the row after the matching path, and nothing for the last row or an unknown path.
// Previous gives the row before it, falls back to row 0 for the first row or an unknown path, and
// gives nothing only when there are no rows.
TEST(Tracks, NextAndPrevious) {
  std::vector<LRecordingRow> rows(3);
  rows[0].path = "/r/a.wav";
  rows[1].path = "/r/b.wav";
  rows[2].path = "/r/c.wav";
  EXPECT_EQ(NextTrackRow(rows, "/r/a.wav"), 1u);
  EXPECT_EQ(NextTrackRow(rows, "/r/c.wav"), std::nullopt);  // last row: nothing
  EXPECT_EQ(NextTrackRow(rows, "/r/gone.wav"), std::nullopt);
  EXPECT_EQ(PreviousTrackRow(rows, "/r/c.wav"), 1u);
  EXPECT_EQ(PreviousTrackRow(rows, "/r/a.wav"), 0u);  // first row replays
  EXPECT_EQ(PreviousTrackRow(rows, "/r/gone.wav"), 0u);
  EXPECT_EQ(PreviousTrackRow({}, "/r/a.wav"), std::nullopt);
}

}  // namespace
}  // namespace aurivo
