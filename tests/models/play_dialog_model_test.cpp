// The play dialog's rules without a window: the volume scale and icon, the
// position text and thumb, every command of the table with the owner flags,
// the restart near the end, cueing, the seek preview and the keyboard, over
// a scripted transport that records what it was asked.
#include "app/models/PlayDialogModel.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/core/SettingsKeys.h"
#include "platform/RegistryFile.h"
#include "support/TempDir.h"

namespace aurivo {
namespace {

namespace id = play_control;

// A recording of `frames` frames at 1000 Hz, so frames are milliseconds.
class CountingSource final : public LSoundSource {
public:
  // At 1000 Hz one frame is one millisecond, so the Owner's lengthMs becomes the source length in
  // frames unchanged. It is mono, so one float per frame.
  explicit CountingSource(int64_t frames) : LSoundSource(1000, 1, 0.5f), frames_(frames) {}
  // Writes silence for every frame asked, even past the end, and advances the position clamped at
  // frames_. For example, with 100 frames at position 98, a read of 7 leaves the position at 100.
  void Read(float* out, int32_t frameCount) override {
    for (int32_t i = 0; i < frameCount; ++i) out[i] = 0.0f;
    position_ = std::min(frames_, position_ + frameCount);
  }
  int64_t Position() override { return position_; }
  int64_t End() override { return frames_; }
  // Any target is clamped into 0..frames_, so a seek to -5 lands at 0.
  void Seek(int64_t frame) override { position_ = std::clamp<int64_t>(frame, 0, frames_); }

private:
  int64_t frames_;
  int64_t position_ = 0;
};

// Scripted owner. Tests set lengthMs, usable, flags and startMs before Open, then read result,
// changedTitle, starts and stops afterwards.
struct Owner final : LPlayOwner {
  int64_t lengthMs = 10'000;
  bool usable = true;
  uint32_t flags = kFindPlayOwnerFlags;
  int64_t startMs = 0;
  int32_t result = 0;
  std::string changedTitle;
  int starts = 0, stops = 0;
  // With usable false the owner hands back an error source, which lets a test check that nothing
  // is played from it.
  LSoundSourceRef OpenPlaySource() override {
    return usable ? MakeSource<CountingSource>(lengthMs) : MakeErrorSource(kSourceCannotOpen);
  }
  std::string PlayTitle() override { return "recording"; }
  uint32_t PlayOwnerFlags() override { return flags; }
  int64_t PlayStartOffsetMs() override { return startMs; }
  void SetPlayResult(int32_t code) override { result = code; }
  void PlayTitleChanged(const std::string& title) override { changedTitle = title; }
  void PlayStarted(int64_t) override { ++starts; }
  void PlayStopped(int64_t) override { ++stops; }
};

// Records what it is asked and plays nothing.
struct Transport final : LPlayTransport {
  // Setting device to false makes AnyDevice report no output, the case where Start shows the
  // no-device message.
  bool device = true;
  // With refuse set, Play still records its call but returns false and keeps no source.
  bool refuse = false;
  bool playing = false;
  bool paused = false;
  int64_t position = 0;
  LSoundSourceRef source;
  std::vector<std::string> calls;
  int8_t volume = 0;
  std::string output;
  bool Play(LSoundSourceRef s) override {
    // The call is logged with the source's position at hand-over, so a test reads where playback
    // began, such as "play@9499".
    calls.push_back("play@" + std::to_string(s->Position()));
    if (refuse) return false;
    source = s;
    position = s->Position();
    playing = true;
    paused = false;
    return true;
  }
  void Stop() override {
    calls.push_back("stop");
    playing = paused = false;
    source.Release();
  }
  void Pause() override {
    calls.push_back("pause");
    paused = true;
  }
  bool Resume() override {
    calls.push_back("resume");
    paused = false;
    return true;
  }
  void SetVolume(int8_t dB) override { volume = dB; }
  void SelectOutput(const std::string& name) override { output = name; }
  bool IsPlaying() const override { return playing; }
  // Paused counts only while playing, so a paused flag left over after a stop is not reported.
  bool IsPaused() const override { return playing && paused; }
  int64_t Position() const override { return position; }
  bool AnyDevice() override { return device; }
  std::vector<std::string> DeviceNames() override { return {"기본 재생 장치"}; }
};

// Records everything the model shows. The thumb starts at -1, so a test can tell a thumb that was
// never set from a thumb at 0.
struct View final : LPlayDialogView {
  std::string position;
  int thumb = -1;
  bool seekTimer = false;
  bool closed = false;
  std::vector<uint32_t> sent;
  std::vector<std::string> messages;
  int levelResets = 0;
  void ShowPosition(const std::string& text) override { position = text; }
  void ShowThumb(int t) override { thumb = t; }
  void RefreshButtons() override {}
  void ResetLevels() override { ++levelResets; }
  void ShowLevels(const LLevelSet&) override {}
  void StartSeekTimer() override { seekTimer = true; }
  void StopSeekTimer() override { seekTimer = false; }
  void ShowMessage(std::string_view caption, std::string_view text, bool) override {
    // Caption and text are joined with '|' so a single string comparison checks both.
    messages.push_back(std::string(caption) + "|" + std::string(text));
  }
  void CloseDialog() override { closed = true; }
  void SendToParent(uint32_t message) override { sent.push_back(message); }
};

// Members are built in declaration order: dir_ before store_, whose files live in it, and owner_,
// transport_, view_ and store_ before model_, which is constructed from all four.
class PlayDialogModelTest : public ::testing::Test {
protected:
  // Opens the dialog (as the window does) positioned at `ms`.
  void OpenAt(int64_t ms, uint32_t flags = kFindPlayOwnerFlags) {
    owner_.flags = flags;
    owner_.startMs = ms;
    model_.Open();
  }
  // The player reports having played to `ms`.
  void Heard(int64_t ms) {
    // The transport's position is set first, then the model hears the report, so both agree on
    // where playback is.
    transport_.position = ms;
    model_.OnPosition(ms, LLevelSet{});
  }

  test::TempDir dir_;
  LSettingsStore store_{std::make_shared<LRegistryFile>(dir_.File("registry.txt"), true),
                        std::make_shared<LRegistryFile>(dir_.File("machine.txt"), false)};
  Owner owner_;
  Transport transport_;
  View view_;
  LPlayDialogModel model_{owner_, transport_, view_, store_};
};

// Stored dB maps to the slider linearly between -48 and 0 (-24 to 50, -12 to 75), clamping to 0
// below and to 100 above. The reverse map gives -127 dB at slider 0 or less and 0 dB at 100 or
// more. The icon bands are 0, 1..32, 33..65 and 66 and up.
TEST(PlayDialogScales, VolumeSliderAndIcon) {
  struct Row {
    int32_t stored;
    int slider;
  };
  for (const Row row : {Row{100, 100}, Row{0, 100}, Row{-24, 50}, Row{-48, 0}, Row{-60, 0}, Row{-126, 0},
                        Row{-127, 0}, Row{-500, 0}, Row{-12, 75}})
    EXPECT_EQ(VolumeSliderPosition(row.stored), row.slider) << row.stored;
  struct DbRow {
    int slider;
    int8_t dB;
  };
  for (const DbRow row : {DbRow{0, -127}, DbRow{-3, -127}, DbRow{1, -47}, DbRow{50, -24}, DbRow{100, 0},
                          DbRow{120, 0}})
    EXPECT_EQ(VolumeDbOfSlider(row.slider), row.dB) << row.slider;
  struct IconRow {
    int slider;
    LSpeakerIcon icon;
  };
  for (const IconRow row : {IconRow{0, LSpeakerIcon::kMuted}, IconRow{1, LSpeakerIcon::kLow},
                            IconRow{32, LSpeakerIcon::kLow}, IconRow{33, LSpeakerIcon::kMedium},
                            IconRow{65, LSpeakerIcon::kMedium}, IconRow{66, LSpeakerIcon::kHigh},
                            IconRow{100, LSpeakerIcon::kHigh}})
    EXPECT_EQ(SpeakerIconOf(row.slider), row.icon) << row.slider;
}

// Milliseconds are rounded to hundredths (4 ms gives .00, 5 ms gives .01, 995 ms gives 1.00).
// Hours are not capped, and a negative time gets a leading '-'.
TEST(PlayDialogScales, PositionTextAndThumb) {
  struct Row {
    int64_t ms;
    const char* text;
  };
  for (const Row row : {Row{0, "0:00:00.00"}, Row{4, "0:00:00.00"}, Row{5, "0:00:00.01"}, Row{994, "0:00:00.99"},
                        Row{995, "0:00:01.00"}, Row{61'234, "0:01:01.23"}, Row{3'599'995, "1:00:00.00"},
                        Row{36'000'000 * 3, "30:00:00.00"}, Row{-1'500, "-0:00:01.50"}})
    EXPECT_EQ(PositionText(row.ms), row.text) << row.ms;
  struct ThumbRow {
    int64_t position, length;
    int thumb;
  };
  // The thumb is per mille of the length: 500 of 1000 gives 500. A zero length gives 0, positions
  // past the end clamp to 1000, and 1 ms of an hour truncates to 0.
  for (const ThumbRow row : {ThumbRow{0, 0, 0}, ThumbRow{500, 0, 0}, ThumbRow{500, 1000, 500},
                             ThumbRow{999, 1000, 999}, ThumbRow{1000, 1000, 1000}, ThumbRow{2000, 1000, 1000},
                             ThumbRow{1, 3'600'000, 0}})
    EXPECT_EQ(SeekThumb(row.position, row.length), row.thumb) << row.position << "/" << row.length;
}

// One store is shared by all rows, so values persist between them. The row with no stored volume
// comes first, and it yields slider 100 at 0 dB. Each row builds a fresh model over the fixture's
// fakes.
TEST_F(PlayDialogModelTest, OpensWithTheStoredVolumeAndDevice) {
  struct Row {
    const char* stored;
    int slider;
    int8_t dB;
  };
  for (const Row row : {Row{nullptr, 100, 0}, Row{"-127", 0, -127}, Row{"-24", 50, -24}}) {
    if (row.stored) ASSERT_TRUE(store_.SetText("Player", "VolumeDB", row.stored));
    ASSERT_TRUE(store_.SetText("Player", "Device", "[MME] Speakers"));
    LPlayDialogModel model(owner_, transport_, view_, store_);
    model.Open();
    EXPECT_EQ(model.VolumeSlider(), row.slider) << (row.stored ? row.stored : "none");
    EXPECT_EQ(transport_.volume, row.dB);
    EXPECT_EQ(transport_.output, "[MME] Speakers");
    EXPECT_EQ(model.LengthMs(), 10'000);
    // view_ is shared across the rows, and opening at offset 0 never sets the position text, so it
    // stays empty throughout.
    EXPECT_EQ(view_.position, "") << "the first look of the position text stays";
  }
}

TEST_F(PlayDialogModelTest, OpensAtTheOwnersStartOffset) {
  // 2,500 ms of a 10,000 ms recording puts the thumb at 250 per mille.
  OpenAt(2'500);
  EXPECT_EQ(view_.position, "0:00:02.50");
  EXPECT_EQ(view_.thumb, 250);
}

TEST_F(PlayDialogModelTest, PlayStartsFromTheStoredPositionUnlessNearTheEnd) {
  struct Row {
    int64_t startMs;
    const char* play;
  };
  // 10 s recording: less than 500 ms before the end starts from 0.
  for (const Row row : {Row{0, "play@0"}, Row{9'499, "play@9499"}, Row{9'500, "play@9500"}, Row{9'501, "play@0"},
                        Row{10'000, "play@0"}}) {
    // A fresh transport per row means calls holds only this row's play.
    transport_ = Transport{};
    OpenAt(row.startMs);
    model_.Command(id::kPlay);
    ASSERT_EQ(transport_.calls.size(), 1u) << row.startMs;
    EXPECT_EQ(transport_.calls[0], row.play) << row.startMs;
    EXPECT_TRUE(model_.Playing());
    model_.Command(id::kStop);
  }
}

// An unusable source fails quietly with no message. With a usable source but no device, the
// no-device message appears and the transport is still never called.
TEST_F(PlayDialogModelTest, NothingPlaysWithoutAUsableSourceOrADevice) {
  owner_.usable = false;
  OpenAt(0);
  model_.Start();
  EXPECT_TRUE(transport_.calls.empty());
  EXPECT_TRUE(view_.messages.empty());
  owner_.usable = true;
  transport_.device = false;
  model_.Start();
  EXPECT_TRUE(transport_.calls.empty());
  ASSERT_EQ(view_.messages.size(), 1u);
  EXPECT_EQ(view_.messages[0], std::string(play_text::kNoDeviceCaption) + "|" + std::string(play_text::kNoDevice));
}

TEST_F(PlayDialogModelTest, PauseResumeStopAndToggle) {
  OpenAt(0);
  model_.Start();
  Heard(2'000);
  model_.Command(id::kPause);
  EXPECT_TRUE(model_.Paused());
  EXPECT_FALSE(model_.Playing());
  EXPECT_EQ(view_.position, "0:00:02.00");
  model_.Command(id::kPause);  // already paused: nothing more
  model_.Command(id::kPlay);   // resumes
  EXPECT_FALSE(model_.Paused());
  model_.Command(id::kToggle);  // playing: pauses
  EXPECT_TRUE(model_.Paused());
  model_.Command(id::kToggle);  // paused: plays on
  EXPECT_EQ(transport_.calls,
            (std::vector<std::string>{"play@0", "pause", "resume", "pause", "resume"}));
  model_.Command(id::kStop);
  EXPECT_TRUE(model_.Stopped());
  // Stop returns the position and thumb to 0 and reports PlayStopped to the owner once.
  EXPECT_EQ(model_.PositionMs(), 0);
  EXPECT_EQ(view_.thumb, 0);
  EXPECT_EQ(owner_.stops, 1);
  model_.Command(id::kToggle);  // stopped: plays
  EXPECT_EQ(transport_.calls.back(), "play@0");
}

TEST_F(PlayDialogModelTest, GoToStartAndEndFollowTheOwnerFlags) {
  struct Row {
    const char* what;
    uint32_t flags;
    int64_t positionMs;
    int command;
    int32_t result;         // 0: the dialog stays
    uint32_t message;       // to the parent
    int64_t positionAfter;  // when it stays
  };
  // Each row opens at positionMs with the given owner flags and sends one command. A non-zero
  // result must close the dialog and send exactly the listed message to the parent; a zero result
  // keeps the dialog open at positionAfter.
  const Row rows[] = {
      {"start within the first second, previous enabled", 0xE1, 999, id::kStart, 2, 0x80CC, 0},
      {"start at 1 s, previous enabled", 0xE1, 1'000, id::kStart, 0, 0, 0},
      {"second start button, same rule", 0xE1, 10, id::kStart2, 2, 0x80CC, 0},
      {"start without previous", 0x00, 10, id::kStart, 0, 0, 0},
      {"end with end-first, not at the end", 0xC0, 5'000, id::kEnd, 0, 0, 10'000},
      {"end with end-first, at the last millisecond", 0xC0, 9'999, id::kEnd, 3, 0x80CB, 10'000},
      {"end with end-first, at the end", 0xE1, 10'000, id::kEnd2, 3, 0x80CB, 10'000},
      {"end with next only", 0x40, 5'000, id::kEnd, 3, 0x80CB, 10'000},
      {"end without next", 0x00, 5'000, id::kEnd, 0, 0, 10'000},
  };
  // Owner, transport and view are reset per row. The flags and start are set before Open because
  // Open reads them from the owner.
  for (const Row& row : rows) {
    owner_ = Owner{};
    transport_ = Transport{};
    view_ = View{};
    LPlayDialogModel model(owner_, transport_, view_, store_);
    owner_.flags = row.flags;
    owner_.startMs = row.positionMs;
    model.Open();
    model.Command(row.command);
    EXPECT_EQ(owner_.result, row.result) << row.what;
    EXPECT_EQ(view_.closed, row.result != 0) << row.what;
    EXPECT_EQ(view_.sent, row.message ? std::vector<uint32_t>{row.message} : std::vector<uint32_t>{}) << row.what;
    if (row.result == 0) EXPECT_EQ(model.PositionMs(), row.positionAfter) << row.what;
  }
}

// With end-first, the first kEnd only moves to the end and stops playback. A second kEnd, now at
// the end, closes with kPlayResultNext and sends kPlayNextTrackMessage.
TEST_F(PlayDialogModelTest, GoToEndTwiceAsksForTheNextTrack) {
  OpenAt(3'000, kPlayNextTrack | kPlayEndFirst);
  model_.Start();
  model_.Command(id::kEnd);
  EXPECT_FALSE(view_.closed);
  EXPECT_FALSE(transport_.playing);
  EXPECT_EQ(model_.PositionMs(), 10'000);
  EXPECT_EQ(view_.thumb, 1000);
  model_.Command(id::kEnd);
  EXPECT_TRUE(view_.closed);
  EXPECT_EQ(owner_.result, kPlayResultNext);
  EXPECT_EQ(view_.sent, std::vector<uint32_t>{kPlayNextTrackMessage});
}

// With no owner flags, kStart while playing stops and then plays again from 0 rather than asking
// for a previous track.
TEST_F(PlayDialogModelTest, GoToStartWhilePlayingStartsAgainFromZero) {
  OpenAt(0, 0);
  model_.Start();
  Heard(4'000);
  model_.Command(id::kStart);
  EXPECT_EQ(transport_.calls, (std::vector<std::string>{"play@0", "stop", "play@0"}));
  EXPECT_EQ(view_.position, "0:00:00.00");
}

// A finished sound leaves the model stopped at 0 with the thumb reset and at least one level
// reset.
TEST_F(PlayDialogModelTest, TheEndOfTheSoundReturnsToTheStart) {
  OpenAt(0);
  model_.Start();
  Heard(10'000);
  model_.OnFinished();
  EXPECT_TRUE(model_.Stopped());
  EXPECT_EQ(model_.PositionMs(), 0);
  EXPECT_EQ(view_.thumb, 0);
  EXPECT_GE(view_.levelResets, 1);
}

TEST_F(PlayDialogModelTest, AnErrorWhilePlayingIsShown) {
  struct Row {
    int32_t code;
    std::string_view text;
  };
  for (const Row row : {Row{kPlayerErrorSourceShort, play_text::kSourceFailed},
                        Row{kPlaybackErrorNoServer, play_text::kOutputFailed}}) {
    view_ = View{};
    OpenAt(0);
    model_.Start();
    // The fake player is marked stopped before the error arrives, as a player that stopped itself
    // would be. The model must still end up Stopped and show one device-error message.
    transport_.playing = false;  // the player stopped itself
    model_.OnError(row.code);
    ASSERT_EQ(view_.messages.size(), 1u);
    EXPECT_EQ(view_.messages[0], std::string(play_text::kDeviceErrorCaption) + "|" + std::string(row.text));
    EXPECT_TRUE(model_.Stopped());
  }
}

TEST_F(PlayDialogModelTest, CueingPlaysACueStreamAndPlaysOnWhenReleased) {
  struct Row {
    const char* what;
    int press, release;
    bool playing;        // before the press
    int64_t heardMs;     // where the cue stream got to
    bool playsOn;        // normal playback after the release
    int64_t positionMs;  // after the release
  };
  // Pressing plays an LCueStream from the current spot: 4,000 when playing after Heard, otherwise
  // the open offset of 3,000. Releasing keeps where the cue stream got to and plays on only if
  // playback was running before the press.
  const Row rows[] = {
      {"fast forward while playing", id::kForward, id::kForwardReleased, true, 6'000, true, 6'000},
      {"rewind while playing", id::kRewind, id::kRewindReleased, true, 1'000, true, 1'000},
      {"fast forward while stopped", id::kForward2, id::kForwardReleased, false, 7'000, false, 7'000},
      {"fast forward past the end", id::kForward, id::kForwardReleased, true, 10'000, true, 10'000},
  };
  for (const Row& row : rows) {
    transport_ = Transport{};
    OpenAt(3'000, 0);
    if (row.playing) {
      model_.Start();
      Heard(4'000);
    }
    model_.Command(row.press);
    ASSERT_TRUE(model_.Cueing()) << row.what;
    ASSERT_TRUE(transport_.source.Get() != nullptr);
    EXPECT_NE(dynamic_cast<LCueStream*>(transport_.source.Get()), nullptr) << row.what;
    EXPECT_EQ(transport_.calls.back(), "play@" + std::to_string(row.playing ? 4'000 : 3'000)) << row.what;
    Heard(row.heardMs);
    model_.Command(row.release);
    EXPECT_FALSE(model_.Cueing()) << row.what;
    EXPECT_EQ(model_.PositionMs(), row.positionMs) << row.what;
    EXPECT_EQ(transport_.playing, row.playsOn) << row.what;
    if (row.playsOn) EXPECT_EQ(transport_.calls.back(), "play@" + std::to_string(row.positionMs)) << row.what;
    model_.Command(id::kStop);
  }
}

// The three parts share one fixture model; each OpenAt reopens it at a new offset.
TEST_F(PlayDialogModelTest, CueingEdgeCases) {
  // Rewind at 0 does nothing.
  OpenAt(0, 0);
  model_.Command(id::kRewind);
  EXPECT_FALSE(model_.Cueing());
  EXPECT_TRUE(transport_.calls.empty());
  // The other direction ends the first.
  OpenAt(5'000, 0);
  model_.Command(id::kRewind);
  EXPECT_TRUE(model_.CueRewind());
  model_.Command(id::kForward);
  EXPECT_TRUE(model_.CueForward());
  EXPECT_FALSE(model_.CueRewind());
  // Releasing here ends cueing before the refusal case, so the next press starts a new cue.
  model_.Command(id::kForwardReleased);
  // A cue stream the device refuses shows the device error.
  transport_.refuse = true;
  model_.Command(id::kForward);
  EXPECT_FALSE(model_.Cueing());
  ASSERT_EQ(view_.messages.size(), 1u);
  EXPECT_EQ(view_.messages[0], std::string(play_text::kDeviceErrorCaption) + "|" + std::string(play_text::kDeviceError));
}

TEST_F(PlayDialogModelTest, TheSeekThumbPreviewsAndSeeks) {
  OpenAt(0, 0);
  model_.Start();
  // Thumb values are per mille: 400 of 10 s previews at 4 s, and 700 later at 7 s.
  model_.Command(id::kThumbPressed, 400);
  EXPECT_TRUE(view_.seekTimer);
  EXPECT_EQ(view_.thumb, 400);
  Heard(100);  // a report while dragging does not move the thumb
  EXPECT_EQ(view_.thumb, 400);
  model_.SeekTick();  // the first tick starts the preview loop at the thumb
  EXPECT_TRUE(model_.Scrubbing());
  EXPECT_NE(dynamic_cast<LLoopSource*>(transport_.source.Get()), nullptr);
  EXPECT_EQ(transport_.calls.back(), "play@0");  // a new loop counts from 0
  EXPECT_EQ(view_.position, "0:00:04.00");
  model_.MoveThumb(700);
  model_.SeekTick();
  EXPECT_EQ(view_.position, "0:00:07.00");
  model_.Command(id::kThumbReleased);
  EXPECT_FALSE(view_.seekTimer);
  EXPECT_FALSE(model_.Scrubbing());
  EXPECT_FALSE(model_.Dragging());
  EXPECT_EQ(transport_.calls.back(), "play@7000");
  // After the release the transport plays the normal source again at 7,000, not the preview loop.
  EXPECT_EQ(dynamic_cast<LLoopSource*>(transport_.source.Get()), nullptr);

  // Released before a tick: a plain seek; stopped, it only moves the position.
  model_.Command(id::kStop);
  // While stopped, a press and a release without a tick reach no transport call. The position only
  // moves to 250 per mille of 10,000 ms, that is 2,500.
  const size_t calls = transport_.calls.size();
  model_.Command(id::kThumbPressed, 250);
  model_.Command(id::kThumbReleased);
  EXPECT_EQ(transport_.calls.size(), calls);
  EXPECT_EQ(model_.PositionMs(), 2'500);
  EXPECT_EQ(view_.thumb, 250);
}

TEST(PlayPreviewWindow, AroundTheThumbWithinTheRecording) {
  struct Row {
    int64_t length;
    int32_t divisor;
    int64_t thumb;
    int64_t start, windowLength;
  };
  // The window is length/divisor long and centred on the thumb when it fits: 1000/4 = 250, and 500
  // − 125 = 375. It is shifted to start at 0 near the beginning or to end at the length near the
  // end (990 gives 750). It is never shorter than 1 frame, even for a length of 0.
  for (const Row row : {Row{1000, 1, 700, 0, 1000}, Row{1000, 4, 500, 375, 250}, Row{1000, 4, 50, 0, 250},
                        Row{1000, 4, 990, 750, 250}, Row{3, 10, 2, 2, 1}, Row{0, 1, 0, 0, 1}}) {
    // Both outputs start at -1 so the checks prove that Window wrote each of them.
    int64_t start = -1, length = -1;
    LLoopSource::Window(row.length, row.divisor, row.thumb, start, length);
    EXPECT_EQ(start, row.start) << row.length << "/" << row.divisor << "@" << row.thumb;
    EXPECT_EQ(length, row.windowLength) << row.length << "/" << row.divisor << "@" << row.thumb;
  }
}

TEST(PlayPreviewWindow, TheLoopRepeatsItsWindowAndFollowsAMove) {
  auto upstream = MakeSource<CountingSource>(100);
  // CountingSource reads zeros; its position tells where the loop read.
  LLoopSource loop(upstream, 10, 5, 12);
  std::vector<float> out(7);
  loop.Read(out.data(), 3);  // 12, 13, 14
  EXPECT_EQ(upstream->Position(), 10);  // wrapped to the window start
  loop.Read(out.data(), 7);  // 10..14, 10, 11
  EXPECT_EQ(upstream->Position(), 12);
  // The loop's own position counts frames delivered, 3 + 7 = 10, not the upstream frame.
  EXPECT_EQ(loop.Position(), 10);
  EXPECT_GT(loop.End(), loop.Position());
  // After the move, one frame read leaves the upstream at 53, so reading resumed at 52 inside a
  // window starting at 50.
  loop.MoveTo(50, 52);
  loop.Read(out.data(), 1);
  EXPECT_EQ(upstream->Position(), 53);
}

// Right and Left press and release the forward and rewind cues. PageUp and PageDown give results 2
// and 3 under 0xE1 and nothing under 0x00; unlike the buttons, they send no message to the parent.
TEST_F(PlayDialogModelTest, KeysActAsTheCueButtonsAndTrackKeys) {
  OpenAt(5'000, 0xE1);
  model_.KeyPressed(LPlayDialogModel::LKey::kRight);
  EXPECT_TRUE(model_.CueForward());
  model_.KeyReleased(LPlayDialogModel::LKey::kRight);
  EXPECT_FALSE(model_.Cueing());
  model_.KeyPressed(LPlayDialogModel::LKey::kLeft);
  EXPECT_TRUE(model_.CueRewind());
  model_.KeyReleased(LPlayDialogModel::LKey::kLeft);
  EXPECT_FALSE(model_.Cueing());
  struct Row {
    uint32_t flags;
    LPlayDialogModel::LKey key;
    int32_t result;
  };
  for (const Row row : {Row{0xE1, LPlayDialogModel::LKey::kPageUp, 2}, Row{0xE1, LPlayDialogModel::LKey::kPageDown, 3},
                        Row{0x00, LPlayDialogModel::LKey::kPageUp, 0}, Row{0x00, LPlayDialogModel::LKey::kPageDown, 0}}) {
    owner_ = Owner{};
    view_ = View{};
    LPlayDialogModel model(owner_, transport_, view_, store_);
    owner_.flags = row.flags;
    model.Open();
    model.KeyPressed(row.key);
    EXPECT_EQ(owner_.result, row.result);
    EXPECT_EQ(view_.closed, row.result != 0);
    EXPECT_TRUE(view_.sent.empty()) << "the keys send no message";
  }
}

TEST_F(PlayDialogModelTest, VolumeDeviceAndCloseAreStored) {
  OpenAt(0);
  // Slider 50 gives -24 dB and slider 0 gives -127 dB, which are the same mappings the scale
  // tables check.
  model_.Command(id::kVolume, 50);
  EXPECT_EQ(transport_.volume, -24);
  model_.Command(id::kVolume, 0);
  EXPECT_EQ(transport_.volume, -127);
  model_.ChooseDevice("[MME] Headphones");
  EXPECT_EQ(transport_.output, "[MME] Headphones");
  EXPECT_EQ(store_.GetText("Player", "Device", ""), "[MME] Headphones");
  model_.Start();
  // Close stops playback, stores the last volume (-127, from slider 0) under Player/VolumeDB and
  // passes the new title to the owner.
  model_.Close("new title");
  EXPECT_FALSE(transport_.playing);
  EXPECT_EQ(store_.GetInt("Player", "VolumeDB", 100), -127);
  EXPECT_EQ(owner_.changedTitle, "new title");
  // Under the default kFindPlayOwnerFlags the start and end buttons take their previous-track and
  // next-track names.
  EXPECT_EQ(model_.StartButtonName(), play_text::kStartOrPrevious);
  EXPECT_EQ(model_.EndButtonName(), play_text::kEndOrNext);
}

}  // namespace
}  // namespace aurivo
