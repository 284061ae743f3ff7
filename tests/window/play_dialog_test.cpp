// The play dialog on the offscreen platform with the real player on a
// private sound server: its controls, playing as soon as it is shown and
// returning to the start at the end, the file coming back through the
// output's monitor, the seek bar's click, press-and-hold fast forward, the
// volume slider's icon, a file cut short while playing, no playback device,
// and the README's picture.
#include "app/window/PlayDialog.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QSlider>
#include <QToolButton>
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "app/window/NotifyPump.h"
#include "codecs/OpenRecording.h"
#include "platform/RegistryFile.h"
#include "support/MonitorCapture.h"
#include "support/PulseServer.h"
#include "support/TempDir.h"
#include "window/support/ModalDriver.h"

namespace aurivo {
namespace {

namespace id = play_control;
using test::PulseServer;

// Builds the QString from an explicit byte count, so the text constants compared with accessible
// names and message texts need no terminating null.
QString Q(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

// The owner the dialog asks for what to play. Each test sets `path` before `Open()`, and
// `OpenPlaySource` reopens that path on every call. `SetPlayResult` stores whatever code the
// dialog reports.
struct FileOwner final : LPlayOwner {
  std::string path;
  uint32_t flags = kFindPlayOwnerFlags;
  // Stays 0 until the dialog calls `SetPlayResult`; the go-to-end test expects `kPlayResultNext`
  // here.
  int32_t result = 0;
  // With 0, playback begins at the first frame of the file.
  int64_t startMs = 0;
  LSoundSourceRef OpenPlaySource() override { return OpenRecording(path); }
  // A fixed title, which the first test expects to find unchanged in the title edit.
  std::string PlayTitle() override { return "2024-03-05 142233"; }
  uint32_t PlayOwnerFlags() override { return flags; }
  int64_t PlayStartOffsetMs() override { return startMs; }
  void SetPlayResult(int32_t code) override { result = code; }
};

// Presses (or releases) the left button at `x` across the middle of `widget`.
void Mouse(QWidget& widget, QEvent::Type type, int x) {
  // Half the height puts the point on the widget's middle row; `mapToGlobal` gives the screen
  // point that Qt mouse events also carry.
  const QPointF at(x, widget.height() / 2);
  // A release reports no buttons held, because the button has just gone up; a press reports the
  // left button both as the cause and as held.
  QMouseEvent event(type, at, widget.mapToGlobal(at), Qt::LeftButton,
                    type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
  // `sendEvent` is delivered synchronously, so the slider's or button's new state can be checked
  // on the next line without running the event loop.
  QApplication::sendEvent(&widget, &event);
}

// Each test gets its own sound server, a temporary folder holding the two registry files, a
// notification queue with its pump, and a fresh owner.
class PlayDialogTest : public ::testing::Test {
protected:
  void SetUp() override {
    // Skips rather than fails where pulseaudio cannot run, since every test here needs it.
    if (!server_.Running()) GTEST_SKIP() << "pulseaudio cannot start here";
  }

  // Builds the dialog without showing it; playback starts only once it is shown, which the
  // seek-bar test relies on. The fixed size keeps pixel positions and the screenshot the same on
  // every run.
  std::unique_ptr<LPlayDlgModeless> Open() {
    auto dialog = std::make_unique<LPlayDlgModeless>(owner_, queue_, store_);
    dialog->resize(520, 150);
    return dialog;
  }

  template <class Widget>
  static Widget* Control(QWidget& dialog, int control) {
    // Controls are found by an object name equal to their decimal identifier; a missing one is
    // reported with its number without ending the test.
    auto* widget = dialog.findChild<Widget*>(QString::number(control));
    EXPECT_NE(widget, nullptr) << "control " << control;
    return widget;
  }

  static QString PositionText(QWidget& dialog) { return Control<QLabel>(dialog, id::kPositionText)->text(); }
  static bool Checked(QWidget& dialog, int control) { return Control<QToolButton>(dialog, control)->isChecked(); }

  // Writes a stereo 44.1 kHz file of `frames` frames and keeps the same samples as floats in
  // `noise_`, to compare with what the monitor captures.
  std::string WriteNoise(const std::string& name, int32_t frames) {
    auto noise = test::MakeNoise(frames, 2, 31, 0.5);
    for (auto& s : noise) s = s == 0 ? 1 : s;
    noise_.resize(noise.size());
    // Multiplying by 3.0518509e-5 is close to dividing by 32767, so a sample of 32767 becomes
    // about 1.0 and 16384 about 0.5.
    for (size_t i = 0; i < noise.size(); ++i) noise_[i] = noise[i] * 3.0518509e-5f;  // as the reader scales
    // `noise_` holds the samples interleaved, two per frame; only the latest file's samples are
    // kept.
    return server_.WriteWav(name, noise, 2, 44100);
  }

  PulseServer server_;
  test::TempDir dir_;
  LSettingsStore store_{std::make_shared<LRegistryFile>(dir_.File("registry.txt"), true),
                        std::make_shared<LRegistryFile>(dir_.File("machine.txt"), false)};
  LNotifyQueue queue_;
  // Declared after `queue_`, so the pump is built after the queue it is given and destroyed before
  // it.
  LQtNotifyPump pump_{queue_};
  FileOwner owner_;
  std::vector<float> noise_;
};

TEST_F(PlayDialogTest, EveryControlHasItsIdentifierAndName) {
  owner_.path = WriteNoise("a.wav", 4410);
  auto dialog = Open();
  struct Row {
    int control;
    std::string_view name;
  };
  const Row rows[] = {
      {id::kTitle, play_text::kTitleName},        {id::kDevice, play_text::kDeviceName},
      {id::kVolume, play_text::kVolumeName},      {id::kPlay, play_text::kPlay},
      {id::kPause, play_text::kPause},            {id::kStop, play_text::kStop},
      {id::kStart, play_text::kStartOrPrevious},  {id::kRewind, play_text::kRewind},
      {id::kForward, play_text::kForward},        {id::kEnd, play_text::kEndOrNext},
      {id::kStart2, play_text::kStartOrPrevious}, {id::kRewind2, play_text::kRewind},
      {id::kForward2, play_text::kForward},       {id::kEnd2, play_text::kEndOrNext},
  };
  for (const Row& row : rows) {
    QWidget* widget = dialog->findChild<QWidget*>(QString::number(row.control));
    ASSERT_NE(widget, nullptr) << row.control;
    EXPECT_EQ(widget->accessibleName(), Q(row.name)) << row.control;
  }
  // Only the five buttons that show a state are checkable; the start and end buttons are not
  // checked here.
  for (int control : {id::kPlay, id::kPause, id::kStop, id::kRewind, id::kForward})
    EXPECT_TRUE(Control<QToolButton>(*dialog, control)->isCheckable()) << control;
  // The freshly opened dialog shows three decimal places; after playback ends the text has two, as
  // the next test checks.
  EXPECT_EQ(PositionText(*dialog), QStringLiteral("0:00:00.000"));
  // The seek bar runs from 0 to 1000 whatever the file's length; for the 10 s file in the seek
  // test one step is 10 ms.
  EXPECT_EQ(Control<QSlider>(*dialog, id::kSeekBar)->maximum(), 1000);
  EXPECT_EQ(Control<QSlider>(*dialog, id::kVolume)->maximum(), 100);
  EXPECT_EQ(Control<QLineEdit>(*dialog, id::kTitle)->text(), QStringLiteral("2024-03-05 142233"));
  EXPECT_EQ(Control<QLineEdit>(*dialog, id::kTitle)->font().family(), QStringLiteral("Arial"));
  EXPECT_EQ(Control<QComboBox>(*dialog, id::kDevice)->itemText(0), QStringLiteral("기본 재생 장치"));
  EXPECT_EQ(Control<QComboBox>(*dialog, id::kDevice)->itemText(1), QStringLiteral("Speakers"));
  EXPECT_TRUE(Checked(*dialog, id::kStop));
}

TEST_F(PlayDialogTest, PlaysWhenShownAndReturnsToTheStartAtTheEnd) {
  // 44877 frames, so the end does not fall on a whole second.
  owner_.path = WriteNoise("b.wav", 44100 + 777);
  test::MonitorCapture capture;
  auto dialog = Open();
  dialog->show();
  ASSERT_TRUE(test::RunLoopUntil([&] { return dialog->Model().Playing(); }, 5000));
  EXPECT_TRUE(Checked(*dialog, id::kPlay));
  EXPECT_FALSE(Checked(*dialog, id::kStop));
  ASSERT_TRUE(test::RunLoopUntil([&] { return dialog->Model().PositionMs() > 300; }, 5000));
  // 300 ms of a file about 1018 ms long is roughly 295 of 1000 steps, leaving a wide margin over
  // 200.
  EXPECT_GT(Control<QSlider>(*dialog, id::kSeekBar)->value(), 200);
  ASSERT_TRUE(test::RunLoopUntil([&] { return dialog->Model().Stopped(); }, 10000));
  EXPECT_EQ(PositionText(*dialog), QStringLiteral("0:00:00.00"));
  EXPECT_EQ(Control<QSlider>(*dialog, id::kSeekBar)->value(), 0);
  EXPECT_TRUE(Checked(*dialog, id::kStop));
  EXPECT_FALSE(Checked(*dialog, id::kPlay));
  const auto& captured = capture.Finish();
  // Half of `noise_.size()` is the frame count, so all 44877 frames must return as one unbroken
  // matching run. An equal capture size then shows nothing was added before or after.
  EXPECT_EQ(test::MatchingRun(captured, noise_), noise_.size() / 2);
  EXPECT_EQ(captured.size(), noise_.size());
}

TEST_F(PlayDialogTest, PauseButtonHoldsAndPlayGoesOn) {
  owner_.path = WriteNoise("c.wav", 44100 * 2);
  test::MonitorCapture capture;
  auto dialog = Open();
  dialog->show();
  ASSERT_TRUE(test::RunLoopUntil([&] { return dialog->Model().PositionMs() > 400; }, 5000));
  Control<QToolButton>(*dialog, id::kPause)->click();
  EXPECT_TRUE(Checked(*dialog, id::kPause));
  EXPECT_FALSE(Checked(*dialog, id::kPlay));
  const QString held = PositionText(*dialog);
  // A predicate that is never true just runs the loop for 300 ms; the held position text must not
  // move while paused.
  test::RunLoopUntil([] { return false; }, 300);
  EXPECT_EQ(PositionText(*dialog), held);
  Control<QToolButton>(*dialog, id::kPlay)->click();
  EXPECT_TRUE(Checked(*dialog, id::kPlay));
  ASSERT_TRUE(test::RunLoopUntil([&] { return dialog->Model().Stopped(); }, 10000));
  const auto& captured = capture.Finish();
  EXPECT_EQ(test::MatchingRun(captured, noise_), noise_.size() / 2) << "lost or repeated at the pause";
}

TEST_F(PlayDialogTest, AClickOnTheSeekBarPutsTheThumbThere) {
  owner_.path = WriteNoise("d.wav", 44100 * 10);
  auto dialog = Open();  // not shown: nothing plays
  auto* seek = static_cast<LSeekBar*>(Control<QSlider>(*dialog, id::kSeekBar));
  seek->resize(400, 20);
  // Three quarters of a 400-pixel bar is x = 300. `ValueAt` maps that pixel to about 750, and the
  // tolerance of 30 allows for the margins at the bar's ends.
  const int x = seek->width() * 3 / 4;
  const int expected = seek->ValueAt(x);
  EXPECT_NEAR(expected, 750, 30);
  Mouse(*seek, QEvent::MouseButtonPress, x);
  EXPECT_EQ(seek->value(), expected) << "moved by a page, not to the click";
  EXPECT_TRUE(dialog->Model().Dragging());
  Mouse(*seek, QEvent::MouseButtonRelease, x);
  EXPECT_FALSE(dialog->Model().Dragging());
  // Release commits the drag: 750 steps × 10 ms per step for this 10 s file gives 7500 ms.
  EXPECT_EQ(dialog->Model().PositionMs(), expected * 10);
  EXPECT_EQ(PositionText(*dialog).toStdString(), aurivo::PositionText(expected * 10));
}

TEST_F(PlayDialogTest, HoldingFastForwardRunsTheCueStream) {
  // A 30 s file, so three seconds of cueing from about 0.2 s cannot reach the end.
  owner_.path = WriteNoise("e.wav", 44100 * 30);
  auto dialog = Open();
  dialog->show();
  ASSERT_TRUE(test::RunLoopUntil([&] { return dialog->Model().PositionMs() > 200; }, 5000));
  auto* forward = Control<QToolButton>(*dialog, id::kForward);
  Mouse(*forward, QEvent::MouseButtonPress, forward->width() / 2);
  EXPECT_TRUE(dialog->Model().CueForward());
  EXPECT_TRUE(Checked(*dialog, id::kForward));
  const int64_t from = dialog->Model().PositionMs();
  test::RunLoopUntil([] { return false; }, 3000);
  // Faster than playing: the preview starts at 1.5 times and speeds up
  // (what is heard lags what is queued, so the margin is generous).
  EXPECT_GT(dialog->Model().PositionMs() - from, 3000);
  Mouse(*forward, QEvent::MouseButtonRelease, forward->width() / 2);
  EXPECT_FALSE(dialog->Model().Cueing());
  EXPECT_FALSE(Checked(*dialog, id::kForward));
  EXPECT_TRUE(dialog->Model().Playing()) << "normal playback goes on after the release";
}

TEST_F(PlayDialogTest, TheVolumeSliderShowsFourIconsAndIsStoredOnClose) {
  owner_.path = WriteNoise("f.wav", 4410);
  auto dialog = Open();
  auto* volume = Control<QSlider>(*dialog, id::kVolume);
  EXPECT_EQ(volume->value(), 100);
  struct Row {
    int position;
    LSpeakerIcon icon;
  };
  // Position 50 comes again after 90, so the icon must depend on the value alone and not on the
  // direction the slider moved.
  for (const Row row : {Row{0, LSpeakerIcon::kMuted}, Row{20, LSpeakerIcon::kLow}, Row{50, LSpeakerIcon::kMedium},
                        Row{90, LSpeakerIcon::kHigh}, Row{50, LSpeakerIcon::kMedium}}) {
    volume->setValue(row.position);
    EXPECT_EQ(dialog->SpeakerState(), row.icon) << row.position;
  }
  dialog->close();
  // The default 100 is not a valid result here, so a missing key fails the check; the last
  // position, 50, is stored as -24.
  EXPECT_EQ(store_.GetInt("Player", "VolumeDB", 100), -24);
}

TEST_F(PlayDialogTest, AFileCutShortWhilePlayingStopsWithAMessage) {
  owner_.path = WriteNoise("g.wav", 44100 * 20);
  auto dialog = Open();
  test::LModalDriver driver;
  driver.Answer(QStringLiteral("확인"));
  dialog->show();
  ASSERT_TRUE(test::RunLoopUntil([&] { return dialog->Model().PositionMs() > 300; }, 5000));
  // Cutting the 20 s file to 100000 bytes while it plays makes the reader run out of data partway
  // through.
  ASSERT_EQ(std::system(("truncate -s 100000 '" + owner_.path + "'").c_str()), 0);
  // The modal driver answers the message box with the given button, so a failure that never shows
  // a message fails here instead of blocking.
  ASSERT_TRUE(test::RunLoopUntil([&] { return !driver.Seen().empty(); }, 10000)) << "no message, or a hang";
  EXPECT_EQ(driver.Seen()[0].title, Q(play_text::kDeviceErrorCaption));
  EXPECT_EQ(driver.Seen()[0].text, Q(play_text::kSourceFailed));
  EXPECT_TRUE(dialog->Model().Stopped());
}

TEST_F(PlayDialogTest, WithoutAPlaybackDeviceItSaysSo) {
  owner_.path = WriteNoise("h.wav", 4410);
  // Unloading the null sink leaves the private server with no playback device.
  ASSERT_EQ(server_.Pactl("unload-module module-null-sink"), 0);
  auto dialog = Open();
  test::LModalDriver driver;
  driver.Answer(QStringLiteral("확인"));
  dialog->show();
  ASSERT_TRUE(test::RunLoopUntil([&] { return !driver.Seen().empty(); }, 5000));
  EXPECT_EQ(driver.Seen()[0].title, Q(play_text::kNoDeviceCaption));
  EXPECT_EQ(driver.Seen()[0].text, Q(play_text::kNoDevice));
  EXPECT_TRUE(dialog->Model().Stopped());
}

TEST_F(PlayDialogTest, GoToEndTwiceAsksTheOwnerForTheNextTrack) {
  owner_.path = WriteNoise("i.wav", 44100 * 5);
  auto dialog = Open();
  std::vector<unsigned> messages;
  QObject::connect(dialog.get(), &LPlayDlgModeless::parentMessage, [&](unsigned m) { messages.push_back(m); });
  dialog->show();
  ASSERT_TRUE(test::RunLoopUntil([&] { return dialog->Model().Playing(); }, 5000));
  Control<QToolButton>(*dialog, id::kEnd)->click();
  // The first press goes to the end and stops; the 5 s file then shows 0:00:05.00, and the owner
  // is not asked for anything yet.
  EXPECT_TRUE(dialog->Model().Stopped());
  EXPECT_EQ(PositionText(*dialog), QStringLiteral("0:00:05.00"));
  EXPECT_TRUE(messages.empty());
  // A second press while at the end emits `kPlayNextTrackMessage`, sets the owner's result and
  // hides the dialog.
  Control<QToolButton>(*dialog, id::kEnd)->click();
  EXPECT_EQ(messages, std::vector<unsigned>{kPlayNextTrackMessage});
  EXPECT_EQ(owner_.result, kPlayResultNext);
  EXPECT_FALSE(dialog->isVisible());
}

TEST_F(PlayDialogTest, Screenshot) {
  owner_.path = WriteNoise("j.wav", 44100 * 20);
  auto dialog = Open();
  dialog->setWindowTitle(QStringLiteral("Aurivo"));
  dialog->show();
  // Waits past 1.2 s so the picture shows a non-zero position and a moved seek bar.
  ASSERT_TRUE(test::RunLoopUntil([&] { return dialog->Model().PositionMs() > 1200; }, 5000));
  test::SaveScreenshot(*dialog, QStringLiteral("play-dialog"));
}

}  // namespace
}  // namespace aurivo
