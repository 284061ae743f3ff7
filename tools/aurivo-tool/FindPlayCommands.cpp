// search and backup: the Find & Play list and the folder backup for scripts.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "codecs/Mp3EncodeSink.h"
#include "findplay/Backup.h"
#include "findplay/FindPlayTexts.h"
#include "findplay/RecordingSearch.h"
#include "tools/aurivo-tool/Commands.h"

namespace aurivo::tool {

namespace {

constexpr const char* kSearchUsage =
    "usage: search FOLDER [--text COLUMN=TEXT] [--from YYYY-MM-DD] [--to YYYY-MM-DD] "
    "[--at-most H:MM:SS | --at-least H:MM:SS] [--sort COLUMN[:desc]]";
constexpr const char* kBackupUsage = "usage: backup --format N --to FOLDER [--overwrite|--skip] FILE...";

// Accepts only a single digit from 0 to last. With last 4, "3" gives 3, while "5", "03" and "" are
// refused.
bool ParseColumn(const std::string& text, int last, int* column) {
  if (text.size() != 1 || text[0] < '0' || text[0] > char('0' + last)) return false;
  *column = text[0] - '0';
  return true;
}

// "H:MM:SS" into the three duration fields (each capped as the window caps them).
bool ParseDuration(const std::string& text, std::string fields[3]) {
  size_t start = 0;
  for (int i = 0; i < 3; ++i) {
    const size_t colon = text.find(':', start);
    // The first two fields must end at a colon and the third must not. For example, "1:02:03"
    // gives {"1","02","03"}, "1:02" fails on the third field, and "1:2:3:4" fails because the
    // third field contains a colon.
    if ((i < 2) == (colon == std::string::npos)) return false;
    fields[i] = text.substr(start, i < 2 ? colon - start : std::string::npos);
    // Only digits are allowed, so signs, spaces and empty fields such as "1::03" are refused. This
    // function sets no upper limit on any field.
    if (fields[i].empty() || fields[i].find_first_not_of("0123456789") != std::string::npos) return false;
    start = colon + 1;
  }
  return true;
}

// Collects the options into an LRecordingFilter, takes exactly one positional argument as the
// folder, runs the search and prints the rows as tab-separated columns followed by the status
// line. It returns kExitOk whenever the arguments parse, even if no rows match.
int RunSearch(const std::vector<std::string>& args) {
  LRecordingFilter filter;
  std::string folder;
  int sortColumn = kColumnName;
  bool ascending = true;
  bool haveFrom = false, haveTo = false;
  int durationMode = kDurationAny;
  // Zeros are the default, so ReadDurationFields still gets valid text when no duration option is
  // given and the mode stays kDurationAny.
  std::string fields[3] = {"0", "0", "0"};
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    const bool hasValue = i + 1 < args.size();
    if (a == "--text" && hasValue) {
      const std::string& value = args[++i];
      const size_t eq = value.find('=');
      // The split is at the first '=', so the text may itself contain '=' and may be empty. For
      // example, "2=a=b" searches column 2 for "a=b".
      if (eq == std::string::npos || !ParseColumn(value.substr(0, eq), kTextColumnCount - 1, &filter.textColumn))
        return Fail(kExitUsage, "bad --text '" + value + "' (COLUMN=TEXT, column 0 to 4)");
      filter.useText = true;
      filter.text = value.substr(eq + 1);
    } else if ((a == "--from" || a == "--to") && hasValue) {
      int year = 0, month = 0, day = 0;
      const std::string& value = args[++i];
      // --from takes the start of its day and --to the end of its day, so both named days are
      // included. A date ParseDay refuses, and a nullopt from DayStart or DayEnd, both end in the
      // same usage error.
      const auto bound = ParseDay(value, &year, &month, &day)
                             ? (a == "--from" ? DayStart(year, month, day) : DayEnd(year, month, day))
                             : std::nullopt;
      if (!bound) return Fail(kExitUsage, "bad " + a + " '" + value + "' (YYYY-MM-DD)");
      (a == "--from" ? filter.from : filter.to) = *bound;
      (a == "--from" ? haveFrom : haveTo) = true;
    } else if ((a == "--at-most" || a == "--at-least") && hasValue) {
      // The check runs before parsing, so a second duration option is refused even when it repeats
      // the first kind.
      if (durationMode != kDurationAny) return Fail(kExitUsage, "--at-most and --at-least exclude each other");
      if (!ParseDuration(args[++i], fields)) return Fail(kExitUsage, "bad " + a + " '" + args[i] + "' (H:MM:SS)");
      durationMode = a == "--at-most" ? kDurationAtMost : kDurationAtLeast;
    } else if (a == "--sort" && hasValue) {
      std::string value = args[++i];
      // The length must exceed 5 so that ":desc" alone is not stripped to an empty column.
      // "3:desc" sorts column 3 in descending order.
      if (value.size() > 5 && value.ends_with(":desc")) {
        ascending = false;
        value.resize(value.size() - 5);
      }
      if (!ParseColumn(value, kRecordingColumnCount - 1, &sortColumn))
        return Fail(kExitUsage, "bad --sort '" + args[i] + "' (COLUMN[:desc], column 0 to 5)");
    } else if (a.rfind("--", 0) == 0 || !folder.empty()) {
      return Fail(kExitUsage, kSearchUsage);
    } else {
      folder = a;
    }
  }
  if (folder.empty()) return Fail(kExitUsage, kSearchUsage);
  if (haveFrom || haveTo) {
    filter.useDates = true;
    // When only --from is given, the upper bound is opened to INT64_MAX. When only --to is given,
    // filter.from keeps the default from LRecordingFilter.
    if (!haveTo) filter.to = INT64_MAX;
  }
  const LDurationFields duration = ReadDurationFields(durationMode, fields[0], fields[1], fields[2]);
  filter.durationMode = duration.mode;
  filter.durationLimit = duration.limit;

  const LSearchResult result = SearchRecordings(folder, filter, sortColumn, ascending);
  // Inverted dates only produce a warning on standard error; the rows and status are still
  // printed.
  if (result.datesInverted) std::cerr << findplay_text::kInvertedDates << "\n";
  std::string out;
  for (const LRecordingRow& row : result.rows) {
    // Columns are joined with tabs, and only the first column has no tab in front. The whole
    // output is built in memory and written with a single fwrite.
    for (int c = 0; c < kRecordingColumnCount; ++c) out += (c ? "\t" : "") + row.columns[size_t(c)];
    out += "\n";
  }
  out += result.statusText + "\n";
  std::fwrite(out.data(), 1, out.size(), stdout);
  return kExitOk;
}

// Says how existing backup targets are handled: kFail cancels, and the other two answer every
// question the same way.
enum class LExisting : uint8_t { kFail, kOverwrite, kSkip };

// Answers the backup's questions from the command line; messages go to
// standard error.
class LToolBackupUi final : public LFileActionUi {
public:
  explicit LToolBackupUi(LExisting existing) : existing_(existing) {}
  void ShowMessage(const LActionMessage& message) override { std::cerr << message.text << "\n"; }
  // A saved file is never overwritten and renamed files are never replaced. Only targets that
  // already exist follow the command line.
  LRepeatableAnswer AskOverwriteSaved() override { return {LAnswer::kNo, false}; }
  LRepeatableAnswer AskOverwriteBackup(const std::string& target) override {
    // The flag in the returned pair is set for the overwrite and skip answers and cleared for the
    // cancel answer below.
    if (existing_ == LExisting::kOverwrite) return {LAnswer::kYes, true};
    if (existing_ == LExisting::kSkip) return {LAnswer::kNo, true};
    // With neither --overwrite nor --skip, the first existing target stops the backup and names
    // the option to pass.
    std::cerr << "aurivo-tool: '" << target << "' exists; pass --overwrite or --skip\n";
    return {LAnswer::kCancel, false};
  }
  bool AskOverwriteRenamed() override { return false; }

private:
  LExisting existing_;
};

int RunBackupCommand(const std::vector<std::string>& args) {
  LBackupRequest request;
  request.format = -1;
  LExisting existing = LExisting::kFail;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    const bool hasValue = i + 1 < args.size();
    if (a == "--format" && hasValue) {
      const std::string& value = args[++i];
      // Only a single digit below kBackupFormatCount is accepted, so "05" and "6" are refused.
      if (value.size() != 1 || value[0] < '0' || value[0] >= char('0' + kBackupFormatCount))
        return Fail(kExitUsage, "bad --format '" + value + "' (0 to 5)");
      request.format = value[0] - '0';
    } else if (a == "--to" && hasValue) {
      request.folder = args[++i];
    } else if (a == "--overwrite" || a == "--skip") {
      const LExisting wanted = a == "--overwrite" ? LExisting::kOverwrite : LExisting::kSkip;
      // Repeating the same flag is allowed, but mixing --overwrite with --skip is not.
      if (existing != LExisting::kFail && existing != wanted)
        return Fail(kExitUsage, "--overwrite and --skip exclude each other");
      existing = wanted;
    } else if (a.rfind("--", 0) == 0) {
      return Fail(kExitUsage, "unknown option '" + a + "'; " + kBackupUsage);
    } else {
      request.files.push_back(a);
    }
  }
  if (request.format < 0 || request.folder.empty() || request.files.empty()) return Fail(kExitUsage, kBackupUsage);
  // Formats with a positive bit rate need the MP3 encoder, and this is checked before any file is
  // written.
  if (BackupBitRate(request.format) > 0 && !EnsureComponent(kMp3ComponentName))
    return Fail(kExitFailed, "the MP3 encoder (mp3enc, or lame on PATH) is not installed");
  LToolBackupUi ui(existing);
  const LBackupOutcome outcome = RunBackup(request, ui);
  // Written and skipped targets are listed even when the backup ends early. Any result other than
  // kDone exits with kExitFailed.
  for (const std::string& target : outcome.written) std::cout << target << "\n";
  for (const std::string& target : outcome.skipped) std::cout << "skipped\t" << target << "\n";
  return outcome.result == LActionResult::kDone ? kExitOk : kExitFailed;
}

const LCommandRegistrar search("search", &RunSearch);
const LCommandRegistrar backup("backup", &RunBackupCommand);

}  // namespace

}  // namespace aurivo::tool
