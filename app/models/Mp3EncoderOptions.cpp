/*
 * Turns stored MP3 encoder settings into the dialog's control values and back. The constructor and
 * RestoreDefaults fill the controls. Each setter records one change, and the three that touch the
 * CBR switch, the CBR rate or the VBR minimum rerun FollowEffectiveRate: below 24 kbit/s it forces
 * mono and disables the channel mode. Ok checks the VBR span and, when it accepts, writes the
 * controls over a copy of the stored settings, so keys without a control keep their stored values.
 */
#include "app/models/Mp3EncoderOptions.h"

#include <algorithm>
#include <climits>

namespace aurivo {

namespace {

// Below 24 kbit/s a stereo stream does not fit: the encoder is given mono.
constexpr int kLowestStereoRate = 24;

}  // namespace

LMp3EncoderOptionsModel::LMp3EncoderOptionsModel(const LMp3EncoderSettings& stored) : stored_(stored) {
  controls_.constantBitRate = stored.constantBitRate;
  controls_.cbrBitRate = std::to_string(stored.cbrBitRate);
  controls_.highQuality = stored.highQuality;
  // A stored quality outside the list (0..9) is pulled to the nearest item.
  controls_.vbrQuality = std::clamp<int>(stored.vbrQuality, 0, 9);
  controls_.vbrMinBitRate = std::to_string(stored.vbrMinBitRate);
  controls_.vbrMaxBitRate = std::to_string(stored.vbrMaxBitRate);
  controls_.channelMode = std::clamp<int>(stored.channelMode, 0, kMp3ModeAutomatic);
  controls_.errorProtection = stored.errorProtection;
  // Runs after every rate is filled in: a stored CBR rate of 16 leaves the channel mode mono and
  // disabled.
  FollowEffectiveRate();
}

LMp3OptionsEnabled LMp3EncoderOptionsModel::Enabled() const {
  const bool cbr = controls_.constantBitRate;
  // Field order of LMp3OptionsEnabled: the CBR rate and high quality follow CBR, the three VBR
  // controls follow VBR.
  return {cbr, cbr, !cbr, !cbr, !cbr, channelModeEnabled_};
}

void LMp3EncoderOptionsModel::SetConstantBitRate(bool on) {
  controls_.constantBitRate = on;
  FollowEffectiveRate();
}

void LMp3EncoderOptionsModel::SetCbrBitRateText(std::string_view text) {
  controls_.cbrBitRate = std::string(text);
  FollowEffectiveRate();
}

void LMp3EncoderOptionsModel::SetHighQuality(bool on) { controls_.highQuality = on; }

void LMp3EncoderOptionsModel::SetVbrQuality(int index) { controls_.vbrQuality = std::clamp(index, 0, 9); }

void LMp3EncoderOptionsModel::SetVbrMinBitRateText(std::string_view text) {
  controls_.vbrMinBitRate = std::string(text);
  FollowEffectiveRate();
}

void LMp3EncoderOptionsModel::SetVbrMaxBitRateText(std::string_view text) {
  // The maximum never decides the effective rate, so the channel mode is not rechecked here.
  controls_.vbrMaxBitRate = std::string(text);
}

void LMp3EncoderOptionsModel::SetChannelMode(int index) {
  // While the mode is disabled a choice is ignored and the mode stays mono.
  if (channelModeEnabled_) controls_.channelMode = std::clamp(index, 0, kMp3ModeAutomatic);
}

void LMp3EncoderOptionsModel::SetErrorProtection(bool on) { controls_.errorProtection = on; }

void LMp3EncoderOptionsModel::RestoreDefaults() {
  const LMp3EncoderSettings defaults;
  controls_.constantBitRate = true;
  controls_.cbrBitRate = std::to_string(defaults.cbrBitRate);
  controls_.vbrQuality = defaults.vbrQuality;
  controls_.highQuality = true;
  controls_.vbrMinBitRate = std::to_string(defaults.vbrMinBitRate);
  controls_.vbrMaxBitRate = std::to_string(defaults.vbrMaxBitRate);
  controls_.errorProtection = false;
  // Enabled and set to automatic first, so FollowEffectiveRate keeps automatic unless the default
  // CBR rate falls below 24.
  channelModeEnabled_ = true;
  controls_.channelMode = kMp3ModeAutomatic;
  FollowEffectiveRate();
}

LMp3OptionsOkResult LMp3EncoderOptionsModel::Ok() const {
  LMp3OptionsOkResult result;
  const int minimum = ParseTypedNumber(controls_.vbrMinBitRate);
  const int maximum = ParseTypedNumber(controls_.vbrMaxBitRate);
  // The span checks apply only to VBR, and are skipped when the stored control method is ABR.
  // Minimum 8 with maximum 320 gives the wide-span warning; minimum 128 with maximum 96 gives
  // max-below-min.
  if (!controls_.constantBitRate && stored_.bitRateControlMethod != kMp3ControlAbr) {
    if (maximum > 160 && minimum < 32) {
      result.warning = mp3dlg::kWarningWideSpan;
    } else if (maximum < minimum) {
      result.warning = mp3dlg::kWarningMaxBelowMin;
    }
    if (!result.warning.empty()) {
      result.focus = LMp3OptionsFocus::kVbrMaxBitRate;
      return result;
    }
  }
  LMp3EncoderSettings s = stored_;
  s.constantBitRate = controls_.constantBitRate;
  s.cbrBitRate = static_cast<uint16_t>(ParseTypedNumber(controls_.cbrBitRate));
  s.highQuality = controls_.highQuality;
  s.vbrQuality = static_cast<uint8_t>(controls_.vbrQuality);
  s.vbrMinBitRate = static_cast<uint16_t>(minimum);
  s.vbrMaxBitRate = static_cast<uint16_t>(maximum);
  s.channelMode = static_cast<uint8_t>(controls_.channelMode);
  s.errorProtection = controls_.errorProtection;
  result.accepted = true;
  result.settings = s;
  return result;
}

int LMp3EncoderOptionsModel::ParseTypedNumber(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  long long value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
    value = std::min<long long>(value * 10 + (text[i] - '0'), INT_MAX);
  return static_cast<int>(negative ? -value : value);
}

int LMp3EncoderOptionsModel::EffectiveTypedRate() const {
  // The CBR rate decides in CBR mode, the VBR minimum otherwise.
  return ParseTypedNumber(controls_.constantBitRate ? controls_.cbrBitRate : controls_.vbrMinBitRate);
}

void LMp3EncoderOptionsModel::FollowEffectiveRate() {
  channelModeEnabled_ = EffectiveTypedRate() >= kLowestStereoRate;
  if (!channelModeEnabled_) controls_.channelMode = kMp3ModeMono;
}

}  // namespace aurivo
