// The recordings search: column texts, every filter rule, the logical sort,
// the length cache, real folders of generated recordings, and the tool's
// search command.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <sstream>

#include "FindPlayFixtures.h"
#include "findplay/FindPlayTexts.h"
#include "findplay/LogicalCompare.h"
#include "findplay/RecordingSearch.h"
#include "platform/FileFacts.h"

namespace aurivo {
namespace {

// Reduces any comparer result to -1, 0 or 1, so the table only has to give the expected sign.
int Sign(int value) { return value < 0 ? -1 : value > 0 ? 1 : 0; }

// order holds the expected sign of CompareLogical(a, b), and the reverse call must give its
// negation.
struct CompareCase {
  const char* a;
  const char* b;
  int order;
};

// Runs of digits compare by numeric value, so "track 2" comes before "track 10" and twenty-digit
// runs still order correctly. Letters compare without case first. Only a complete tie falls back
// to bytes, which puts "ABC" before "abc". Equal numeric values put the shorter digit run first,
// so "file7" comes before "file007". Hangul text with digit runs orders the same way.
TEST(LogicalCompare, OrdersDigitRunsByValueAndLettersWithoutCase) {
  const CompareCase cases[] = {
      {"track 2", "track 10", -1},   {"track10", "track2", 1},      {"a", "B", -1},
      {"B", "a", 1},                  {"abc", "ABC", 1},             {"ABC", "abc", -1},  // full tie: bytes decide
      {"file007", "file7", 1},        {"file7", "file007", -1},  // equal values: shorter run first       {"x1y2", "x1y10", -1},
      {"", "a", -1},                  {"a", "", 1},                  {"same", "same", 0},
      {"0:00:59", "0:01:00", -1},     {"10.000", "9.999", 1},        {"2026-01-02", "2026-01-10", -1},
      {"Ärger", "ärger", -1},         {"Éa", "éb", -1},              {"녹음 2", "녹음 10", -1},
      {"가", "나", -1},               {"99999999999999999999", "100000000000000000000", -1},
  };
  for (const CompareCase& c : cases) {
    // Each case is checked in both directions, so the order must be antisymmetric as well as
    // correct.
    EXPECT_EQ(Sign(CompareLogical(c.a, c.b)), c.order) << c.a << " vs " << c.b;
    EXPECT_EQ(Sign(CompareLogical(c.b, c.a)), -c.order) << c.b << " vs " << c.a;
  }
}

TEST(LogicalCompare, FoldsTextForTheFilter) {
  // Latin, accented and Cyrillic capitals are lower-cased while Hangul passes through unchanged.
  // An invalid byte pair is returned as it came instead of being dropped or replaced.
  EXPECT_EQ(FoldText("WAV Ärger ÉTÉ Привет 녹음"), "wav ärger été привет 녹음");
  EXPECT_EQ(FoldText(std::string("\xff\xfe", 2)), std::string("\xff\xfe", 2));
}

struct ColumnCase {
  const char* fileName;
  const char* name;
  const char* format;
};

// The name drops only the last extension, so "a.b.wav" gives "a.b". The format keeps its dot and
// its original case. A file named only ".wav" keeps that whole as its name. A trailing dot gives
// the format ".".
TEST(RecordingColumns, NameAndFormatFromTheFileName) {
  const ColumnCase cases[] = {
      {"a.b.wav", "a.b", ".wav"}, {"song.WAV", "song", ".WAV"}, {".wav", ".wav", ".wav"},
      {"noext", "noext", ""},      {"녹음 1.mp3", "녹음 1", ".mp3"}, {"trailing.", "trailing", "."},
  };
  for (const ColumnCase& c : cases) {
    EXPECT_EQ(RecordingName(c.fileName), c.name) << c.fileName;
    // The format is read from a full path whose folder contains a dot, so a dot before the last
    // slash must never be taken as an extension.
    EXPECT_EQ(RecordingFormat(std::string("/some.dir/") + c.fileName), c.format) << c.fileName;
  }
  EXPECT_EQ(RecordingFormat("/some.dir/noext"), "");
}

// Durations are milliseconds cut down to whole seconds, so 999 gives 0:00:00 and 60999 gives
// 0:01:00, and hours run past 99 without wrapping. Sizes are mebibytes to three decimals: 1572864
// / 1048576 = 1.5, and 5 << 30 bytes is 5120. A creation time of 0 shows as one space. The found
// text has a separate wording for exactly one recording.
TEST(RecordingColumns, DurationSizeAndStatusTexts) {
  const std::pair<int64_t, const char*> durations[] = {
      {0, "0:00:00"}, {999, "0:00:00"}, {60999, "0:01:00"}, {3599999, "0:59:59"}, {3600000, "1:00:00"},
      {36000000 * 10LL, "100:00:00"}};
  for (const auto& [ms, text] : durations) EXPECT_EQ(DurationColumnText(ms), text) << ms;
  EXPECT_EQ(SizeColumnText(0), "0.000");
  EXPECT_EQ(SizeColumnText(1048576), "1.000");
  EXPECT_EQ(SizeColumnText(1572864), "1.500");
  EXPECT_EQ(SizeColumnText(uint64_t(5) << 30), "5120.000");  // beyond 32 bits
  EXPECT_EQ(CreatedColumnText(0), " ");
  EXPECT_EQ(FoundText(0), "0 레코딩들이 발견됨");
  EXPECT_EQ(FoundText(1), "1 레코딩이 발견됨");
  EXPECT_EQ(FoundText(2), "2 레코딩들이 발견됨");
}

TEST(RecordingColumns, CreatedTextIsLocalDateAndTime) {
  // DayStart gives local midnight, so adding 13:05:09 must read back as that local time on the
  // leap day.
  const int64_t t = *DayStart(2024, 2, 29) + 13 * 3600 + 5 * 60 + 9;
  EXPECT_EQ(CreatedColumnText(t), "2024-02-29 13:05:09");
}

// texts holds what the fields should show after reading, and rewrite marks each field whose shown
// text differs from what was typed.
struct DurationFieldCase {
  int mode;
  const char* hours;
  const char* minutes;
  const char* seconds;
  int expectedMode;
  int32_t limit;
  const char* shown[3];
  bool rewrite[3];
};

// Hours are capped at 999 and minutes and seconds at 59. Text that is empty or not a number reads
// as 0, and leading zeros are dropped ("007" becomes "7", marked for rewrite). A twenty-digit hour
// value caps at 999 instead of overflowing. At least 0:00:00 turns into any duration. Mode any
// keeps its typed texts but gives a limit of 0.
TEST(DurationFields, CapsAndRewritesFields) {
  const DurationFieldCase cases[] = {
      {kDurationAtMost, "0", "1", "0", kDurationAtMost, 60, {"0", "1", "0"}, {false, false, false}},
      {kDurationAtMost, "1234", "75", "0", kDurationAtMost, 999 * 3600 + 59 * 60, {"999", "59", "0"}, {true, true, false}},
      {kDurationAtLeast, "0", "0", "0", kDurationAny, 0, {"0", "0", "0"}, {false, false, false}},
      {kDurationAtLeast, "x", "", "7", kDurationAtLeast, 7, {"0", "0", "7"}, {true, true, false}},
      {kDurationAtMost, "1", "2", "99", kDurationAtMost, 3600 + 120 + 59, {"1", "2", "59"}, {false, false, true}},
      {kDurationAny, "5", "0", "0", kDurationAny, 0, {"5", "0", "0"}, {false, false, false}},
      {kDurationAtMost, "007", "0", "0", kDurationAtMost, 7 * 3600, {"7", "0", "0"}, {true, false, false}},
      {kDurationAtMost, "99999999999999999999", "0", "0", kDurationAtMost, 999 * 3600, {"999", "0", "0"}, {true, false, false}},
  };
  for (const DurationFieldCase& c : cases) {
    const LDurationFields fields = ReadDurationFields(c.mode, c.hours, c.minutes, c.seconds);
    // The trace names the typed fields, so a failing case can be told apart in the loop.
    SCOPED_TRACE(std::string(c.hours) + ":" + c.minutes + ":" + c.seconds);
    EXPECT_EQ(fields.mode, c.expectedMode);
    EXPECT_EQ(fields.limit, c.limit);
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(fields.texts[size_t(i)], c.shown[i]) << i;
      EXPECT_EQ(fields.rewrite[size_t(i)], c.rewrite[i]) << i;
    }
  }
}

TEST(DateRange, DayBoundsAndParsing) {
  int y = 0, m = 0, d = 0;
  // ParseDay needs the full year-month-day form. The rejected inputs cover a short month, month
  // 13, a two-digit year with trailing text, an empty string, a trailing space and 1969-12-31.
  ASSERT_TRUE(ParseDay("2025-03-09", &y, &m, &d));
  // Packing the three parts into one number checks them in a single comparison.
  EXPECT_EQ(y * 10000 + m * 100 + d, 20250309);
  for (const char* bad : {"2025-3", "2025-13-01", "25-03-09x", "", "1969-12-31", "2025-03-09 "})
    EXPECT_FALSE(ParseDay(bad, &y, &m, &d)) << bad;
  const int64_t start = *DayStart(2025, 3, 9), end = *DayEnd(2025, 3, 9);
  std::tm local{};
  const std::time_t t = std::time_t(end);
  localtime_r(&t, &local);
  // DayEnd is the last second of the local day: 23*3600 + 59*60 + 59 = 86399.
  EXPECT_EQ(local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec, 86399);
  EXPECT_GT(end, start);
  LRecordingFilter filter;
  filter.useDates = true;
  filter.from = end;
  filter.to = start;
  // DatesInverted reports a start after the end only while dates are in use, which the next case
  // shows.
  EXPECT_TRUE(DatesInverted(filter));
  filter.useDates = false;
  EXPECT_FALSE(DatesInverted(filter));
}

// The filter rules on one file's facts, without touching a disk.
struct FilterCase {
  const char* label;
  LRecordingFilter filter;
  // lengthMs is in milliseconds, while created is in seconds like DayStart.
  int64_t lengthMs;
  int64_t created;
  bool listed;
};

TEST(RecordingFilter, EveryRuleOnOneFile) {
  const int64_t day = *DayStart(2025, 6, 1);
  const int64_t dayEnd = *DayEnd(2025, 6, 1);
  const int64_t nextDay = *DayStart(2025, 6, 2);
  // Each helper builds a filter with just one rule set, so every case tests one rule on its own.
  auto dates = [&](int64_t from, int64_t to) {
    LRecordingFilter f;
    f.useDates = true;
    f.from = from;
    f.to = to;
    return f;
  };
  auto duration = [](int mode, int32_t limit) {
    LRecordingFilter f;
    f.durationMode = mode;
    f.durationLimit = limit;
    return f;
  };
  auto textIn = [](int column, const char* text) {
    LRecordingFilter f;
    f.useText = true;
    f.textColumn = column;
    f.text = text;
    return f;
  };
  // The text is one that would not match, but with the rule switched off the row must still be
  // listed.
  LRecordingFilter textOff = textIn(kColumnName, "zzz");
  textOff.useText = false;
  const int64_t noon = day + 12 * 3600;
  // The duration is cut to whole seconds before the limit applies, so 60900 ms counts as 60 and
  // passes at most 60 while 59999 fails at least 60. A length of 0 passes both modes with a limit
  // of 0. Both date bounds are inclusive, and 86370 is 23:59:30. Text matches a substring of the
  // column's shown text, ignoring case and with no wildcards. The size 1048 / 1048576 = 0.000999
  // is shown as "0.001". The location column is never matched.
  const FilterCase cases[] = {
      {"no filter", {}, 1000, noon, true},
      {"at most 60 keeps 60.9 s", duration(kDurationAtMost, 60), 60900, noon, true},
      {"at most 60 rejects 61.0 s", duration(kDurationAtMost, 60), 61000, noon, false},
      {"at least 60 keeps 60.0 s", duration(kDurationAtLeast, 60), 60000, noon, true},
      {"at least 60 rejects 59.999 s", duration(kDurationAtLeast, 60), 59999, noon, false},
      {"at least 0 keeps a damaged file", duration(kDurationAtLeast, 0), 0, noon, true},
      {"at most 0 keeps a damaged file", duration(kDurationAtMost, 0), 0, noon, true},
      {"23:59:30 on the last day is in", dates(day, dayEnd), 1000, day + 86370, true},
      {"00:00:00 the day after is out", dates(day, dayEnd), 1000, nextDay, false},
      {"the first second is in", dates(day, dayEnd), 1000, day, true},
      {"the second before is out", dates(day, dayEnd), 1000, day - 1, false},
      {"inverted range finds nothing", dates(dayEnd, day), 1000, noon, false},
      {"text in name ignores case", textIn(kColumnName, "TAKE"), 1000, noon, true},
      {"text not in name", textIn(kColumnName, "other"), 1000, noon, false},
      {"WAV in the format column", textIn(kColumnFormat, "WAV"), 1000, noon, true},
      {"mp3 not in the format column", textIn(kColumnFormat, "mp3"), 1000, noon, false},
      {"duration text", textIn(kColumnDuration, "0:00:01"), 1000, noon, true},
      {"date text", textIn(kColumnCreated, "2025-06-01 12:"), 1000, noon, true},
      {"size text", textIn(kColumnSize, "0.001"), 1000, noon, true},
      {"empty text lists everything", textIn(kColumnName, ""), 1000, noon, true},
      {"no wildcards", textIn(kColumnName, "ta*e"), 1000, noon, false},
      {"text off", textOff, 1000, noon, true},
      {"location is not searched", textIn(kColumnLocation, "zzz"), 1000, noon, true},
  };
  // MakeRecordingRow gives no row when the filter rejects the file, so has_value is the listed
  // result.
  for (const FilterCase& c : cases) {
    LFileFacts facts;
    facts.size = 1048;
    facts.created = c.created;
    const auto row = MakeRecordingRow("/rec/Take 1.wav", facts, c.lengthMs, c.filter);
    EXPECT_EQ(row.has_value(), c.listed) << c.label;
  }
}

// Every column sorts by CompareLogical on its shown text. Durations "0:02:00", "0:10:00" and
// "1:00:00" order by their digit runs. Sizes put 9.500 before 10.000 before 100.250. ".WAV" comes
// before ".wav" only through the byte tie-break.
TEST(RecordingSort, EveryColumnBothDirections) {
  std::vector<LRecordingRow> rows(3);
  const char* values[3][6] = {
      {"take 10", "0:10:00", ".wav", "2025-01-02 00:00:00", "10.000", "/r/take 10.wav"},
      {"Take 2", "0:02:00", ".mp3", "2025-01-10 00:00:00", "9.500", "/r/Take 2.mp3"},
      {"take 1", "1:00:00", ".WAV", "2024-12-31 23:59:59", "100.250", "/r/take 1.WAV"},
  };
  for (size_t r = 0; r < 3; ++r)
    for (size_t c = 0; c < 6; ++c) rows[r].columns[c] = values[r][c];
  const std::vector<std::string> expected[6] = {
      {"take 1", "Take 2", "take 10"}, {"Take 2", "take 10", "take 1"}, {"Take 2", "take 1", "take 10"},
      {"take 1", "take 10", "Take 2"}, {"Take 2", "take 10", "take 1"}, {"take 1", "Take 2", "take 10"},
  };
  for (int column = 0; column < 6; ++column) {
    for (bool ascending : {true, false}) {
      std::vector<LRecordingRow> sorted = rows;
      SortRecordingRows(sorted, column, ascending);
      std::vector<std::string> names;
      for (const LRecordingRow& row : sorted) names.push_back(row.columns[0]);
      std::vector<std::string> want = expected[column];
      // Descending is expected to be exactly the reverse of ascending. This holds because no two
      // rows tie in any column.
      if (!ascending) std::reverse(want.begin(), want.end());
      EXPECT_EQ(names, want) << "column " << column << (ascending ? " ascending" : " descending");
    }
  }
}

// The fixture fills a private folder with recordings of known lengths next to decoys: a text file,
// a raw .gsm file, a folder named folder.wav and a nested WAV in a subfolder. None of the decoys
// may be listed. It skips when lame is not installed.
class FolderSearch : public testing::Test {
protected:
  void SetUp() override {
    if (!test::HaveProgram("lame")) GTEST_SKIP() << "lame is not installed";
    folder_ = home_.File("recordings");
    ASSERT_TRUE(CreateFolderPath(folder_));
    ASSERT_TRUE(test::WriteWav(Path("Interview 10.wav"), 44100 * 61));            // 61.0 s
    ASSERT_TRUE(test::WriteWav(Path("interview 2.WAV"), 44100 * 60 + 39690));      // 60.9 s
    ASSERT_TRUE(test::WriteMp3(Path("a.b.mp3"), 3.0));
    ASSERT_TRUE(test::WriteGsmWav(Path("phone.wav"), 8000 * 4));                   // 4.0 s, GSM in WAV
    // A RIFF header cut short is still listed, with a length of 0.
    ASSERT_TRUE(test::WriteFileBytes(Path("damaged.wav"), {'R', 'I', 'F', 'F', 1, 2, 3}));
    ASSERT_TRUE(test::WriteFileBytes(Path("notes.txt"), {'x'}));
    ASSERT_TRUE(test::WriteFileBytes(Path("raw.gsm"), std::vector<uint8_t>(33 * 50, 0xD0)));
    ASSERT_TRUE(CreateFolderPath(Path("folder.wav")));
    ASSERT_TRUE(CreateFolderPath(Path("sub")));
    // 4410 samples are written one folder down. The file stays out of every result, so the search
    // does not descend into subfolders.
    ASSERT_TRUE(test::WriteWav(Path("sub/nested.wav"), 4410));
  }
  std::string Path(const std::string& name) const { return folder_ + "/" + name; }
  // Gathers the name column in result order, so the checks also test the sort.
  static std::vector<std::string> Names(const LSearchResult& result) {
    std::vector<std::string> names;
    for (const LRecordingRow& row : result.rows) names.push_back(row.columns[kColumnName]);
    return names;
  }

  test::PrivateHome home_;
  std::string folder_;
};

TEST_F(FolderSearch, ListsWavAndMp3RowsWithTheirColumns) {
  // The arguments after the filter are the sort column and the ascending flag. Names sort
  // logically and without case, putting "interview 2" before "Interview 10".
  const LSearchResult result = SearchRecordings(folder_, {}, kColumnName, true);
  EXPECT_EQ(Names(result), (std::vector<std::string>{"a.b", "damaged", "interview 2", "Interview 10", "phone"}));
  EXPECT_EQ(result.statusText, "5 레코딩들이 발견됨");
  const auto find = [&](const std::string& name) {
    return *std::find_if(result.rows.begin(), result.rows.end(),
                         [&](const LRecordingRow& row) { return row.columns[kColumnName] == name; });
  };
  EXPECT_EQ(find("Interview 10").columns[kColumnDuration], "0:01:01");
  // 60.9 s is cut to whole seconds and shows as 0:01:00.
  EXPECT_EQ(find("interview 2").columns[kColumnDuration], "0:01:00");
  EXPECT_EQ(find("interview 2").columns[kColumnFormat], ".WAV");
  EXPECT_EQ(find("a.b").columns[kColumnFormat], ".mp3");
  EXPECT_EQ(find("a.b").columns[kColumnDuration], "0:00:03");
  EXPECT_EQ(find("phone").columns[kColumnDuration], "0:00:04");
  EXPECT_EQ(find("damaged").columns[kColumnDuration], "0:00:00");
  // The seven-byte damaged file rounds to 0.000 MiB.
  EXPECT_EQ(find("damaged").columns[kColumnSize], "0.000");
  const LRecordingRow wav = find("Interview 10");
  EXPECT_EQ(wav.columns[kColumnLocation], Path("Interview 10.wav"));
  struct stat info {};
  ASSERT_EQ(stat(Path("Interview 10.wav").c_str(), &info), 0);
  EXPECT_EQ(wav.columns[kColumnSize], SizeColumnText(uint64_t(info.st_size)));
  // Made a moment ago: today's date and a time close to now.
  const std::time_t now = std::time(nullptr);
  // The creation time must fall within two minutes of now.
  EXPECT_LE(std::llabs(wav.created - int64_t(now)), 120);
  EXPECT_EQ(wav.columns[kColumnCreated], CreatedColumnText(wav.created));
}

// At most 60 seconds drops Interview 10 (61 s) but keeps interview 2, whose 60.9 s counts as 60.
// "MP3" matches ".mp3" because case is ignored.
TEST_F(FolderSearch, DurationAndTextFiltersOnRealFiles) {
  LRecordingFilter atMostMinute;
  atMostMinute.durationMode = kDurationAtMost;
  atMostMinute.durationLimit = 60;
  EXPECT_EQ(Names(SearchRecordings(folder_, atMostMinute, kColumnName, true)),
            (std::vector<std::string>{"a.b", "damaged", "interview 2", "phone"}));
  LRecordingFilter mp3;
  mp3.useText = true;
  mp3.textColumn = kColumnFormat;
  mp3.text = "MP3";
  const LSearchResult one = SearchRecordings(folder_, mp3, kColumnName, true);
  EXPECT_EQ(Names(one), (std::vector<std::string>{"a.b"}));
  EXPECT_EQ(one.statusText, "1 레코딩이 발견됨");
}

TEST_F(FolderSearch, DateRangeAroundTheRealCreationTimes) {
  std::tm today{};
  const std::time_t now = std::time(nullptr);
  localtime_r(&now, &today);
  const int y = today.tm_year + 1900, m = today.tm_mon + 1, d = today.tm_mday;
  LRecordingFilter filter;
  filter.useDates = true;
  filter.from = *DayStart(y, m, d);
  filter.to = *DayEnd(y, m, d);
  // Today's range holds all five files created by SetUp. A range in 2001 finds none without being
  // flagged as inverted.
  EXPECT_EQ(SearchRecordings(folder_, filter, 0, true).rows.size(), 5u);
  filter.from = *DayStart(2001, 1, 1);
  filter.to = *DayEnd(2001, 1, 2);
  const LSearchResult none = SearchRecordings(folder_, filter, 0, true);
  EXPECT_TRUE(none.rows.empty());
  EXPECT_FALSE(none.datesInverted);
  filter.from = *DayStart(y, m, d);
  // An end one second before the start sets datesInverted. The search then lists nothing but still
  // gives the usual zero-count status.
  filter.to = filter.from - 1;
  const LSearchResult inverted = SearchRecordings(folder_, filter, 0, true);
  EXPECT_TRUE(inverted.datesInverted);
  EXPECT_TRUE(inverted.rows.empty());
  EXPECT_EQ(inverted.statusText, "0 레코딩들이 발견됨");
}

// With the cache, a new filter and sort reuse the stored lengths and open no file. In the second
// search, descending duration puts the 61 s file first.
TEST_F(FolderSearch, FilterChangeReopensNoUnchangedFile) {
  LRecordingLengthCache cache;
  const LSearchResult first = SearchRecordings(folder_, {}, 0, true, &cache);
  EXPECT_EQ(first.filesOpened, 5u);
  LRecordingFilter filter;
  filter.useText = true;
  filter.text = "interview";
  const LSearchResult second = SearchRecordings(folder_, filter, 1, false, &cache);
  EXPECT_EQ(second.filesOpened, 0u);
  EXPECT_EQ(Names(second), (std::vector<std::string>{"Interview 10", "interview 2"}));
  // A changed file (new size) is read again, and its new length shows.
  ASSERT_TRUE(test::WriteWav(Path("interview 2.WAV"), 44100 * 5));
  // Only the rewritten file is opened again. At 5 s it is now the shortest, so it sorts last in
  // descending duration.
  const LSearchResult third = SearchRecordings(folder_, filter, 1, false, &cache);
  EXPECT_EQ(third.filesOpened, 1u);
  EXPECT_EQ(third.rows.back().columns[kColumnDuration], "0:00:05");
  // A removed file leaves the cache.
  ASSERT_EQ(unlink(Path("phone.wav").c_str()), 0);
  (void)SearchRecordings(folder_, {}, 0, true, &cache);
  // Four is the five recordings first opened minus phone.wav, so the cache holds only recordings
  // the folder still lists.
  EXPECT_EQ(cache.Size(), 4u);
}

TEST_F(FolderSearch, VanishedFolderGivesNoRows) {
  test::RunCommand("rm -rf '" + folder_ + "'");
  LRecordingLengthCache cache;
  // A removed folder, an empty path and a folder that never existed all give no rows and the
  // zero-count status, and the search does not fail.
  for (const std::string& folder : {folder_, std::string(), home_.File("never-made")}) {
    const LSearchResult result = SearchRecordings(folder, {}, 0, true, &cache);
    EXPECT_TRUE(result.rows.empty()) << folder;
    EXPECT_EQ(result.statusText, "0 레코딩들이 발견됨");
  }
}

// Quotes, shell characters, a tab, a newline, Hangul and a 255-byte stem must all be found with
// the name column equal to the stem exactly. The 8820 samples read as 200 ms and show as 0:00:00.
TEST(SearchNames, SpecialCharactersHangulAndLongNames) {
  test::PrivateHome home;
  const std::string folder = home.File("names");
  ASSERT_TRUE(CreateFolderPath(folder));
  const std::string longStem(251, 'n');  // 255 bytes with ".wav"
  const std::vector<std::string> stems = {"녹음 2024-05-01 (아침)", "quote\" back\\slash ' $HOME `x` ; | & * ? < > :",
                                          "tab\there", "new\nline", longStem, "%20 #hash @at !bang ~tilde"};
  for (const std::string& stem : stems) ASSERT_TRUE(test::WriteWav(folder + "/" + stem + ".wav", 8820)) << stem;
  const LSearchResult result = SearchRecordings(folder, {}, 0, true);
  ASSERT_EQ(result.rows.size(), stems.size());
  for (const std::string& stem : stems) {
    const auto row = std::find_if(result.rows.begin(), result.rows.end(),
                                  [&](const LRecordingRow& r) { return r.columns[kColumnName] == stem; });
    ASSERT_NE(row, result.rows.end()) << stem;
    EXPECT_EQ(row->columns[kColumnDuration], "0:00:00");
    EXPECT_EQ(row->lengthMs, 200);
  }
  LRecordingFilter hangul;
  hangul.useText = true;
  hangul.text = "아침";
  // Filtering on a Hangul word inside the parentheses finds just that one file.
  EXPECT_EQ(SearchRecordings(folder, hangul, 0, true).rows.size(), 1u);
}

// The tool prints the same rows and the status line.
TEST_F(FolderSearch, ToolPrintsRowsAndStatus) {
  std::string out;
  // --at-most 0:01:00 keeps files of up to 60 s and --sort 1:desc orders by duration, longest
  // first. --text 2=wav matches the format column without case, dropping the mp3. That leaves
  // three rows and one status line.
  ASSERT_EQ(test::RunCommand(std::string(AURIVO_TOOL_PATH) + " search '" + folder_ +
                                 "' --at-most 0:01:00 --sort 1:desc --text 2=wav",
                             &out),
            0);
  std::vector<std::string> lines;
  std::istringstream stream(out);
  for (std::string line; std::getline(stream, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), 4u);
  struct stat info {};
  ASSERT_EQ(stat(Path("interview 2.WAV").c_str(), &info), 0);
  // Each row prints the six columns separated by tabs. Row 2 of a search by name ascending is
  // "interview 2", which supplies its expected creation text.
  EXPECT_EQ(lines[0], "interview 2\t0:01:00\t.WAV\t" + SearchRecordings(folder_, {}, 0, true).rows[2].columns[3] +
                          "\t" + SizeColumnText(uint64_t(info.st_size)) + "\t" + Path("interview 2.WAV"));
  EXPECT_TRUE(lines[1].starts_with("phone\t0:00:04\t.wav\t"));
  EXPECT_TRUE(lines[2].starts_with("damaged\t0:00:00\t.wav\t"));
  EXPECT_EQ(lines[3], "3 레코딩들이 발견됨");

  // status is the tool's exit code. An empty lastLine means only the exit code is checked.
  struct ToolCase {
    std::string arguments;
    int status;
    std::string lastLine;
  };
  // A missing folder still exits 0 with no rows. At least 0:00:00 lists all five, and a lone
  // --from or --to bounds only one side. Exit code 2 comes from the location column in --text,
  // sort column 6, a duration without three parts, both duration limits together, month 13 and no
  // arguments.
  const std::vector<ToolCase> cases = {
      {"'" + home_.File("gone") + "'", 0, "0 레코딩들이 발견됨"},
      {"'" + folder_ + "' --at-least 0:01:01", 0, "1 레코딩이 발견됨"},
      {"'" + folder_ + "' --at-least 0:0:0", 0, "5 레코딩들이 발견됨"},
      {"'" + folder_ + "' --from 2001-01-01 --to 2001-01-31", 0, "0 레코딩들이 발견됨"},
      {"'" + folder_ + "' --from 2001-01-01", 0, "5 레코딩들이 발견됨"},
      {"'" + folder_ + "' --to 2001-01-01", 0, "0 레코딩들이 발견됨"},
      {"'" + folder_ + "' --text 5=x", 2, ""},
      {"'" + folder_ + "' --sort 6", 2, ""},
      {"'" + folder_ + "' --at-most 1:00", 2, ""},
      {"'" + folder_ + "' --at-most 0:01:00 --at-least 0:00:01", 2, ""},
      {"'" + folder_ + "' --from 2001-13-01", 2, ""},
      {"", 2, ""},
  };
  for (const ToolCase& c : cases) {
    std::string printed;
    EXPECT_EQ(test::RunCommand(std::string(AURIVO_TOOL_PATH) + " search " + c.arguments + " 2>/dev/null", &printed),
              c.status)
        << c.arguments;
    if (!c.lastLine.empty()) {
      ASSERT_FALSE(printed.empty());
      // The final newline is dropped so the text after the last remaining newline is the status
      // line.
      printed.pop_back();
      EXPECT_EQ(printed.substr(printed.find_last_of('\n') + 1), c.lastLine) << c.arguments;
    }
  }
  std::string errors;
  // Inverted dates still exit 0, but they print the inverted-dates message on standard error. The
  // redirect order sends that error text to the capture and discards the rows.
  EXPECT_EQ(test::RunCommand(std::string(AURIVO_TOOL_PATH) + " search '" + folder_ +
                                 "' --from 2025-02-02 --to 2025-02-01 2>&1 >/dev/null",
                             &errors),
            0);
  EXPECT_EQ(errors, "'날짜 까지'는 '날짜로 부터' 뒤에 와야 함\n");
}

TEST(FileFacts, BirthTimeWhereGivenElseModificationTime) {
  // The birth time is used only when one is given and nonzero. Otherwise the modification time is
  // used.
  EXPECT_EQ(ChooseCreationTime(true, 100, 200), 100);
  EXPECT_EQ(ChooseCreationTime(false, 100, 200), 200);
  EXPECT_EQ(ChooseCreationTime(true, 0, 200), 200);
  test::TempDir dir;
  ASSERT_TRUE(test::WriteFileBytes(dir.File("f"), {1, 2, 3}));
  // An old modification time does not move a birth time the file system keeps.
  ASSERT_EQ(test::RunCommand("touch -m -d '2001-02-03 04:05:06' '" + dir.File("f") + "'"), 0);
  LFileFacts facts;
  ASSERT_TRUE(ReadFileFacts(dir.File("f"), &facts));
  EXPECT_EQ(facts.size, 3u);
  EXPECT_TRUE(facts.regular);
  std::string birth;
  test::RunCommand("stat -c %W '" + dir.File("f") + "'", &birth);
  // stat prints 0 for %W when the file system keeps no birth time, and then the expected value
  // falls back to the modification time in whole seconds.
  const int64_t expected = std::stoll(birth) > 0 ? std::stoll(birth) : facts.modifiedNs / 1000000000;
  EXPECT_EQ(facts.created, expected);
  // A missing file makes ReadFileFacts report failure.
  EXPECT_FALSE(ReadFileFacts(dir.File("missing"), &facts));
}

}  // namespace
}  // namespace aurivo
