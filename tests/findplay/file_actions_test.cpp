// Save as, rename, delete to the trash and open folder on real files: a
// private XDG home and trash, a small tmpfs that fills up.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "FindPlayFixtures.h"
#include "app/core/SettingsKeys.h"
#include "findplay/FileActions.h"
#include "findplay/FindPlayTexts.h"
#include "platform/FileCopy.h"
#include "platform/FileFacts.h"
#include "platform/Process.h"
#include "platform/Trash.h"
#include "platform/Utf8.h"

namespace aurivo {
namespace {

namespace text = findplay_text;

// The success flag of the listing is dropped; a folder that cannot be listed reads like an empty
// one whenever the listing adds nothing.
std::vector<std::string> FolderNames(const std::string& folder) {
  std::vector<std::string> names;
  (void)ListFolderFiles(folder, &names);
  return names;
}

bool SameBytes(const std::string& a, const std::string& b) {
  // Besides equal bytes, a must not read as empty, so two missing files cannot pass as equal
  // copies.
  return test::ReadFileBytes(a) == test::ReadFileBytes(b) && !test::ReadFileBytes(a).empty();
}

TEST(RenameValidator, EveryRuleAndItsMessage) {
  // 260 bytes pass and 261 fail; "가" is three UTF-8 bytes, so 260 a's plus it fail, while 86 a's
  // plus it, 89 bytes, pass. Reserved device names fail whatever their letter case and also with
  // an extension, while com0 and console pass.
  const std::pair<std::string, std::optional<std::string_view>> cases[] = {
      {"", text::kNameEmpty},
      {std::string(260, 'a'), std::nullopt},
      {std::string(261, 'a'), text::kNameTooLong},
      {std::string(260, 'a') + "가", text::kNameTooLong},
      {std::string(86, 'a') + std::string("가").append(""), std::nullopt},
      {"ends with a dot.", text::kNameTrailing},
      {"ends with a blank ", text::kNameTrailing},
      {".hidden", text::kNameLeadingDot},
      {"tab\there", text::kNameControl},
      {"line\nbreak", text::kNameControl},
      {"a<b", text::kNameSpecial},
      {"a>b", text::kNameSpecial},
      {"a:b", text::kNameSpecial},
      {"a\"b", text::kNameSpecial},
      {"a/b", text::kNameSpecial},
      {"a\\b", text::kNameSpecial},
      {"a|b", text::kNameSpecial},
      {"a?b", text::kNameSpecial},
      {"a*b", text::kNameSpecial},
      {"CON", text::kNameReserved},
      {"con.wav", text::kNameReserved},
      {"Nul", text::kNameReserved},
      {"aux", text::kNameReserved},
      {"PRN.txt", text::kNameReserved},
      {"com1", text::kNameReserved},
      {"LPT9", text::kNameReserved},
      {"com0", std::nullopt},
      {"console", std::nullopt},
      {"녹음 2024-05-01 (아침)", std::nullopt},
      {"b.mp3", std::nullopt},
      {"it's #1 & 50% ~ok~ [x] {y} $z", std::nullopt},
  };
  // A case with a message must give exactly that text; a passing name must give none, and a wrong
  // message is printed beside the name.
  for (const auto& [name, message] : cases) {
    const auto result = ValidateFileName(name);
    if (message) {
      ASSERT_TRUE(result.has_value()) << name;
      EXPECT_EQ(*result, *message) << name;
    } else {
      EXPECT_FALSE(result.has_value()) << name << ": " << result.value_or("");
    }
  }
}

TEST(FileTypes, DescriptionByExtension) {
  // The extension is matched without regard to case; an unknown or missing extension gets the
  // all-files description.
  const std::pair<const char*, const char*> cases[] = {
      {"a.wav", "Wave (*.wav)"},         {"a.WAV", "Wave (*.wav)"},           {"a.mp3", "MPEG Layer-3 (*.mp3)"},
      {"a.aiff", "Apple AIFF(*.aif, *.aiff, *.aifc)"}, {"a.aifc", "Apple AIFF(*.aif, *.aiff, *.aifc)"},
      {"a.gsm", "GSM (*.gsm)"},          {"a.spx", "Speex (*.spx)"},          {"a.ape", "Monkey's Audio Codec (*.ape)"},
      {"a.xyz", "모든 파일 (*.*)"},      {"noext", "모든 파일 (*.*)"},
  };
  for (const auto& [name, description] : cases) EXPECT_EQ(FileTypeDescription(name), description) << name;
}

class FileActions : public testing::Test {
protected:
  void SetUp() override {
    folder_ = home_.File("recordings");
    ASSERT_TRUE(CreateFolderPath(folder_));
  }
  // Writes a WAV of the given frames, one second at 44.1 kHz by default, and returns its path even
  // when the write failed, which EXPECT reports without stopping the test.
  std::string Recording(const std::string& name, int64_t frames = 44100) {
    const std::string path = folder_ + "/" + name;
    EXPECT_TRUE(test::WriteWav(path, frames)) << name;
    return path;
  }

  test::PrivateHome home_;
  std::string folder_;
  // A settings store per test, so the remembered save folder starts out unset.
  LSettingsStore store_;
  test::ScriptedUi ui_;
};

TEST_F(FileActions, MissingFileMessageForPlay) {
  const std::string path = Recording("gone.wav");
  // A file that is present gives no message.
  EXPECT_FALSE(MissingFileMessage(path).has_value());
  ASSERT_EQ(unlink(path.c_str()), 0);
  const auto message = MissingFileMessage(path);
  ASSERT_TRUE(message.has_value());
  // The text names the full path, and the caption is fixed.
  EXPECT_EQ(message->text, path + " 경로에서 파일 찾을 수 없음");
  EXPECT_EQ(message->caption, "Aurivo  오디오 스트림 녹화기");
}

TEST_F(FileActions, SaveAsOneCopiesAndRemembersTheFolder) {
  const std::string source = Recording("녹음 \"1\".wav");
  // Nothing was saved before, so the plan opens the dialog in DocumentsFolder with the source's
  // name and the WAV type.
  const LSaveAsOnePlan plan = PlanSaveAsOne(source, store_);
  ASSERT_TRUE(plan.showDialog);
  EXPECT_EQ(plan.fileName, "녹음 \"1\".wav");
  EXPECT_EQ(plan.fileType, "Wave (*.wav)");
  EXPECT_EQ(plan.folder, DocumentsFolder());
  const std::string target = home_.File("saved/copy.wav");
  ASSERT_TRUE(CreateFolderPath(home_.File("saved")));
  // SaveAsOne gets a full target path whose folder already exists.
  EXPECT_EQ(SaveAsOne(source, target, store_, ui_), LActionResult::kDone);
  EXPECT_TRUE(SameBytes(source, target));
  EXPECT_EQ(ui_.titles, std::vector<std::string>{"레코딩 저장"});
  // Progress reaches exactly 1.0 on a finished copy.
  EXPECT_DOUBLE_EQ(ui_.lastFraction, 1.0);
  // The target's folder is remembered, and the next plan starts there.
  EXPECT_EQ(Get(store_, settings::kSaveFolder), home_.File("saved"));
  EXPECT_EQ(PlanSaveAsOne(source, store_).folder, home_.File("saved"));
  // The same path: nothing happens, and the file stays whole.
  EXPECT_EQ(SaveAsOne(source, source, store_, ui_), LActionResult::kDone);
  // Copying onto the source itself shows no new progress, and the file keeps more than 44,100
  // bytes, so it was not truncated.
  EXPECT_EQ(ui_.titles.size(), 1u);
  EXPECT_GT(test::ReadFileBytes(source).size(), 44100u);
  EXPECT_TRUE(ui_.messages.empty());
}

TEST_F(FileActions, SaveAsManyKeepsLongAndOddNames) {
  // 251 x's plus .wav is 255 bytes; the others hold Hangul, shell characters, quotes and a
  // newline, all of which must survive unchanged.
  const std::vector<std::string> names = {std::string(251, 'x') + ".wav", "녹음 (아침) #1 & 50%.wav",
                                          "quote\" back\\slash ' $HOME `x` ; |.mp3", "new\nline.wav"};
  std::vector<std::string> sources;
  for (const std::string& name : names) sources.push_back(Recording(name, 441));
  const std::string target = home_.File("out");
  ASSERT_TRUE(CreateFolderPath(target));
  EXPECT_EQ(SaveAsMany(sources, target, store_, ui_), LActionResult::kDone);
  EXPECT_TRUE(ui_.messages.empty());
  for (size_t i = 0; i < names.size(); ++i) EXPECT_TRUE(SameBytes(sources[i], target + "/" + names[i])) << names[i];
  // No file was dropped or added in the target folder.
  EXPECT_EQ(FolderNames(target).size(), names.size());
}

TEST_F(FileActions, SaveAsOneOfAFileDeletedMeanwhile) {
  const std::string source = Recording("deleted.wav");
  ASSERT_EQ(unlink(source.c_str()), 0);
  const LSaveAsOnePlan plan = PlanSaveAsOne(source, store_);
  // A source that is already gone gives neither a dialog nor a message from the plan.
  EXPECT_FALSE(plan.showDialog);
  EXPECT_FALSE(plan.message.has_value());
  // Gone after the dialog closed: the copy fails with its message.
  EXPECT_EQ(SaveAsOne(source, home_.File("x.wav"), store_, ui_), LActionResult::kFailed);
  // The message names the file, with a caption about copying and the error icon.
  ASSERT_EQ(ui_.messages.size(), 1u);
  EXPECT_EQ(ui_.messages[0], (LActionMessage{"deleted.wav 을 새 위치에 저장할 수 없음", "이 파일을 복사할 수 없음",
                                             LMessageIcon::kError}));
  // A failed copy must not leave an empty target behind.
  EXPECT_FALSE(PathExists(home_.File("x.wav")));
}

TEST_F(FileActions, CancelMidCopyLeavesNoPartialFile) {
  const std::string source = Recording("long.wav", 44100 * 12);  // about 2 MB: several copy blocks
  const std::string target = home_.File("saved/long.wav");
  ASSERT_TRUE(CreateFolderPath(home_.File("saved")));
  // Cancels after a few asks, so the copy stops partway.
  ui_.cancelAfter = 3;
  EXPECT_EQ(SaveAsOne(source, target, store_, ui_), LActionResult::kCancelled);
  EXPECT_TRUE(ui_.messages.empty());
  // Progress moved but never reached 1.0, so the cancel came during the copy.
  EXPECT_GT(ui_.lastFraction, 0.0);
  EXPECT_LT(ui_.lastFraction, 1.0);
  // Neither a partial target nor a temporary file remains.
  EXPECT_TRUE(FolderNames(home_.File("saved")).empty());
  // An earlier file under the target's name stays as it was.
  ASSERT_TRUE(test::WriteFileBytes(target, {1, 2, 3}));
  // The scripted UI's count starts again from zero, so the second copy is cancelled like the
  // first.
  ui_.cancelAsks = 0;
  EXPECT_EQ(SaveAsOne(source, target, store_, ui_), LActionResult::kCancelled);
  // The old bytes 1, 2, 3 must survive a cancelled overwrite, with no second file beside them.
  EXPECT_EQ(test::ReadFileBytes(target), (std::vector<uint8_t>{1, 2, 3}));
  EXPECT_EQ(FolderNames(home_.File("saved")), std::vector<std::string>{"long.wav"});
}

TEST_F(FileActions, FullFileSystemFailsWithTheMessageAndNoPartialFile) {
  test::SmallTmpfs disk(home_.File("small"), 512);
  if (!disk.Mounted()) GTEST_SKIP() << "mounting a tmpfs needs root";
  const std::string source = Recording("big.wav", 44100 * 2);  // 352 KB
  // The filler leaves less room than the source needs.
  disk.Fill("filler", 100 * 1024);
  // Save as one: the free space is below 4 GiB and below the file's size.
  ASSERT_TRUE(Set(store_, settings::kSaveFolder, home_.File("small")));
  // With the remembered folder on the full tmpfs, the plan refuses before any dialog.
  const LSaveAsOnePlan plan = PlanSaveAsOne(source, store_);
  EXPECT_FALSE(plan.showDialog);
  ASSERT_TRUE(plan.message.has_value());
  EXPECT_EQ(plan.message->text, "파일을 저장하기에 여유 공간이 부족함. 여유 공간을 확보하고 다시 시도하십시오.");
  EXPECT_EQ(plan.message->caption, "저장 실패");
  // The copy itself, when the disk fills during it.
  EXPECT_EQ(SaveAsOne(source, home_.File("small/big.wav"), store_, ui_), LActionResult::kFailed);
  // The failed copy leaves only the filler, so a partly written file is removed.
  ASSERT_EQ(ui_.messages.size(), 1u);
  EXPECT_EQ(ui_.messages[0].text, "big.wav 을 새 위치에 저장할 수 없음");
  EXPECT_EQ(FolderNames(home_.File("small")), std::vector<std::string>{"filler"});
}

TEST_F(FileActions, SaveAsManyCopiesWhatFitsAndNamesTheRest) {
  test::SmallTmpfs disk(home_.File("small"), 1024);
  if (!disk.Mounted()) GTEST_SKIP() << "mounting a tmpfs needs root";
  // Two small files around one four seconds long.
  const std::string a = Recording("a.wav", 4410), big = Recording("big.wav", 44100 * 4), c = Recording("c.wav", 4410);
  // Fills the disk so that the two small files fit but the big one does not.
  disk.Fill("filler", 300 * 1024);
  // The run goes on past the file that does not fit, copies the third, and still reports failure.
  EXPECT_EQ(SaveAsMany({a, big, c}, home_.File("small"), store_, ui_), LActionResult::kFailed);
  EXPECT_TRUE(SameBytes(a, home_.File("small/a.wav")));
  EXPECT_TRUE(SameBytes(c, home_.File("small/c.wav")));
  EXPECT_FALSE(PathExists(home_.File("small/big.wav")));
  ASSERT_EQ(ui_.messages.size(), 1u);
  // One message lists every file that did not fit.
  EXPECT_EQ(ui_.messages[0].text,
            "다음 파일을 저장하기에 여유 공간이 부족함:\n\nbig.wav\n\n여유 공간을 확보하고 다시 시도하십시오.");
  EXPECT_EQ(ui_.messages[0].caption, "저장 실패");
  // The target folder is remembered even though the run failed.
  EXPECT_EQ(Get(store_, settings::kSaveFolder), home_.File("small"));
}

TEST_F(FileActions, SaveAsManyAsksOnceWithRepeatAndStopsOnNo) {
  const std::string target = home_.File("out");
  ASSERT_TRUE(CreateFolderPath(target));
  std::vector<std::string> sources;
  for (const char* name : {"1.wav", "2.wav", "3.wav"}) {
    sources.push_back(Recording(name, 441));
    // Each target already exists with one byte, so every copy needs an answer.
    ASSERT_TRUE(test::WriteFileBytes(target + "/" + name, {9}));
  }
  // Yes with repeat: one question covers all three.
  ui_.savedAnswer = {LAnswer::kYes, true};
  EXPECT_EQ(SaveAsMany(sources, target, store_, ui_), LActionResult::kDone);
  EXPECT_EQ(ui_.savedQuestions, 1);
  for (const std::string& source : sources) EXPECT_TRUE(SameBytes(source, target + "/" + FileNameOf(source)));

  for (const char* name : {"1.wav", "2.wav", "3.wav"}) ASSERT_TRUE(test::WriteFileBytes(target + "/" + name, {9}));
  ui_.savedAnswer = {LAnswer::kYes, false};
  ui_.savedQuestions = 0;
  // A source that does not exist, placed second.
  sources.insert(sources.begin() + 1, home_.File("deleted-meanwhile.wav"));
  EXPECT_EQ(SaveAsMany(sources, target, store_, ui_), LActionResult::kFailed);
  // Three questions for the three existing targets; the missing source is not asked about, since
  // no target of its name exists.
  EXPECT_EQ(ui_.savedQuestions, 3);
  ASSERT_EQ(ui_.messages.size(), 1u);  // the vanished file; the others were copied
  EXPECT_EQ(ui_.messages[0].text, "deleted-meanwhile.wav 을 새 위치에 저장할 수 없음");

  for (const char* name : {"1.wav", "2.wav", "3.wav"}) ASSERT_TRUE(test::WriteFileBytes(target + "/" + name, {9}));
  // No, once: the whole run ends as cancelled after the first question instead of going on to the
  // next file.
  ui_.savedAnswer = {LAnswer::kNo, false};
  ui_.savedQuestions = 0;
  EXPECT_EQ(SaveAsMany(sources, target, store_, ui_), LActionResult::kCancelled);
  EXPECT_EQ(ui_.savedQuestions, 1);
  // Neither the answered target nor a later one was touched.
  EXPECT_EQ(test::ReadFileBytes(target + "/1.wav"), std::vector<uint8_t>{9});
  EXPECT_EQ(test::ReadFileBytes(target + "/3.wav"), std::vector<uint8_t>{9});
}

// One rename attempt on a.wav and what must follow from it.
struct RenameCase {
  std::string label;
  std::string typed;
  bool existing;      // a file already has the new name
  bool overwrite;     // the answer to the question
  std::string after;  // the file's name afterwards
  std::string message;
  // Whether the caller is told to search again after the rename.
  bool searchAgain;
};

TEST_F(FileActions, RenameCases) {
  const std::string longName(251, 'L');
  // The typed text always gets .wav appended, so b.mp3 becomes b.mp3.wav. 251 L's plus .wav is 255
  // bytes and passes, while 252 x's make 256 bytes, which the file system refuses, giving the
  // rename error. A change of letter case alone gives no message and no new search, and a kept
  // existing file leaves both files in place.
  const RenameCase cases[] = {
      {"plain", "b", false, true, "b.wav", "", true},
      {"typed extension stays in the name", "b.mp3", false, true, "b.mp3.wav", "", true},
      {"blanks trimmed", "  c  ", false, true, "c.wav", "", true},
      {"Hangul", "녹음 (아침)", false, true, "녹음 (아침).wav", "", true},
      {"255-byte name", longName, false, true, longName + ".wav", "", true},
      {"too long for the file system", std::string(252, 'x'), false, true, "a.wav",
       "파일의 이름을 바꿀 수 없습니다. 파일 이름이 이미 사용중이 아닌지 확인하세요.", false},
      {"only blanks", "   ", false, true, "a.wav", "파일 이름을 입력해야 합니다.", false},
      {"invalid", "a?b", false, true, "a.wav", "파일 이름에 < > : \" / \\ | ? * 와 같은 특수 문자가 있으면 안됨", false},
      {"reserved", "NUL", false, true, "a.wav", "파일 이름은 운영 체제에 의해 사용 예약됨", false},
      {"letter case only", "A", false, true, "a.wav", "", false},
      {"existing, replaced", "taken", true, true, "taken.wav", "", true},
      {"existing, kept", "taken", true, false, "a.wav", "", true},
  };
  for (const RenameCase& c : cases) {
    SCOPED_TRACE(c.label);
    // Empties the folder before each case; the glob stays outside the quotes so the shell expands
    // it.
    test::RunCommand("rm -f '" + folder_ + "'/*");
    Recording("a.wav", 441);
    if (c.existing) {
      ASSERT_TRUE(test::WriteFileBytes(folder_ + "/taken.wav", {7}));
    }
    test::ScriptedUi ui;
    ui.renameAnswer = c.overwrite;
    // The old name is given as folder, stem and extension; the typed text becomes the new stem.
    const LRenameOutcome outcome = RenameRecording(folder_, "a", ".wav", c.typed, ui);
    // Whatever the outcome, a file must exist under the expected name.
    EXPECT_TRUE(PathExists(folder_ + "/" + c.after));
    EXPECT_EQ(outcome.searchAgain, c.searchAgain);
    // Only an existing target leads to the question.
    EXPECT_EQ(ui.renameQuestions, c.existing ? 1 : 0);
    if (!c.message.empty()) {
      ASSERT_EQ(ui.messages.size(), 1u);
      EXPECT_EQ(ui.messages[0].text, c.message);
      // Every refused rename asks for the old name to be shown again.
      EXPECT_TRUE(outcome.restoreOldName);
    } else {
      EXPECT_TRUE(ui.messages.empty());
    }
    const std::vector<std::string> names = FolderNames(folder_);
    // Two files remain only when an existing target was kept.
    EXPECT_EQ(names.size(), c.existing && !c.overwrite ? 2u : 1u);
  }
}

TEST_F(FileActions, RenameOfAFileDeletedMeanwhile) {
  test::ScriptedUi ui;
  // The file was never created, so the rename fails.
  const LRenameOutcome outcome = RenameRecording(folder_, "vanished", ".wav", "new", ui);
  ASSERT_EQ(ui.messages.size(), 1u);
  // The rename failure text with a warning caption and the error icon.
  EXPECT_EQ(ui.messages[0], (LActionMessage{std::string(text::kRenameFailed), "경고", LMessageIcon::kError}));
  EXPECT_TRUE(outcome.restoreOldName);
  EXPECT_FALSE(PathExists(folder_ + "/new.wav"));
}

std::string InfoText(const std::string& infoPath) { return test::ReadFileText(infoPath); }

TEST_F(FileActions, DeleteMovesFilesToTheHomeTrashWithTheirInfo) {
  const std::string plain = Recording("take 1.wav", 441);
  const std::string odd = Recording("녹음 50% #1 \"q\".wav", 441);
  // 249 bytes; with .trashinfo, which is 10 bytes, the info name would be 259, over 255.
  const std::string longName = Recording(std::string(245, 'z') + ".wav", 441);  // the info name must be cut
  std::string hangul;
  for (int i = 0; i < 83; ++i) hangul += "녹";
  // 83 Hangul syllables of three bytes each plus .wav make 253 bytes.
  const std::string longHangul = Recording(hangul + ".wav", 441);  // 253 bytes
  const std::string gone = folder_ + "/gone.wav";
  // gone.wav, in the middle, is neither trashed nor failed and gives no message, and the run goes
  // on past it.
  const LDeleteOutcome outcome = DeleteRecordings({plain, odd, gone, longName, longHangul}, ui_);
  EXPECT_EQ(outcome.trashed, (std::vector<std::string>{plain, odd, longName, longHangul}));
  EXPECT_TRUE(outcome.failed.empty());
  EXPECT_TRUE(ui_.messages.empty());
  EXPECT_TRUE(FolderNames(folder_).empty());
  // The home trash lies under the private home's data folder.
  const std::string trash = home_.File("data/Trash");
  const std::vector<std::string> files = FolderNames(trash + "/files");
  ASSERT_EQ(files.size(), 4u);
  const std::string info = InfoText(trash + "/info/take 1.wav.trashinfo");
  // The info file starts with its header, then the percent-encoded absolute path, then the
  // deletion date.
  EXPECT_TRUE(info.starts_with("[Trash Info]\nPath=" + EncodeTrashPath(plain) + "\nDeletionDate=")) << info;
  EXPECT_NE(info.find("Path=/"), std::string::npos);
  EXPECT_NE(info.find("take%201.wav"), std::string::npos);
  const std::string oddInfo = InfoText(trash + "/info/녹음 50% #1 \"q\".wav.trashinfo");
  // Hangul bytes, blanks, %, # and double quotes are all percent-encoded in Path.
  EXPECT_NE(oddInfo.find("%EB%85%B9%EC%9D%8C%2050%25%20%231%20%22q%22.wav"), std::string::npos) << oddInfo;
  // Every trashed file has its info file, and the long name fits the limit.
  for (const std::string& name : files) {
    EXPECT_TRUE(PathExists(trash + "/info/" + name + ".trashinfo")) << name;
    // Each stored name plus .trashinfo must fit in 255 bytes, and cutting the Hangul name must not
    // split a three-byte character.
    EXPECT_LE(name.size() + 10, 255u);
    EXPECT_TRUE(IsValidUtf8(name)) << name;
  }
  // The same name again gets a free name beside the first.
  const std::string again = Recording("take 1.wav", 441);
  EXPECT_EQ(DeleteRecordings({again}, ui_).trashed.size(), 1u);
  // The second take 1.wav gets a number before its extension.
  EXPECT_TRUE(PathExists(trash + "/files/take 1.2.wav"));
  EXPECT_TRUE(PathExists(trash + "/info/take 1.2.wav.trashinfo"));
  struct stat trashInfo {};
  ASSERT_EQ(stat(trash.c_str(), &trashInfo), 0);
  // The trash folder is open to its owner only.
  EXPECT_EQ(trashInfo.st_mode & 0777, 0700u);
}

TEST_F(FileActions, DeleteStopsAtTheFirstFailureAndNamesWhatStayed) {
  const std::string first = Recording("1.wav", 441);
  const std::string locked = home_.File("locked");
  ASSERT_TRUE(CreateFolderPath(locked));
  // The second file lies in its own folder, so only that folder's rights need changing.
  ASSERT_TRUE(test::WriteWav(locked + "/2.wav", 441));
  const std::string last = Recording("3.wav", 441);
  // A file in a folder that may not change cannot leave it; root may write
  // anywhere, so the trash itself is made unusable for the second file.
  if (geteuid() == 0) {
    // As root, a tmpfs is mounted over locked and the WAV is written again into it.
    test::SmallTmpfs disk(locked, 64);
    ASSERT_TRUE(disk.Mounted());
    ASSERT_TRUE(test::WriteWav(locked + "/2.wav", 441));
    // A plain file where that file system's trash folder would go, so trashing the second file
    // fails.
    ASSERT_TRUE(test::WriteFileBytes(locked + "/.Trash-" + std::to_string(getuid()), {1}));  // not a folder
    const LDeleteOutcome outcome = DeleteRecordings({first, locked + "/2.wav", last}, ui_);
    EXPECT_EQ(outcome.trashed, std::vector<std::string>{first});
    // The run stops at the first failure: last is never tried but is still listed as failed, and
    // each failed file gets its own message.
    EXPECT_EQ(outcome.failed, (std::vector<std::string>{locked + "/2.wav", last}));
    ASSERT_EQ(ui_.messages.size(), 2u);
    EXPECT_EQ(ui_.messages[0].text, "Unable to delete: " + locked + "/2.wav");
    EXPECT_EQ(ui_.messages[1].text, "Unable to delete: " + last);
    return;
  }
  // Read and execute only, so no entry can be removed from the folder.
  ASSERT_EQ(chmod(locked.c_str(), 0500), 0);
  const LDeleteOutcome outcome = DeleteRecordings({first, locked + "/2.wav", last}, ui_);
  // Write permission is restored right after the call, before any check can fail.
  chmod(locked.c_str(), 0700);
  EXPECT_EQ(outcome.trashed, std::vector<std::string>{first});
  // The second file and the untried third are both listed as failed.
  EXPECT_EQ(outcome.failed.size(), 2u);
}

TEST_F(FileActions, DeleteOnAnotherFileSystemUsesItsOwnTrash) {
  // A separate file system inside the home.
  test::SmallTmpfs disk(home_.File("usb"), 1024);
  if (!disk.Mounted()) GTEST_SKIP() << "mounting a tmpfs needs root";
  ASSERT_TRUE(CreateFolderPath(home_.File("usb/rec")));
  const std::string path = home_.File("usb/rec/녹음 1.wav");
  ASSERT_TRUE(test::WriteWav(path, 441));
  const LDeleteOutcome outcome = DeleteRecordings({path}, ui_);
  ASSERT_EQ(outcome.trashed.size(), 1u);
  // The trash lies at the top of that file system and is named by the user id.
  const std::string trash = home_.File("usb/.Trash-" + std::to_string(getuid()));
  EXPECT_TRUE(PathExists(trash + "/files/녹음 1.wav"));
  const std::string info = InfoText(trash + "/info/녹음 1.wav.trashinfo");
  // Relative to the top of that file system.
  EXPECT_TRUE(info.starts_with("[Trash Info]\nPath=rec/%EB%85%B9%EC%9D%8C%201.wav\nDeletionDate=")) << info;
  // The home trash is not used for this file.
  EXPECT_FALSE(PathExists(home_.File("data/Trash/files/녹음 1.wav")));
}

TEST_F(FileActions, OpenFolderUsesTheDesktopOrNamesTheMissingFolder) {
  const std::string bin = home_.File("bin");
  ASSERT_TRUE(CreateFolderPath(bin));
  const std::string log = home_.File("opened.txt");
  // A script named xdg-open that writes its first argument through a .part file and a rename, so
  // the log appears whole.
  const std::string script = "#!/bin/sh\nprintf '%s\\n' \"$1\" > \"" + log + ".part\" && mv \"" + log + ".part\" \"" + log + "\"\n";
  ASSERT_TRUE(test::WriteFileBytes(bin + "/xdg-open", std::vector<uint8_t>(script.begin(), script.end())));
  ASSERT_EQ(chmod((bin + "/xdg-open").c_str(), 0755), 0);
  const std::string oldPath = std::getenv("PATH");
  // The script comes first on PATH for the two calls.
  setenv("PATH", (bin + ":" + oldPath).c_str(), 1);
  EXPECT_TRUE(OpenRecordingsFolder(folder_, ui_));
  // A missing folder is reported with a message and opens nothing.
  EXPECT_FALSE(OpenRecordingsFolder(home_.File("missing"), ui_));
  setenv("PATH", oldPath.c_str(), 1);
  // Waits up to 200 rounds of 10 ms for the opener, which runs apart from the test.
  for (int i = 0; i < 200 && test::ReadFileText(log).empty(); ++i) usleep(10000);
  // Only the existing folder reached the opener.
  EXPECT_EQ(test::ReadFileText(log), folder_ + "\n");
  ASSERT_EQ(ui_.messages.size(), 1u);
  EXPECT_EQ(ui_.messages[0], (LActionMessage{"이 폴더는 존재하지 않습니다. 유효한 폴더를 선택하십시오.", "잘못된 폴더",
                                             LMessageIcon::kError}));
}

TEST(AtomicCopy, RefusesToCopyAFileOntoItself) {
  test::TempDir dir;
  ASSERT_TRUE(test::WriteFileBytes(dir.File("a"), {1, 2, 3}));
  // link points at a, so copying a onto link would copy the file onto itself.
  ASSERT_EQ(symlink(dir.File("a").c_str(), dir.File("link").c_str()), 0);
  int error = 0;
  // Refused, and a keeps its three bytes.
  EXPECT_EQ(CopyFileAtomically(dir.File("a"), dir.File("link"), {}, &error), LCopyResult::kFailed);
  EXPECT_EQ(test::ReadFileBytes(dir.File("a")), (std::vector<uint8_t>{1, 2, 3}));
  EXPECT_EQ(CopyFileAtomically(dir.File("a"), dir.File("b")), LCopyResult::kDone);
  EXPECT_EQ(test::ReadFileBytes(dir.File("b")), (std::vector<uint8_t>{1, 2, 3}));
  // A missing source fails, and so does a target whose folder does not exist.
  EXPECT_EQ(CopyFileAtomically(dir.File("missing"), dir.File("c")), LCopyResult::kFailed);
  EXPECT_EQ(CopyFileAtomically(dir.File("a"), dir.File("no/such/folder/c")), LCopyResult::kFailed);
}

}  // namespace
}  // namespace aurivo
