#include "app/window/EncoderDialogs.h"

#include "app/window/Mp3EncoderOptionsDlg.h"
#include "app/window/WavEncoderOptionsDlg.h"
#include "codecs/WavCodecCatalog.h"

namespace aurivo {

bool RunWavEncoderOptions(QWidget* owner, LSettingsStore& store, LWaveFormat* record, int fixedChannels,
                          uint32_t maxRate) {
  // Without a record from the caller, start where a recording would: the
  // default PCM format overlaid by the stored choice.
  LWaveFormat start;
  if (record) {
    start = *record;
  } else {
    LWavCodecCatalog::LoadWavFormat(LWavCodecCatalog::WavFormatPath(), &start);
  }
  LWavEncoderOptionsDlg dialog(owner, store, start, fixedChannels, maxRate);
  if (dialog.exec() != QDialog::Accepted) return false;
  if (record && dialog.RecordChanged()) *record = dialog.Record();
  return true;
}

bool RunMp3EncoderOptions(QWidget* owner, LSettingsStore& store) {
  LMp3EncoderOptionsDlg dialog(owner, store);
  return dialog.exec() == QDialog::Accepted;
}

}  // namespace aurivo
