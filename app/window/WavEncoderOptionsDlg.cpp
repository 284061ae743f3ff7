/*
 * Builds the WAV encoder options dialog as a thin view over LWavEncoderOptionsModel. Each list's
 * change handler passes the new index to the model and then calls ShowModel, which rewrites all
 * five lists from the model's state. ShowModel blocks each list's signals while writing, so a
 * refresh never re-enters the handlers. On OK, ConfirmAndClose asks the model for the final
 * format, keeps it in record_ and writes it through the codec catalog before accepting; Cancel
 * leaves record_ as it was passed in.
 */
#include "app/window/WavEncoderOptionsDlg.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "app/window/HelpPage.h"
#include "codecs/WavCodecCatalog.h"
#include "platform/Shell.h"

namespace aurivo {
namespace {

// AdjustToContents with a minimum of 18 characters keeps a list from collapsing when it is
// refilled with short entries.
QComboBox* MakeList(QWidget* parent, const char* name) {
  auto* list = new QComboBox(parent);
  list->setObjectName(QString::fromLatin1(name));
  list->setSizeAdjustPolicy(QComboBox::AdjustToContents);
  list->setMinimumContentsLength(18);
  return list;
}

QPushButton* AddButton(QDialogButtonBox* box, const char* text, QDialogButtonBox::ButtonRole role, const char* name) {
  QPushButton* button = box->addButton(QString::fromUtf8(text), role);
  button->setObjectName(QString::fromLatin1(name));
  return button;
}

// Refills a list from the model's entries; -1 leaves it without a selection.
void ShowEntries(QComboBox* list, const std::vector<LWavListEntry>& entries, int selection) {
  // Blocking keeps clear and addItem from firing currentIndexChanged back into the model while the
  // list is rebuilt.
  const QSignalBlocker quiet(list);
  list->clear();
  for (const LWavListEntry& entry : entries) list->addItem(QString::fromStdString(entry.text));
  list->setCurrentIndex(selection);
}

}  // namespace

LWavEncoderOptionsDlg::LWavEncoderOptionsDlg(QWidget* owner, LSettingsStore& store, const LWaveFormat& record,
                                             int fixedChannels, uint32_t maxRate)
    : QDialog(owner),
      model_(store, LWavCodecCatalog::BuildCodecList(), record, fixedChannels, maxRate),
      record_(record) {
  setObjectName(QStringLiteral("wavEncoderOptions"));
  setWindowTitle(QStringLiteral("Wave 인코더 옵션"));

  presetList_ = MakeList(this, "presetList");
  // The preset texts are fixed; their row positions are the preset indexes the model reports.
  for (const char* text : kWavPresetTexts) presetList_->addItem(QString::fromUtf8(text));
  codecList_ = MakeList(this, "codecList");
  for (const LWavCodecChoice& codec : model_.Codecs())
    codecList_->addItem(QString::fromStdString(codec.name), codec.codec);
  channelList_ = MakeList(this, "channelList");
  rateList_ = MakeList(this, "rateList");
  sizeList_ = MakeList(this, "sizeList");

  auto* separator = new QFrame(this);
  separator->setFrameShape(QFrame::HLine);
  separator->setFrameShadow(QFrame::Sunken);

  auto* form = new QFormLayout;
  form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
  form->addRow(QStringLiteral("설정:"), presetList_);
  form->addRow(separator);
  form->addRow(QStringLiteral("인코딩:"), codecList_);
  form->addRow(QStringLiteral("채널:"), channelList_);
  form->addRow(QStringLiteral("샘플 속도:"), rateList_);
  sizeLabel_ = new QLabel(QStringLiteral("샘플 크기:"), this);
  sizeLabel_->setBuddy(sizeList_);
  form->addRow(sizeLabel_, sizeList_);

  auto* buttons = new QDialogButtonBox(this);
  QPushButton* restore = AddButton(buttons, "기본값 복원", QDialogButtonBox::ResetRole, "restoreDefaultsButton");
  QPushButton* ok = AddButton(buttons, "확인", QDialogButtonBox::AcceptRole, "okButton");
  AddButton(buttons, "취소", QDialogButtonBox::RejectRole, "cancelButton");
  AddButton(buttons, "도움말", QDialogButtonBox::HelpRole, "helpButton");
  ok->setDefault(true);

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addSpacing(8);
  layout->addWidget(buttons);
  // A fixed size constraint lets the dialog resize itself whenever refilled lists change width.
  layout->setSizeConstraint(QLayout::SetFixedSize);

  connect(presetList_, &QComboBox::currentIndexChanged, this, [this](int at) {
    model_.SelectPreset(at);
    ShowModel();
  });
  connect(codecList_, &QComboBox::currentIndexChanged, this, [this](int at) {
    // -1 arrives when the list has no current row, which has no codec identifier to pass on.
    if (at < 0) return;
    model_.SelectCodec(codecList_->itemData(at).toInt());
    ShowModel();
  });
  connect(channelList_, &QComboBox::currentIndexChanged, this, [this](int at) {
    model_.SelectChannels(at);
    ShowModel();
  });
  connect(rateList_, &QComboBox::currentIndexChanged, this, [this](int at) {
    model_.SelectRate(at);
    ShowModel();
  });
  connect(sizeList_, &QComboBox::currentIndexChanged, this, [this](int at) {
    model_.SelectSize(at);
    ShowModel();
  });
  connect(restore, &QPushButton::clicked, this, [this] {
    model_.RestoreDefaults();
    ShowModel();
  });
  connect(buttons, &QDialogButtonBox::accepted, this, &LWavEncoderOptionsDlg::ConfirmAndClose);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  connect(buttons, &QDialogButtonBox::helpRequested, this, [] { (void)OpenWithDesktop(kHelpPage); });

  // Connected first, then opened; ShowModel fills the channel, rate and size lists, which are
  // empty until this point.
  model_.Open();
  ShowModel();
}

void LWavEncoderOptionsDlg::ShowModel() {
  {
    const QSignalBlocker quiet(presetList_);
    presetList_->setCurrentIndex(model_.Preset());
  }
  {
    const QSignalBlocker quiet(codecList_);
    // A negative model codec clears the selection; otherwise findData maps the identifier to its
    // row, and an identifier missing from the list also gives -1.
    codecList_->setCurrentIndex(model_.Codec() < 0 ? -1 : codecList_->findData(model_.Codec()));
  }
  ShowEntries(channelList_, model_.Channels(), model_.ChannelSelection());
  ShowEntries(rateList_, model_.Rates(), model_.RateSelection());
  ShowEntries(sizeList_, model_.Sizes(), model_.SizeSelection());
  // The size list and its label are enabled or disabled together.
  sizeList_->setEnabled(model_.SizesEnabled());
  sizeLabel_->setEnabled(model_.SizesEnabled());
}

void LWavEncoderOptionsDlg::ConfirmAndClose() {
  // Ok fills a copy, so record_ is overwritten only when Ok returns true.
  LWaveFormat chosen = record_;
  if (model_.Ok(&chosen)) {
    record_ = chosen;
    recordChanged_ = true;
    // Like the settings writes, a file that cannot be written is dropped:
    // the caller still receives the record.
    (void)LWavCodecCatalog::SaveWavFormat(record_);
  }
  // The dialog accepts even when Ok fails; RecordChanged then stays false and Record returns the
  // starting format.
  accept();
}

}  // namespace aurivo
