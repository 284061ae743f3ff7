// Compress and back up, disc lists and the companion launcher: real
// recordings (WAV, GSM in WAV, MP3 through lame), a registry of our own in
// which a small script stands in for the companions and writes down what it
// was given, and the tool's backup command.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <sstream>

#include "FindPlayFixtures.h"
#include "app/core/SettingsKeys.h"
#include "codecs/OpenRecording.h"
#include "engine/TimeText.h"
#include "findplay/Backup.h"
#include "findplay/Companions.h"
#include "findplay/DiscLists.h"
#include "findplay/FileActions.h"
#include "findplay/FindPlayTexts.h"
#include "findplay/RecordingSearch.h"
#include "platform/FileFacts.h"
#include "platform/Process.h"
#include "platform/RegistryFile.h"

namespace aurivo {
namespace {

namespace text = findplay_text;

// Splits on '\n' only, so a '\r' before it stays in the line; a last line without a newline is
// still kept, and empty text gives no lines.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream stream(text);
  for (std::string line; std::getline(stream, line);) lines.push_back(line);
  return lines;
}

// The success flag of the listing is dropped, so a folder that cannot be listed reads the same as
// one whose listing added nothing; the emptiness checks below rely on that.
std::vector<std::string> FolderNames(const std::string& folder) {
  std::vector<std::string> names;
  (void)ListFolderFiles(folder, &names);
  return names;
}

// Length in milliseconds from the frame count and sample rate, or -1 when the file cannot be
// opened, which puts an undecodable target far outside any tolerance against a real source.
int64_t LengthMs(const std::string& path) {
  LSoundSourceRef source = OpenRecording(path);
  return source->Usable() ? FramesToMs(source->End(), source->SampleRate()) : -1;
}

class Backup : public testing::Test {
protected:
  void SetUp() override {
    // MP3 sources are written with lame, so without it every test of this fixture is skipped, not
    // failed.
    if (!test::HaveProgram("lame")) GTEST_SKIP() << "lame is not installed";
    folder_ = home_.File("recordings");
    out_ = home_.File("backup");
    // Both folders lie inside the private home, so nothing a test writes reaches the real user
    // folders.
    ASSERT_TRUE(CreateFolderPath(folder_));
    ASSERT_TRUE(CreateFolderPath(out_));
  }
  std::string Path(const std::string& name) const { return folder_ + "/" + name; }
  // A companion that writes its action and arguments, one a line, to `log`.
  std::string RegisterCompanion(const std::string& identifier, const std::string& log, bool machine = false) {
    // The script writes to a .part file and then renames it, so the log appears whole at once;
    // WaitForLines only polls for the log to exist and would otherwise read a half-written list.
    // The first line is the action taken from the AURIVO_COMPANION_ACTION environment variable,
    // and the arguments follow one per line.
    const std::string script = home_.File(identifier + ".sh");
    const std::string body = "#!/bin/sh\n{ printf '%s\\n' \"$AURIVO_COMPANION_ACTION\"; for a in \"$@\"; do printf "
                             "'%s\\n' \"$a\"; done; } > \"" + log + ".part\"\nmv \"" + log + ".part\" \"" + log + "\"\n";
    EXPECT_TRUE(test::WriteFileBytes(script, std::vector<uint8_t>(body.begin(), body.end())));
    // Executable by its owner and readable by all; one test later drops it to 0644 so the entry
    // exists but cannot be run.
    EXPECT_EQ(chmod(script.c_str(), 0755), 0);
    // The launcher looks the companion up by the Path value under this key.
    const std::string key = "Software\\Orvel Software\\Components\\" + identifier;
    // machine writes into a registry file kept in the private home, and the default writes under
    // the current user's root, so both places where a companion can be registered get used.
    if (machine) {
      EXPECT_TRUE(LRegistryFile(home_.File("machine-registry.txt"), true).SetText(key, "Path", script));
    } else {
      EXPECT_TRUE(LRegistryFile(LRegistryRoot::kCurrentUser).SetText(key, "Path", script));
    }
    return script;
  }
  static std::vector<std::string> WaitForLines(const std::string& log) {
    // The companion runs apart from the test, so this waits up to 500 rounds of 10 ms, five
    // seconds in all, and then reads anyway; a log that never appears fails the comparison instead
    // of hanging the test.
    for (int i = 0; i < 500 && !PathExists(log); ++i) usleep(10000);
    return Lines(test::ReadFileText(log));
  }

  test::PrivateHome home_;
  std::string folder_, out_;
  test::ScriptedUi ui_;
};

// One backup format and what its output must look like when it is read back.
struct FormatCase {
  int format;
  const char* extension;
  // The ReaderName expected for the decoded target, empty for plain copies, which are never
  // decoded.
  const char* reader;
  // A zero rate means the rate and channel checks are skipped for that format.
  int rate;
  int channels;
  int64_t toleranceMs;  // encoder delay and padding (MP3), whole 20 ms blocks (GSM)
};

TEST_F(Backup, EveryFormatDecodesToTheRightLength) {
  // The WAV name holds Hangul, blanks and double quotes, so every format also has to carry an
  // awkward name through.
  const std::string wav = Path("녹음 \"wav\" 1.wav"), mp3 = Path("music.mp3"), gsm = Path("phone.wav");
  // Three seconds of stereo at 44.1 kHz.
  ASSERT_TRUE(test::WriteWav(wav, 44100 * 3, 44100, 2));
  ASSERT_TRUE(test::WriteMp3(mp3, 2.0));
  // 32,000 frames, four seconds at 8 kHz.
  ASSERT_TRUE(test::WriteGsmWav(gsm, 8000 * 4));
  // A copy must match byte for byte, so it needs no tolerance; the 40 ms for GSM allows two 20 ms
  // blocks.
  const FormatCase cases[] = {
      {kBackupCopy, "", "", 0, 0, 0},
      {kBackupMp3Cbr64, ".mp3", "mp3", 0, 0, 80},
      {kBackupMp3Cbr128, ".mp3", "mp3", 0, 0, 80},
      {kBackupMp3Cbr320, ".mp3", "mp3", 0, 0, 80},
      {kBackupWavPcm, ".wav", "wav-pcm16", 44100, 2, 2},
      {kBackupWavGsm, ".wav", "wav-gsm", 8000, 1, 40},
  };
  for (const FormatCase& c : cases) {
    SCOPED_TRACE("format " + std::to_string(c.format));
    // Each format starts from an empty target folder; otherwise the targets of the previous format
    // would already exist and the run would ask whether to overwrite them.
    test::RunCommand("rm -rf '" + out_ + "' && mkdir '" + out_ + "'");
    test::ScriptedUi ui;
    // The request is the format, whether it goes to disc, the target folder and the sources in
    // order; written follows that same order.
    const LBackupOutcome outcome = RunBackup({c.format, false, out_, {wav, mp3, gsm}}, ui);
    ASSERT_EQ(outcome.result, LActionResult::kDone);
    EXPECT_TRUE(ui.messages.empty());
    // One progress title for the whole run, not one per file.
    EXPECT_EQ(ui.titles, std::vector<std::string>{"파일 압축..."});
    ASSERT_EQ(outcome.written.size(), 3u);
    const std::string sources[3] = {wav, mp3, gsm};
    for (size_t i = 0; i < 3; ++i) {
      const std::string& target = outcome.written[i];
      // A copy keeps the whole file name; any other format takes RecordingName of it and adds its
      // own extension, so music.mp3 under a WAV format must come out as RecordingName("music.mp3")
      // + ".wav".
      const std::string expectedName =
          c.format == kBackupCopy ? FileNameOf(sources[i])
                                  : RecordingName(FileNameOf(sources[i])) + c.extension;
      EXPECT_EQ(target, out_ + "/" + expectedName);
      if (c.format == kBackupCopy) {
        EXPECT_EQ(test::ReadFileBytes(target), test::ReadFileBytes(sources[i]));
        continue;
      }
      LSoundSourceRef decoded = OpenRecording(target);
      ASSERT_TRUE(decoded->Usable()) << target;
      EXPECT_EQ(ReaderName(*decoded), c.reader);
      if (c.rate) {
        EXPECT_EQ(decoded->SampleRate(), c.rate);
        EXPECT_EQ(decoded->Channels(), c.channels);
      }
      // Compares the decoded target with the decoded source, so the tolerance covers only what the
      // encoder adds or rounds.
      EXPECT_NEAR(double(LengthMs(target)), double(LengthMs(sources[i])), double(c.toleranceMs)) << target;
      if (BackupBitRate(c.format) > 0) {
        // Constant bit rate: the size follows from the rate and the length.
        LFileFacts facts;
        ASSERT_TRUE(ReadFileFacts(target, &facts));
        // The formula reads the bit rate as kbit/s: times 125 gives bytes per second. A rate of
        // 128 on the 3000 ms source gives 128 × 125 × 3000 / 1000 = 48,000 bytes.
        const double expected = BackupBitRate(c.format) * 125.0 * double(LengthMs(sources[i])) / 1000.0;
        // Ten percent plus 2000 bytes for headers and framing, so 48,000 may be off by up to
        // 6,800.
        EXPECT_NEAR(double(facts.size), expected, expected * 0.1 + 2000) << target;
      }
    }
    // No temporary copies or hidden outputs are left behind.
    EXPECT_EQ(FolderNames(out_).size(), 3u);
    // Staged copies in BackupCopyFolder must be gone after a finished run, not only stray files
    // beside the targets.
    EXPECT_TRUE(FolderNames(BackupCopyFolder()).empty());
  }
}

TEST_F(Backup, ExistingTargetsAskWithRepeatForAll) {
  std::vector<std::string> files;
  // Three sources of 441 frames, a hundredth of a second at 44.1 kHz, so each copy is quick.
  for (const char* name : {"1.wav", "2.wav", "3.wav"}) {
    files.push_back(Path(name));
    ASSERT_TRUE(test::WriteWav(files.back(), 441));
  }
  // Puts a one-byte file under each source's name in out_, so every target exists before each
  // case.
  const auto reset = [&] {
    for (const char* name : {"1.wav", "2.wav", "3.wav"}) ASSERT_TRUE(test::WriteFileBytes(out_ + "/" + name, {5}));
  };
  struct AnswerCase {
    const char* label;
    LRepeatableAnswer answer;
    LActionResult result;
    size_t questions;
    size_t written;
    size_t skipped;
  };
  // With repeat set, the first answer covers the remaining files, so one question is enough; no
  // skips every file; cancel ends the run at the first question with nothing written or skipped.
  const AnswerCase cases[] = {
      {"yes, once each", {LAnswer::kYes, false}, LActionResult::kDone, 3, 3, 0},
      {"yes to all", {LAnswer::kYes, true}, LActionResult::kDone, 1, 3, 0},
      {"no, once each", {LAnswer::kNo, false}, LActionResult::kDone, 3, 0, 3},
      {"no to all", {LAnswer::kNo, true}, LActionResult::kDone, 1, 0, 3},
      {"cancel", {LAnswer::kCancel, false}, LActionResult::kCancelled, 1, 0, 0},
  };
  for (const AnswerCase& c : cases) {
    SCOPED_TRACE(c.label);
    reset();
    test::ScriptedUi ui;
    ui.backupAnswer = c.answer;
    // Plain copies keep the source names, which is what makes every target collide.
    const LBackupOutcome outcome = RunBackup({kBackupCopy, false, out_, files}, ui);
    EXPECT_EQ(outcome.result, c.result);
    EXPECT_EQ(ui.backupQuestions.size(), c.questions);
    EXPECT_EQ(outcome.written.size(), c.written);
    EXPECT_EQ(outcome.skipped.size(), c.skipped);
    // The first question is always about 1.wav, so the files are handled in the order given.
    EXPECT_EQ(ui.backupQuestions.front(), out_ + "/1.wav");
    EXPECT_TRUE(ui.messages.empty());
  }
  // The question puts the path on its own indented line between blank lines, with \r\n breaks.
  EXPECT_EQ(BackupOverwriteText("/b/1.wav"),
            "대상 폴더에 같은 이름의 기존 파일이 있음:\r\n\r\n    /b/1.wav\r\n\r\n이 파일을 덮어쓰기 하시겠습니까?");
}

TEST_F(Backup, FailuresGiveTheirMessages) {
  const std::string good = Path("good.wav");
  ASSERT_TRUE(test::WriteWav(good, 4410));
  const std::string damaged = Path("damaged.wav");
  // Six bytes that start like a RIFF file but end before any header, so the file is found but
  // cannot be read as audio.
  ASSERT_TRUE(test::WriteFileBytes(damaged, {'R', 'I', 'F', 'F', 0, 0}));
  struct FailureCase {
    const char* label;
    LBackupRequest request;
    std::string_view message;
  };
  // A vanished source gives the same message whether it is copied or encoded, and a missing folder
  // gives the same message as an empty folder name.
  const FailureCase cases[] = {
      {"deleted before a copy", {kBackupCopy, false, out_, {Path("gone.wav")}}, text::kFileNotFound},
      {"deleted before an encode", {kBackupWavPcm, false, out_, {Path("gone.wav")}}, text::kFileNotFound},
      {"unreadable audio", {kBackupWavGsm, false, out_, {damaged}}, text::kCannotReadAudio},
      {"missing folder", {kBackupCopy, false, home_.File("nowhere"), {good}}, text::kBackupFolderMissing},
      {"empty folder", {kBackupCopy, false, "", {good}}, text::kBackupFolderMissing},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.label);
    test::ScriptedUi ui;
    const LBackupOutcome outcome = RunBackup(c.request, ui);
    EXPECT_EQ(outcome.result, LActionResult::kFailed);
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0].text, c.message);
    // Failures must leave nothing in out_, also in the cases that aim at another folder.
    EXPECT_TRUE(FolderNames(out_).empty());
  }
  // The run stops at the failing file: the ones before it are done.
  test::ScriptedUi ui;
  // The third file is good.wav again; the run must stop at gone.wav before reaching it, so written
  // holds only the first target.
  const LBackupOutcome outcome = RunBackup({kBackupWavPcm, false, out_, {good, Path("gone.wav"), good}}, ui);
  EXPECT_EQ(outcome.result, LActionResult::kFailed);
  EXPECT_EQ(outcome.written, std::vector<std::string>{out_ + "/good.wav"});
}

TEST_F(Backup, FullFileSystemLeavesNoPartialTarget) {
  test::SmallTmpfs disk(home_.File("small"), 512);
  // The tmpfs can only be mounted by root; otherwise the test is skipped.
  if (!disk.Mounted()) GTEST_SKIP() << "mounting a tmpfs needs root";
  const std::string source = Path("long.wav");
  ASSERT_TRUE(test::WriteWav(source, 44100 * 2));  // 352 KB, more than is left
  // The filler leaves less room than the source needs, so the write fails partway.
  disk.Fill("filler", 64 * 1024);
  // A full disk during a plain copy surfaces as the not-found message, and during a PCM encode as
  // the encoding error; both are pinned here.
  for (const auto& [format, message] : {std::pair{int(kBackupCopy), text::kFileNotFound},
                                        std::pair{int(kBackupWavPcm), text::kEncodingError}}) {
    SCOPED_TRACE(format);
    test::ScriptedUi ui;
    const LBackupOutcome outcome = RunBackup({format, false, home_.File("small"), {source}}, ui);
    EXPECT_EQ(outcome.result, LActionResult::kFailed);
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0].text, message);
    // Only the filler remains, so a partly written target is removed.
    EXPECT_EQ(FolderNames(home_.File("small")), std::vector<std::string>{"filler"});
  }
}

TEST_F(Backup, CancelLeavesNoPartialTarget) {
  const std::string source = Path("long.wav");
  // Twenty seconds, long enough that the cancel lands inside the first file for every format.
  ASSERT_TRUE(test::WriteWav(source, 44100 * 20));
  for (int format : {int(kBackupCopy), int(kBackupMp3Cbr128), int(kBackupWavPcm), int(kBackupWavGsm)}) {
    SCOPED_TRACE(format);
    test::ScriptedUi ui;
    ui.cancelAfter = 4;  // inside the first file
    // Two sources; with the cancel inside the first, the second is never started.
    const LBackupOutcome outcome = RunBackup({format, false, out_, {source, source}}, ui);
    EXPECT_EQ(outcome.result, LActionResult::kCancelled);
    EXPECT_TRUE(ui.messages.empty());
    EXPECT_TRUE(FolderNames(out_).empty());
    EXPECT_TRUE(FolderNames(BackupCopyFolder()).empty());
  }
  // Cancel before the first file.
  test::ScriptedUi ui;
  // With cancelAfter at zero the run must still end as cancelled and leave out_ empty.
  ui.cancelAfter = 0;
  EXPECT_EQ(RunBackup({kBackupCopy, false, out_, {source}}, ui).result, LActionResult::kCancelled);
  EXPECT_TRUE(FolderNames(out_).empty());
}

TEST_F(Backup, DiscBackupListsOnlyTheNewFilesAndStartsTheBurner) {
  const std::string log = home_.File("discwright.txt");
  // The burner companion is registered for the current user; its log records how it was started.
  RegisterCompanion("Discwright", log);
  const std::string a = Path("a.mp3"), b = Path("b b.mp3");
  ASSERT_TRUE(test::WriteMp3(a, 1.0));
  ASSERT_TRUE(test::WriteMp3(b, 1.0));
  // Left over from an earlier run: removed first.
  ASSERT_TRUE(CreateFolderPath(BackupDiscFolder()));
  // This stale file must not show up in the list, so the disc folder is cleared before the run.
  ASSERT_TRUE(test::WriteFileBytes(BackupDiscFolder() + "/old.wav", {1}));
  // A disc backup has no target folder; the files go to BackupDiscFolder instead.
  const LBackupOutcome outcome = RunBackup({kBackupWavPcm, true, {}, {a, b}}, ui_);
  ASSERT_EQ(outcome.result, LActionResult::kDone);
  EXPECT_TRUE(ui_.messages.empty());
  EXPECT_EQ(ui_.statuses, std::vector<std::string>{"Discwright 대기 중"});
  const std::string temp = BackupDiscFolder();
  EXPECT_EQ(outcome.listPath, temp + "/iso.txt");
  // Each source is converted to .wav inside the disc folder, and the page comes last; every line,
  // the last included, ends with \r\n.
  EXPECT_EQ(test::ReadFileText(outcome.listPath),
            temp + "/a.wav\r\n" + temp + "/b b.wav\r\n" + temp + "/index.html\r\n");
  const std::string index = test::ReadFileText(temp + "/index.html");
  // The link percent-encodes the blank, while the shown name keeps it and drops the extension.
  EXPECT_NE(index.find("<a href=\"b%20b.wav\">b b</a></td><td></td>"), std::string::npos) << index;
  // The action first, then the arguments of a data-disc burn, as built by BackupBurnCall.
  EXPECT_EQ(WaitForLines(log), (std::vector<std::string>{"CopyCD", "-clear", "-show", "-type", "data", "-label",
                                                         "RECORDINGBACKUP", "-list", temp + "/iso.txt", "-burn",
                                                         "-exit"}));
}

TEST_F(Backup, DiscBackupWithoutTheBurnerNamesIt) {
  const std::string a = Path("a.wav");
  ASSERT_TRUE(test::WriteWav(a, 441));
  // No companion was registered in this home, so the run fails and names the burner in both the
  // caption and the text.
  const LBackupOutcome outcome = RunBackup({kBackupCopy, true, {}, {a}}, ui_);
  EXPECT_EQ(outcome.result, LActionResult::kFailed);
  ASSERT_EQ(ui_.messages.size(), 1u);
  EXPECT_EQ(ui_.messages[0].caption, "실행하기 Discwright");
  EXPECT_NE(ui_.messages[0].text.find("Discwright"), std::string::npos);
}

TEST_F(Backup, DiscBackupWhenTheBurnerCannotStart) {
  const std::string script = RegisterCompanion("Discwright", home_.File("never.txt"));
  // Still registered and present, but no longer executable.
  ASSERT_EQ(chmod(script.c_str(), 0644), 0);  // registered, present, not a program
  const std::string a = Path("a.wav");
  ASSERT_TRUE(test::WriteWav(a, 441));
  const LBackupOutcome outcome = RunBackup({kBackupCopy, true, {}, {a}}, ui_);
  EXPECT_EQ(outcome.result, LActionResult::kFailed);
  // Two messages: one that the program cannot start and one with the start error.
  ASSERT_EQ(ui_.messages.size(), 2u);
  EXPECT_EQ(ui_.messages[0].text, "Discwright 프로그램을 시작할 수 없습니다.");
  EXPECT_EQ(ui_.messages[1].text, "Discwright 시작 오류");
  // The staged file stays in the disc folder after the failed start.
  EXPECT_TRUE(PathExists(BackupDiscFolder() + "/a.wav"));
}

TEST_F(Backup, BurnWritesTheListAndPageAndStartsTheBurner) {
  const std::string log = home_.File("burn.txt");
  // Registered only in the machine registry file, so the launcher must find a companion that has
  // no current-user entry.
  RegisterCompanion("Discwright", log, /*machine=*/true);
  const std::string first = Path("첫째 & <1>.wav"), second = Path("second.wav");
  // 44,100 + 1,323 frames at 44.1 kHz is 1.030 s, which must show as 0:00:01.030.
  ASSERT_TRUE(test::WriteWav(first, 44100 + 441 * 3));  // 1.030 s
  // Sixty-one seconds, shown as 0:01:01.000 with the hours always present.
  ASSERT_TRUE(test::WriteWav(second, 44100 * 61));
  // gone.wav is left out of the list without a message, and the burn still counts as done.
  EXPECT_EQ(BurnRecordings({first, Path("gone.wav"), second}, folder_, "audio", ui_), LActionResult::kDone);
  // The list goes to TempFolder, but the page is written into the folder given as the second
  // argument.
  const std::string list = TempFolder() + "/temp.txt";
  EXPECT_EQ(test::ReadFileText(list), first + "\r\n" + second + "\r\n" + folder_ + "/index.html\r\n");
  const std::string page = test::ReadFileText(folder_ + "/index.html");
  // Rows from the last selected to the first, alternating backgrounds.
  const size_t secondRow = page.find("<tr style=\"background-color: #eef2fe\"><td><a href=\"second.wav\">second</a>"
                                     "</td><td>0:01:01.000</td></tr>");
  // The href percent-encodes each UTF-8 byte and &, < and >, while the shown name escapes them as
  // HTML entities.
  const size_t firstRow = page.find("<tr style=\"background-color: #ffffff\"><td><a href=\"%EC%B2%AB%EC%A7%B8%20%26%20"
                                    "%3C1%3E.wav\">첫째 &amp; &lt;1&gt;</a></td><td>0:00:01.030</td></tr>");
  EXPECT_NE(secondRow, std::string::npos) << page;
  EXPECT_NE(firstRow, std::string::npos) << page;
  // The row of the second selected file comes first.
  EXPECT_LT(secondRow, firstRow);
  EXPECT_NE(page.find("<th style=\"background-color: #426792; color: #ffffff\">Recording</th>"), std::string::npos);
  EXPECT_NE(page.find("<meta charset=\"utf-8\">"), std::string::npos);
  // The same as the backup burn, but with the type passed in and the list in TempFolder.
  EXPECT_EQ(WaitForLines(log), (std::vector<std::string>{"CopyCD", "-clear", "-show", "-type", "audio", "-label",
                                                         "RECORDINGBACKUP", "-list", list, "-burn", "-exit"}));
}

TEST(DiscPage, DurationTextAndNames) {
  EXPECT_EQ(IndexDurationText(0), "0:00:00.000");
  // Hours, minutes, seconds and milliseconds: 3,723,004 ms is 1 h, 2 min, 3 s and 4 ms.
  EXPECT_EQ(IndexDurationText(3723004), "1:02:03.004");
  // A blank, #, ?, % and / are encoded; the tilde, dot and letters stay.
  EXPECT_EQ(PercentEncodeName("a b#?%/x~.wav"), "a%20b%23%3F%25%2Fx~.wav");
  // Every path, the last included, ends with \r\n.
  EXPECT_EQ(ListFileText({"/a", "/b"}), "/a\r\n/b\r\n");
}

TEST(CompanionCalls, CommandLinesAndArguments) {
  struct CallCase {
    LCompanionCall call;
    const char* identifier;
    const char* action;
    // The single string passed to the companion.
    std::string commandLine;
    // The same values as separate arguments, which the test script logs one per line.
    std::vector<std::string> arguments;
  };
  // A path with blanks and double quotes inside it.
  const std::string odd = "/r/my \"take\" 1.wav";
  // Editing passes the path bare even with a blank, while conversion and transcription quote it in
  // the command line; the argument lists always hold the raw paths.
  const CallCase cases[] = {
      {EditCall("/r/a b.wav"), "Sonedit", "RunEdit", "/r/a b.wav", {"/r/a b.wav"}},
      {ConvertCall({"/r/a.wav", odd}), "Formashift", "Load", "-clear -show \"/r/a.wav\" \"" + odd + "\"",
       {"-clear", "-show", "/r/a.wav", odd}},
      {TranscribeCall("/r/a b.wav"), "Typistry", "Run", "\"/r/a b.wav\"", {"/r/a b.wav"}},
      {BurnCall("audio", "/t/temp.txt"), "Discwright", "CopyCD",
       "-clear -show -type audio -label RECORDINGBACKUP -list \"/t/temp.txt\" -burn -exit",
       {"-clear", "-show", "-type", "audio", "-label", "RECORDINGBACKUP", "-list", "/t/temp.txt", "-burn", "-exit"}},
      {BackupBurnCall("/t/iso.txt"), "Discwright", "CopyCD",
       "-clear -show -type data -label RECORDINGBACKUP -list \"/t/iso.txt\" -burn -exit",
       {"-clear", "-show", "-type", "data", "-label", "RECORDINGBACKUP", "-list", "/t/iso.txt", "-burn", "-exit"}},
  };
  for (const CallCase& c : cases) {
    EXPECT_EQ(c.call.identifier, c.identifier);
    EXPECT_EQ(c.call.action, c.action);
    EXPECT_EQ(c.call.commandLine, c.commandLine);
    EXPECT_EQ(c.call.arguments, c.arguments);
  }
  // The launcher title puts the companion's identifier after a fixed prefix.
  EXPECT_EQ(LauncherTitle(EditCall("x")), "실행하기 Sonedit");
}

TEST_F(Backup, TranscribeStartsOncePerExistingFileAndStopsWhenMissing) {
  const std::string a = Path("a.wav"), b = Path("b \"q\".wav");
  ASSERT_TRUE(test::WriteWav(a, 441));
  ASSERT_TRUE(test::WriteWav(b, 441));
  // Nothing is registered yet: no file is started, and a single message names the missing program
  // rather than one message per file.
  EXPECT_EQ(TranscribeFiles({a, b}, &ui_), 0u);
  ASSERT_EQ(ui_.messages.size(), 1u);
  EXPECT_EQ(ui_.messages[0].text,
            "Typistry 프로그램을 찾을 수 없습니다. Typistry 프로그램을 설치한 뒤 다시 시도하십시오.");
  const std::string log = home_.File("typistry.txt");
  RegisterCompanion("Typistry", log);
  // gone.wav is skipped and b is started, so the count is 1.
  EXPECT_EQ(TranscribeFiles({Path("gone.wav"), b}, &ui_), 1u);
  // The quotes in b's name reach the companion unchanged, as one argument.
  EXPECT_EQ(WaitForLines(log), (std::vector<std::string>{"Run", b}));
  // A registered path that no longer exists counts as missing.
  ASSERT_EQ(unlink(home_.File("Typistry.sh").c_str()), 0);
  // A null UI is accepted; the result alone reports the missing program.
  EXPECT_EQ(LaunchCompanion(EditCall(a), nullptr), LLaunchResult::kMissing);
}

TEST_F(Backup, SettingsOfTheDialog) {
  LSettingsStore store;
  // A fresh store loads format 0 and no disc.
  EXPECT_EQ(LoadBackupSettings(store).format, 0);
  EXPECT_FALSE(LoadBackupSettings(store).toDisc);
  LBackupSettings chosen;
  chosen.format = kBackupMp3Cbr320;
  const auto refused = ConfirmBackupSettings(chosen, store);
  ASSERT_TRUE(refused.has_value());
  // Without disc output, an empty folder is refused with this message.
  EXPECT_EQ(refused->text, "압축을 위해 선택한 폴더가 올바르지 않음");
  chosen.folder = out_;
  // A valid folder is accepted and saved, as the next load shows.
  EXPECT_FALSE(ConfirmBackupSettings(chosen, store).has_value());
  const LBackupSettings loaded = LoadBackupSettings(store);
  EXPECT_EQ(loaded.format, kBackupMp3Cbr320);
  EXPECT_EQ(loaded.folder, out_);
  ASSERT_TRUE(store.SetText("Backup", "Compression", "9"));
  // A stored 9 loads as 5.
  EXPECT_EQ(LoadBackupSettings(store).format, 5);
  EXPECT_EQ(DefaultBackupSettings().format, 0);
  EXPECT_TRUE(DefaultBackupSettings().folder.empty());
  chosen.toDisc = true;
  chosen.folder.clear();
  // For a disc backup an empty folder is accepted.
  EXPECT_FALSE(ConfirmBackupSettings(chosen, store).has_value());
  EXPECT_TRUE(Get(store, settings::kBackupCompressCd));
  // The folder stored earlier is still there, so the empty folder of a disc backup does not
  // overwrite it.
  EXPECT_EQ(Get(store, settings::kBackupCompressFolder), out_);
}

TEST_F(Backup, ToolRunsTheFolderBackup) {
  const std::string wav = Path("녹음 1.wav");
  ASSERT_TRUE(test::WriteWav(wav, 44100 * 2));
  // The tool's path comes from the build through AURIVO_TOOL_PATH.
  const std::string tool = std::string(AURIVO_TOOL_PATH) + " backup ";
  const std::string err = home_.File("err.txt");
  // Runs the backup command with its stderr sent to err, returning the exit status and filling
  // *out with stdout.
  const auto run = [&](const std::string& args, std::string* out) {
    return test::RunCommand(tool + args + " 2>'" + err + "'", out);
  };
  std::string out;
  // Format 4 writes the target under the source's name and prints its path.
  EXPECT_EQ(run("--format 4 --to '" + out_ + "' '" + wav + "'", &out), 0);
  EXPECT_EQ(out, out_ + "/녹음 1.wav\n");
  EXPECT_NEAR(double(LengthMs(out_ + "/녹음 1.wav")), 2000, 2);
  struct ToolCase {
    std::string args;
    int status;
    std::string stdoutText;
    std::string stderrText;
  };
  // Status 1 when the target exists and neither flag is given, or for a missing folder or source;
  // status 2 for an unknown format, a missing --to, or --skip and --overwrite together.
  const std::vector<ToolCase> cases = {
      {"--format 4 --to '" + out_ + "' '" + wav + "'", 1, "",
       "aurivo-tool: '" + out_ + "/녹음 1.wav' exists; pass --overwrite or --skip\n"},
      {"--format 4 --skip --to '" + out_ + "' '" + wav + "'", 0, "skipped\t" + out_ + "/녹음 1.wav\n", ""},
      {"--format 5 --overwrite --to '" + out_ + "' '" + wav + "'", 0, out_ + "/녹음 1.wav\n", ""},
      {"--format 0 --to '" + home_.File("none") + "' '" + wav + "'", 1, "",
       "백업 디렉토리가 존재하지 않습니다. 폴더 이름을 확인하고 다시 시도 하십시오.\n"},
      {"--format 0 --to '" + out_ + "' '" + Path("gone.wav") + "'", 1, "", "파일을 찾을 수 없습니다.\n"},
      {"--format 6 --to '" + out_ + "' '" + wav + "'", 2, "", ""},
      {"--format 1 '" + wav + "'", 2, "", ""},
      {"--format 1 --skip --overwrite --to x '" + wav + "'", 2, "", ""},
  };
  for (const ToolCase& c : cases) {
    SCOPED_TRACE(c.args);
    std::string printed;
    EXPECT_EQ(run(c.args, &printed), c.status);
    EXPECT_EQ(printed, c.stdoutText);
    // Stderr is compared only for status 0 and 1.
    if (c.status != 2) {
      EXPECT_EQ(test::ReadFileText(err), c.stderrText);
    }
  }
  // The --format 5 case overwrote the target, so it now reads as GSM in WAV.
  LSoundSourceRef gsm = OpenRecording(out_ + "/녹음 1.wav");
  EXPECT_EQ(ReaderName(*gsm), "wav-gsm");
}

}  // namespace
}  // namespace aurivo
