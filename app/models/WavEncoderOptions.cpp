/*
 * Holds the state of the WAV encoder dialog. The constructor builds the codec choices: PCM and GSM
 * always, then each ACM entry that yields at least one format. FormatsOf builds each codec's
 * formats on first use and caches them. A preset or codec choice refills the channel, rate and
 * size lists through FillLists and sets their selections. Each later list choice recomputes which
 * preset the selection amounts to. Ok writes the preset and auto flags, then finds the codec's
 * first format matching the selection and stores its codec and format indices.
 */
#include "app/models/WavEncoderOptions.h"

#include <algorithm>
#include <cstdio>

#include "app/core/SettingsKeys.h"

namespace aurivo {

// The texts are in the order of the kWavPreset index constants.
const std::array<const char*, kWavPresetCount> kWavPresetTexts = {
    "자동 (원본 형태 보존)", "사용자 지정", "고품질 (CD/DVD 품질)", "보통 품질 (AM 라디오 품질)",
    "저품질 (전화 품질)"};

namespace {

// These are the values the "소스 일치" entries carry; the flag, not the value, marks them.
constexpr uint32_t kSourceMatchChannels = 2;
constexpr uint32_t kSourceMatchRate = 44100;
constexpr uint32_t kPcmRates[] = {6000, 8000, 11025, 16000, 22050, 32000, 44100, 48000, 64000, 88200, 96000, 176400, 192000};
constexpr uint32_t kPcmSizes[] = {16, 8, 24, 32};
constexpr char kSourceMatchText[] = "소스 일치";

// Known counts get names; any other count is shown as its number, e.g. 4 gives "4".
std::string ChannelText(uint32_t channels) {
  switch (channels) {
    case 1: return "모노";
    case 2: return "스테레오";
    case 6: return "5.1";
    case 8: return "7.1";
    default: return std::to_string(channels);
  }
}

// For example, (44100, " Hz") gives "44100 Hz".
std::string Numbered(uint32_t value, const char* unit) {
  char text[32];
  std::snprintf(text, sizeof text, "%u%s", value, unit);
  return text;
}

// The preset a PCM choice amounts to.
struct LPresetShape {
  uint32_t channels, rate, bits;
  int preset;
};
// Only High, Medium and Low have fixed shapes; Auto and Custom have none.
constexpr LPresetShape kPresetShapes[] = {
    {2, 44100, 16, kWavPresetHigh}, {2, 22050, 16, kWavPresetMedium}, {1, 8000, 8, kWavPresetLow}};

}  // namespace

LWavEncoderOptionsModel::LWavEncoderOptionsModel(const LSettingsStore& store, LAcmCodecList list,
                                                 const LWaveFormat& record, int fixedChannels, uint32_t maxRate,
                                                 bool autoSelectsFirst)
    : store_(store),
      list_(std::move(list)),
      record_(record),
      fixedChannels_(fixedChannels),
      maxRate_(maxRate),
      autoSelectsFirst_(autoSelectsFirst) {
  // Fixed codecs sit below kWavCodecFirstAcm, and ACM entry i sits at kWavCodecFirstAcm + i.
  const int codecCount = kWavCodecFirstAcm + static_cast<int>(list_.entries.size());
  formats_.resize(static_cast<size_t>(codecCount));
  formatsMade_.assign(static_cast<size_t>(codecCount), false);
  const std::vector<std::string> fixedNames = LWavCodecCatalog::CodecNames(LAcmCodecList{});
  codecs_ = {{fixedNames[0], kWavCodecPcm}, {fixedNames[1], kWavCodecGsm}};
  // ACM codecs without formats are left out, so a position in Codecs() can differ from its codec
  // index. LWavCodecChoice.codec carries the real index.
  for (int codec = kWavCodecFirstAcm; codec < codecCount; ++codec)
    if (!FormatsOf(codec).empty())
      codecs_.push_back({list_.entries[static_cast<size_t>(codec - kWavCodecFirstAcm)].tagName, codec});
}

const std::vector<LWaveFormat>& LWavEncoderOptionsModel::FormatsOf(int codec) {
  static const std::vector<LWaveFormat> kNone;
  // An out-of-range index gets the shared empty list.
  if (codec < 0 || static_cast<size_t>(codec) >= formats_.size()) return kNone;
  const auto at = static_cast<size_t>(codec);
  if (!formatsMade_[at]) {
    formatsMade_[at] = true;
    const int count = LWavCodecCatalog::FormatCount(list_, codec);
    for (int i = 0; i < count; ++i) {
      LWaveFormat f;
      // Formats that MakeFormat rejects are left out of the cache.
      if (LWavCodecCatalog::MakeFormat(list_, codec, i, &f)) formats_[at].push_back(f);
    }
  }
  return formats_[at];
}

void LWavEncoderOptionsModel::Open() {
  lastApplied_ = -1;
  // The stored preset is clamped into 0..4, e.g. a stored 7 becomes 4.
  ApplyPreset(std::clamp(Get(store_, settings::kWavPreset), 0, kWavPresetCount - 1));
}

void LWavEncoderOptionsModel::FillLists(int codec) {
  channels_.clear();
  rates_.clear();
  sizes_.clear();
  // The selections are cleared; each caller sets its own.
  channelSelection_ = rateSelection_ = sizeSelection_ = -1;
  const auto channelAllowed = [&](uint32_t c) { return fixedChannels_ == 0 || c == static_cast<uint32_t>(fixedChannels_); };
  const auto rateAllowed = [&](uint32_t r) { return maxRate_ == 0 || r <= maxRate_; };
  if (codec == kWavCodecPcm) {
    // The source-match channel entry needs 2 channels to be allowed. The source-match rate entry
    // is added whatever maxRate_ is.
    if (channelAllowed(kSourceMatchChannels)) channels_.push_back({kSourceMatchText, kSourceMatchChannels, true});
    for (uint32_t c : {1u, 2u, 6u, 8u})
      if (channelAllowed(c)) channels_.push_back({ChannelText(c), c, false});
    rates_.push_back({kSourceMatchText, kSourceMatchRate, true});
    for (uint32_t r : kPcmRates)
      if (rateAllowed(r)) rates_.push_back({Numbered(r, " Hz"), r, false});
    for (uint32_t bits : kPcmSizes) sizes_.push_back({Numbered(bits, " bits Integer"), bits, false});
    return;
  }
  // Another codec: each distinct value among its formats, in order of first appearance.
  const auto addOnce = [](std::vector<LWavListEntry>& entries, uint32_t value, std::string text) {
    for (const LWavListEntry& e : entries)
      if (e.value == value) return;
    entries.push_back({std::move(text), value, false});
  };
  for (const LWaveFormat& f : FormatsOf(codec)) {
    if (channelAllowed(f.channels)) addOnce(channels_, f.channels, ChannelText(f.channels));
    if (rateAllowed(f.sampleRate)) addOnce(rates_, f.sampleRate, Numbered(f.sampleRate, " Hz"));
    addOnce(sizes_, f.bitsPerSample, Numbered(f.bitsPerSample, " bits Integer"));
  }
}

void LWavEncoderOptionsModel::SelectValues(uint32_t channels, uint32_t rate, uint32_t bits, bool channelsAuto,
                                           bool rateAuto) {
  // A sourceMatch request takes the first source-match entry whatever its value. Otherwise it
  // takes the first plain entry with that value, or -1 if there is none.
  const auto find = [](const std::vector<LWavListEntry>& entries, uint32_t value, bool sourceMatch) {
    for (size_t i = 0; i < entries.size(); ++i)
      if (entries[i].sourceMatch == sourceMatch && (sourceMatch || entries[i].value == value)) return static_cast<int>(i);
    return -1;
  };
  channelSelection_ = find(channels_, channels, channelsAuto);
  rateSelection_ = find(rates_, rate, rateAuto);
  sizeSelection_ = find(sizes_, bits, false);
}

void LWavEncoderOptionsModel::ApplyPreset(int preset) {
  preset_ = lastApplied_ = preset;
  switch (preset) {
    case kWavPresetAuto:
      codec_ = kWavCodecPcm;
      FillLists(codec_);
      // The first entries are the source-match ones where present, plus 16 bits, so
      // RecomputePreset would again give Auto. Without this flag, codec_ is -1 and nothing is
      // selected.
      if (autoSelectsFirst_) {
        channelSelection_ = channels_.empty() ? -1 : 0;
        rateSelection_ = rates_.empty() ? -1 : 0;
        sizeSelection_ = sizes_.empty() ? -1 : 0;
      } else {
        codec_ = -1;
      }
      return;
    case kWavPresetCustom: {
      int codec = Get(store_, settings::kWavCodecIndex);
      int format = Get(store_, settings::kWavFormatIndex);
      // Negative stored indices, or a codec index beyond the list, fall back to the catalogue's
      // search from the record.
      if (codec < 0 || format < 0 || static_cast<size_t>(codec) >= formats_.size())
        LWavCodecCatalog::FindSelection(list_, record_, codec_, &codec, &format);
      codec_ = std::clamp(codec, 0, static_cast<int>(formats_.size()) - 1);
      FillLists(codec_);
      // A PCM choice saved as "소스 일치" comes back as such.
      const bool pcm = codec_ == kWavCodecPcm;
      // The values come from record_. Source-match entries are chosen only for PCM with the stored
      // auto flags set.
      SelectValues(record_.channels, record_.sampleRate, record_.bitsPerSample,
                   pcm && Get(store_, settings::kWavChansAuto), pcm && Get(store_, settings::kWavSampleRateAuto));
      return;
    }
    default:
      // For example, Medium selects PCM, 2 channels, 22050 Hz and 16 bits. A value filtered out of
      // its list, such as 22050 with maxRate_ 16000, stays at -1.
      for (const LPresetShape& shape : kPresetShapes)
        if (shape.preset == preset) {
          codec_ = kWavCodecPcm;
          FillLists(codec_);
          SelectValues(shape.channels, shape.rate, shape.bits, false, false);
        }
      return;
  }
}

void LWavEncoderOptionsModel::SelectPreset(int preset) {
  if (preset < 0 || preset >= kWavPresetCount) return;
  // Choosing the preset already applied keeps the user's list choices.
  if (preset != lastApplied_) ApplyPreset(preset);
  preset_ = preset;
}

void LWavEncoderOptionsModel::SelectCodec(int codec) {
  if (codec < 0 || static_cast<size_t>(codec) >= formats_.size()) return;
  codec_ = codec;
  FillLists(codec);
  channelSelection_ = channels_.empty() ? -1 : 0;
  rateSelection_ = rates_.empty() ? -1 : 0;
  sizeSelection_ = sizes_.empty() ? -1 : 0;
  RecomputePreset();
}

void LWavEncoderOptionsModel::SelectChannels(int entry) {
  if (entry >= 0 && static_cast<size_t>(entry) < channels_.size()) channelSelection_ = entry;
  RecomputePreset();
}

void LWavEncoderOptionsModel::SelectRate(int entry) {
  if (entry >= 0 && static_cast<size_t>(entry) < rates_.size()) rateSelection_ = entry;
  RecomputePreset();
}

void LWavEncoderOptionsModel::SelectSize(int entry) {
  if (entry >= 0 && static_cast<size_t>(entry) < sizes_.size()) sizeSelection_ = entry;
  RecomputePreset();
}

// A non-PCM codec is always Custom. For PCM: stereo, 44100 and 16 bits chosen explicitly gives
// High. Both rate and channels on source match with 16 bits gives Auto. The same with 24 bits, or
// one explicit value, gives Custom.
void LWavEncoderOptionsModel::RecomputePreset() {
  int preset = kWavPresetCustom;
  if (codec_ == kWavCodecPcm) {
    const auto chosen = [](const std::vector<LWavListEntry>& entries, int at) {
      return at >= 0 && !entries[static_cast<size_t>(at)].sourceMatch;
    };
    const bool channelsChosen = chosen(channels_, channelSelection_);
    const bool rateChosen = chosen(rates_, rateSelection_);
    const uint32_t bits = sizeSelection_ >= 0 ? sizes_[static_cast<size_t>(sizeSelection_)].value : 16;
    if (channelsChosen && rateChosen) {
      const uint32_t channels = channels_[static_cast<size_t>(channelSelection_)].value;
      const uint32_t rate = rates_[static_cast<size_t>(rateSelection_)].value;
      for (const LPresetShape& shape : kPresetShapes)
        if (shape.channels == channels && shape.rate == rate && shape.bits == bits) preset = shape.preset;
    } else {
      preset = channelsChosen || rateChosen || bits != 16 ? kWavPresetCustom : kWavPresetAuto;
    }
  }
  // Updating lastApplied_ means picking the computed preset afterwards does not refill the lists.
  preset_ = lastApplied_ = preset;
}

bool LWavEncoderOptionsModel::Ok(LWaveFormat* record) {
  // These flags are written true only for Auto. A Custom PCM choice with source-match entries
  // turns them on again below.
  const bool automatic = preset_ == kWavPresetAuto;
  Set(store_, settings::kWavPreset, preset_);
  Set(store_, settings::kWavFormatAuto, automatic);
  Set(store_, settings::kWavSampleRateAuto, automatic);
  Set(store_, settings::kWavChansAuto, automatic);
  if (automatic) {
    // PCM 16-bit; rate and channels are taken when recording starts. The
    // other fields are made to agree, so the record maps back to its PCM
    // index.
    *record = LWaveFormat::Pcm(record->sampleRate, record->channels, 16);
    return true;
  }
  // The preset and flags are already stored when a missing selection returns false. A size is
  // needed for every codec except GSM.
  if (codec_ < 0 || channelSelection_ < 0 || rateSelection_ < 0 || (SizesEnabled() && sizeSelection_ < 0))
    return false;
  // Source-match entries carry 2 channels and 44100 Hz, so they match that PCM format, with the
  // auto flags stored alongside.
  const LWavListEntry& channels = channels_[static_cast<size_t>(channelSelection_)];
  const LWavListEntry& rate = rates_[static_cast<size_t>(rateSelection_)];
  const uint32_t bits = SizesEnabled() ? sizes_[static_cast<size_t>(sizeSelection_)].value : 0;
  if (preset_ == kWavPresetCustom && codec_ == kWavCodecPcm) {
    if (channels.sourceMatch) Set(store_, settings::kWavChansAuto, true);
    if (rate.sourceMatch) Set(store_, settings::kWavSampleRateAuto, true);
  }
  const std::vector<LWaveFormat>& formats = FormatsOf(codec_);  // PCM too: its 208 records
  for (size_t i = 0; i < formats.size(); ++i) {
    const LWaveFormat& f = formats[i];
    if (f.sampleRate != rate.value || f.channels != channels.value || (SizesEnabled() && f.bitsPerSample != bits))
      continue;
    Set(store_, settings::kWavCodecIndex, codec_);
    Set(store_, settings::kWavFormatIndex, static_cast<int32_t>(i));
    LWaveFormat made = *record;
    // `made` is a copy, so a failing MakeFormat leaves the caller's record untouched.
    if (!LWavCodecCatalog::MakeFormat(list_, codec_, static_cast<int>(i), &made)) return false;
    *record = made;
    return true;
  }
  // If no format matches, no indices are stored and the record is unchanged.
  return false;
}

}  // namespace aurivo
