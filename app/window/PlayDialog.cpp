/*
 * Hosts the playback panel. LPlayDlgModeless implements LPlayDialogView for LPlayDialogModel and
 * turns button, slider, key and timer events into model commands. The model drives the title,
 * position text, thumb, levels, messages and closing back through the view methods. Without an
 * injected transport the constructor builds an LPlayerTransport and links it to the model in both
 * directions. LSeekBar jumps to the clicked point and reports press, move and release apart, and
 * playback starts on the first show.
 */
#include "app/window/PlayDialog.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QVBoxLayout>

#include "app/window/MessageBoxes.h"

namespace aurivo {
namespace {

namespace id = play_control;

QString Q(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

// A speaker with as many sound waves as the level calls for, crossed out when muted.
QPixmap SpeakerIcon(LSpeakerIcon state, int size, const QColor& color) {
  // Drawn on a 16-unit grid scaled by s = size/16, so at size 16 one unit is one pixel: the body
  // spans x 1 to 8 and the waves centre on (8, 8).
  QPixmap pixmap(size, size);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(color);
  const double s = size / 16.0;
  const QPointF body[] = {{1 * s, 5.5 * s}, {4 * s, 5.5 * s}, {8 * s, 2 * s},
                          {8 * s, 14 * s},  {4 * s, 10.5 * s}, {1 * s, 10.5 * s}};
  p.drawPolygon(body, 6);
  p.setBrush(Qt::NoBrush);
  p.setPen(QPen(color, 1.2 * s, Qt::SolidLine, Qt::RoundCap));
  if (state == LSpeakerIcon::kMuted) {
    p.drawLine(QPointF(10 * s, 5.5 * s), QPointF(15 * s, 10.5 * s));
    p.drawLine(QPointF(15 * s, 5.5 * s), QPointF(10 * s, 10.5 * s));
    return pixmap;
  }
  // kLow draws one wave, kMedium two, and every other unmuted state three.
  const int waves = state == LSpeakerIcon::kLow ? 1 : state == LSpeakerIcon::kMedium ? 2 : 3;
  for (int w = 0; w < waves; ++w) {
    // Radii grow by 2.2 units (2.5, 4.7, 6.9); each arc spans 90 degrees facing right, with angles
    // given in sixteenths of a degree.
    const double r = (2.5 + 2.2 * w) * s;
    p.drawArc(QRectF(8 * s - r, 8 * s - r, 2 * r, 2 * r), -45 * 16, 90 * 16);
  }
  return pixmap;
}

}  // namespace

// ---------------------------------------------------------------------------

LSeekBar::LSeekBar(QWidget* parent) : QSlider(Qt::Horizontal, parent) {
  // Refusing focus lets arrow and page keys reach the dialog's keyPressEvent instead of moving the
  // slider.
  setRange(0, kSeekBarMax);
  setFocusPolicy(Qt::NoFocus);
}

int LSeekBar::ValueAt(int x) const {
  QStyleOptionSlider option;
  initStyleOption(&option);
  const QRect groove = style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderGroove, this);
  const QRect handle = style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, this);
  // Positions are measured from half a handle into the groove and clamped to the handle's travel.
  // Example: a groove at x 0 that is 210 pixels wide, with a 10-pixel handle, gives left 5 and
  // span 200, so x 105 maps to the middle of the range.
  const int left = groove.left() + handle.width() / 2;
  const int span = std::max(1, groove.width() - handle.width());
  return QStyle::sliderValueFromPosition(minimum(), maximum(), std::clamp(x - left, 0, span), span);
}

void LSeekBar::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  // held_ marks a left-button drag; moves without it, and releases of other buttons, are ignored.
  held_ = true;
  const int value = ValueAt(event->position().toPoint().x());
  setValue(value);
  emit thumbPressed(value);
  // QSlider's own handler is not called, so a click jumps to the point instead of paging.
  event->accept();
}

void LSeekBar::mouseMoveEvent(QMouseEvent* event) {
  if (!held_) return;
  const int value = ValueAt(event->position().toPoint().x());
  setValue(value);
  emit thumbMoved(value);
  event->accept();
}

void LSeekBar::mouseReleaseEvent(QMouseEvent* event) {
  if (!held_ || event->button() != Qt::LeftButton) return;
  held_ = false;
  emit thumbReleased();
  event->accept();
}

// ---------------------------------------------------------------------------

LPlayDlgModeless::LPlayDlgModeless(LPlayOwner& owner, LNotifyLoop& loop, const LSettingsStore& store,
                                   QWidget* parent, std::unique_ptr<LPlayTransport> transport)
    : QWidget(parent), transport_(std::move(transport)) {
  // player stays null when a transport is injected; only a transport built here is handed the
  // model.
  LPlayerTransport* player = nullptr;
  if (!transport_) {
    auto made = std::make_unique<LPlayerTransport>(loop, CreatePlaybackDevice(), CreateSoundDevices());
    player = made.get();
    transport_ = std::move(made);
  }
  LPlayDialogView& view = *this;
  // Build() has to follow, because button names and handlers use model_.
  model_ = std::make_unique<LPlayDialogModel>(owner, *transport_, view, store);
  if (player) player->SetModel(model_.get());
  setObjectName(QStringLiteral("LPlayDlgModeless"));
  setFocusPolicy(Qt::StrongFocus);
  Build();
  // Open() runs before the title is read and the start and end buttons are renamed, so their texts
  // come from the opened model.
  model_->Open();
  title_->setText(QString::fromStdString(model_->Title()));
  // The start and end buttons are named by the owner's flags.
  for (int control : {id::kStart, id::kStart2, id::kEnd, id::kEnd2})
    if (auto* button = findChild<QToolButton*>(QString::number(control))) {
      const bool start = control == id::kStart || control == id::kStart2;
      const QString name = Q(start ? model_->StartButtonName() : model_->EndButtonName());
      button->setAccessibleName(name);
      button->setToolTip(name);
      button->setText(name);
    }
  // The stored volume is shown with signals blocked, so it is not sent back to the model as a
  // command.
  ShowVolume(model_->VolumeSlider());
  FillDevices();
  // The interval is set here, but the timer runs only between the model's StartSeekTimer and
  // StopSeekTimer calls.
  seekTimer_.setInterval(kSeekTimerMs);
  connect(&seekTimer_, &QTimer::timeout, this, [this] { model_->SeekTick(); });
  RefreshButtons();
}

LPlayDlgModeless::~LPlayDlgModeless() {
  seekTimer_.stop();
  // The model is closed only if closeEvent did not do it, and the player is unlinked so it no
  // longer points at the model about to be destroyed.
  if (!model_->Closed()) model_->Close(title_->text().toStdString());
  if (auto* player = dynamic_cast<LPlayerTransport*>(transport_.get())) player->SetModel(nullptr);
}

QToolButton* LPlayDlgModeless::AddButton(int control, std::string_view name, int icon, bool holdable) {
  auto* button = new QToolButton(this);
  button->setObjectName(QString::number(control));
  button->setAccessibleName(Q(name));
  button->setToolTip(Q(name));
  button->setText(Q(name));
  button->setIcon(style()->standardIcon(static_cast<QStyle::StandardPixmap>(icon)));
  // Checkable so RefreshButtons can show the play, pause, stop and cue states on them.
  button->setCheckable(true);
  button->setFocusPolicy(Qt::NoFocus);
  button->setAutoRaise(true);
  if (holdable) {
    // Holdable buttons send their own id on press and a shared id on release: both rewind buttons
    // release as kRewindReleased, all others as kForwardReleased.
    const int released = control == id::kRewind || control == id::kRewind2 ? id::kRewindReleased : id::kForwardReleased;
    connect(button, &QToolButton::pressed, this, [this, control] { model_->Command(control); });
    connect(button, &QToolButton::released, this, [this, released] { model_->Command(released); });
  } else {
    // The button shows state, not a toggle of its own: the model decides.
    connect(button, &QToolButton::clicked, this, [this, control] {
      model_->Command(control);
      // A click toggles the check by itself, so RefreshButtons at once resets it to the model's
      // state.
      RefreshButtons();
    });
  }
  return button;
}

void LPlayDlgModeless::Build() {
  title_ = new QLineEdit(this);
  title_->setObjectName(QString::number(id::kTitle));
  title_->setAccessibleName(Q(play_text::kTitleName));
  QFont font(QStringLiteral("Arial"));
  font.setPixelSize(16);
  title_->setFont(font);

  devices_ = new QComboBox(this);
  devices_->setObjectName(QString::number(id::kDevice));
  devices_->setAccessibleName(Q(play_text::kDeviceName));
  devices_->setFocusPolicy(Qt::NoFocus);

  volume_ = new QSlider(Qt::Horizontal, this);
  volume_->setObjectName(QString::number(id::kVolume));
  volume_->setAccessibleName(Q(play_text::kVolumeName));
  volume_->setRange(0, kVolumeSliderMax);
  volume_->setFocusPolicy(Qt::NoFocus);
  volume_->setFixedWidth(90);
  speaker_ = new QLabel(this);
  speaker_->setObjectName(QStringLiteral("speaker"));
  // Sends kVolume with the position, then ShowVolume redraws the icon and re-sets the same value
  // with signals blocked.
  connect(volume_, &QSlider::valueChanged, this, [this](int value) {
    model_->Command(id::kVolume, value);
    ShowVolume(value);
  });

  meter_ = new LLevelMeter(this);
  meter_->setObjectName(QString::number(id::kLevelMeter));

  position_ = new QLabel(Q(play_text::kInitialPosition), this);
  position_->setObjectName(QString::number(id::kPositionText));
  QFont digits = position_->font();
  digits.setPointSizeF(digits.pointSizeF() * 1.4);
  digits.setStyleHint(QFont::Monospace);
  position_->setFont(digits);

  seek_ = new LSeekBar(this);
  seek_->setObjectName(QString::number(id::kSeekBar));
  connect(seek_, &LSeekBar::thumbPressed, this, [this](int value) { model_->Command(id::kThumbPressed, value); });
  connect(seek_, &LSeekBar::thumbMoved, this, [this](int value) { model_->MoveThumb(value); });
  connect(seek_, &LSeekBar::thumbReleased, this, [this] { model_->Command(id::kThumbReleased); });

  auto* buttons = new QHBoxLayout;
  buttons->setSpacing(2);
  buttons->addWidget(AddButton(id::kStart, model_->StartButtonName(), QStyle::SP_MediaSkipBackward, false));
  buttons->addWidget(AddButton(id::kRewind, play_text::kRewind, QStyle::SP_MediaSeekBackward, true));
  buttons->addWidget(AddButton(id::kPlay, play_text::kPlay, QStyle::SP_MediaPlay, false));
  buttons->addWidget(AddButton(id::kPause, play_text::kPause, QStyle::SP_MediaPause, false));
  buttons->addWidget(AddButton(id::kStop, play_text::kStop, QStyle::SP_MediaStop, false));
  buttons->addWidget(AddButton(id::kForward, play_text::kForward, QStyle::SP_MediaSeekForward, true));
  buttons->addWidget(AddButton(id::kEnd, model_->EndButtonName(), QStyle::SP_MediaSkipForward, false));
  // This reaches only the seven buttons made so far; the compact buttons are created after it.
  for (auto* b : findChildren<QToolButton*>()) b->setToolButtonStyle(Qt::ToolButtonIconOnly);
  // The compact layout's set: the same commands, shown by an owner that
  // lays the panel out narrow.
  const struct {
    int control;
    std::string_view name;
    int icon;
    bool hold;
  } compact[] = {{id::kStart2, model_->StartButtonName(), QStyle::SP_MediaSkipBackward, false},
                 {id::kRewind2, play_text::kRewind, QStyle::SP_MediaSeekBackward, true},
                 {id::kForward2, play_text::kForward, QStyle::SP_MediaSeekForward, true},
                 {id::kEnd2, model_->EndButtonName(), QStyle::SP_MediaSkipForward, false}};
  // Created hidden and outside any layout, yet findChild and RefreshButtons still reach them by
  // id.
  for (const auto& c : compact) AddButton(c.control, c.name, c.icon, c.hold)->hide();
  buttons->addStretch();
  buttons->addWidget(speaker_);
  buttons->addWidget(volume_);

  auto* top = new QHBoxLayout;
  top->addWidget(title_, 1);
  top->addWidget(devices_);
  auto* middle = new QHBoxLayout;
  middle->addWidget(position_);
  middle->addWidget(meter_, 1);

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top);
  layout->addLayout(middle);
  layout->addWidget(seek_);
  layout->addLayout(buttons);
}

void LPlayDlgModeless::FillDevices() {
  QSignalBlocker block(devices_);
  devices_->clear();
  for (const std::string& name : transport_->DeviceNames()) devices_->addItem(QString::fromStdString(name));
  const std::string& stored = model_->DeviceName();
  int index = devices_->findText(QString::fromStdString(stored));
  // A stored name that is not listed but starts with "[" is retried without its bracketed prefix:
  // "[x] Speakers" is looked up as "Speakers".
  if (index < 0 && !stored.empty() && stored.front() == '[') {
    const size_t close = stored.find("] ");
    if (close != std::string::npos) index = devices_->findText(QString::fromStdString(stored.substr(close + 2)));
  }
  // An unmatched name falls back to the first device; on an empty list the index stays -1.
  devices_->setCurrentIndex(std::max(0, index));
  // Connected after the blocked fill, so filling the list is not reported as a choice.
  connect(devices_, &QComboBox::currentTextChanged, this,
          [this](const QString& name) { model_->ChooseDevice(name.toStdString()); }, Qt::UniqueConnection);
}

void LPlayDlgModeless::ShowVolume(int position) {
  {
    QSignalBlocker block(volume_);
    volume_->setValue(position);
  }
  // The state is also exposed as the label's "state" property.
  speakerState_ = SpeakerIconOf(position);
  speaker_->setPixmap(SpeakerIcon(speakerState_, 16, palette().color(QPalette::WindowText)));
  speaker_->setProperty("state", static_cast<int>(speakerState_));
}

void LPlayDlgModeless::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // started_ keeps later shows after a hide from starting playback again.
  if (started_) return;
  started_ = true;
  // Timer 200: the first tick starts playback, so a recording plays as soon
  // as the dialog is shown.
  QTimer::singleShot(0, this, [this] {
    // The zero-delay timer lets the show finish before Start(); a model closed in the meantime is
    // not started.
    if (!model_->Closed()) model_->Start();
  });
}

void LPlayDlgModeless::closeEvent(QCloseEvent* event) {
  // closing_ is set when the model asked to close through CloseDialog, so the model is not told to
  // close a second time.
  if (!closing_ && !model_->Closed()) model_->Close(title_->text().toStdString());
  QWidget::closeEvent(event);
  emit dialogClosed();
}

void LPlayDlgModeless::keyPressEvent(QKeyEvent* event) {
  // Auto-repeats are swallowed, so holding a key sends the model one press and one release.
  if (event->isAutoRepeat()) return event->accept();
  switch (event->key()) {
    case Qt::Key_Left: model_->KeyPressed(LPlayDialogModel::LKey::kLeft); break;
    case Qt::Key_Right: model_->KeyPressed(LPlayDialogModel::LKey::kRight); break;
    case Qt::Key_PageUp: model_->KeyPressed(LPlayDialogModel::LKey::kPageUp); break;
    case Qt::Key_PageDown: model_->KeyPressed(LPlayDialogModel::LKey::kPageDown); break;
    default: return QWidget::keyPressEvent(event);
  }
  RefreshButtons();
  event->accept();
}

void LPlayDlgModeless::keyReleaseEvent(QKeyEvent* event) {
  if (event->isAutoRepeat()) return event->accept();
  switch (event->key()) {
    case Qt::Key_Left: model_->KeyReleased(LPlayDialogModel::LKey::kLeft); break;
    case Qt::Key_Right: model_->KeyReleased(LPlayDialogModel::LKey::kRight); break;
    default: return QWidget::keyReleaseEvent(event);
  }
  RefreshButtons();
  event->accept();
}

void LPlayDlgModeless::ShowPosition(const std::string& text) { position_->setText(QString::fromStdString(text)); }

void LPlayDlgModeless::ShowThumb(int thumb) {
  QSignalBlocker block(seek_);
  seek_->setValue(thumb);
}

void LPlayDlgModeless::RefreshButtons() {
  auto set = [this](int control, bool on) {
    if (auto* button = findChild<QToolButton*>(QString::number(control))) button->setChecked(on);
  };
  set(id::kPlay, model_->Playing());
  set(id::kPause, model_->Paused());
  set(id::kStop, model_->Stopped());
  for (int control : {id::kRewind, id::kRewind2}) set(control, model_->CueRewind());
  for (int control : {id::kForward, id::kForward2}) set(control, model_->CueForward());
  // Start and end buttons never stay checked; they act only on a click.
  for (int control : {id::kStart, id::kStart2, id::kEnd, id::kEnd2}) set(control, false);
}

void LPlayDlgModeless::ResetLevels() { meter_->Reset(); }

void LPlayDlgModeless::ShowLevels(const LLevelSet& levels) { meter_->SetLevels(levels); }

void LPlayDlgModeless::StartSeekTimer() { seekTimer_.start(); }

void LPlayDlgModeless::StopSeekTimer() { seekTimer_.stop(); }

void LPlayDlgModeless::ShowMessage(std::string_view caption, std::string_view text, bool error) {
  aurivo::ShowMessage(this, Q(caption), Q(text), error ? QMessageBox::Critical : QMessageBox::Warning);
}

void LPlayDlgModeless::CloseDialog() {
  closing_ = true;
  close();
}

// The message number is forwarded unchanged through parentMessage for the owning window to handle.
void LPlayDlgModeless::SendToParent(uint32_t message) { emit parentMessage(message); }

}  // namespace aurivo
