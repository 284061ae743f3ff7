// The main window driven as a user and the recording session would drive
// it: real Qt event loop (offscreen), a private sound server, real settings
// and log files in a temporary home. Session notifications are posted
// through the notify queue exactly as the session thread posts them.
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDialog>
#include <QEventLoop>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/core/ActivityLog.h"
#include "app/core/Notify.h"
#include "app/core/NotifyCodes.h"
#include "app/core/SettingsKeys.h"
#include "app/window/LevelMeter.h"
#include "app/window/FindPlayWindow.h"
#include "app/window/MainWindow.h"
#include "app/window/NotifyPump.h"
#include "platform/LocalSocket.h"
#include "platform/RuntimeFolder.h"
#include "support/PulseServer.h"
#include "support/TempDir.h"
#include "window/support/ModalDriver.h"

namespace aurivo {
namespace {

using Lines = std::vector<std::string>;

const char* const kConnected = "기본 출력 장치에 성공적으로 연결되었습니다.";
const char* const kModeOn = "레코딩 모드가 켜져 있습니다.";
const char* const kModeOff = "레코딩 모드가 꺼져 있습니다.";
const char* const kWaitingStream = "오디오 스트림을 녹음하기 위해 대기 중입니다.";
const char* const kCannotRecord =
    "Aurivo는 스트리밍 오디오를 녹음할 수 없습니다. 사운드 설정에서 기본 출력 장치를 선택하세요.";


// Overwrites any existing value (the last argument to setenv is 1), so each test's values replace
// those a previous test or the outer environment left behind.
void SetEnv(const char* name, const std::string& value) { setenv(name, value.c_str(), 1); }


// Finds a window control by its object name, which is the decimal form of its id, so 201 finds the
// child named "201"; returns null when no child of type T has that name.
template <class T>
T* Child(QWidget& window, int id) {
  return window.findChild<T*>(QString::number(id));
}

// Members are built in declaration order: queue must precede pump, which takes it, and home must
// precede log, whose folder is derived from it. SetUp runs after all of them are built.
class MainWindowTest : public ::testing::Test {
protected:
  // Points config, data and runtime folders into the temporary home, so settings, logs and
  // instance sockets never touch the real ones. The runtime folder gets mode 0700, the mode an XDG
  // runtime folder is expected to have.
  void SetUp() override {
    SetEnv("XDG_CONFIG_HOME", home.File("config"));
    SetEnv("XDG_DATA_HOME", home.File("data"));
    mkdir(home.File("run").c_str(), 0700);
    SetEnv("XDG_RUNTIME_DIR", home.File("run"));
    // Without a running private sound server none of these tests can connect, so each one is
    // skipped rather than failed.
    if (!server.Running()) GTEST_SKIP() << "pulseaudio is not available";
  }

  // Every test builds its window this way: Begin first, then RestorePlacement, so placement is
  // applied to a window that has already started.
  std::unique_ptr<LMainWindow> Open() {
    auto window = std::make_unique<LMainWindow>(queue, store, log);
    window->Begin();
    window->RestorePlacement();
    return window;
  }

  // Posts a notification as the session thread does and lets the loop deliver it.
  void Post(LMainWindow& window, SessionCode code, uint64_t word = 0, int64_t value = 0,
            std::unique_ptr<LNotifyPayload> payload = nullptr) {
    // The message is queued, not handled, by PostMessage; the loop then runs until the queue is
    // drained, so the handler's effects are visible when Post returns.
    ASSERT_TRUE(window.PostMessage(SessionMessage(code), word, value, std::move(payload)));
    ASSERT_TRUE(test::RunLoopUntil([&] { return queue.Pending() == 0; }));
  }

  // Returns only the texts logged at or after index from. Tests record the log size as a mark
  // before acting and compare just the new lines.
  static Lines TextsFrom(const LMainWindow& window, size_t from) {
    Lines texts;
    const auto lines = window.LogLines();
    for (size_t i = from; i < lines.size(); ++i) texts.push_back(lines[i].text);
    return texts;
  }

  test::PulseServer server;
  test::TempDir home;
  LNotifyQueue queue;
  LQtNotifyPump pump{queue};
  LSettingsStore store;
  LActivityLog log{home.File("logs")};
};

TEST_F(MainWindowTest, StartsConnectedWithEveryControlAndItsText) {
  auto window = Open();
  const struct {
    int id;
    const char* text;
  } labelled[] = {{201, "레코딩 시작"}, {205, "또한 마이크에서 녹음"}, {308, "로그 지우기"}};
  for (const auto& c : labelled) {
    auto* button = Child<QAbstractButton>(*window, c.id);
    ASSERT_NE(button, nullptr) << c.id;
    EXPECT_EQ(button->text().toStdString(), c.text) << c.id;
  }
  // Controls that carry no fixed text only have to exist.
  for (int id : {202, 203, 204, 206, 210, 1001, 1002}) EXPECT_NE(Child<QWidget>(*window, id), nullptr) << id;
  EXPECT_EQ(Child<QLabel>(*window, 210)->text(), QStringLiteral("0:00:00.0"));

  EXPECT_TRUE(window->Control().Connected());
  EXPECT_TRUE(Child<QWidget>(*window, 201)->isEnabled());
  EXPECT_FALSE(Child<QWidget>(*window, 202)->isEnabled());
  EXPECT_TRUE(Child<QWidget>(*window, 205)->isEnabled());
  EXPECT_FALSE(Child<QCheckBox>(*window, 205)->isChecked());
  EXPECT_FALSE(Child<QWidget>(*window, 204)->isEnabled());  // "RecordFromMic" is off
  EXPECT_EQ(Child<LLevelMeter>(*window, 203)->Levels().count, 0);
  // A fresh window logs exactly one line, the connection message.
  EXPECT_EQ(TextsFrom(*window, 0), Lines{kConnected});
  EXPECT_EQ(window->IconKind(), LIconKind::kNormal);
  EXPECT_EQ(window->TrayTip().toStdString(), "Aurivo  오디오 스트림 녹화기");

  // Every start counts.
  EXPECT_EQ(Get(store, settings::kAurivoRunTimes), 1);
  // The first window is destroyed before the second opens. The second Open's result is discarded,
  // so that window lives only until the end of its statement; opening it is enough to count a
  // start.
  window.reset();
  Open();
  EXPECT_EQ(Get(store, settings::kAurivoRunTimes), 2);
}

TEST_F(MainWindowTest, ToggleSwitchesModeTextsAndControls) {
  auto window = Open();
  auto* startStop = Child<QPushButton>(*window, 201);

  // Switching on while no stream is received logs two lines: mode on, then waiting for a stream.
  startStop->click();
  EXPECT_EQ(TextsFrom(*window, 1), (Lines{kModeOn, kWaitingStream}));
  EXPECT_TRUE(window->IsRecordingModeOn());
  EXPECT_EQ(window->Control().Mode(), RecordingMode::Armed);
  EXPECT_EQ(startStop->text().toStdString(), "레코딩 중지");
  EXPECT_TRUE(Child<QWidget>(*window, 202)->isEnabled());
  EXPECT_FALSE(Child<QWidget>(*window, 205)->isEnabled());

  // A stream that is already being received is not waited for.
  window->Command(301);
  Post(*window, SessionCode::StreamStarted);
  const size_t mark = window->LogLines().size();
  // With a stream already received, switching on logs only the mode line, with no waiting line.
  window->Command(301);
  EXPECT_EQ(TextsFrom(*window, mark), Lines{kModeOn});

  window->Command(201);
  // Command 201 is the same toggle; the single new line after the mode-on line is mode off.
  EXPECT_EQ(TextsFrom(*window, mark + 1), Lines{kModeOff});
  EXPECT_FALSE(window->IsRecordingModeOn());
  EXPECT_EQ(startStop->text().toStdString(), "레코딩 시작");
  EXPECT_FALSE(Child<QWidget>(*window, 202)->isEnabled());
  EXPECT_TRUE(Child<QWidget>(*window, 205)->isEnabled());
}

TEST_F(MainWindowTest, ToggleWhileADialogIsOpenIsRefusedButStoppingIsNot) {
  auto window = Open();
  // Marks a dialog as open, which makes the toggle refuse to switch recording on.
  window->Control().SetDialogOpen(true);
  const size_t mark = window->LogLines().size();
  window->Command(201);
  EXPECT_FALSE(window->IsRecordingModeOn());
  EXPECT_EQ(TextsFrom(*window, mark),
            Lines{"Aurivo는 '옵션'과 '찾기 및 재생' 대화상자가 열려 있는 동안 녹음할 수 없습니다."});

  // Switches on with no dialog open, then checks that the toggle still switches off while a dialog
  // is open: only switching on is refused.
  window->Control().SetDialogOpen(false);
  window->Command(201);
  window->Control().SetDialogOpen(true);
  window->Command(201);
  EXPECT_FALSE(window->IsRecordingModeOn());
}

TEST_F(MainWindowTest, PauseThenResumeRestoresTheModeInForceBefore) {
  const struct {
    const char* name;
    bool streamEndedFirst;
    RecordingMode before;
  } cases[] = {{"armed", false, RecordingMode::Armed}, {"waiting", true, RecordingMode::Waiting}};
  auto window = Open();
  auto* pause = Child<QPushButton>(*window, 202);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    window->Command(201);
    if (c.streamEndedFirst) Post(*window, SessionCode::StreamEnded);
    ASSERT_EQ(window->Control().Mode(), c.before);

    const size_t mark = window->LogLines().size();
    pause->click();
    EXPECT_EQ(window->Control().Mode(), RecordingMode::Paused);
    EXPECT_TRUE(window->IsRecordingModeOn());
    EXPECT_TRUE(pause->isChecked());
    EXPECT_EQ(window->IconKind(), LIconKind::kPaused);
    EXPECT_EQ(window->TrayTip().toStdString(), "Aurivo - 일시정지 됨");

    pause->click();
    EXPECT_EQ(window->Control().Mode(), c.before);
    EXPECT_FALSE(pause->isChecked());
    EXPECT_EQ(TextsFrom(*window, mark), (Lines{"Aurivo가 일시 정지되었습니다.", "Aurivo가 다시 시작되었습니다."}));
    // Switches recording off so the next case starts from the same state.
    window->Command(201);
  }
  // With recording off there is nothing to pause: the mode must not become
  // "paused", which would count as recording.
  const size_t mark = window->LogLines().size();
  // Command 202 is the pause toggle; with recording off it must change nothing and log nothing.
  window->Command(202);
  EXPECT_FALSE(window->IsRecordingModeOn());
  EXPECT_FALSE(pause->isChecked());
  EXPECT_EQ(window->LogLines().size(), mark);
}

// What each session notification logs and shows, with recording mode off or on.
TEST_F(MainWindowTest, SessionNotificationsLogAndShow) {
  struct Case {
    const char* name;
    bool recording;
    SessionCode code;
    std::string payload;
    Lines lines;
    bool error;
    RecordingMode after;
  };
  // An output path inside the temporary home, used as the payload text of the output-opened case.
  const std::string path = home.File("data/x/2024-03-05 142233.wav");
  const Case cases[] = {
      {"started, off", false, SessionCode::StreamStarted, {},
       {"Aurivo가 오디오 스트림을 수신하고 있습니다.", "이 오디오 스트림을 녹음하려면 \"레코딩 시작\"을 클릭합니다."},
       false, RecordingMode::Off},
      {"started, on", true, SessionCode::StreamStarted, {}, {"Aurivo가 오디오 스트림을 수신하고 있습니다."}, false,
       RecordingMode::Armed},
      {"ended, off", false, SessionCode::StreamEnded, {}, {"오디오 스트림이 중지되었습니다."}, false, RecordingMode::Off},
      {"ended, on", true, SessionCode::StreamEnded, {},
       {"오디오 스트림이 중지되었습니다.", "새 오디오 녹음을 대기 중임."}, false, RecordingMode::Waiting},
      {"no output", true, SessionCode::OutputFailed, {},
       {"출력 파일을 만들 수 없습니다! 디렉토리 권한을 확인하십시오."}, true, RecordingMode::Armed},
      {"output opened", true, SessionCode::OutputOpened, path, {"오디오 스트림이 파일에 녹음되고 있음: " + path}, false,
       RecordingMode::Armed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh window per case, so no mode or log line from a previous case leaks in.
    auto window = Open();
    if (c.recording) window->Command(201);
    // A time no real recording could show; it must be replaced by zero when a stream ends while
    // recording.
    Child<QLabel>(*window, 210)->setText(QStringLiteral("9:99:99.9"));
    const size_t mark = window->LogLines().size();
    // Only the output-opened case carries a payload; the others post none.
    Post(*window, c.code, 0, 0, c.payload.empty() ? nullptr : std::make_unique<LSessionText>(c.payload));
    EXPECT_EQ(TextsFrom(*window, mark), c.lines);
    // The error flag of the newest line: only the failed-output case marks it.
    EXPECT_EQ(window->LogLines().back().error, c.error);
    EXPECT_EQ(window->Control().Mode(), c.after);
    if (c.code == SessionCode::StreamEnded && c.recording) {
      EXPECT_EQ(Child<QLabel>(*window, 210)->text(), QStringLiteral("0:00:00.0"));
    }
  }
}

TEST_F(MainWindowTest, LevelsAndRecordedTimeReachTheirDisplays) {
  auto window = Open();
  LLevelSet main;
  main.count = 2;
  main.levels[0] = -3;
  main.levels[1] = 9;
  LLevelSet microphone;
  microphone.count = 1;
  microphone.levels[0] = -40;
  const size_t mark = window->LogLines().size();
  // The main levels are packed into the word and the microphone levels into the value, as the
  // session thread posts them.
  Post(*window, SessionCode::Levels, PackLevels(main), static_cast<int64_t>(PackLevels(microphone)));
  // Read as milliseconds, 3723456 is 1 h 2 min 3.456 s. The label shows 1:02:03.5, so the tenths
  // are rounded, not cut off.
  Post(*window, SessionCode::RecordedTime, 3723456);

  const LLevelSet& shownMain = Child<LLevelMeter>(*window, 203)->Levels();
  const LLevelSet& shownMicrophone = Child<LLevelMeter>(*window, 204)->Levels();
  EXPECT_EQ(shownMain.count, 2);
  EXPECT_EQ(shownMain.levels[0], -3);
  EXPECT_EQ(shownMain.levels[1], 9);
  EXPECT_EQ(shownMicrophone.count, 1);
  EXPECT_EQ(shownMicrophone.levels[0], -40);
  EXPECT_EQ(Child<QLabel>(*window, 210)->text(), QStringLiteral("1:02:03.5"));
  // Levels and time only update displays; neither adds a log line.
  EXPECT_EQ(window->LogLines().size(), mark);

  // The end of a stream silences both displays.
  Post(*window, SessionCode::StreamEnded);
  EXPECT_EQ(Child<LLevelMeter>(*window, 203)->Levels().count, 0);
  EXPECT_EQ(Child<LLevelMeter>(*window, 204)->Levels().count, 0);
}

TEST_F(MainWindowTest, LevelMeterLightsSegmentsOverItsScale) {
  const struct {
    int8_t level;
    int lit;
  } cases[] = {{kNoSignalLevel, 0}, {-48, 0}, {-47, 1}, {-45, 1}, {-44, 2}, {0, 16}, {11, 20}, {12, 20}, {127, 20}};
  for (const auto& c : cases) EXPECT_EQ(LLevelMeter::LitSegments(c.level), c.lit) << int{c.level};
}

TEST_F(MainWindowTest, UploadDoneShowsItsBox) {
  auto window = Open();
  // The driver answers the next modal box by pressing the button with the given text and records
  // each box it sees, with its title and text.
  test::LModalDriver driver;
  driver.Answer("확인");
  Post(*window, SessionCode::UploadDone);
  ASSERT_EQ(driver.Seen().size(), 1u);
  EXPECT_EQ(driver.Seen()[0].title.toStdString(), "업로드 완료");
  EXPECT_EQ(driver.Seen()[0].text.toStdString(), "성공적으로 파일을 업로드 했습니다.");
}

// A change of the default output while recording switches recording off,
// restarts the session after a pause, and leaves recording off.
TEST_F(MainWindowTest, DeviceChangeSwitchesRecordingOffForGood) {
  auto window = Open();
  window->Command(201);
  // Pauses as well, so the test shows that a device change also clears the pause.
  window->Command(202);
  // A nonzero time on the label, which the device change must reset to zero.
  Post(*window, SessionCode::RecordedTime, 5000);
  const size_t mark = window->LogLines().size();
  Post(*window, SessionCode::DeviceChanged);
  EXPECT_EQ(TextsFrom(*window, mark), (Lines{"기본 출력 장치가 변경됨.", kModeOff}));
  EXPECT_FALSE(window->IsRecordingModeOn());
  EXPECT_FALSE(window->Control().Paused());
  EXPECT_FALSE(window->Control().Connected());
  EXPECT_EQ(Child<QLabel>(*window, 210)->text(), QStringLiteral("0:00:00.0"));
  // Start is disabled until the session reconnects, and its text reads start again because
  // recording was switched off.
  EXPECT_FALSE(Child<QWidget>(*window, 201)->isEnabled());
  EXPECT_EQ(Child<QPushButton>(*window, 201)->text().toStdString(), "레코딩 시작");

  // The session restarts on its own; the second wait allows up to 15 s for the reconnection.
  ASSERT_TRUE(test::RunLoopUntil([&] { return window->Control().Connected(); }, 15000));
  // Reconnecting logs the connection line after the two lines of the change, and recording stays
  // off.
  EXPECT_EQ(TextsFrom(*window, mark), (Lines{"기본 출력 장치가 변경됨.", kModeOff, kConnected}));
  EXPECT_FALSE(window->IsRecordingModeOn());
  EXPECT_TRUE(Child<QWidget>(*window, 201)->isEnabled());
}

TEST_F(MainWindowTest, WithoutASoundServerTheBannerOffersSoundSettingsUntilItComes) {
  // The server is stopped before the window opens, so the first connection attempt fails.
  server.Stop();
  auto window = Open();
  EXPECT_FALSE(window->Control().Connected());
  auto* startStop = Child<QPushButton>(*window, 201);
  EXPECT_FALSE(startStop->isEnabled());
  EXPECT_EQ(startStop->text().toStdString(), "레코딩 시작");
  EXPECT_FALSE(Child<QWidget>(*window, 202)->isEnabled());
  EXPECT_FALSE(Child<QWidget>(*window, 205)->isEnabled());

  // Toggling still works, as the command line needs.
  window->Command(201);
  EXPECT_TRUE(window->IsRecordingModeOn());
  EXPECT_EQ(startStop->text().toStdString(), "레코딩 시작");

  ASSERT_TRUE(test::RunLoopUntil([&] { return window->BannerShown(); }));
  // The banner's action button is named 405, the same id as the menu command that opens sound
  // settings.
  auto* action = window->findChild<QPushButton*>(QStringLiteral("405"));
  ASSERT_NE(action, nullptr);
  EXPECT_EQ(action->text().toStdString(), "사운드 설정 열기");
  // Retried every two seconds, reported once.
  test::RunLoopUntil([] { return false; }, 4500);
  size_t reported = 0;
  for (const auto& line : window->LogLines()) reported += line.text == kCannotRecord && line.error;
  EXPECT_EQ(reported, 1u);

  ASSERT_TRUE(server.Start());
  // Points the sound client at the restarted server, whose address may differ from the one used
  // before.
  SetEnv("PULSE_SERVER", server.ServerString());
  ASSERT_TRUE(test::RunLoopUntil([&] { return window->Control().Connected(); }, 15000));
  EXPECT_EQ(window->LogLines().back().text, kConnected);
  EXPECT_FALSE(window->BannerShown());
  EXPECT_TRUE(startStop->isEnabled());
  // Recording mode was switched on while disconnected, so after connecting the button shows the
  // stop text.
  EXPECT_EQ(startStop->text().toStdString(), "레코딩 중지");
}

TEST_F(MainWindowTest, MicrophoneCheckBoxIsStoredLoggedAndEnablesItsDisplay) {
  auto window = Open();
  auto* box = Child<QCheckBox>(*window, 205);
  const size_t mark = window->LogLines().size();
  // A user click stores the choice in the settings, logs it and enables the microphone display
  // 204.
  box->click();
  EXPECT_TRUE(window->Control().MicMixing());
  EXPECT_TRUE(Get(store, settings::kRecordFromMic));
  EXPECT_TRUE(Child<QWidget>(*window, 204)->isEnabled());
  box->click();
  EXPECT_FALSE(window->Control().MicMixing());
  EXPECT_FALSE(Get(store, settings::kRecordFromMic));
  EXPECT_FALSE(Child<QWidget>(*window, 204)->isEnabled());
  EXPECT_EQ(TextsFrom(*window, mark), (Lines{"마이크에서 녹음이 전환됨 켜기.", "마이크에서 녹음이 전환됨 끄기."}));

  // The command line sets the box without the user's log line or setting.
  window->SetMicrophoneMixing(true);
  EXPECT_TRUE(box->isChecked());
  EXPECT_TRUE(window->Control().MicMixing());
  EXPECT_EQ(window->LogLines().size(), mark + 2);
  EXPECT_FALSE(Get(store, settings::kRecordFromMic));
}

TEST_F(MainWindowTest, StoredMicrophoneChoiceAppliesAtStartWhenThereIsAMicrophone) {
  // Stores the choice before the window exists, so it has to be applied during start.
  ASSERT_TRUE(Set(store, settings::kRecordFromMic, true));
  auto window = Open();
  EXPECT_TRUE(Child<QCheckBox>(*window, 205)->isChecked());
  EXPECT_TRUE(window->Control().MicMixing());
  EXPECT_TRUE(Child<QWidget>(*window, 204)->isEnabled());
}

TEST_F(MainWindowTest, IconsBlinkWhileRecordingAndRestWhenOff) {
  auto window = Open();
  window->Command(201);
  // After switching on, the icon has to reach the recording image within 5 s and then return to
  // the normal one, which shows it alternates.
  ASSERT_TRUE(test::RunLoopUntil([&] { return window->IconKind() == LIconKind::kRecording; }, 5000));
  EXPECT_EQ(window->TrayTip().toStdString(), "Aurivo - 레코딩");
  // Compares cache keys to show the window icon is the same image the tray uses for recording.
  EXPECT_EQ(window->windowIcon().cacheKey(), window->Tray().Icon(LIconKind::kRecording).cacheKey());
  ASSERT_TRUE(test::RunLoopUntil([&] { return window->IconKind() == LIconKind::kNormal; }, 5000));
  EXPECT_EQ(window->TrayTip().toStdString(), "Aurivo  오디오 스트림 녹화기");

  window->Command(201);
  EXPECT_EQ(window->IconKind(), LIconKind::kNormal);
  // Always false, so this just waits 1.5 s; with recording off the icon must not start
  // alternating.
  test::RunLoopUntil([] { return false; }, 1500);
  EXPECT_EQ(window->IconKind(), LIconKind::kNormal);
}

TEST_F(MainWindowTest, TrayMenuOpensTogglesAndExits) {
  auto window = Open();
  QMenu& menu = window->Tray().Menu();
  const QList<QAction*> actions = menu.actions();
  // Open, toggle and exit, in that order; each action's object name is the command id it carries.
  ASSERT_EQ(actions.size(), 3);
  const struct {
    const char* text;
    const char* id;
  } items[] = {{"열기", "3003"}, {"레코딩 시작/정지", "301"}, {"종료(끄기)", "306"}};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(actions[i]->text().toStdString(), items[i].text);
    EXPECT_EQ(actions[i]->objectName().toStdString(), items[i].id);
  }
  EXPECT_EQ(menu.defaultAction(), actions[0]);

  // Command 305 hides the window, so the open action can be shown to bring it back.
  window->Command(305);
  EXPECT_FALSE(window->isVisible());
  actions[0]->trigger();
  EXPECT_TRUE(window->isVisible());

  actions[1]->trigger();
  EXPECT_TRUE(window->IsRecordingModeOn());
  actions[1]->trigger();
  EXPECT_FALSE(window->IsRecordingModeOn());

  test::LModalDriver driver;
  // Declines the exit question, so triggering exit must leave the window open.
  driver.Answer("종료하지 않기");
  actions[2]->trigger();
  ASSERT_EQ(driver.Seen().size(), 1u);
  EXPECT_EQ(driver.Seen()[0].title.toStdString(), "종료 확인");
  EXPECT_FALSE(window->IsClosed());
}

TEST_F(MainWindowTest, ExitAsksAndClosesOnlyOnYes) {
  auto window = Open();
  bool closedSignal = false;
  // Records whether the closed signal was emitted.
  QObject::connect(window.get(), &LMainWindow::closed, [&] { closedSignal = true; });
  window->Command(201);

  test::LModalDriver driver;
  driver.Answer("종료하지 않기");
  window->Command(306);
  ASSERT_EQ(driver.Seen().size(), 1u);
  EXPECT_EQ(driver.Seen()[0].title.toStdString(), "종료 확인");
  EXPECT_EQ(driver.Seen()[0].text.toStdString(), "Aurivo 사운드 녹음기를 정말 종료 하시겠습니까?");
  // Always false, so this gives any queued close 100 ms to happen before checking that none did.
  test::RunLoopUntil([] { return false; }, 100);
  EXPECT_FALSE(window->IsClosed());
  EXPECT_TRUE(window->isVisible());

  // The window's close button asks the same question.
  driver.Answer("종료하기");
  // close() goes through the same question; this time it is answered yes.
  window->close();
  ASSERT_TRUE(test::RunLoopUntil([&] { return window->IsClosed(); }));
  EXPECT_EQ(driver.Seen().size(), 2u);
  EXPECT_TRUE(closedSignal);
  EXPECT_FALSE(window->isVisible());
  // Closing also stops the session and stores the window placement.
  EXPECT_FALSE(window->Session().Running());
  EXPECT_TRUE(store.Exists(settings::kMainWindowSection, settings::kPlacementHeight));
}

TEST_F(MainWindowTest, SessionEndClosesWithoutAsking) {
  auto window = Open();
  // A driver with no answers; any box shown would be recorded in Seen.
  test::LModalDriver driver;
  window->CloseForSessionEnd();
  ASSERT_TRUE(test::RunLoopUntil([&] { return window->IsClosed(); }));
  EXPECT_TRUE(driver.Seen().empty());
}

TEST_F(MainWindowTest, FirstStartIsCentredAtTheMinimumAndTheNextStartRestoresThePlacement) {
  const QRect desktop = QGuiApplication::primaryScreen()->availableGeometry();
  QRect moved;
  {
    auto window = Open();
    const double s = window->Scale();
    // The minimum size is 320 by 240 scaled and rounded; with a scale of 1.5 that gives 480 by
    // 360.
    const QSize size(static_cast<int>(std::lround(320 * s)), static_cast<int>(std::lround(240 * s)));
    EXPECT_EQ(window->size(), size);
    EXPECT_EQ(window->geometry().center(), QRect(desktop.topLeft() + QPoint((desktop.width() - size.width()) / 2,
                                                                            (desktop.height() - size.height()) / 2),
                                                 size)
                                               .center());
    EXPECT_TRUE(desktop.contains(window->geometry()));
    // Moves the window and grows it by 90 by 70 so the next start has a placement that differs
    // from the default.
    window->setGeometry(desktop.x() + 30, desktop.y() + 40, size.width() + 90, size.height() + 70);
    // Geometry changes can arrive through the event loop, so the loop runs until the new width is
    // in place before it is read.
    ASSERT_TRUE(test::RunLoopUntil([&] { return window->width() == size.width() + 90; }));
    moved = window->geometry();
    // Closes without the exit question; the scope then destroys this window before the second one
    // opens.
    window->CloseNow();
    ASSERT_TRUE(test::RunLoopUntil([&] { return window->IsClosed(); }));
  }
  auto window = Open();
  EXPECT_EQ(window->geometry(), moved);
}

// A stored placement no screen shows any more (its monitor was removed)
// comes back onto the desktop instead of staying out of reach.
TEST_F(MainWindowTest, PlacementOffEveryScreenComesBackOntoTheDesktop) {
  // A position far off every screen, with a size that is allowed.
  store.SetInt(settings::kMainWindowSection, settings::kPlacementX, -20000);
  store.SetInt(settings::kMainWindowSection, settings::kPlacementY, 30000);
  store.SetInt(settings::kMainWindowSection, settings::kPlacementWidth, 500);
  store.SetInt(settings::kMainWindowSection, settings::kPlacementHeight, 400);
  auto window = Open();
  EXPECT_TRUE(QGuiApplication::primaryScreen()->availableGeometry().contains(window->geometry()));
  // Only the position is corrected; the stored size is kept.
  EXPECT_EQ(window->size(), QSize(500, 400));
}

TEST_F(MainWindowTest, StoredSizeIsNeverBelowTheMinimum) {
  // Both stored values are below the minimum, so each is raised to the scaled minimum.
  store.SetInt(settings::kMainWindowSection, settings::kPlacementWidth, 100);
  store.SetInt(settings::kMainWindowSection, settings::kPlacementHeight, 50);
  auto window = Open();
  const double s = window->Scale();
  EXPECT_EQ(window->width(), static_cast<int>(std::lround(320 * s)));
  EXPECT_EQ(window->height(), static_cast<int>(std::lround(240 * s)));
}

// Options and Find & Play ask to stop recording first; "no" leaves it on.
TEST_F(MainWindowTest, DialogsAskToStopRecordingFirst) {
  const struct {
    int command;
    const char* question;
  } cases[] = {
      {303, "Aurivo가 설정 대화 상자에 액세스하기 전에 레코딩을 정지해야 합니다. 지금 레코딩을 정지하시겠습니까?"},
      {402, "Aurivo가 설정 대화 상자에 액세스하기 전에 레코딩을 정지해야 합니다. 지금 레코딩을 정지하시겠습니까?"},
      {307, "Aurivo는 찾기 및 재생 대화 상자에 액세스하기 전에 레코딩을 정지해야 합니다. 지금 레코딩을 정지하시겠습니까?"},
      {401, "Aurivo는 찾기 및 재생 대화 상자에 액세스하기 전에 레코딩을 정지해야 합니다. 지금 레코딩을 정지하시겠습니까?"},
  };
  auto window = Open();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    window->Command(201);
    const size_t mark = window->LogLines().size();
    {
      test::LModalDriver driver;
      // The no answer: recording stays on and nothing is logged.
      driver.Answer("아니요, 내가 수동 정지 할 것임");
      window->Command(c.command);
      ASSERT_EQ(driver.Seen().size(), 1u);
      EXPECT_EQ(driver.Seen()[0].title.toStdString(), "레코딩을 정지할까요?");
      EXPECT_EQ(driver.Seen()[0].text.toStdString(), c.question);
      EXPECT_TRUE(window->IsRecordingModeOn());
      EXPECT_EQ(window->LogLines().size(), mark);
    }
    test::LModalDriver driver;
    // Yes stops recording first; the dialog then opens as a second modal window, which the handler
    // below deals with.
    driver.Answer("예, 레코딩 정지하기");
    const bool options = c.command == 303 || c.command == 402;
    if (options) {
      // While the options dialog is open, recording cannot be switched on.
      driver.Handle([&](QWidget& dialog) {
        EXPECT_EQ(dialog.windowTitle().toStdString(), "Aurivo 옵션");
        EXPECT_TRUE(window->Control().DialogOpen());
        // The refusal is checked from inside the open dialog, where the toggle must log the
        // refusal line.
        window->Command(201);
        EXPECT_FALSE(window->IsRecordingModeOn());
        EXPECT_EQ(window->LogLines().back().text,
                  "Aurivo는 '옵션'과 '찾기 및 재생' 대화상자가 열려 있는 동안 녹음할 수 없습니다.");
        test::PressButton(dialog, "취소");
      });
    } else {
      // Find & Play is modal too, and recording stays off while it is open.
      driver.Handle([&](QWidget& findPlay) {
        EXPECT_EQ(findPlay.windowTitle().toStdString(), "레코딩 찾기 및 재생");
        EXPECT_EQ(static_cast<QWidget*>(window->FindPlay()), &findPlay);
        EXPECT_TRUE(window->Control().DialogOpen());
        window->Command(201);
        EXPECT_FALSE(window->IsRecordingModeOn());
        qobject_cast<QDialog*>(&findPlay)->reject();
      });
    }
    window->Command(c.command);
    EXPECT_EQ(window->FindPlay(), nullptr);
    // One stop question plus the dialog itself; nothing queued on the driver is left unused.
    EXPECT_EQ(driver.Seen().size(), 2u);
    EXPECT_EQ(driver.Pending(), 0u);
    EXPECT_FALSE(window->IsRecordingModeOn());
    // The first line after the mark is the mode-off line from stopping before the dialog opened.
    EXPECT_EQ(TextsFrom(*window, mark).front(), kModeOff);
    // Closing either dialog clears the open-dialog flag, so recording can be switched on again.
    EXPECT_FALSE(window->Control().DialogOpen());
  }
}

// 307 and 401 open Find & Play modally over this window, with the current
// recordings folder handed over; its placement is stored when it closes.
TEST_F(MainWindowTest, FindPlayOpensModallyAndHandsOverTheRecordingsFolder) {
  auto window = Open();
  for (int command : {307, 401}) {
    SCOPED_TRACE(command);
    test::LModalDriver driver;
    driver.Handle([&](QWidget& findPlay) {
      // While Find & Play is open, the recording folder setting equals the recordings folder
      // setting.
      EXPECT_EQ(Get(store, settings::kRecordingFolder), Get(store, settings::kRecordingsFolder));
      EXPECT_TRUE(findPlay.isModal());
      EXPECT_EQ(findPlay.parentWidget(), window.get());
      findPlay.close();
    });
    window->Command(command);
    EXPECT_EQ(driver.Seen().size(), 1u);
    EXPECT_EQ(driver.Pending(), 0u);
    EXPECT_FALSE(window->Control().DialogOpen());
    // Closing stores the dialog's placement under its own section.
    EXPECT_TRUE(store.Exists("FindPlayDlg", "Width"));
  }
}

// A stand-in for the desktop's opener on PATH: it writes what it was given.
class FakeOpener {
public:
  // Puts a script named xdg-open in a private folder at the front of PATH. The script writes each
  // argument on its own line to a .part file and then renames it, so a reader never sees a
  // half-written file.
  explicit FakeOpener(const test::TempDir& home) : out_(home.File("opened.txt")), oldPath_(std::getenv("PATH")) {
    mkdir(home.File("bin").c_str(), 0700);
    const std::string script = home.File("bin/xdg-open");
    std::ofstream(script) << "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" << out_ << ".part'\nmv '" << out_ << ".part' '"
                          << out_ << "'\n";
    chmod(script.c_str(), 0700);
    SetEnv("PATH", home.File("bin") + ":" + oldPath_);
  }
  // Restores the PATH saved at construction.
  ~FakeOpener() { SetEnv("PATH", oldPath_); }
  // What the opener was given, once it ran.
  std::string Opened() const {
    // Waits up to 5 s for the script's output to appear.
    test::RunLoopUntil([&] { return !test::ReadFileText(out_).empty(); }, 5000);
    return test::ReadFileText(out_);
  }

private:
  std::string out_;
  std::string oldPath_;
};

TEST_F(MainWindowTest, OpenAddressRefusesAnEmptyEntryThenOpensAndRemembersTheAddress) {
  FakeOpener opener(home);
  auto window = Open();
  const QString address = QStringLiteral("https://radio.example/stream?id=7&x=$(reboot)");
  test::LModalDriver driver;
  // Handlers and answers are used in order. First the address dialog is confirmed empty, then the
  // refusal box gets OK, then the dialog comes back and gets the address.
  driver.Handle([](QWidget& dialog) { test::PressButton(dialog, QStringLiteral("확인")); });
  driver.Answer("확인");
  driver.Handle([&](QWidget& dialog) {
    // Typed with two leading spaces; the opener must receive the address without them.
    dialog.findChild<QComboBox*>(QStringLiteral("address"))->setEditText(QStringLiteral("  ") + address);
    test::PressButton(dialog, QStringLiteral("확인"));
  });
  window->Command(302);
  ASSERT_EQ(driver.Seen().size(), 3u);
  EXPECT_EQ(driver.Seen()[0].title.toStdString(), "스트림의 URL을 입력하십시오...");
  EXPECT_EQ(driver.Seen()[1].title.toStdString(), "잘못된 항목");
  EXPECT_EQ(driver.Seen()[1].text.toStdString(), "실행하려는 URL을 입력해야 합니다.");
  // One argument, exactly as entered (no shell in between).
  EXPECT_EQ(opener.Opened(), address.toStdString() + "\n");
  // The opened address is stored as the only entry of the recent-address list.
  EXPECT_EQ(LRecentList(store, std::string(settings::kRecentUrlSection)).Load(),
            std::vector<std::string>{address.toStdString()});

  // The next time the history offers it; cancelling opens nothing.
  QStringList offered;
  // The first driver is still alive, so a second one handles the next dialog.
  test::LModalDriver again;  // the dialog may come back at the same address
  again.Handle([&](QWidget& dialog) {
    auto* combo = dialog.findChild<QComboBox*>(QStringLiteral("address"));
    for (int i = 0; i < combo->count(); ++i) offered << combo->itemText(i);
    static_cast<QDialog&>(dialog).reject();
  });
  window->Command(302);
  EXPECT_EQ(offered, QStringList{address});
}

TEST_F(MainWindowTest, ClearLogEmptiesTheViewAndErrorsAreMarked) {
  auto window = Open();
  // An error added directly to the shared activity log also reaches the window's view.
  log.AddError("x");
  const auto* view = Child<QListWidget>(*window, 206);
  ASSERT_GT(view->count(), 1);
  // The error line, last in the view, is drawn in a different color from the first line.
  EXPECT_NE(view->item(view->count() - 1)->foreground().color(), view->item(0)->foreground().color());
  Child<QPushButton>(*window, 308)->click();
  EXPECT_EQ(view->count(), 0);
  EXPECT_TRUE(window->LogLines().empty());
}

TEST_F(MainWindowTest, HideAndRestore) {
  auto window = Open();
  window->Command(305);
  EXPECT_FALSE(window->isVisible());
  // Raise shows the hidden window again.
  window->Raise();
  EXPECT_TRUE(window->isVisible());
}

// Every command without a button of its own is reachable from the menu
// bar, and an item does what its command does.
TEST_F(MainWindowTest, MenuItemsCarryTheCommandsWithoutButtons) {
  auto window = Open();
  for (int id : {302, 303, 305, 306, 307, 405}) {
    EXPECT_NE(window->findChild<QAction*>(QString::number(id)), nullptr) << id;
  }
  window->findChild<QAction*>(QStringLiteral("305"))->trigger();
  EXPECT_FALSE(window->isVisible());
  window->Raise();
  test::LModalDriver driver;
  driver.Answer("취소");
  // Recording is off, so no stop question comes first; the only box seen is the options dialog,
  // cancelled by its button.
  window->findChild<QAction*>(QStringLiteral("303"))->trigger();
  ASSERT_EQ(driver.Seen().size(), 1u);
  EXPECT_EQ(driver.Seen()[0].title.toStdString(), "Aurivo 옵션");
}

TEST_F(MainWindowTest, ARunningFramecatchStopsTheStart) {
  // With no listener on the instance socket the start is not blocked, and no box is shown.
  EXPECT_FALSE(LMainWindow::FramecatchBlocks(nullptr));
  ASSERT_TRUE(PrepareInstanceFolder("Framecatch"));
  LLocalListener framecatch;
  // A listener on the instance socket named in the call stands for a running copy of that program.
  ASSERT_EQ(framecatch.Listen(InstanceSocketPath("Framecatch")), ListenResult::Listening);
  test::LModalDriver driver;
  driver.Answer("확인");
  // Blocking also shows a box explaining why, answered by the driver.
  EXPECT_TRUE(LMainWindow::FramecatchBlocks(nullptr));
  ASSERT_EQ(driver.Seen().size(), 1u);
  EXPECT_EQ(driver.Seen()[0].title.toStdString(), "Framecatch를 종료하십시오");
  EXPECT_EQ(driver.Seen()[0].text.toStdString(),
            "Aurivo가 귀하가 현재 Framecatch 영상 캡처 소프트웨어를 실행 중 임을 발견했습니다. Framecatch가 실행되는 "
            "동안 Aurivo는 제대로 작동하지 않습니다. Framecatch를 닫고 Aurivo를 다시 실행해 보십시오.");
}

TEST_F(MainWindowTest, ScreenshotWhileRecording) {
  auto window = Open();
  window->Command(201);
  Post(*window, SessionCode::StreamStarted);
  Post(*window, SessionCode::OutputOpened, 0, 0,
       std::make_unique<LSessionText>(Get(store, settings::kRecordingsFolder) + "/2024-03-05 142233.wav"));
  LLevelSet main;
  main.count = 2;
  main.levels[0] = 2;
  main.levels[1] = -4;
  // The microphone set is empty, so only the main display shows levels.
  Post(*window, SessionCode::Levels, PackLevels(main), static_cast<int64_t>(PackLevels(LLevelSet{})));
  // Read as milliseconds, 83400 is 83.4 s, shown as 0:01:23.4.
  Post(*window, SessionCode::RecordedTime, 83400);
  window->resize(window->width() + 60, window->height() + 60);
  // Always false, so this only lets the resize and repaint settle for 50 ms before the capture.
  test::RunLoopUntil([] { return false; }, 50);
  test::SaveScreenshot(*window, QStringLiteral("main-window"));
  EXPECT_EQ(Child<QLabel>(*window, 210)->text(), QStringLiteral("0:01:23.4"));
}

}  // namespace
}  // namespace aurivo
