// The WAV codec catalogue: which codecs and formats a recording may be
// written in, and the stored choice (WavCodec.wff).
//
// A codec selection is a pair of indexes. Codec 0 is uncompressed PCM with
// 208 formats, codec 1 the built-in GSM 6.10 with two, and codec 2 + n the
// n-th entry of the codec list built over the codec drivers. The format index
// counts the visible formats of that codec: the formats named with "ABR" of
// the MPEG Layer-3 driver of manufacturer 172, product 10 are hidden (none
// such is built in; the rule stands for records made elsewhere).
//
// Everything here may allocate and open drivers: user-interface thread only.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "codecs/CodecDrivers.h"
#include "engine/WaveFormat.h"

namespace aurivo {

class LSettingsStore;

struct LAcmCodecEntry {
  LCodecDriverId driver = 0;
  uint32_t formatTag = 0;
  std::string tagName;  // at most 48 characters
  uint16_t manufacturerId = 0;
  uint16_t productId = 0;
};

// The codec list, in driver enumeration order and, within a driver, in the
// order of its format tags.
struct LAcmCodecList {
  std::vector<LAcmCodecEntry> entries;
};

inline constexpr int kWavCodecPcm = 0;
inline constexpr int kWavCodecGsm = 1;
inline constexpr int kWavCodecFirstAcm = 2;
inline constexpr int kPcmFormatCount = 208;
inline constexpr int kGsmFormatCount = 2;
inline constexpr int kAcmFormatSearchLimit = 500;
inline constexpr std::string_view kWavFormatFileName = "WavCodec.wff";

class LWavCodecCatalog {
public:
  static LAcmCodecList BuildCodecList();

  // "PCM 비압축", "GSM6.10 기본", then the tag name of every list entry with
  // at least one visible format.
  static std::vector<std::string> CodecNames(const LAcmCodecList& list);
  static int FormatCount(const LAcmCodecList& list, int codec);
  static std::vector<std::string> FormatNames(const LAcmCodecList& list, int codec);
  // Fills `record` with format `format` of codec `codec`. On failure the
  // record stays as it was, with its driver identifiers cleared; false.
  static bool MakeFormat(const LAcmCodecList& list, int codec, int format, LWaveFormat* record);
  // The selection of `record`: PCM by the inverse mapping, a codec entry by
  // tag and driver identifiers and then rate, channels and byte rate (one
  // past the visible formats when none matches). Nothing changes when the
  // current codec is GSM, or when no entry matches.
  static void FindSelection(const LAcmCodecList& list, const LWaveFormat& record, int currentCodec, int* codec,
                            int* format);

  // The PCM formats: index → record and name, and record → index (-1 above
  // 192000 Hz).
  static LWaveFormat PcmFormat(int index);
  static std::string PcmFormatName(int index);
  static int PcmIndex(const LWaveFormat& record);
  static LWaveFormat GsmFormat(int index);

  // Whether an ACM format of that driver and name is listed.
  static bool IsVisibleFormat(uint16_t manufacturerId, uint16_t productId, std::string_view formatName);

  // <per-user settings folder>/WavCodec.wff.
  static std::string WavFormatPath();
  // Replaces `record` with the file's 1028 bytes when `path` ends in ".wff",
  // the file exists and the record read has a tag, a rate and channels.
  static void LoadWavFormat(const std::string& path, LWaveFormat* record);
  // Writes the 1028 bytes (creating the settings folder); true when all were written.
  [[nodiscard]] static bool SaveWavFormat(const LWaveFormat& record, const std::string& path = WavFormatPath());

  // The record a WAV recording starts with: PCM 16-bit 44100 Hz stereo,
  // overlaid by WavCodec.wff, then 44100 Hz when `SampleRateAuto` and 2
  // channels when `ChansAuto`; saved back to the file.
  static LWaveFormat RecordingFormat(const LSettingsStore& store, const std::string& path = WavFormatPath());
};

}  // namespace aurivo
