// "Wave 인코더 옵션": the preset, codec, channel, rate and size lists of a
// WAV recording. The window shows LWavEncoderOptionsModel and hands every
// choice to it; after each choice it shows the model again, because one
// choice may refill or move the other lists.
#pragma once

#include <QDialog>

#include "app/core/SettingsStore.h"
#include "app/models/WavEncoderOptions.h"
#include "engine/WaveFormat.h"

class QComboBox;
class QLabel;

namespace aurivo {

class LWavEncoderOptionsDlg final : public QDialog {
  Q_OBJECT

public:
  // Starts from `record`; `fixedChannels` (0: any) and `maxRate` (0: no
  // limit) restrict the lists. The codec list is built here, once.
  LWavEncoderOptionsDlg(QWidget* owner, LSettingsStore& store, const LWaveFormat& record, int fixedChannels = 0,
                        uint32_t maxRate = 0);

  // After "확인": whether the record changed, and the record. A changed
  // record has been written to WavCodec.wff already.
  [[nodiscard]] bool RecordChanged() const { return recordChanged_; }
  [[nodiscard]] const LWaveFormat& Record() const { return record_; }

private:
  void ShowModel();
  void ConfirmAndClose();

  LWavEncoderOptionsModel model_;
  LWaveFormat record_;
  bool recordChanged_ = false;
  QComboBox* presetList_ = nullptr;
  QComboBox* codecList_ = nullptr;
  QComboBox* channelList_ = nullptr;
  QComboBox* rateList_ = nullptr;
  QComboBox* sizeList_ = nullptr;
  QLabel* sizeLabel_ = nullptr;
};

}  // namespace aurivo
