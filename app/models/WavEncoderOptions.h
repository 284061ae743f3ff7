// The logic of the WAV encoder options dialog ("Wave 인코더 옵션"): its five
// presets, the codec, channel, rate and size lists, how a choice in one list
// moves the others, and what OK saves. The dialog window only shows this
// model and forwards the user's choices to it.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "codecs/WavCodecCatalog.h"
#include "engine/WaveFormat.h"

namespace aurivo {

class LSettingsStore;

inline constexpr int kWavPresetAuto = 0;
inline constexpr int kWavPresetCustom = 1;
inline constexpr int kWavPresetHigh = 2;
inline constexpr int kWavPresetMedium = 3;
inline constexpr int kWavPresetLow = 4;
inline constexpr int kWavPresetCount = 5;

extern const std::array<const char*, kWavPresetCount> kWavPresetTexts;

// One entry of the channel, rate or size list.
struct LWavListEntry {
  std::string text;
  uint32_t value = 0;
  bool sourceMatch = false;  // "소스 일치": the recording's own value
};

struct LWavCodecChoice {
  std::string name;
  int codec = 0;  // codec index of the catalogue
};

class LWavEncoderOptionsModel {
public:
  // `record` is the format the dialog starts from; `fixedChannels` (0: any)
  // and `maxRate` (0: no limit) restrict the lists. `autoSelectsFirst` is
  // the opener's flag for preset 0: select PCM and the first entries, or
  // leave the lists without a selection.
  LWavEncoderOptionsModel(const LSettingsStore& store, LAcmCodecList list, const LWaveFormat& record,
                          int fixedChannels = 0, uint32_t maxRate = 0, bool autoSelectsFirst = true);

  // Applies the stored preset, as the dialog does when it opens.
  void Open();

  void SelectPreset(int preset);
  void SelectCodec(int codec);
  void SelectChannels(int entry);
  void SelectRate(int entry);
  void SelectSize(int entry);
  // "기본값 복원".
  void RestoreDefaults() { ApplyPreset(kWavPresetAuto); }
  // "확인": saves the settings; true when the record changed (it then holds
  // the new format, which the caller saves to WavCodec.wff).
  bool Ok(LWaveFormat* record);

  [[nodiscard]] int Preset() const { return preset_; }
  [[nodiscard]] int Codec() const { return codec_; }  // -1: no selection
  [[nodiscard]] const std::vector<LWavCodecChoice>& Codecs() const { return codecs_; }
  [[nodiscard]] const std::vector<LWavListEntry>& Channels() const { return channels_; }
  [[nodiscard]] const std::vector<LWavListEntry>& Rates() const { return rates_; }
  [[nodiscard]] const std::vector<LWavListEntry>& Sizes() const { return sizes_; }
  [[nodiscard]] int ChannelSelection() const { return channelSelection_; }
  [[nodiscard]] int RateSelection() const { return rateSelection_; }
  [[nodiscard]] int SizeSelection() const { return sizeSelection_; }
  [[nodiscard]] bool SizesEnabled() const { return codec_ != kWavCodecGsm; }

private:
  void ApplyPreset(int preset);
  void FillLists(int codec);
  void RecomputePreset();
  const std::vector<LWaveFormat>& FormatsOf(int codec);
  void SelectValues(uint32_t channels, uint32_t rate, uint32_t bits, bool channelsAuto, bool rateAuto);

  const LSettingsStore& store_;
  LAcmCodecList list_;
  LWaveFormat record_;
  int fixedChannels_;
  uint32_t maxRate_;
  bool autoSelectsFirst_;
  std::vector<LWavCodecChoice> codecs_;
  std::vector<std::vector<LWaveFormat>> formats_;  // per codec index, made on first use
  std::vector<bool> formatsMade_;
  int preset_ = kWavPresetAuto;
  int lastApplied_ = -1;
  int codec_ = kWavCodecPcm;
  std::vector<LWavListEntry> channels_, rates_, sizes_;
  int channelSelection_ = -1, rateSelection_ = -1, sizeSelection_ = -1;
};

}  // namespace aurivo
