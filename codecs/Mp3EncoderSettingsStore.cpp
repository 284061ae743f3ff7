/*
 * Moves each field of the MP3 encoder settings record between the settings store and the record,
 * one key per field. Loading narrows every stored value to its field's width with a static cast,
 * so a value out of range wraps (300 in an 8-bit field becomes 44), then applies the record's load
 * rules. Saving writes every field and folds the results together.
 */
#include "codecs/Mp3EncoderSettingsStore.h"

#include "app/core/SettingsKeys.h"

namespace aurivo {

LMp3EncoderSettings LoadMp3EncoderSettings(const LSettingsStore& store) {
  using namespace settings;
  LMp3EncoderSettings s;
  s.constantBitRate = Get(store, kMp3ConstantBitRate);
  s.cbrBitRate = static_cast<uint16_t>(Get(store, kMp3CbrBitRate));
  s.highQuality = Get(store, kMp3HighQuality);
  s.vbrMinBitRate = static_cast<uint16_t>(Get(store, kMp3VbrMinBitRate));
  s.vbrMaxBitRate = static_cast<uint16_t>(Get(store, kMp3VbrMaxBitRate));
  s.vbrQuality = static_cast<uint8_t>(Get(store, kMp3VbrQuality));
  s.errorProtection = Get(store, kMp3ErrorProtection);
  s.channelMode = static_cast<uint8_t>(Get(store, kMp3ChannelMode));
  s.quality = static_cast<uint8_t>(Get(store, kMp3Quality));
  s.bitRateControlMethod = static_cast<uint8_t>(Get(store, kMp3BitRateControlMethod));
  s.lowpass = static_cast<uint8_t>(Get(store, kMp3Lowpass));
  s.abrBitRate = static_cast<uint16_t>(Get(store, kMp3AbrBitRate));
  // Runs only after every field is read, because the rule compares the VBR maximum with the
  // minimum: a stored pair of maximum 320 and minimum 8 loads as 320 and 32.
  s.ApplyLoadRules();
  return s;
}

bool SaveMp3EncoderSettings(const LSettingsStore& store, const LMp3EncoderSettings& s) {
  using namespace settings;
  bool ok = Set(store, kMp3ConstantBitRate, s.constantBitRate);
  // &= rather than && so that a failed write never skips the keys after it: every key is
  // attempted, and the result is false if any one write failed.
  ok &= Set(store, kMp3CbrBitRate, s.cbrBitRate);
  ok &= Set(store, kMp3HighQuality, s.highQuality);
  ok &= Set(store, kMp3VbrMinBitRate, s.vbrMinBitRate);
  ok &= Set(store, kMp3VbrMaxBitRate, s.vbrMaxBitRate);
  ok &= Set(store, kMp3VbrQuality, s.vbrQuality);
  ok &= Set(store, kMp3ErrorProtection, s.errorProtection);
  ok &= Set(store, kMp3ChannelMode, s.channelMode);
  ok &= Set(store, kMp3Quality, s.quality);
  ok &= Set(store, kMp3BitRateControlMethod, s.bitRateControlMethod);
  ok &= Set(store, kMp3Lowpass, s.lowpass);
  ok &= Set(store, kMp3AbrBitRate, s.abrBitRate);
  return ok;
}

}  // namespace aurivo
