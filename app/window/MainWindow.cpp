/*
 * Builds the main window in code and places every widget by hand in Relayout. Buttons, menu items
 * and tray commands all go through Command(id), which passes them to the recording control. The
 * control calls back through the face methods (RefreshControls, ShowLevels, the timers) so the
 * widgets show its state. Closing takes three steps. closeEvent turns the first close into the
 * exit question, a confirmed exit posts kCloseNowMessage through the notify loop, and Shutdown
 * sets closed_, after which commands and session messages are ignored. The options and Find & Play
 * dialogs first offer to stop recording, and they mark the control as having a dialog open while
 * they run.
 */
#include "app/window/MainWindow.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QEventLoop>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QSignalBlocker>
#include <QThread>

#include <algorithm>
#include <cmath>

#include "app/core/NotifyCodes.h"
#include "app/core/SettingsKeys.h"
#include "app/Startup.h"
#include "app/window/FindPlayWindow.h"
#include "app/window/LevelMeter.h"
#include "app/window/MessageBoxes.h"
#include "app/window/OptionsDialog.h"
#include "app/window/OpenAddressDialog.h"
#include "engine/TimeText.h"
#include "platform/Shell.h"

namespace aurivo {
namespace {

// RefreshControls switches the button between the start and stop texts.
const QString kStartText = QStringLiteral("레코딩 시작");
const QString kStopText = QStringLiteral("레코딩 중지");
const QString kMicrophoneText = QStringLiteral("또한 마이크에서 녹음");
const QString kClearLogText = QStringLiteral("로그 지우기");

// These texts are used by StopRecordingFor's question box for each dialog that needs recording
// stopped.
const QString kStopQuestionTitle = QStringLiteral("레코딩을 정지할까요?");
const QString kStopYes = QStringLiteral("예, 레코딩 정지하기");
const QString kStopNo = QStringLiteral("아니요, 내가 수동 정지 할 것임");
const QString kOptionsQuestion =
    QStringLiteral("Aurivo가 설정 대화 상자에 액세스하기 전에 레코딩을 정지해야 합니다. 지금 레코딩을 정지하시겠습니까?");
const QString kFindPlayQuestion = QStringLiteral(
    "Aurivo는 찾기 및 재생 대화 상자에 액세스하기 전에 레코딩을 정지해야 합니다. 지금 레코딩을 정지하시겠습니까?");

const QString kExitTitle = QStringLiteral("종료 확인");
const QString kExitQuestion = QStringLiteral("Aurivo 사운드 녹음기를 정말 종료 하시겠습니까?");
const QString kExitYes = QStringLiteral("종료하기");
const QString kExitNo = QStringLiteral("종료하지 않기");

const QString kFramecatchTitle = QStringLiteral("Framecatch를 종료하십시오");
const QString kFramecatchText = QStringLiteral(
    "Aurivo가 귀하가 현재 Framecatch 영상 캡처 소프트웨어를 실행 중 임을 발견했습니다. Framecatch가 실행되는 동안 "
    "Aurivo는 제대로 작동하지 않습니다. Framecatch를 닫고 Aurivo를 다시 실행해 보십시오.");

// The recording length's grey (64, 64, 64).
const QColor kTimeColor(64, 64, 64);
const QColor kErrorColor(200, 0, 0);

// The item roles keep the bare log text and its error flag, so LogLines can return them without
// the time prefix shown in the list.
constexpr int kTextRole = Qt::UserRole;
constexpr int kErrorRole = Qt::UserRole + 1;

// Rounds to the nearest pixel. For example, 16 at scale 1.5 gives 24.
int Scaled(double value, double scale) { return static_cast<int>(std::lround(value * scale)); }

// Each widget's objectName is its command or control number, written in decimal.
QString ObjectName(int id) { return QString::number(id); }

// Moves `r` inside `area`, cutting it where it is larger.
QRect FitInside(QRect r, const QRect& area) {
  // The rectangle is shrunk first so that the moves below can always place it fully inside. For
  // example, (1900,100) sized 400x300 in a 1920x1040 area has right edge 2299, so it is moved to
  // left 1520.
  r.setWidth(std::min(r.width(), area.width()));
  r.setHeight(std::min(r.height(), area.height()));
  if (r.right() > area.right()) r.moveRight(area.right());
  if (r.bottom() > area.bottom()) r.moveBottom(area.bottom());
  if (r.left() < area.left()) r.moveLeft(area.left());
  if (r.top() < area.top()) r.moveTop(area.top());
  return r;
}

// Returns false when there are no screens, and also when r lies entirely off every available area.
bool OnSomeScreen(const QRect& r) {
  const QList<QScreen*> screens = QGuiApplication::screens();
  return std::any_of(screens.begin(), screens.end(),
                     [&](const QScreen* screen) { return screen->availableGeometry().intersects(r); });
}

}  // namespace

// Members are built in the order the class declares them. session_ needs devices_ and outputs_, so
// both must already exist when it is made. The session gets two capture devices of its own,
// separate from inputs_.
LMainWindow::LMainWindow(LNotifyLoop& loop, LSettingsStore& store, LActivityLog& log, QWidget* parent)
    : QWidget(parent),
      LNotifyTarget(loop),
      store_(store),
      log_(log),
      devices_(CreateSoundDevices()),
      outputs_(store, {}, [&log](std::string_view line, bool error) { log.AddLine(line, error); }),
      inputs_(CreateCaptureDevice()),
      session_(CreateCaptureDevice(), CreateCaptureDevice(), *devices_, outputs_, store, loop),
      control_(session_, log, store, *this, *this) {
  setWindowTitle(QStringLiteral("Aurivo"));
  // Nothing is placed here; RestorePlacement calls Relayout once the geometry is known.
  CreateControls();
  CreateMenus();
  SetIconKind(LIconKind::kNormal);

  connect(&blinkTimer_, &QTimer::timeout, this, &LMainWindow::OnBlink);
  connect(&retryTimer_, &QTimer::timeout, this, [this] { control_.OnTimer(LControlTimer::kRetry); });
  connect(&tray_, &LTrayIcon::commandRequested, this, &LMainWindow::Command);
  tray_.Add();

  // Lines may come from any thread; the view is only touched on this one.
  log_.SetView([this](std::string_view time, std::string_view text, bool error) {
    const QString timeText = QString::fromUtf8(time.data(), static_cast<qsizetype>(time.size()));
    const QString lineText = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    // The string views are copied into QStrings before anything is queued, so the queued call owns
    // its text. Lines from other threads reach AddLogLine later, in order, through this window's
    // event queue.
    if (QThread::currentThread() == thread()) {
      AddLogLine(timeText, lineText, error);
    } else {
      QMetaObject::invokeMethod(
          this, [this, timeText, lineText, error] { AddLogLine(timeText, lineText, error); }, Qt::QueuedConnection);
    }
  });
}

// The log view is cleared first so lines logged during teardown no longer reach this window. After
// that, the timers stop so none fires into the session as it stops.
LMainWindow::~LMainWindow() {
  log_.SetView(nullptr);
  blinkTimer_.stop();
  retryTimer_.stop();
  session_.StopSession();
}

bool LMainWindow::FramecatchBlocks(QWidget* parent) {
  // Only a running instance of that one program blocks the start; the box is shown before true is
  // returned.
  if (!IsInstanceRunning("Framecatch")) return false;
  ShowMessage(parent, kFramecatchTitle, kFramecatchText);
  return true;
}

// The commands that have no button of their own. Each action's objectName
// is its command number.
void LMainWindow::CreateMenus() {
  menuBar_ = new QMenuBar(this);
  // Each menu action is wired to Command, so menu items, buttons and tray commands share one path.
  const auto add = [this](QMenu* menu, const char* text, int id) {
    QAction* action = menu->addAction(QString::fromUtf8(text));
    action->setObjectName(ObjectName(id));
    connect(action, &QAction::triggered, this, [this, id] { Command(id); });
  };
  QMenu* file = menuBar_->addMenu(QStringLiteral("파일"));
  add(file, "스트림 URL 열기...", command::kOpenAddress);
  add(file, "찾기 및 재생", command::kFindPlay);
  file->addSeparator();
  add(file, "트레이로 숨기기", command::kHide);
  add(file, "종료", command::kExit);
  QMenu* tools = menuBar_->addMenu(QStringLiteral("도구"));
  add(tools, "옵션...", command::kOptions);
  add(tools, "사운드 설정 열기", command::kSoundSettings);
}

void LMainWindow::CreateControls() {
  time_ = new QLabel(QString::fromStdString(TenthsTimeText(0)), this);
  time_->setObjectName(ObjectName(210));
  time_->setAlignment(Qt::AlignCenter);
  QFont large = time_->font();
  // The recorded time is shown 2.2 times the default font size, in bold.
  large.setPointSizeF(large.pointSizeF() * 2.2);
  large.setBold(true);
  time_->setFont(large);
  QPalette timePalette = time_->palette();
  timePalette.setColor(QPalette::WindowText, kTimeColor);
  time_->setPalette(timePalette);

  startStop_ = new QPushButton(kStartText, this);
  startStop_->setObjectName(ObjectName(command::kStartStop));
  connect(startStop_, &QPushButton::clicked, this, [this] { Command(command::kStartStop); });

  pause_ = new QPushButton(PauseIcon(), QString(), this);
  pause_->setObjectName(ObjectName(command::kPause));
  pause_->setCheckable(true);
  // The pressed look follows the pause state, not the click.
  connect(pause_, &QPushButton::clicked, this, [this] { Command(command::kPause); });

  speakerIcon_ = new QLabel(this);
  speakerIcon_->setObjectName(ObjectName(1001));
  mainMeter_ = new LLevelMeter(this);
  mainMeter_->setObjectName(ObjectName(203));
  microphoneIcon_ = new QLabel(this);
  microphoneIcon_->setObjectName(ObjectName(1002));
  microphoneMeter_ = new LLevelMeter(this);
  microphoneMeter_->setObjectName(ObjectName(204));

  // The checkbox uses clicked rather than toggled, so only the user's click sends the command, not
  // RefreshControls setting its state.
  microphone_ = new QCheckBox(kMicrophoneText, this);
  microphone_->setObjectName(ObjectName(command::kMicrophone));
  connect(microphone_, &QCheckBox::clicked, this, [this] { Command(command::kMicrophone); });

  clearLog_ = new QPushButton(kClearLogText, this);
  clearLog_->setObjectName(ObjectName(command::kClearLog));
  connect(clearLog_, &QPushButton::clicked, this, [this] { Command(command::kClearLog); });

  // The banner stays hidden until ShowCannotRecord. Its text wraps, so Relayout asks its layout
  // for a height that depends on the width.
  banner_ = new QFrame(this);
  banner_->setObjectName(QStringLiteral("banner"));
  banner_->setFrameShape(QFrame::StyledPanel);
  banner_->setAutoFillBackground(true);
  QPalette bannerPalette = banner_->palette();
  bannerPalette.setColor(QPalette::Window, QColor(255, 244, 206));
  bannerPalette.setColor(QPalette::WindowText, QColor(60, 40, 0));
  banner_->setPalette(bannerPalette);
  auto* bannerText = new QLabel(QString::fromUtf8(control_text::kCannotRecord.data(),
                                                  static_cast<qsizetype>(control_text::kCannotRecord.size())),
                                banner_);
  bannerText->setWordWrap(true);
  auto* bannerAction = new QPushButton(
      QString::fromUtf8(control_text::kOpenSoundSettings.data(),
                        static_cast<qsizetype>(control_text::kOpenSoundSettings.size())),
      banner_);
  bannerAction->setObjectName(ObjectName(command::kSoundSettings));
  connect(bannerAction, &QPushButton::clicked, this, [this] { Command(command::kSoundSettings); });
  auto* bannerLayout = new QHBoxLayout(banner_);
  bannerLayout->addWidget(bannerText, 1);
  bannerLayout->addWidget(bannerAction, 0, Qt::AlignVCenter);
  banner_->hide();

  logView_ = new QListWidget(this);
  logView_->setObjectName(ObjectName(206));
  logView_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  logView_->setWordWrap(false);
  // Uniform item sizes keep a list of up to kMaxLogLines rows quick to scroll.
  logView_->setUniformItemSizes(true);

  const int iconSize = Scaled(16, Scale());
  speakerIcon_->setPixmap(SpeakerPixmap(iconSize));
  microphoneIcon_->setPixmap(MicrophonePixmap(iconSize));
  startStop_->setIcon(StartIcon());
}

// Divides the vertical dpi by 96 and never goes below 1. For example, 144 dpi gives 1.5 and 72 dpi
// gives 1.0.
double LMainWindow::Scale() const { return std::max(1.0, logicalDpiY() / 96.0); }

void LMainWindow::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  Relayout();
}

// Rows are stacked from the top, and y moves down by each row's height plus the gap. The log view
// takes whatever height is left, never less than zero. At scale 1 in a 320-pixel window, width is
// 304 and the start button is 304-40-6 = 258 wide.
void LMainWindow::Relayout() {
  const double s = Scale();
  const int margin = Scaled(8, s);
  const int gap = Scaled(6, s);
  const int width = std::max(0, this->width() - 2 * margin);
  const int menuHeight = menuBar_->sizeHint().height();
  menuBar_->setGeometry(0, 0, this->width(), menuHeight);
  int y = menuHeight + margin;

  const int timeHeight = time_->sizeHint().height();
  time_->setGeometry(margin, y, width, timeHeight);
  y += timeHeight + gap;

  const int buttonHeight = std::max(startStop_->sizeHint().height(), Scaled(28, s));
  const int pauseWidth = Scaled(40, s);
  startStop_->setGeometry(margin, y, width - pauseWidth - gap, buttonHeight);
  pause_->setGeometry(margin + width - pauseWidth, y, pauseWidth, buttonHeight);
  y += buttonHeight + gap;

  const int icon = Scaled(16, s);
  const int meterLeft = margin + icon + gap;
  speakerIcon_->setGeometry(margin, y, icon, icon);
  mainMeter_->setGeometry(meterLeft, y, width - icon - gap, icon);
  y += icon + Scaled(4, s);
  microphoneIcon_->setGeometry(margin, y, icon, icon);
  microphoneMeter_->setGeometry(meterLeft, y, width - icon - gap, icon);
  y += icon + gap;

  const int rowHeight = std::max(microphone_->sizeHint().height(), clearLog_->sizeHint().height());
  const int clearWidth = clearLog_->sizeHint().width();
  microphone_->setGeometry(margin, y, width - clearWidth - gap, rowHeight);
  clearLog_->setGeometry(margin + width - clearWidth, y, clearWidth, rowHeight);
  y += rowHeight + gap;

  // isVisibleTo is used because the whole window may be hidden, for example in the tray, and the
  // banner must still take its room.
  if (banner_->isVisibleTo(this)) {
    QLayout* layout = banner_->layout();
    const int bannerHeight =
        layout->hasHeightForWidth() ? layout->totalHeightForWidth(width) : banner_->sizeHint().height();
    banner_->setGeometry(margin, y, width, bannerHeight);
    y += bannerHeight + gap;
  }
  logView_->setGeometry(margin, y, width, std::max(0, height() - margin - y));
}

// --- commands ---

void LMainWindow::Command(int id) {
  // Once Shutdown has run, every command is ignored, including ones still queued from the tray or
  // a dialog.
  if (closed_) return;
  switch (id) {
    case command::kStartStop:
    case command::kToggle:
      control_.ToggleRecordingMode();
      break;
    case command::kPause:
      control_.TogglePause();
      RefreshControls();  // a refused pause must not leave the button pressed
      break;
    case command::kMicrophone:
      // The checkbox has already changed state by the time clicked arrives, so its new state is
      // what gets passed on.
      control_.MicrophoneChecked(microphone_->isChecked());
      break;
    case command::kOpenAddress:
      // When the dialog yields no address, nothing is opened.
      if (const auto address = RunOpenAddress(this, store_)) OpenAddress(*address);
      break;
    case command::kOptions:
    case command::kOptionsMenu:
      RunOptionsDialog();
      break;
    case command::kHide:
      hide();
      break;
    case command::kExit:
      AskExit();
      break;
    case command::kFindPlay:
    case command::kFindPlayMenu:
      RunFindPlay();
      break;
    case command::kClearLog:
      logView_->clear();
      break;
    case command::kSoundSettings: {
      [[maybe_unused]] const bool opened = OpenSoundSettings();
      break;
    }
    case command::kRestore:
      Restore();
      break;
    default:
      break;
  }
}

bool LMainWindow::StopRecordingFor(const QString& question) {
  // With recording off, there is nothing to ask and the caller may go on.
  if (!control_.RecordingModeOn()) return true;
  if (!AskTwoButtons(this, kStopQuestionTitle, question, kStopYes, kStopNo)) return false;
  // The session may have ended recording while the question was open.
  if (control_.RecordingModeOn()) control_.ToggleRecordingMode();
  return true;
}

void LMainWindow::RunOptionsDialog() {
  // The DialogOpen check stops a second dialog from a tray or command-line request while one is
  // up. The flag is cleared at the end on every path that set it.
  if (control_.DialogOpen() || !StopRecordingFor(kOptionsQuestion)) return;
  control_.SetDialogOpen(true);
  const bool confirmed = RunOptions(this, store_, *inputs_);
  // Shutdown may have run while the modal dialog was open, so nothing is applied then.
  if (confirmed && !closed_) {
    control_.ApplyMicrophoneChoice(*inputs_);
    // Folder, format and destination are read when the session starts.
    control_.RestartSession();
  }
  control_.SetDialogOpen(false);
}

void LMainWindow::RunFindPlay() {
  if (control_.DialogOpen() || !StopRecordingFor(kFindPlayQuestion)) return;
  control_.SetDialogOpen(true);
  // The microphone is not mixed while recordings play in the other window.
  if (control_.MicMixing()) session_.SetMicrophone(false);
  Set(store_, settings::kRecordingFolder, Get(store_, settings::kRecordingsFolder));
  {
    // The window lives on the stack. findPlay_ points to it only while exec runs, so Shutdown can
    // reject it, and it is cleared before the window is destroyed.
    LFindPlayWindow window(store_, Loop(), this, this);
    findPlay_ = &window;
    window.exec();  // modal: this window takes no input until it closes
    findPlay_ = nullptr;
  }
  // The microphone is turned back on only when mixing is still chosen and the window has not
  // closed.
  if (!closed_ && control_.MicMixing()) session_.SetMicrophone(true);
  control_.SetDialogOpen(false);
}

void LMainWindow::AskExit() {
  if (askingExit_) return;  // the icon's menu can ask again while the box is up
  askingExit_ = true;
  // The flag is cleared before closing, so a later request can ask again if the answer was no.
  const bool yes = AskTwoButtons(this, kExitTitle, kExitQuestion, kExitYes, kExitNo);
  askingExit_ = false;
  if (yes) CloseNow();
}

void LMainWindow::Restore() {
  // A maximised window that was hidden to the tray comes back maximised rather than at its normal
  // size.
  if (isMaximized()) showMaximized();
  else showNormal();
  raise();
  activateWindow();
}

// --- command target ---

bool LMainWindow::IsRecordingModeOn() const { return control_.RecordingModeOn(); }

void LMainWindow::ToggleRecordingMode() {
  if (!closed_) control_.ToggleRecordingMode();
}

void LMainWindow::SetMicrophoneMixing(bool on) {
  if (!closed_) control_.SetMicrophoneMixing(on);
}

void LMainWindow::OpenAddress(const std::string& address) {
  [[maybe_unused]] const bool opened = OpenWithDesktop(address);
}

void LMainWindow::CloseNow() {
  // Through the loop, so the caller finishes what it was doing first.
  if (!PostMessage(kCloseNowMessage, 0, 1)) Shutdown();
}

void LMainWindow::CloseForSessionEnd() {
  if (!PostMessage(kCloseNowMessage, 0, 0)) Shutdown();
}

void LMainWindow::Raise() { Command(command::kRestore); }

// A nested event loop that runs for ms milliseconds, so notify messages and timers are handled
// while the caller waits.
void LMainWindow::DispatchFor(int32_t ms) {
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
}

void LMainWindow::Log(const std::string& text) { log_.Add(text); }

// --- messages and closing ---

void LMainWindow::OnMessage(LNotifyMessage& message) {
  switch (message.message) {
    case kCloseNowMessage:
      Shutdown();
      break;
    case kRelayoutMessage:
      // Relayout is skipped while the window is minimised.
      if (!isMinimized()) Relayout();
      break;
    default:
      // After Shutdown, session messages still in the queue are dropped.
      if (!closed_) control_.OnSessionMessage(message);
      break;
  }
}

void LMainWindow::closeEvent(QCloseEvent* event) {
  // Once Shutdown has run, a close is accepted. Before that, every close is ignored and turned
  // into the exit question.
  if (closed_) {
    event->accept();
    return;
  }
  event->ignore();
  Command(command::kExit);
}

void LMainWindow::Shutdown() {
  if (closed_) return;
  // closed_ is set first, so calls that happen during the steps below, such as the Find & Play
  // window being rejected, return at once. The placement is saved before hide, and closed() is
  // emitted last.
  closed_ = true;
  if (findPlay_) findPlay_->reject();  // its nested loop ends; its settings are stored
  tray_.Remove();
  SavePlacement();
  control_.End();  // the current file is finished here
  hide();
  emit closed();
}

// --- placement ---

void LMainWindow::RestorePlacement() {
  const double s = Scale();
  // The minimum size is scaled. For example, 320x240 at scale 1.5 becomes 480x360.
  const QSize minimum(Scaled(kMinimumWidth, s), Scaled(kMinimumHeight, s));
  setMinimumSize(minimum);
  QScreen* screen = QGuiApplication::primaryScreen();
  // Without a primary screen, the desktop is taken to be the minimum rectangle at the origin.
  const QRect desktop = screen ? screen->availableGeometry() : QRect(QPoint(0, 0), minimum);

  const std::string_view section = settings::kMainWindowSection;
  // A stored size smaller than the minimum is raised to it.
  const int width = std::max(store_.GetInt(section, settings::kPlacementWidth, minimum.width()), minimum.width());
  const int height = std::max(store_.GetInt(section, settings::kPlacementHeight, minimum.height()), minimum.height());
  // The default position centres the window. For example, a 480-wide window on a 1920-wide desktop
  // at x 0 gets x 720.
  const int x = store_.GetInt(section, settings::kPlacementX, desktop.x() + (desktop.width() - width) / 2);
  const int y = store_.GetInt(section, settings::kPlacementY, desktop.y() + (desktop.height() - height) / 2);
  QRect placement(x, y, width, height);
  // A first start fits the default rectangle to the desktop; a stored one is
  // where the user left it, unless no screen shows any of it any more (a
  // monitor was removed): a window nobody can reach is brought back.
  if (!store_.Exists(section, settings::kPlacementHeight) || !OnSomeScreen(placement))
    placement = FitInside(placement, desktop);
  // The geometry is set before showMaximized, so the normal geometry remembered behind the
  // maximised window is the stored one.
  setGeometry(placement);
  Relayout();
  if (store_.GetBool(section, settings::kPlacementMaximized, false)) showMaximized();
  else show();
}

void LMainWindow::SavePlacement() const {
  const bool maximized = isMaximized();
  // When maximised, the normal geometry is saved, so the next start gets a usable size rather than
  // the full screen. If that is empty, the current geometry is used.
  QRect normal = maximized ? normalGeometry() : geometry();
  if (normal.isEmpty()) normal = geometry();
  const std::string_view section = settings::kMainWindowSection;
  store_.SetInt(section, settings::kPlacementX, normal.x());
  store_.SetInt(section, settings::kPlacementY, normal.y());
  store_.SetInt(section, settings::kPlacementWidth, normal.width());
  store_.SetInt(section, settings::kPlacementHeight, normal.height());
  store_.SetBool(section, settings::kPlacementMaximized, maximized);
}

// --- creation ---

void LMainWindow::Begin() {
  control_.Begin();
  // The stored microphone choice applies when there is a microphone to mix.
  if (Get(store_, settings::kRecordFromMic)) {
    const std::vector<std::string> names = inputs_->CaptureNames();
    // The search starts at the second name, and an empty list finds nothing. Only names other than
    // kStreamingEntryName count as microphones.
    const bool microphones = std::any_of(names.begin() + std::min<size_t>(1, names.size()), names.end(),
                                         [](const std::string& name) { return name != kStreamingEntryName; });
    if (microphones) control_.SetMicrophoneMixing(true);
  }
}

// --- the face of the recording control ---

void LMainWindow::RefreshControls() {
  const bool on = control_.RecordingModeOn();
  const bool connected = control_.Connected();
  // Start and stop need a connection. Pause also needs recording on, and the microphone choice can
  // only change while recording is off.
  startStop_->setEnabled(connected);
  pause_->setEnabled(connected && on);
  microphone_->setEnabled(connected && !on);
  const bool showOn = connected && on;
  startStop_->setText(showOn ? kStopText : kStartText);
  startStop_->setIcon(showOn ? StopIcon() : StartIcon());
  pause_->setChecked(control_.Paused());
  {
    // The checkbox sends no signals while it is set to match the control.
    const QSignalBlocker quiet(microphone_);
    microphone_->setChecked(control_.MicMixing());
  }
  // When the stored setting is off, the microphone meter is disabled, so it draws only its
  // outline.
  microphoneMeter_->setEnabled(Get(store_, settings::kRecordFromMic));

  // While recording runs unpaused, the icon is left to OnBlink. Only the off and paused states set
  // it here.
  if (!on) {
    blinkTimer_.stop();
    SetIconKind(LIconKind::kNormal);
  } else if (control_.Paused()) {
    SetIconKind(LIconKind::kPaused);
  }
}

void LMainWindow::ShowLevels(const LLevelSet& main, const LLevelSet& microphone) {
  mainMeter_->SetLevels(main);
  microphoneMeter_->SetLevels(microphone);
}

void LMainWindow::ShowRecordedTime(int64_t ms) { time_->setText(QString::fromStdString(TenthsTimeText(ms))); }

void LMainWindow::StartTimer(LControlTimer timer, int32_t ms) {
  (timer == LControlTimer::kBlink ? blinkTimer_ : retryTimer_).start(ms);
}

void LMainWindow::StopTimer(LControlTimer timer) { (timer == LControlTimer::kBlink ? blinkTimer_ : retryTimer_).stop(); }

void LMainWindow::ShowCannotRecord(bool shown) {
  banner_->setVisible(shown);
  if (shown) {
    tray_.ShowBalloon(QString::fromUtf8(control_text::kCannotRecord.data(),
                                        static_cast<qsizetype>(control_text::kCannotRecord.size())),
                      command::kSoundSettings);
  }
  // The banner changes the height of the rows below it, so they are placed again.
  Relayout();
}

void LMainWindow::ShowUploadDone() {
  ShowMessage(this, QString::fromUtf8(control_text::kUploadDoneTitle.data(),
                                      static_cast<qsizetype>(control_text::kUploadDoneTitle.size())),
              QString::fromUtf8(control_text::kUploadDone.data(), static_cast<qsizetype>(control_text::kUploadDone.size())),
              QMessageBox::Information);
}

void LMainWindow::OnBlink() {
  if (!control_.RecordingModeOn()) {
    blinkTimer_.stop();
    SetIconKind(LIconKind::kNormal);
    return;
  }
  // Each tick alternates between the active icon (recording or paused) and the normal one. The
  // blink stops itself once recording is off.
  blinkPhase_ = !blinkPhase_;
  const LIconKind active = control_.Mode() == RecordingMode::Paused ? LIconKind::kPaused : LIconKind::kRecording;
  SetIconKind(blinkPhase_ ? active : LIconKind::kNormal);
}

void LMainWindow::SetIconKind(LIconKind kind) {
  // The tray icon and the window icon are always set to the same kind.
  tray_.SetState(kind);
  setWindowIcon(tray_.Icon(kind));
}

// --- log view ---

void LMainWindow::AddLogLine(const QString& time, const QString& text, bool error) {
  // At kMaxLogLines, the oldest row is removed before the new one is added. takeItem hands over
  // ownership, so the item is deleted here.
  if (logView_->count() >= kMaxLogLines) delete logView_->takeItem(0);
  auto* item = new QListWidgetItem(time + QLatin1Char(' ') + text);
  item->setData(kTextRole, text);
  item->setData(kErrorRole, error);
  if (error) item->setForeground(kErrorColor);
  logView_->addItem(item);
  logView_->scrollToBottom();
}

std::vector<LLogLine> LMainWindow::LogLines() const {
  std::vector<LLogLine> lines;
  lines.reserve(static_cast<size_t>(logView_->count()));
  for (int i = 0; i < logView_->count(); ++i) {
    const QListWidgetItem* item = logView_->item(i);
    // Rows are rebuilt from the roles, so each line has the bare text without its time prefix.
    lines.push_back({item->data(kTextRole).toString().toStdString(), item->data(kErrorRole).toBool()});
  }
  return lines;
}

QString LMainWindow::RecordedTimeText() const { return time_->text(); }

bool LMainWindow::BannerShown() const { return banner_->isVisibleTo(this); }

}  // namespace aurivo
