/*
 * Supplies the Qt dialogs for the file actions and for several settings. LWindowActionUi turns the
 * actions' messages, repeatable questions and progress reports into message boxes and a modal
 * progress dialog. Each Run...Dialog function builds a modal dialog on the stack, seeds it from
 * the settings store, and writes the store only from its confirm handler, which may keep the
 * dialog open when the values are refused. Progress runs from BeginProgress through SetProgress,
 * SetStatus and CancelRequested to EndProgress; without a live progress dialog those calls do
 * nothing or report no cancel.
 */
#include "app/window/FindPlayDialogs.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDateEdit>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QToolTip>
#include <QVBoxLayout>

#include <cmath>

#include "app/core/SettingsKeys.h"
#include "app/window/MessageBoxes.h"
#include "findplay/Backup.h"
#include "findplay/FileActions.h"
#include "findplay/FindPlayModel.h"
#include "findplay/FindPlayTexts.h"
#include "platform/FileFacts.h"
#include "platform/Folders.h"
#include "platform/Shell.h"

namespace aurivo {
namespace {

namespace text = findplay_text;

// Resolution of the progress bar: fractions 0..1 map onto 0..1000, so 0.4567 shows as 457.
constexpr int kProgressSteps = 1000;
// The page that the backup dialog's help button opens on the desktop.
constexpr char kBackupHelp[] = "https://www.orvelsoftware.com/aurivo/help/audiofilebackup";

// Maps the actions' icon kinds to Qt's; kNone, and any value the switch does not list, ends at
// NoIcon.
QMessageBox::Icon BoxIcon(LMessageIcon icon) {
  switch (icon) {
    case LMessageIcon::kInformation: return QMessageBox::Information;
    case LMessageIcon::kWarning: return QMessageBox::Warning;
    case LMessageIcon::kError: return QMessageBox::Critical;
    case LMessageIcon::kNone: break;
  }
  return QMessageBox::NoIcon;
}

// The caption doubles as the button's object name, so a button can be found by its text.
QPushButton* AddButton(QMessageBox& box, const QString& caption, QMessageBox::ButtonRole role) {
  QPushButton* button = box.addButton(caption, role);
  button->setObjectName(caption);
  return button;
}

// Tags a widget with a numeric object name and returns it, so creating and naming fit in one
// expression.
template <class W>
W* Named(W* widget, int id) {
  widget->setObjectName(QString::number(id));
  return widget;
}

// A yes / no (/ cancel) question with a "repeat for all" box.
LRepeatableAnswer AskRepeatable(QWidget& parent, const QString& caption, const QString& question, bool withCancel) {
  // Created with NoButton so that only the buttons added below appear.
  QMessageBox box(QMessageBox::Question, caption, question, QMessageBox::NoButton, &parent);
  QPushButton* yes = AddButton(box, QStringLiteral("예"), QMessageBox::YesRole);
  QPushButton* no = AddButton(box, QStringLiteral("아니오"), QMessageBox::NoRole);
  // Only the backup-overwrite question passes withCancel; without it, escape presses 아니오.
  QPushButton* cancel = withCancel ? AddButton(box, Q(kCancelText), QMessageBox::RejectRole) : nullptr;
  // setCheckBox hands ownership of the check box to the message box, and it stays alive until the
  // box is destroyed at return, after isChecked is read.
  auto* repeat = new QCheckBox(Q(text::kRepeatForAll));
  repeat->setObjectName(QStringLiteral("repeatForAll"));
  box.setCheckBox(repeat);
  box.setDefaultButton(yes);
  box.setEscapeButton(cancel ? cancel : no);
  box.exec();
  LRepeatableAnswer answer;
  answer.repeatForAll = repeat->isChecked();
  // Anything other than yes or the cancel button yields kNo, including escape when there is no
  // cancel button.
  answer.answer = box.clickedButton() == yes ? LAnswer::kYes
                  : (cancel && box.clickedButton() == cancel) ? LAnswer::kCancel
                                                              : LAnswer::kNo;
  return answer;
}

// OK is left unconnected: each caller connects accepted to its own handler, which validates and
// saves before calling accept. Only cancel is wired to reject here.
QDialogButtonBox* OkCancel(QDialog& dialog) {
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
  buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("확인"));
  buttons->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("1"));
  buttons->button(QDialogButtonBox::Cancel)->setText(Q(kCancelText));
  buttons->button(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("2"));
  QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  return buttons;
}

// Uses Qt's own folder chooser rather than the platform's; an empty result means the user
// cancelled, and callers then keep the old text.
QString ChooseFolder(QWidget* parent, const QString& title, const QString& start) {
  return QFileDialog::getExistingDirectory(parent, title, start,
                                           QFileDialog::ShowDirsOnly | QFileDialog::DontUseNativeDialog);
}

}  // namespace

// --- the file actions' dialogs ---

LWindowActionUi::LWindowActionUi(QWidget& parent) : parent_(parent) {}
LWindowActionUi::~LWindowActionUi() = default;

void LWindowActionUi::ShowMessage(const LActionMessage& message) {
  aurivo::ShowMessage(&parent_, Q(message.caption), Q(message.text), BoxIcon(message.icon));
}

LRepeatableAnswer LWindowActionUi::AskOverwriteSaved() {
  return AskRepeatable(parent_, Q(text::kOverwriteSavedCaption), Q(text::kOverwriteSaved), false);
}

// The question names the target, and a cancel button lets the user stop the whole backup, not only
// skip this file.
LRepeatableAnswer LWindowActionUi::AskOverwriteBackup(const std::string& target) {
  return AskRepeatable(parent_, Q(text::kBackupDialogTitle), Q(BackupOverwriteText(target)), true);
}

bool LWindowActionUi::AskOverwriteRenamed() {
  return AskTwoButtons(&parent_, Q(text::kRenameExistsCaption), Q(text::kRenameExists),
                       Q(text::kRenameOverwriteButton), Q(text::kRenameOtherNameButton));
}

void LWindowActionUi::BeginProgress(std::string_view title) {
  // A second BeginProgress replaces the pointer, which destroys the earlier dialog.
  progress_ = std::make_unique<QProgressDialog>(Q(title), Q(kCancelText), 0, kProgressSteps, &parent_);
  progress_->setObjectName(QStringLiteral("progress"));
  progress_->setWindowTitle(Q(title));
  progress_->setWindowModality(Qt::ApplicationModal);
  // With auto close and auto reset off, reaching 1000 neither hides nor rewinds the bar; only
  // EndProgress removes the dialog.
  progress_->setAutoClose(false);
  progress_->setAutoReset(false);
  // A minimum duration of 0 shows the dialog at once instead of after Qt's delay.
  progress_->setMinimumDuration(0);
  progress_->setValue(0);
  progress_->show();
  // Lets the dialog paint before the action's work continues on this thread.
  QCoreApplication::processEvents();
}

void LWindowActionUi::SetProgress(double fraction) {
  if (!progress_) return;
  // Fractions outside 0..1 are clamped first; e.g. 0.25 becomes 250 of 1000 and 1.3 becomes 1000.
  progress_->setValue(static_cast<int>(std::lround(std::clamp(fraction, 0.0, 1.0) * kProgressSteps)));
  // Pumping events here repaints the bar and delivers clicks on cancel while the caller's loop
  // keeps the thread busy.
  QCoreApplication::processEvents();
}

void LWindowActionUi::SetStatus(std::string_view status) {
  if (progress_) progress_->setLabelText(Q(status));
}

bool LWindowActionUi::CancelRequested() {
  if (!progress_) return false;
  // Events are pumped first, so a click on cancel made since the last update is seen.
  QCoreApplication::processEvents();
  return progress_->wasCanceled();
}

// Destroying the dialog closes it; afterwards SetProgress and CancelRequested return at once and
// SetStatus does nothing.
void LWindowActionUi::EndProgress() { progress_.reset(); }

// --- compact settings dialogs ---

bool RunFolderSettingsDialog(QWidget* parent, const LSettingsStore& store) {
  QDialog dialog(parent);
  dialog.setObjectName(QStringLiteral("folderSettings"));
  dialog.setWindowTitle(QStringLiteral("폴더"));
  // Widgets are parented to the dialog, so they are freed with it when the function returns.
  auto* edit = new QLineEdit(QString::fromStdString(Get(store, settings::kDefaultRecordFolder)), &dialog);
  edit->setObjectName(QStringLiteral("209"));
  auto* browse = new QPushButton(QStringLiteral("..."), &dialog);
  browse->setObjectName(QStringLiteral("210"));
  // Keeps the browse button from taking Enter as an auto-default button.
  browse->setAutoDefault(false);
  // Capturing by reference is valid because the dialog and its widgets live until exec returns.
  QObject::connect(browse, &QPushButton::clicked, &dialog, [&] {
    const QString chosen = ChooseFolder(&dialog, QStringLiteral("레코딩 폴더의 위치를 찾아서 재생..."), edit->text());
    if (!chosen.isEmpty()) edit->setText(chosen);
  });
  QDialogButtonBox* buttons = OkCancel(dialog);
  QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, [&] {
    // Only a folder that exists replaces the stored one.
    const std::string folder = edit->text().toStdString();
    if (IsExistingFolder(folder)) Set(store, settings::kDefaultRecordFolder, folder);
    // The dialog closes as accepted even when the folder does not exist, so true does not mean the
    // stored folder changed.
    dialog.accept();
  });
  auto* layout = new QVBoxLayout(&dialog);
  layout->addWidget(new QLabel(QStringLiteral("이 장치에서 폴더를 레코딩:"), &dialog));
  auto* row = new QHBoxLayout;
  row->addWidget(edit, 1);
  row->addWidget(browse);
  layout->addLayout(row);
  layout->addWidget(buttons);
  // Width 420 with the height the layout asks for.
  dialog.resize(420, dialog.sizeHint().height());
  return dialog.exec() == QDialog::Accepted;
}

bool RunViewFilterDialog(QWidget* parent, const LSettingsStore& store) {
  QDialog dialog(parent);
  dialog.setObjectName(QStringLiteral("viewFilterSettings"));
  dialog.setWindowTitle(QStringLiteral("필터 보기"));
  const LFilterControls loaded = LoadViewFilter(store);

  auto* useText = Named(new QCheckBox(QStringLiteral("다음에서 찾기:"), &dialog), 123);
  auto* column = Named(new QComboBox(&dialog), 122);
  for (int c = 0; c < kTextColumnCount; ++c) column->addItem(Q(text::kColumnTitles[size_t(c)]));
  auto* textLabel = Named(new QLabel(QStringLiteral("텍스트:"), &dialog), 121);
  auto* textEdit = Named(new QLineEdit(QString::fromStdString(loaded.text), &dialog), 124);
  auto* useDates = Named(new QCheckBox(QStringLiteral("기간의 (yyyy-mm-dd 형식 사용) 레코딩 보기:"), &dialog), 130);
  auto* fromLabel = Named(new QLabel(QStringLiteral("시작일:"), &dialog), 126);
  auto* toLabel = Named(new QLabel(QStringLiteral("종료일:"), &dialog), 128);
  const LDay today = Today();
  // Unset dates show today's date; e.g. a filter saved with no dates opens with today in both
  // pickers.
  const auto date = [&](const std::optional<LDay>& day) {
    const LDay d = day.value_or(today);
    return QDate(d.year, d.month, d.day);
  };
  auto* from = Named(new QDateEdit(date(loaded.from), &dialog), 401);
  auto* to = Named(new QDateEdit(date(loaded.to), &dialog), 406);
  for (QDateEdit* picker : {from, to}) picker->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
  auto* durationLabel = Named(new QLabel(QStringLiteral("다음으로 레코딩 표시: "), &dialog), 140);
  auto* mode = Named(new QComboBox(&dialog), 141);
  for (std::string_view m : text::kDurationModes) mode->addItem(Q(m));
  auto* hours = Named(new QLineEdit(QString::fromStdString(loaded.hours), &dialog), 142);
  auto* minutes = Named(new QLineEdit(QString::fromStdString(loaded.minutes), &dialog), 144);
  auto* seconds = Named(new QLineEdit(QString::fromStdString(loaded.seconds), &dialog), 146);
  std::vector<QWidget*> durationFields = {hours,   Named(new QLabel(QStringLiteral("HH:"), &dialog), 143), minutes,
                                          Named(new QLabel(QStringLiteral("MM:"), &dialog), 145), seconds,
                                          Named(new QLabel(QStringLiteral("SS:"), &dialog), 147)};
  useText->setChecked(loaded.useText);
  // Stored indexes are clamped into the lists: a value past the end selects the last entry, a
  // negative one the first; the duration list takes indexes 0..2.
  column->setCurrentIndex(std::clamp(loaded.textColumn, 0, kTextColumnCount - 1));
  useDates->setChecked(loaded.useDates);
  mode->setCurrentIndex(std::clamp(loaded.durationMode, 0, 2));

  // Enables each group with its switch; the duration fields are disabled only while the mode is
  // kDurationAny.
  const auto refresh = [&] {
    for (QWidget* w : std::initializer_list<QWidget*>{column, textLabel, textEdit}) w->setEnabled(useText->isChecked());
    for (QWidget* w : std::initializer_list<QWidget*>{fromLabel, toLabel, from, to}) w->setEnabled(useDates->isChecked());
    for (QWidget* w : durationFields) w->setEnabled(mode->currentIndex() != kDurationAny);
  };
  // Run once so the enabled state matches the loaded values before any signal fires.
  refresh();
  QObject::connect(useText, &QCheckBox::toggled, &dialog, refresh);
  QObject::connect(useDates, &QCheckBox::toggled, &dialog, refresh);
  QObject::connect(mode, &QComboBox::currentIndexChanged, &dialog, refresh);

  QDialogButtonBox* buttons = OkCancel(dialog);
  QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, [&] {
    LFilterControls chosen;
    chosen.useText = useText->isChecked();
    chosen.textColumn = column->currentIndex();
    chosen.text = textEdit->text().toStdString();
    chosen.useDates = useDates->isChecked();
    // Both dates are saved from the pickers even when the date filter is off, so a later opening
    // shows them again.
    chosen.from = LDay{from->date().year(), from->date().month(), from->date().day()};
    chosen.to = LDay{to->date().year(), to->date().month(), to->date().day()};
    chosen.durationMode = mode->currentIndex();
    chosen.hours = hours->text().toStdString();
    chosen.minutes = minutes->text().toStdString();
    chosen.seconds = seconds->text().toStdString();
    // When the model refuses the values, the message is kept in the dialog's balloon property and
    // shown as a tooltip just below the to picker.
    if (!ViewFilterAcceptable(chosen)) {
      dialog.setProperty("balloon", Q(text::kInvertedDates));
      QToolTip::showText(to->mapToGlobal(QPoint(0, to->height())), Q(text::kInvertedDates), to);
      return;  // the dialog stays open
    }
    // Saved only after the check passes, so a refused filter never reaches the store.
    SaveViewFilter(store, chosen);
    dialog.accept();
  });

  // Rows 0-1 hold the text filter, 2-4 the dates, 5-6 the duration and 7 the buttons; labels and
  // fields share columns 0 and 1.
  auto* grid = new QGridLayout(&dialog);
  grid->addWidget(useText, 0, 0);
  grid->addWidget(column, 0, 1);
  grid->addWidget(textLabel, 1, 0);
  grid->addWidget(textEdit, 1, 1);
  grid->addWidget(useDates, 2, 0, 1, 2);
  grid->addWidget(fromLabel, 3, 0);
  grid->addWidget(from, 3, 1);
  grid->addWidget(toLabel, 4, 0);
  grid->addWidget(to, 4, 1);
  grid->addWidget(durationLabel, 5, 0);
  grid->addWidget(mode, 5, 1);
  auto* fields = new QHBoxLayout;
  for (QWidget* w : durationFields) fields->addWidget(w);
  grid->addLayout(fields, 6, 0, 1, 2);
  grid->addWidget(buttons, 7, 0, 1, 2);
  return dialog.exec() == QDialog::Accepted;
}

bool RunPlaybackOptionsDialog(QWidget* parent, const LSettingsStore& store) {
  QDialog dialog(parent);
  dialog.setObjectName(QStringLiteral("playbackSettings"));
  dialog.setWindowTitle(QStringLiteral("재생 옵션"));
  auto* slow = Named(new QSpinBox(&dialog), 266);
  // The spin box ranges keep slow below 100% and fast above it; QSpinBox clamps a stored value
  // outside its range, e.g. 5 shows as 10.
  slow->setRange(10, 99);
  slow->setValue(Get(store, settings::kSlowSpeed));
  auto* fast = Named(new QSpinBox(&dialog), 269);
  fast->setRange(101, 500);
  fast->setValue(Get(store, settings::kFastSpeed));
  QDialogButtonBox* buttons = OkCancel(dialog);
  QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, [&] {
    // Commits text typed but not yet parsed, so a value typed just before pressing Enter is the
    // one saved.
    slow->interpretText();
    fast->interpretText();
    Set(store, settings::kSlowSpeed, slow->value());
    Set(store, settings::kFastSpeed, fast->value());
    dialog.accept();
  });
  auto* grid = new QGridLayout(&dialog);
  grid->addWidget(Named(new QLabel(QStringLiteral("가변 속도 느리게 (%):"), &dialog), 265), 0, 0);
  grid->addWidget(slow, 0, 1);
  grid->addWidget(Named(new QLabel(QStringLiteral("가변 속도 빠르게 (%):"), &dialog), 268), 1, 0);
  grid->addWidget(fast, 1, 1);
  grid->addWidget(buttons, 2, 0, 1, 2);
  return dialog.exec() == QDialog::Accepted;
}

// --- "오디오 백업" ---

bool RunBackupDialog(QWidget* parent, const LSettingsStore& store) {
  QDialog dialog(parent);
  dialog.setObjectName(QStringLiteral("backupDialog"));
  dialog.setWindowTitle(Q(text::kBackupDialogTitle));
  // Not const: restoring defaults replaces it, and the backup handler reads its hideMessage.
  LBackupSettings current = LoadBackupSettings(store);

  auto* target = Named(new QGroupBox(QStringLiteral("선택한 파일을 다음에 압축 및 복사(&C):"), &dialog), 102);
  auto* disc = Named(new QRadioButton(QStringLiteral("CD (Discwright 사용)"), target), 104);
  auto* folderRadio = Named(new QRadioButton(QStringLiteral("공유된 네트워크 또는 로컬 폴더"), target), 105);
  auto* folder = Named(new QLineEdit(target), 109);
  auto* browse = Named(new QPushButton(QStringLiteral("..."), target), 110);
  browse->setFixedWidth(32);
  auto* compression = Named(new QGroupBox(QStringLiteral("오디오 압축(&A)"), &dialog), 111);
  auto* formatLabel = Named(new QLabel(QStringLiteral("형식:"), compression), 114);
  auto* format = Named(new QComboBox(compression), 115);
  for (std::string_view f : text::kBackupFormats) format->addItem(Q(f));
  auto* defaults = Named(new QPushButton(QStringLiteral("기본값 복원"), &dialog), 116);
  auto* backup = Named(new QPushButton(QStringLiteral("백업"), &dialog), 1);
  auto* cancel = Named(new QPushButton(Q(kCancelText), &dialog), 2);
  auto* help = Named(new QPushButton(QStringLiteral("도움말"), &dialog), 9);
  // Only backup stays a default button, so Enter starts the backup and no other button takes it.
  for (QPushButton* b : {browse, defaults, cancel, help}) b->setAutoDefault(false);
  backup->setDefault(true);

  const auto show = [&](const LBackupSettings& s) {
    (s.toDisc ? disc : folderRadio)->setChecked(true);
    folder->setText(QString::fromStdString(s.folder));
    format->setCurrentIndex(std::clamp(s.format, 0, kBackupFormatCount - 1));
    // The folder edit and browse button are usable only for a folder target.
    folder->setEnabled(!s.toDisc);
    browse->setEnabled(!s.toDisc);
  };
  show(current);
  // Follows folderRadio alone; since the radios are exclusive, choosing disc toggles it off and
  // disables the folder controls.
  QObject::connect(folderRadio, &QRadioButton::toggled, &dialog, [&](bool on) {
    folder->setEnabled(on);
    browse->setEnabled(on);
  });
  QObject::connect(browse, &QPushButton::clicked, &dialog, [&] {
    // An empty folder starts the chooser in the documents folder.
    const QString start = folder->text().isEmpty() ? QString::fromStdString(DocumentsFolder()) : folder->text();
    const QString chosen = ChooseFolder(&dialog, Q(text::kBackupFolderChooserTitle), start);
    if (!chosen.isEmpty()) folder->setText(chosen);
  });
  QObject::connect(defaults, &QPushButton::clicked, &dialog, [&] {
    // The hide flag is cleared in the store at once, even if the dialog is then cancelled; current
    // then holds the defaults, whose hideMessage the backup handler reads.
    current = DefaultBackupSettings();
    Set(store, settings::kBackupHideMessage, false);
    show(current);
  });
  QObject::connect(help, &QPushButton::clicked, &dialog, [] { (void)OpenWithDesktop(kBackupHelp); });
  QObject::connect(cancel, &QPushButton::clicked, &dialog, &QDialog::reject);
  QObject::connect(backup, &QPushButton::clicked, &dialog, [&] {
    LBackupSettings chosen;
    chosen.toDisc = disc->isChecked();
    chosen.folder = folder->text().trimmed().toStdString();
    chosen.format = format->currentIndex();
    // No control shows this flag, so it is carried over from the loaded or restored settings.
    chosen.hideMessage = current.hideMessage;
    // The overwrite-all confirmation appears only while the user has not asked to hide it.
    if (!chosen.hideMessage) {
      QMessageBox box(QMessageBox::Question, Q(text::kBackupOverwriteAllCaption), Q(text::kBackupOverwriteAll),
                      QMessageBox::NoButton, &dialog);
      QPushButton* yes = AddButton(box, QStringLiteral("백업"), QMessageBox::YesRole);
      QPushButton* no = AddButton(box, Q(text::kDontBackUp), QMessageBox::NoRole);
      auto* again = new QCheckBox(Q(text::kDontShowAgain));
      again->setObjectName(QStringLiteral("dontShowAgain"));
      box.setCheckBox(again);
      box.setDefaultButton(yes);
      box.setEscapeButton(no);
      box.exec();
      // Any answer but backup, including escape, which presses the don't-back-up button, returns
      // and leaves the dialog open with nothing saved.
      if (box.clickedButton() != yes) return;
      // "Don't show again" counts only when the user chose backup in the same box.
      chosen.hideMessage = again->isChecked();
    }
    // A returned message means the settings were refused; it is shown over this dialog.
    if (const auto message = ConfirmBackupSettings(chosen, store)) {
      aurivo::ShowMessage(&dialog, Q(message->caption), Q(message->text), BoxIcon(message->icon));
      return;  // the dialog stays
    }
    // Reached only when no message came back, so an accepted dialog always passed
    // ConfirmBackupSettings.
    dialog.accept();
  });

  // The radios, folder edit and browse button go into the target group's grid, the browse button
  // beside the edit.
  auto* targetLayout = new QGridLayout(target);
  targetLayout->addWidget(disc, 0, 0, 1, 2);
  targetLayout->addWidget(folderRadio, 1, 0, 1, 2);
  targetLayout->addWidget(folder, 2, 0);
  targetLayout->addWidget(browse, 2, 1);
  auto* compressionLayout = new QHBoxLayout(compression);
  compressionLayout->addWidget(formatLabel);
  compressionLayout->addWidget(format, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(defaults);
  buttons->addStretch();
  buttons->addWidget(backup);
  buttons->addWidget(cancel);
  buttons->addWidget(help);
  auto* layout = new QVBoxLayout(&dialog);
  layout->addWidget(target);
  layout->addWidget(compression);
  layout->addLayout(buttons);
  // Width 460 with the height the layout asks for; exec blocks until backup or cancel closes the
  // dialog.
  dialog.resize(460, dialog.sizeHint().height());
  return dialog.exec() == QDialog::Accepted;
}

}  // namespace aurivo
