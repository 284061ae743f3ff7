/*
 * Builds and queries the list of codecs a WAV recording may use, and loads and saves the chosen
 * format record. BuildCodecList scans the installed codec drivers once. The other catalogue
 * methods take that list and a codec index: 0 is PCM, 1 is GSM, and 2 + n is list entry n. Those
 * methods reopen the entry's driver each time through VisibleFormats, so format indexes always
 * count only the formats that IsVisibleFormat allows. RecordingFormat ties the stored file to the
 * settings.
 */
#include "codecs/WavCodecCatalog.h"

#include <algorithm>
#include <cstdio>

#include "app/core/SettingsKeys.h"
#include "codecs/GsmWav.h"
#include "platform/File.h"
#include "platform/Folders.h"

namespace aurivo {

namespace {

// The PCM index packs rate, channel layout and bit depth: index / 8 picks a rate here, bit 2 picks
// the layout and index % 4 picks the depth.
constexpr uint32_t kPcmRates[] = {6000, 8000, 11025, 16000, 22050, 32000, 44100, 48000, 64000, 88200, 96000, 176400, 192000};
constexpr int kPcmRateCount = sizeof kPcmRates / sizeof kPcmRates[0];
// 104 is 13 rates × 8 slots (two channel layouts × four depths), so indexes 104..207 repeat the
// same layout for 6 and 8 channels.
constexpr int kSurroundFirstIndex = 104;
constexpr uint32_t kGsmRates[kGsmFormatCount] = {8000, 11025};
constexpr const char* kGsmNames[kGsmFormatCount] = {"8000Hz Mono", "11025Hz Mono"};

// Tags kept out of the list even when a driver offers them.
constexpr std::string_view kExcludedTagNames[] = {"Windows Media Audio V1", "Windows Media Audio V2",
                                                  "Microsoft G.723.1", "ACELP.net"};

// The MPEG Layer-3 codec whose "ABR" formats are hidden.
constexpr uint16_t kAbrManufacturer = 172;
constexpr uint16_t kAbrProduct = 10;

// Any channel count other than 1, 2, 6 or 8 gives an empty name, so the format name ends after
// "Bits, ".
const char* ChannelName(int channels) {
  switch (channels) {
    case 1: return "모노";
    case 2: return "스테레오";
    case 6: return "5.1";
    case 8: return "7.1";
    default: return "";
  }
}

// The visible formats of a list entry, with their ACM indexes; empty when
// the driver cannot be opened.
struct LVisibleFormat {
  uint32_t acmIndex;
  LCodecFormatDetails details;
};

// Each call opens the driver, asks for formats by index until one is refused or 500 have been
// tried, and closes the driver again.
std::vector<LVisibleFormat> VisibleFormats(const LAcmCodecEntry& entry) {
  std::vector<LVisibleFormat> visible;
  LCodecDriverHandle driver;
  if (CodecDriverOpen(entry.driver, &driver) != LCodecResult::kOk) return visible;
  LCodecFormatDetails details;
  for (uint32_t i = 0; i < kAcmFormatSearchLimit; ++i) {
    if (CodecFormatDetails(driver, entry.formatTag, i, &details) != LCodecResult::kOk) break;
    // The driver's own index is kept, so a hidden format leaves a gap. Visible position k is
    // mapped back through acmIndex in MakeFormat.
    if (LWavCodecCatalog::IsVisibleFormat(entry.manufacturerId, entry.productId, details.name))
      visible.push_back({i, details});
  }
  CodecDriverClose(&driver);
  return visible;
}

// Codec 2 + n gives entry n. PCM (0), GSM (1) and indexes past the list give nullptr.
const LAcmCodecEntry* Entry(const LAcmCodecList& list, int codec) {
  const int n = codec - kWavCodecFirstAcm;
  return n >= 0 && static_cast<size_t>(n) < list.entries.size() ? &list.entries[static_cast<size_t>(n)] : nullptr;
}

}  // namespace

LAcmCodecList LWavCodecCatalog::BuildCodecList() {
  LAcmCodecList list;
  for (LCodecDriverId id : CodecDriverEnum()) {
    LCodecDriverDetails details;
    // A driver whose details or open call fails ends the whole scan, so drivers enumerated after
    // it are not listed.
    if (CodecDriverDetails(id, &details) != LCodecResult::kOk) break;
    if (!(details.supportFlags & kCodecSupportCodec) || details.manufacturerId == 0) continue;
    LCodecDriverHandle driver;
    if (CodecDriverOpen(id, &driver) != LCodecResult::kOk) break;
    for (const LCodecFormatTagDetails& tag : CodecFormatTagEnum(driver)) {
      if (!(tag.supportFlags & kCodecSupportCodec) || tag.formatTag == kWaveFormatPcm || tag.standardFormats == 0)
        continue;
      bool excluded = false;
      // The match is on substrings, so any tag whose name contains an excluded name is left out.
      for (std::string_view name : kExcludedTagNames) excluded |= tag.name.find(name) != std::string::npos;
      if (excluded) continue;
      list.entries.push_back({id, tag.formatTag, tag.name.substr(0, kCodecTagNameChars), details.manufacturerId,
                              details.productId});
    }
    CodecDriverClose(&driver);
  }
  return list;
}

// A format is hidden only when the manufacturer, the product and the "ABR" substring all match.
bool LWavCodecCatalog::IsVisibleFormat(uint16_t manufacturerId, uint16_t productId, std::string_view formatName) {
  return !(manufacturerId == kAbrManufacturer && productId == kAbrProduct &&
           formatName.find("ABR") != std::string_view::npos);
}

std::vector<std::string> LWavCodecCatalog::CodecNames(const LAcmCodecList& list) {
  std::vector<std::string> names = {"PCM 비압축", "GSM6.10 기본"};
  // An entry whose driver cannot be opened also has no visible formats, so it is left out here.
  for (const LAcmCodecEntry& entry : list.entries)
    if (!VisibleFormats(entry).empty()) names.push_back(entry.tagName);
  return names;
}

// For driver codecs the count is found by opening the driver on every call.
int LWavCodecCatalog::FormatCount(const LAcmCodecList& list, int codec) {
  if (codec == kWavCodecPcm) return kPcmFormatCount;
  if (codec == kWavCodecGsm) return kGsmFormatCount;
  const LAcmCodecEntry* entry = Entry(list, codec);
  return entry ? static_cast<int>(VisibleFormats(*entry).size()) : 0;
}

std::vector<std::string> LWavCodecCatalog::FormatNames(const LAcmCodecList& list, int codec) {
  std::vector<std::string> names;
  if (codec == kWavCodecPcm) {
    for (int i = 0; i < kPcmFormatCount; ++i) names.push_back(PcmFormatName(i));
  } else if (codec == kWavCodecGsm) {
    names.assign(kGsmNames, kGsmNames + kGsmFormatCount);
  } else if (const LAcmCodecEntry* entry = Entry(list, codec)) {
    for (const LVisibleFormat& f : VisibleFormats(*entry)) names.push_back(f.details.name);
  }
  return names;
}

// Example: index 45 gives bits kBits[1] = 8; 45 & 4 is set, so stereo; rate index 45 / 8 = 5,
// which is 32000 Hz.
LWaveFormat LWavCodecCatalog::PcmFormat(int index) {
  // Out-of-range indexes clamp to 0 or 207 instead of failing.
  index = std::clamp(index, 0, kPcmFormatCount - 1);
  static constexpr uint16_t kBits[4] = {16, 8, 24, 32};
  const uint16_t bits = kBits[index % 4];
  uint16_t channels;
  int position = index;
  if (index < kSurroundFirstIndex) {
    channels = (index & 4) ? 2 : 1;
  } else {
    position = index - kSurroundFirstIndex;
    channels = (position & 4) ? 8 : 6;
  }
  const int rateIndex = position / 8 < kPcmRateCount ? position / 8 : 0;
  LWaveFormat f = LWaveFormat::Pcm(kPcmRates[rateIndex], channels, bits);
  return f;
}

std::string LWavCodecCatalog::PcmFormatName(int index) {
  const LWaveFormat f = PcmFormat(index);
  char text[64];
  std::snprintf(text, sizeof text, "%d Hz, %d Bits, %s", static_cast<int>(f.sampleRate), f.bitsPerSample,
                ChannelName(f.channels));
  return text;
}

// Inverse of PcmFormat. A rate at or below 6000 takes rate slot 0. Any other rate takes the first
// table rate not below it, so 40000 Hz maps to the 44100 slot.
int LWavCodecCatalog::PcmIndex(const LWaveFormat& record) {
  int position = 0;
  if (record.sampleRate > kPcmRates[0]) {
    position = -1;
    for (int i = 1; i < kPcmRateCount && position < 0; ++i)
      if (kPcmRates[i] >= record.sampleRate) position = i;
    if (position < 0) return -1;
  }
  const uint64_t divisor = uint64_t{record.sampleRate} * record.channels;
  // The depth is derived from the byte rate, not from bitsPerSample. A zero rate or channel count
  // gives 0, which lands on the 16-bit code 0.
  const uint64_t bits = divisor ? uint64_t{record.avgBytesPerSec} * 8 / divisor : 0;
  const int bitsCode = bits == 8 ? 1 : bits == 24 ? 2 : bits == 32 ? 3 : 0;
  const int channels = record.channels;
  // Channel counts other than 2, 6 and 8 fall into the mono slots.
  const int surround = channels == 6 || channels == 8 ? kSurroundFirstIndex : 0;
  const int second = channels == 2 || channels == 8 ? 1 : 0;
  // Example: 44100 Hz stereo with 176400 bytes/s gives position 6, second 1, bits 16 → (12 + 1) ×
  // 4 + 0 = 52, which PcmFormat maps back.
  return surround + (position * 2 + second) * 4 + bitsCode;
}

LWaveFormat LWavCodecCatalog::GsmFormat(int index) {
  return GsmWavFormat(kGsmRates[std::clamp(index, 0, kGsmFormatCount - 1)]);
}

// PCM and GSM are built from the fixed tables. A driver codec's record is fetched from its driver
// and stamped with the driver's identifiers.
bool LWavCodecCatalog::MakeFormat(const LAcmCodecList& list, int codec, int format, LWaveFormat* record) {
  if (!record) return false;
  if (codec == kWavCodecPcm || codec == kWavCodecGsm) {
    if (format < 0 || format >= (codec == kWavCodecPcm ? kPcmFormatCount : kGsmFormatCount)) return false;
    *record = codec == kWavCodecPcm ? PcmFormat(format) : GsmFormat(format);
    return true;
  }
  // The identifiers are cleared before any driver call, so every failure below leaves them zero.
  record->manufacturerId = 0;
  record->productId = 0;
  const LAcmCodecEntry* entry = Entry(list, codec);
  if (!entry || format < 0) return false;
  LCodecDriverDetails driverDetails;
  if (CodecDriverDetails(entry->driver, &driverDetails) != LCodecResult::kOk) return false;
  const std::vector<LVisibleFormat> visible = VisibleFormats(*entry);
  if (static_cast<size_t>(format) >= visible.size()) return false;
  LCodecDriverHandle driver;
  if (CodecDriverOpen(entry->driver, &driver) != LCodecResult::kOk) return false;
  LCodecFormatDetails details;
  // The driver is opened again because VisibleFormats closes its own handle.
  const bool ok = CodecFormatDetails(driver, entry->formatTag, visible[static_cast<size_t>(format)].acmIndex,
                                     &details) == LCodecResult::kOk;
  CodecDriverClose(&driver);
  if (!ok) return false;
  *record = details.format;
  record->manufacturerId = driverDetails.manufacturerId;
  record->productId = driverDetails.productId;
  return true;
}

// PCM records always select codec 0, and the format may be -1 above 192000 Hz. For other records
// only the first entry with the same tag and identifiers is considered.
void LWavCodecCatalog::FindSelection(const LAcmCodecList& list, const LWaveFormat& record, int currentCodec,
                                     int* codec, int* format) {
  if (record.formatTag == kWaveFormatPcm) {
    *codec = kWavCodecPcm;
    *format = PcmIndex(record);
    return;
  }
  // Returning before the scan keeps a GSM selection as it is.
  if (currentCodec == kWavCodecGsm) return;
  for (size_t n = 0; n < list.entries.size(); ++n) {
    const LAcmCodecEntry& entry = list.entries[n];
    if (entry.formatTag != record.formatTag || entry.manufacturerId != record.manufacturerId ||
        entry.productId != record.productId)
      continue;
    // When no visible format matches, this ends as the number of visible formats, one past the
    // last.
    int visible = 0;
    for (const LVisibleFormat& f : VisibleFormats(entry)) {
      const LWaveFormat& candidate = f.details.format;
      if (candidate.sampleRate == record.sampleRate && candidate.channels == record.channels &&
          candidate.avgBytesPerSec == record.avgBytesPerSec)
        break;
      ++visible;
    }
    *codec = kWavCodecFirstAcm + static_cast<int>(n);
    *format = visible;
    return;
  }
}

std::string LWavCodecCatalog::WavFormatPath() { return UserSettingsFolder() + "/" + std::string(kWavFormatFileName); }

// The ".wff" test is case-sensitive.
void LWavCodecCatalog::LoadWavFormat(const std::string& path, LWaveFormat* record) {
  constexpr std::string_view kExtension = ".wff";
  if (!record || path.size() < kExtension.size() || path.compare(path.size() - kExtension.size(), kExtension.size(),
                                                                  kExtension) != 0)
    return;
  LFile file;
  if (!file.Open(path, LFileMode::kRead)) return;
  LWaveFormatBlock block{};
  // The block is zero-filled first, so a file at least header-sized but shorter than the block
  // leaves the rest of the record zero.
  if (file.Read(block.data(), block.size()) < static_cast<size_t>(kWaveFormatHeaderBytes)) return;
  const LWaveFormat read = LoadWaveFormat(block);
  // Only the low byte of the channel field is tested, so a value like 256 is rejected.
  if (read.formatTag != 0 && read.sampleRate > 0 && (read.channels & 0xFF) != 0) *record = read;
}

bool LWavCodecCatalog::SaveWavFormat(const LWaveFormat& record, const std::string& path) {
  if (!CreateFolderPath(ParentFolder(path))) return false;
  LFile file;
  if (!file.Open(path, LFileMode::kCreateTruncate)) return false;
  const LWaveFormatBlock block = StoreWaveFormat(record);
  return file.Write(block.data(), block.size()) == block.size();
}

LWaveFormat LWavCodecCatalog::RecordingFormat(const LSettingsStore& store, const std::string& path) {
  // This default stands when the file is missing, misnamed or invalid.
  LWaveFormat record = LWaveFormat::Pcm(44100, 2, 16);
  LoadWavFormat(path, &record);
  const bool rateAuto = Get(store, settings::kWavSampleRateAuto);
  const bool channelsAuto = Get(store, settings::kWavChansAuto);
  // The auto flags are applied after loading, so they override the stored rate and channels.
  if (rateAuto) record.sampleRate = 44100;
  if (channelsAuto) record.channels = 2;
  // A PCM record's derived fields follow its rate and channels; left stale
  // they would give every recording a header that misstates its data.
  if ((rateAuto || channelsAuto) && (record.formatTag == kWaveFormatPcm || record.formatTag == kWaveFormatFloat)) {
    // The float record is rebuilt from rate and channels only, so its stored bit depth does not
    // carry over.
    record = record.formatTag == kWaveFormatPcm ? LWaveFormat::Pcm(record.sampleRate, record.channels, record.bitsPerSample)
                                                : LWaveFormat::Float(record.sampleRate, record.channels);
  }
  (void)SaveWavFormat(record, path);
  // The save result is ignored: the record is returned even when it could not be written back.
  return record;
}

}  // namespace aurivo
