// "Aurivo 옵션": the page "일반" over LOptionsModel. The window only moves
// values between the model and the controls; the checks and the save are
// the model's.
#include "app/window/OptionsDialog.h"

#include <algorithm>

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/window/EncoderDialogs.h"
#include "app/window/HelpPage.h"
#include "app/window/MessageBoxes.h"
#include "app/models/OptionsModel.h"
#include "codecs/WavCodecCatalog.h"
#include "platform/Folders.h"
#include "platform/Shell.h"

namespace aurivo {
namespace {

namespace id = options_control;

// The Logvault product's page behind the link.
constexpr char kLogvaultPage[] = "https://www.orvelsoftware.com/logvault";

// Indent of the Logvault fields under their check box, in pixels.
constexpr int kDependentIndent = 20;

// Decodes by explicit length; Utf8 below converts the other way when values go back to the model.
QString Text(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }
std::string Utf8(const QString& text) { return text.toUtf8().toStdString(); }

// Names a control by its numeric id, the same number the model passes to Tell(), so findChild can
// locate the control to focus.
template <class Widget>
Widget* Named(Widget* widget, int control) {
  widget->setObjectName(QString::number(control));
  return widget;
}

QLabel* Label(int control, const char* text, QWidget* buddy) {
  auto* label = Named(new QLabel(QString::fromUtf8(text)), control);
  label->setBuddy(buddy);
  return label;
}

// Buttons are named after their caption text.
QPushButton* DialogButton(QDialogButtonBox& box, const char* caption, QDialogButtonBox::ButtonRole role) {
  QPushButton* button = box.addButton(QString::fromUtf8(caption), role);
  button->setObjectName(button->text());
  return button;
}

// Where the folder browser opens: the folder itself, or the nearest folder
// above it that exists.
std::string BrowseStart(std::string folder) {
  // Walks up one parent at a time while the folder is missing. When ParentFolder returns the
  // folder unchanged there is nothing higher to try, and an empty start is returned. An empty
  // input returns empty at once.
  while (!folder.empty() && !FolderExists(folder)) {
    std::string parent = ParentFolder(folder);
    if (parent == folder) return {};
    folder = std::move(parent);
  }
  return folder;
}

// The dialog is its model's prompt sink: LOptionsModel reports failures through Tell and asks
// questions through Ask, both implemented privately below.
class LOptionsDialog final : public QDialog, private LOptionsPrompts {
public:
  LOptionsDialog(QWidget* owner, LSettingsStore& store, LCaptureDevice& capture)
      : QDialog(owner), store_(store), model_(store, capture) {
    setWindowTitle(QStringLiteral("Aurivo 옵션"));
    setObjectName(QStringLiteral("OptionsDialog"));

    auto* tabs = new QTabWidget;
    tabs->addTab(BuildPage(), QStringLiteral("일반"));

    auto* buttons = new QDialogButtonBox;
    QPushButton* ok = DialogButton(*buttons, "확인", QDialogButtonBox::AcceptRole);
    DialogButton(*buttons, "취소", QDialogButtonBox::RejectRole);
    DialogButton(*buttons, "도움말", QDialogButtonBox::HelpRole);
    ok->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &LOptionsDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &LOptionsDialog::reject);
    connect(buttons, &QDialogButtonBox::helpRequested, this, [] { (void)OpenWithDesktop(kHelpPage); });

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(tabs);
    layout->addWidget(buttons);
    setMinimumWidth(520);  // room for a usual folder path without scrolling

    Fill(model_.Load());
    // Fill already triggers ApplyEnabling through the check box and format signals when they
    // change, but this call covers values equal to the defaults, where no signal fires.
    ApplyEnabling();
  }

  // OK: the checks, then the save; the dialog stays open when one fails.
  void accept() override {
    if (model_.ValidateAndSave(Read(), *this)) QDialog::accept();
  }

private:
  QWidget* BuildPage() {
    // Widgets are made without a parent here and are reparented when added to the grids and the
    // returned page.
    folder_ = Named(new QLineEdit, id::kFolderEdit);
    browse_ = Named(new QToolButton, id::kFolderBrowse);
    browse_->setText(QStringLiteral("..."));
    format_ = Named(new QComboBox, id::kFormatList);
    format_->addItems({QStringLiteral("wav"), QStringLiteral("mp3")});
    encoder_ = Named(new QPushButton(QStringLiteral("설정 변경...")), id::kEncoderSettings);
    logvault_ = Named(new QCheckBox(QStringLiteral("Logvault 멀티라인 통화 기록 시스템에 레코딩")), id::kLogvaultCheck);
    server_ = Named(new QLineEdit, id::kServerEdit);
    code_ = Named(new QLineEdit, id::kCodeEdit);
    // The access code is masked; both fields stop at kOptionsTextLimit characters.
    code_->setEchoMode(QLineEdit::Password);
    for (QLineEdit* edit : {server_, code_}) edit->setMaxLength(kOptionsTextLimit);
    auto* link = Named(new QLabel, id::kLogvaultLink);
    link->setText(QStringLiteral("<a href=\"%1\">%2</a>")
                      .arg(QString::fromLatin1(kLogvaultPage), QStringLiteral(" Logvault에 대해 자세히 보기").toHtmlEscaped()));
    link->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    microphone_ = Named(new QComboBox, id::kMicrophoneList);
    // The list sizes to its minimum contents length, so long device names do not widen the dialog.
    microphone_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);

    auto* recording = Named(new QGroupBox(QStringLiteral("레코딩")), id::kRecordingGroup);
    auto* grid = new QGridLayout(recording);
    QLabel* folderLabel = Label(id::kFolderLabel, "레코딩 폴더:", folder_);
    QLabel* formatLabel = Label(id::kFormatLabel, "출력 형식:", format_);
    QLabel* microphoneLabel = Label(id::kMicrophoneLabel, "마이크 입력 장치:", microphone_);
    grid->addWidget(folderLabel, 0, 0);
    grid->addWidget(folder_, 0, 1);
    grid->addWidget(browse_, 0, 2);
    grid->addWidget(formatLabel, 1, 0);
    auto* formatRow = new QHBoxLayout;
    formatRow->addWidget(format_);
    formatRow->addWidget(encoder_);
    formatRow->addStretch();
    grid->addLayout(formatRow, 1, 1, 1, 2);
    grid->addWidget(logvault_, 2, 0, 1, 3);
    QLabel* serverLabel = Label(id::kServerLabel, "Logvault 서버:", server_);
    QLabel* codeLabel = Label(id::kCodeLabel, "Logvault 액세스 코드:", code_);
    for (QLabel* label : {serverLabel, codeLabel}) label->setIndent(kDependentIndent);
    grid->addWidget(serverLabel, 3, 0);
    grid->addWidget(server_, 3, 1, 1, 2);
    grid->addWidget(codeLabel, 4, 0);
    grid->addWidget(code_, 4, 1, 1, 2);
    grid->addWidget(link, 5, 0, 1, 3);
    grid->setColumnStretch(1, 1);

    auto* devices = Named(new QGroupBox(QStringLiteral("장치")), id::kDeviceGroup);
    auto* deviceGrid = new QGridLayout(devices);
    deviceGrid->addWidget(microphoneLabel, 0, 0);
    deviceGrid->addWidget(microphone_, 0, 1);
    deviceGrid->setColumnStretch(1, 1);

    // One label column for both groups, so the fields line up.
    int labelWidth = 0;
    for (QLabel* label : {folderLabel, formatLabel, serverLabel, codeLabel, microphoneLabel})
      labelWidth = std::max(labelWidth, label->sizeHint().width());
    grid->setColumnMinimumWidth(0, labelWidth);
    deviceGrid->setColumnMinimumWidth(0, labelWidth);

    connect(browse_, &QToolButton::clicked, this, [this] { BrowseFolder(); });
    connect(format_, &QComboBox::currentIndexChanged, this, [this] { ApplyEnabling(); });
    connect(encoder_, &QPushButton::clicked, this, [this] { EncoderSettings(); });
    connect(logvault_, &QCheckBox::toggled, this, [this] { ApplyEnabling(); });
    // The link is opened with the desktop handler; a failure to open is ignored.
    connect(link, &QLabel::linkActivated, this, [](const QString& url) { (void)OpenWithDesktop(Utf8(url)); });

    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    layout->addWidget(recording);
    layout->addWidget(devices);
    layout->addStretch();
    return page;
  }

  void Fill(const LOptionsValues& values) {
    folder_->setText(Text(values.recordingsFolder));
    format_->setCurrentIndex(values.recordingFormat);
    logvault_->setChecked(values.recordToLogvault);
    server_->setText(Text(values.logvaultServer));
    code_->setText(Text(values.logvaultCode));
    // Microphones are only ever added, never cleared, so Fill must run once; values.microphone
    // indexes the model's Microphones() order.
    for (const LMicrophoneEntry& entry : model_.Microphones()) microphone_->addItem(Text(entry.name));
    microphone_->setCurrentIndex(values.microphone);
  }

  [[nodiscard]] LOptionsValues Read() const {
    LOptionsValues values;
    values.recordingsFolder = Utf8(folder_->text());
    // The index equal to kRecordingFormatMp3 maps to mp3, and every other index, including -1 for
    // no selection, maps to wav, so the list order must match the model's numbering.
    values.recordingFormat = format_->currentIndex() == kRecordingFormatMp3 ? kRecordingFormatMp3 : kRecordingFormatWav;
    values.recordToLogvault = logvault_->isChecked();
    values.logvaultServer = Utf8(server_->text());
    values.logvaultCode = Utf8(code_->text());
    // Saved as an index into Microphones(), -1 when the list is empty.
    values.microphone = microphone_->currentIndex();
    return values;
  }

  void ApplyEnabling() {
    // The check box alone decides which of the folder-and-format controls and the two server
    // fields are active.
    const LOptionsEnabling enabling = OptionsEnabling(logvault_->isChecked());
    // The explicit initializer_list type is needed because the four controls have different widget
    // types.
    for (QWidget* control : std::initializer_list<QWidget*>{folder_, browse_, format_, encoder_})
      control->setEnabled(enabling.folderAndFormat);
    for (QWidget* control : {server_, code_}) control->setEnabled(enabling.logvault);
  }

  void BrowseFolder() {
    // Not the desktop's own chooser: this one answers to the toolkit, so the
    // dialog behaves the same on every desktop (and under test).
    QFileDialog browser(this, QStringLiteral("레코딩의 대상 폴더를 선택하십시오..."),
                        Text(BrowseStart(Utf8(folder_->text()))));
    browser.setFileMode(QFileDialog::Directory);
    browser.setOptions(QFileDialog::ShowDirsOnly | QFileDialog::DontUseNativeDialog);
    // A cancelled browse or an empty selection keeps the folder as typed.
    if (browser.exec() == QDialog::Accepted && !browser.selectedFiles().isEmpty())
      folder_->setText(browser.selectedFiles().constFirst());
    ApplyEnabling();
  }

  void EncoderSettings() {
    // Each encoder dialog saves its own settings when confirmed.
    if (format_->currentIndex() == kRecordingFormatMp3) {
      (void)RunMp3EncoderOptions(this, store_);
    } else {
      // This PCM default is passed to LoadWavFormat, which may overwrite it before the WAV dialog
      // sees it.
      LWaveFormat record = LWaveFormat::Pcm(44100, 2, 16);
      LWavCodecCatalog::LoadWavFormat(LWavCodecCatalog::WavFormatPath(), &record);
      (void)RunWavEncoderOptions(this, store_, &record);
    }
    ApplyEnabling();
  }

  void Tell(int control, std::string_view title, std::string_view text) override {
    ShowMessage(this, Text(title), Text(text));
    // Control 0 means nothing to focus; any other id is looked up by the name Named() gave it, and
    // an id with no widget is skipped.
    if (control == 0) return;
    if (auto* widget = findChild<QWidget*>(QString::number(control))) widget->setFocus(Qt::OtherFocusReason);
  }

  bool Ask(std::string_view title, std::string_view text, std::string_view yes, std::string_view no) override {
    // The model receives false for Escape or closing as well as for the no button.
    return AskTwoButtons(this, Text(title), Text(text), Text(yes), Text(no));
  }

  // Kept for the encoder dialogs, which save straight to the store even if this dialog is later
  // cancelled.
  LSettingsStore& store_;
  LOptionsModel model_;
  QLineEdit* folder_ = nullptr;
  QToolButton* browse_ = nullptr;
  QComboBox* format_ = nullptr;
  QPushButton* encoder_ = nullptr;
  QCheckBox* logvault_ = nullptr;
  QLineEdit* server_ = nullptr;
  QLineEdit* code_ = nullptr;
  QComboBox* microphone_ = nullptr;
};

}  // namespace

bool RunOptions(QWidget* owner, LSettingsStore& store, LCaptureDevice& capture) {
  LOptionsDialog dialog(owner, store, capture);
  // True only when accept() got past ValidateAndSave; Cancel, Escape or closing return false.
  return dialog.exec() == QDialog::Accepted;
}

}  // namespace aurivo
