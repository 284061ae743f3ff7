// The MP3 encoder options dialog as plain logic: what its controls hold,
// which are enabled, "기본값 복원", and what OK accepts and saves. The window
// binds its controls to this model and shows the texts below.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "codecs/Mp3EncoderSettings.h"

namespace aurivo {

namespace mp3dlg {
inline constexpr std::string_view kTitle = "MP3 인코더 옵션";
inline constexpr std::string_view kRestoreDefaults = "기본값 복원";
inline constexpr std::string_view kOk = "확인";
inline constexpr std::string_view kCancel = "취소";
inline constexpr std::string_view kHelp = "도움말";
inline constexpr std::string_view kCbrRadio = "고정 비트레이트(CBR) - 항상 고정비트 레이트 사용";
inline constexpr std::string_view kCbrRateLabel = "비트속도(kbps):";
inline constexpr std::string_view kHighQuality = "고품질 인코딩(느림)";
inline constexpr std::string_view kVbrRadio = "가변 비트레이트(VBR) - 오디오의 특정 품질을 타깃함";
inline constexpr std::string_view kQualityLabel = "품질:";
inline constexpr std::string_view kVbrMinLabel = "최소 비트레이트 (kbps):";
inline constexpr std::string_view kVbrMaxLabel = "최대 비트레이트(kbps):";
inline constexpr std::string_view kChannelModeLabel = "채널 인코딩 모드:";
inline constexpr std::string_view kErrorProtection = "CRC를 포함한 오류 감지";

inline constexpr std::array<std::string_view, 17> kBitRates = {"8",   "16",  "24",  "32",  "40",  "48",
                                                               "56",  "64",  "80",  "96",  "112", "128",
                                                               "160", "192", "224", "256", "320"};
inline constexpr std::array<std::string_view, 10> kQualities = {"0 (최고)", "1", "2", "3", "4",
                                                                "5",        "6", "7", "8", "9 (최저)"};
inline constexpr std::array<std::string_view, 5> kChannelModes = {"스테레오", "조인트", "강세", "모노", "자동"};

inline constexpr std::string_view kWarningWideSpan =
    "당신의 VBR 최대와 최소 비트레이트 간격 차가 너무 커서 인코더에 문제를 일으킬 것입니다. 최소 속도는 32 "
    "이상 또는 최대 속도는 160 이하여야 합니다.";
inline constexpr std::string_view kWarningMaxBelowMin =
    "당신의 VBR 최대 비트레이트는 최소 비트레이트보다 작을 수 없습니다.";
}  // namespace mp3dlg

// What the controls hold. The three bit-rate lists are editable: the user
// may type any text, read as its leading decimal number (0 when none).
struct LMp3OptionsControls {
  bool constantBitRate = true;
  std::string cbrBitRate;
  bool highQuality = true;
  int vbrQuality = 3;  // list index 0..9
  std::string vbrMinBitRate;
  std::string vbrMaxBitRate;
  int channelMode = kMp3ModeAutomatic;  // list index 0..4
  bool errorProtection = false;
};

struct LMp3OptionsEnabled {
  bool cbrBitRate, highQuality, vbrQuality, vbrMinBitRate, vbrMaxBitRate, channelMode;
};

enum class LMp3OptionsFocus : uint8_t { kNone, kVbrMaxBitRate };

struct LMp3OptionsOkResult {
  bool accepted = false;
  std::string_view warning;  // shown with the program name as title when refused
  LMp3OptionsFocus focus = LMp3OptionsFocus::kNone;
  LMp3EncoderSettings settings;  // what OK saves (all twelve keys) when accepted
};

class LMp3EncoderOptionsModel {
public:
  // Fills the controls from the stored settings.
  explicit LMp3EncoderOptionsModel(const LMp3EncoderSettings& stored);

  [[nodiscard]] const LMp3OptionsControls& Controls() const { return controls_; }
  [[nodiscard]] LMp3OptionsEnabled Enabled() const;

  // Each change of a control; the channel mode follows the effective rate.
  void SetConstantBitRate(bool on);
  void SetCbrBitRateText(std::string_view text);
  void SetHighQuality(bool on);
  void SetVbrQuality(int index);
  void SetVbrMinBitRateText(std::string_view text);
  void SetVbrMaxBitRateText(std::string_view text);
  void SetChannelMode(int index);
  void SetErrorProtection(bool on);

  // "기본값 복원": CBR 224, quality 3, high quality, 32 to 320, no CRC, automatic.
  void RestoreDefaults();
  // OK: refuses a VBR span the encoder cannot take; else the settings to save.
  [[nodiscard]] LMp3OptionsOkResult Ok() const;

  // The leading decimal number of a typed text (blanks first allowed), 0 when none.
  [[nodiscard]] static int ParseTypedNumber(std::string_view text);

private:
  void FollowEffectiveRate();
  [[nodiscard]] int EffectiveTypedRate() const;

  LMp3OptionsControls controls_;
  LMp3EncoderSettings stored_;  // keeps the keys the dialog has no control for
  bool channelModeEnabled_ = true;
};

}  // namespace aurivo
