/*
 * Shows the MP3 encoder settings held by LMp3EncoderOptionsModel and keeps every control in step
 * with it. Each control signal passes through follow(), which hands the value to one model setter
 * and then calls ShowModel(). ShowModel() redraws all values and enabled states from the model,
 * not from the widget that fired, and blocks signals while it writes. OK asks the model's Ok(): a
 * refusal shows a warning and may focus a control, and an acceptance saves to the store and
 * closes.
 */
#include "app/window/Mp3EncoderOptionsDlg.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "codecs/Mp3EncoderSettingsStore.h"
#include "app/window/HelpPage.h"
#include "app/window/MessageBoxes.h"
#include "platform/Shell.h"

namespace aurivo {
namespace {

// Warnings carry the program's name as their title.
constexpr char kProgramTitle[] = "Aurivo";
// Rows under a radio button are indented by this much, so they read as its options.
constexpr int kOptionIndent = 22;

// Converts by explicit length, so views that are not NUL-terminated convert correctly.
QString Text(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

// Builds a named list from a fixed text array; editable lists take free text but never add it to
// their items.
template <size_t N>
QComboBox* MakeList(QWidget* parent, const char* name, const std::array<std::string_view, N>& items, bool editable) {
  auto* list = new QComboBox(parent);
  list->setObjectName(QString::fromLatin1(name));
  list->setEditable(editable);
  for (std::string_view item : items) list->addItem(Text(item));
  if (editable) {
    // Bit rates are whole kbit/s; three digits hold every rate MPEG audio has.
    list->setInsertPolicy(QComboBox::NoInsert);
    // Zero to three digits are accepted, so an empty edit is allowed while typing; whether a rate
    // is valid is left to the model.
    list->lineEdit()->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,3}")), list));
  }
  return list;
}

QLabel* MakeLabel(QWidget* parent, std::string_view text, QWidget* buddy) {
  auto* label = new QLabel(Text(text), parent);
  label->setBuddy(buddy);
  return label;
}

QPushButton* AddButton(QDialogButtonBox* box, std::string_view text, QDialogButtonBox::ButtonRole role,
                       const char* name) {
  QPushButton* button = box->addButton(Text(text), role);
  button->setObjectName(QString::fromLatin1(name));
  return button;
}

// Shows a typed bit rate: as the list entry when it is one, else as typed.
void ShowTypedRate(QComboBox* list, const std::string& typed) {
  const QString text = QString::fromStdString(typed);
  if (list->currentText() == text) return;  // keeps the cursor where the user types
  // Blocked so writing the model's text does not re-enter the editTextChanged handler.
  const QSignalBlocker quiet(list);
  // Example: "128" matching an entry selects that index, while a partial "12" matches none and is
  // written back into the edit text as typed.
  const int at = list->findText(text);
  if (at >= 0) {
    list->setCurrentIndex(at);
  } else {
    list->setEditText(text);
  }
}

}  // namespace

LMp3EncoderOptionsDlg::LMp3EncoderOptionsDlg(QWidget* owner, LSettingsStore& store)
    : QDialog(owner), store_(store), model_(LoadMp3EncoderSettings(store)) {
  setObjectName(QStringLiteral("mp3EncoderOptions"));
  setWindowTitle(Text(mp3dlg::kTitle));

  cbrRadio_ = new QRadioButton(Text(mp3dlg::kCbrRadio), this);
  cbrRadio_->setObjectName(QStringLiteral("cbrRadio"));
  vbrRadio_ = new QRadioButton(Text(mp3dlg::kVbrRadio), this);
  vbrRadio_->setObjectName(QStringLiteral("vbrRadio"));
  // The group, owned by the dialog, makes the two radio buttons exclusive.
  auto* rateMode = new QButtonGroup(this);
  rateMode->addButton(cbrRadio_);
  rateMode->addButton(vbrRadio_);

  // Both rate modes offer the same bit-rate entries; the quality and channel-mode lists are chosen
  // by index and cannot be edited.
  cbrBitRateList_ = MakeList(this, "cbrBitRateList", mp3dlg::kBitRates, true);
  highQualityCheck_ = new QCheckBox(Text(mp3dlg::kHighQuality), this);
  highQualityCheck_->setObjectName(QStringLiteral("highQualityCheck"));
  vbrQualityList_ = MakeList(this, "vbrQualityList", mp3dlg::kQualities, false);
  vbrMinBitRateList_ = MakeList(this, "vbrMinBitRateList", mp3dlg::kBitRates, true);
  vbrMaxBitRateList_ = MakeList(this, "vbrMaxBitRateList", mp3dlg::kBitRates, true);
  channelModeList_ = MakeList(this, "channelModeList", mp3dlg::kChannelModes, false);
  errorProtectionCheck_ = new QCheckBox(Text(mp3dlg::kErrorProtection), this);
  errorProtectionCheck_->setObjectName(QStringLiteral("errorProtectionCheck"));

  // Labels are kept as members so ShowModel() can grey each one together with its list.
  cbrBitRateLabel_ = MakeLabel(this, mp3dlg::kCbrRateLabel, cbrBitRateList_);
  vbrQualityLabel_ = MakeLabel(this, mp3dlg::kQualityLabel, vbrQualityList_);
  vbrMinBitRateLabel_ = MakeLabel(this, mp3dlg::kVbrMinLabel, vbrMinBitRateList_);
  vbrMaxBitRateLabel_ = MakeLabel(this, mp3dlg::kVbrMaxLabel, vbrMaxBitRateList_);
  channelModeLabel_ = MakeLabel(this, mp3dlg::kChannelModeLabel, channelModeList_);

  auto* separator = new QFrame(this);
  separator->setFrameShape(QFrame::HLine);
  separator->setFrameShadow(QFrame::Sunken);

  // Column 0 indents the options of each radio button; labels sit in
  // column 1 and the lists in column 2, aligned across both groups.
  auto* grid = new QGridLayout;
  grid->setColumnMinimumWidth(0, kOptionIndent);
  grid->setColumnStretch(2, 1);
  int row = 0;
  grid->addWidget(cbrRadio_, row++, 0, 1, 3);
  grid->addWidget(cbrBitRateLabel_, row, 1);
  grid->addWidget(cbrBitRateList_, row++, 2);
  grid->addWidget(highQualityCheck_, row++, 1, 1, 2);
  // An empty 6-pixel row separates the constant and the variable group.
  grid->setRowMinimumHeight(row++, 6);
  grid->addWidget(vbrRadio_, row++, 0, 1, 3);
  grid->addWidget(vbrQualityLabel_, row, 1);
  grid->addWidget(vbrQualityList_, row++, 2);
  grid->addWidget(vbrMinBitRateLabel_, row, 1);
  grid->addWidget(vbrMinBitRateList_, row++, 2);
  grid->addWidget(vbrMaxBitRateLabel_, row, 1);
  grid->addWidget(vbrMaxBitRateList_, row++, 2);
  grid->addWidget(separator, row++, 0, 1, 3);
  grid->addWidget(channelModeLabel_, row, 0, 1, 2);
  grid->addWidget(channelModeList_, row++, 2);
  grid->addWidget(errorProtectionCheck_, row++, 0, 1, 3);

  auto* buttons = new QDialogButtonBox(this);
  QPushButton* restore =
      AddButton(buttons, mp3dlg::kRestoreDefaults, QDialogButtonBox::ResetRole, "restoreDefaultsButton");
  QPushButton* ok = AddButton(buttons, mp3dlg::kOk, QDialogButtonBox::AcceptRole, "okButton");
  AddButton(buttons, mp3dlg::kCancel, QDialogButtonBox::RejectRole, "cancelButton");
  AddButton(buttons, mp3dlg::kHelp, QDialogButtonBox::HelpRole, "helpButton");
  // A failure to open the help page is ignored.
  connect(buttons, &QDialogButtonBox::helpRequested, this, [] { (void)OpenWithDesktop(kHelpPage); });
  ok->setDefault(true);

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(grid);
  layout->addSpacing(8);
  layout->addWidget(buttons);
  layout->setSizeConstraint(QLayout::SetFixedSize);

  // follow wraps a setter so every change is followed by a full redraw; e.g. a typed CBR rate goes
  // to SetCbrBitRateText, then ShowModel writes back whatever other values and enabled states the
  // model changed in response.
  const auto follow = [this](auto change) {
    return [this, change](auto value) {
      change(value);
      ShowModel();
    };
  };
  // Only the button being switched on reports; the other button's toggled(false) is ignored, so
  // the mode is set once per switch.
  connect(cbrRadio_, &QRadioButton::toggled, this, follow([this](bool on) {
            if (on) model_.SetConstantBitRate(true);
          }));
  connect(vbrRadio_, &QRadioButton::toggled, this, follow([this](bool on) {
            if (on) model_.SetConstantBitRate(false);
          }));
  // editTextChanged fires on every keystroke and on picking an entry, so the model also sees
  // partial rates such as an empty edit.
  connect(cbrBitRateList_, &QComboBox::editTextChanged, this,
          follow([this](const QString& text) { model_.SetCbrBitRateText(text.toStdString()); }));
  connect(highQualityCheck_, &QCheckBox::toggled, this, follow([this](bool on) { model_.SetHighQuality(on); }));
  connect(vbrQualityList_, &QComboBox::currentIndexChanged, this,
          follow([this](int at) { model_.SetVbrQuality(at); }));
  connect(vbrMinBitRateList_, &QComboBox::editTextChanged, this,
          follow([this](const QString& text) { model_.SetVbrMinBitRateText(text.toStdString()); }));
  connect(vbrMaxBitRateList_, &QComboBox::editTextChanged, this,
          follow([this](const QString& text) { model_.SetVbrMaxBitRateText(text.toStdString()); }));
  connect(channelModeList_, &QComboBox::currentIndexChanged, this,
          follow([this](int at) { model_.SetChannelMode(at); }));
  connect(errorProtectionCheck_, &QCheckBox::toggled, this,
          follow([this](bool on) { model_.SetErrorProtection(on); }));
  connect(restore, &QPushButton::clicked, this, [this] {
    model_.RestoreDefaults();
    ShowModel();
  });
  // OK does not close directly; ConfirmAndClose decides whether accept() is reached.
  connect(buttons, &QDialogButtonBox::accepted, this, &LMp3EncoderOptionsDlg::ConfirmAndClose);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

  ShowModel();
}

void LMp3EncoderOptionsDlg::ShowModel() {
  // Values are written with signals blocked before the enabled states are set, so showing a value
  // never calls back into the model.
  const LMp3OptionsControls& controls = model_.Controls();
  {
    // Both are blocked because checking one unchecks the other through the button group, and
    // either would emit toggled.
    const QSignalBlocker quietCbr(cbrRadio_);
    const QSignalBlocker quietVbr(vbrRadio_);
    (controls.constantBitRate ? cbrRadio_ : vbrRadio_)->setChecked(true);
  }
  // ShowTypedRate leaves an edit alone when it already shows the model's text, so the cursor does
  // not jump while typing.
  ShowTypedRate(cbrBitRateList_, controls.cbrBitRate);
  ShowTypedRate(vbrMinBitRateList_, controls.vbrMinBitRate);
  ShowTypedRate(vbrMaxBitRateList_, controls.vbrMaxBitRate);
  {
    const QSignalBlocker quiet(highQualityCheck_);
    highQualityCheck_->setChecked(controls.highQuality);
  }
  {
    const QSignalBlocker quiet(vbrQualityList_);
    vbrQualityList_->setCurrentIndex(controls.vbrQuality);
  }
  {
    const QSignalBlocker quiet(channelModeList_);
    channelModeList_->setCurrentIndex(controls.channelMode);
  }
  {
    const QSignalBlocker quiet(errorProtectionCheck_);
    errorProtectionCheck_->setChecked(controls.errorProtection);
  }

  // Each label follows its list; the radio buttons and errorProtectionCheck_ are never disabled
  // here.
  const LMp3OptionsEnabled enabled = model_.Enabled();
  cbrBitRateList_->setEnabled(enabled.cbrBitRate);
  cbrBitRateLabel_->setEnabled(enabled.cbrBitRate);
  highQualityCheck_->setEnabled(enabled.highQuality);
  vbrQualityList_->setEnabled(enabled.vbrQuality);
  vbrQualityLabel_->setEnabled(enabled.vbrQuality);
  vbrMinBitRateList_->setEnabled(enabled.vbrMinBitRate);
  vbrMinBitRateLabel_->setEnabled(enabled.vbrMinBitRate);
  vbrMaxBitRateList_->setEnabled(enabled.vbrMaxBitRate);
  vbrMaxBitRateLabel_->setEnabled(enabled.vbrMaxBitRate);
  channelModeList_->setEnabled(enabled.channelMode);
  channelModeLabel_->setEnabled(enabled.channelMode);
}

void LMp3EncoderOptionsDlg::ConfirmAndClose() {
  // Ok() checks the current controls and, when it accepts, returns the settings to save.
  const LMp3OptionsOkResult result = model_.Ok();
  if (!result.accepted) {
    ShowMessage(this, QString::fromUtf8(kProgramTitle), Text(result.warning), QMessageBox::Warning);
    // Only the maximum VBR rate has a focus target; other refusals just warn and leave the focus
    // where it was.
    if (result.focus == LMp3OptionsFocus::kVbrMaxBitRate) {
      vbrMaxBitRateList_->setFocus(Qt::OtherFocusReason);
      // Selecting the whole rate lets the user replace it by typing.
      vbrMaxBitRateList_->lineEdit()->selectAll();
    }
    return;
  }
  // A write that cannot be made is dropped, as every settings write is.
  (void)SaveMp3EncoderSettings(store_, result.settings);
  accept();
}

}  // namespace aurivo
