// "MP3 인코더 옵션": constant or variable bit rate, their rates and quality,
// the channel mode and CRC protection. The window shows
// LMp3EncoderOptionsModel, forwards every change to it and shows it again
// (a low typed rate forces and locks the channel mode); "확인" asks the
// model, which may refuse with a warning and the control to fix.
#pragma once

#include <QDialog>

#include "app/core/SettingsStore.h"
#include "app/models/Mp3EncoderOptions.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QRadioButton;

namespace aurivo {

class LMp3EncoderOptionsDlg final : public QDialog {
  Q_OBJECT

public:
  // Loads the MP3 encoder settings from `store`; "확인" saves them there.
  LMp3EncoderOptionsDlg(QWidget* owner, LSettingsStore& store);

private:
  void ShowModel();
  void ConfirmAndClose();

  LSettingsStore& store_;
  LMp3EncoderOptionsModel model_;
  QRadioButton* cbrRadio_ = nullptr;
  QRadioButton* vbrRadio_ = nullptr;
  QComboBox* cbrBitRateList_ = nullptr;
  QCheckBox* highQualityCheck_ = nullptr;
  QComboBox* vbrQualityList_ = nullptr;
  QComboBox* vbrMinBitRateList_ = nullptr;
  QComboBox* vbrMaxBitRateList_ = nullptr;
  QComboBox* channelModeList_ = nullptr;
  QCheckBox* errorProtectionCheck_ = nullptr;
  QLabel* cbrBitRateLabel_ = nullptr;
  QLabel* vbrQualityLabel_ = nullptr;
  QLabel* vbrMinBitRateLabel_ = nullptr;
  QLabel* vbrMaxBitRateLabel_ = nullptr;
  QLabel* channelModeLabel_ = nullptr;
};

}  // namespace aurivo
