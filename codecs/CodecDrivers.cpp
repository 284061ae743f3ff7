/*
 * Serves a fixed table of three built-in drivers through enumeration, details and format queries,
 * and runs conversions between 16-bit PCM and G.711 or ADPCM through LCodecStream. A driver id is
 * its table position plus one, and a handle carries only that id, so closing a driver just zeroes
 * it. Standard formats are not stored: they are built when asked for, from a tag's kind, a rate
 * and a channel count. CodecStreamOpen checks both formats, works out the codec block geometry and
 * allocates the stream with its sample buffer. Callers then prepare a header, convert repeatedly
 * and unprepare, using CodecStreamSize to size their buffers.
 */
#include "codecs/CodecDrivers.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "codecs/Adpcm.h"
#include "codecs/G711.h"
#include "codecs/WavTypes.h"

namespace aurivo {

namespace {

// Selects the coding path a tag takes in StandardFormat, CodecGeometry and LCodecStream.
enum class LCodecKind : uint8_t { kAlaw, kMulaw, kIma, kMsAdpcm };

struct LTagInfo {
  uint16_t tag;
  LCodecKind kind;
  const char* name;
  uint16_t bits;
};

// tags has room for two entries; tagCount says how many are used, and the second entry of a
// one-tag driver stays empty.
struct LDriverInfo {
  uint16_t manufacturerId;
  uint16_t productId;
  const char* shortName;
  const char* longName;
  LTagInfo tags[2];
  uint32_t tagCount;
};

// The order here fixes driver ids (index plus one) and the order of enumeration. FindTag also
// takes the first driver that lists a tag.
constexpr LDriverInfo kDrivers[] = {
    {kCodecManufacturerMicrosoft, kCodecProductG711, "CCITT G.711", "Aurivo CCITT G.711 A-law and u-law codec",
     {{kWaveFormatAlaw, LCodecKind::kAlaw, "CCITT A-Law", 8}, {kWaveFormatMulaw, LCodecKind::kMulaw, "CCITT u-Law", 8}},
     2},
    {kCodecManufacturerMicrosoft, kCodecProductImaAdpcm, "IMA ADPCM", "Aurivo IMA ADPCM codec",
     {{kWaveFormatImaAdpcm, LCodecKind::kIma, "IMA ADPCM", 4}, {}},
     1},
    {kCodecManufacturerMicrosoft, kCodecProductMsAdpcm, "Microsoft ADPCM", "Aurivo Microsoft ADPCM codec",
     {{kWaveFormatAdpcm, LCodecKind::kMsAdpcm, "Microsoft ADPCM", 4}, {}},
     1},
};
constexpr uint32_t kDriverCount = sizeof kDrivers / sizeof kDrivers[0];

// The standard formats of every tag: mono then stereo at each rate.
constexpr uint32_t kStandardRates[] = {8000, 11025, 22050, 44100};
// Eight standard formats per tag: index / 2 picks the rate and index % 2 picks mono or stereo, so
// index 5 is 22050 Hz stereo.
constexpr uint32_t kStandardFormatCount = 2 * (sizeof kStandardRates / sizeof kStandardRates[0]);

constexpr uint16_t kImaExtraBytes = 2;                                             // samples per block
constexpr uint16_t kMsAdpcmExtraBytes = 4 + 4 * msadpcm::kStandardCoefficientCount;  // 32

// Id 0, or any id beyond the table, names no driver and gives nullptr.
const LDriverInfo* Driver(LCodecDriverId id) { return id >= 1 && id <= kDriverCount ? &kDrivers[id - 1] : nullptr; }

// Searches every driver, not one handle's, because a stream is opened by format alone.
const LTagInfo* FindTag(uint32_t tag) {
  for (const LDriverInfo& driver : kDrivers)
    for (uint32_t i = 0; i < driver.tagCount; ++i)
      if (driver.tags[i].tag == tag) return &driver.tags[i];
  return nullptr;
}

// Block size of the ADPCM formats offered: 256 bytes per channel up to
// 11025 Hz, doubled for each doubling of the rate beyond.
uint16_t AdpcmBlockAlign(uint32_t rate, uint16_t channels) {
  // Integer division: 8000 Hz gives 0, raised to 1, so 256 bytes per channel. 44100 Hz gives 4, so
  // a stereo block is 256 × 2 × 4 = 2048 bytes.
  const uint32_t scale = std::max<uint32_t>(1, rate / 11025);
  return static_cast<uint16_t>(256 * channels * scale);
}

// G.711 uses one byte per sample, so a block is one frame of `channels` bytes. ADPCM derives the
// byte rate from frames per block, and the product is taken in 64 bits because rate × blockAlign
// can pass 2^32.
LWaveFormat StandardFormat(const LTagInfo& tag, uint32_t rate, uint16_t channels) {
  LWaveFormat f;
  f.formatTag = tag.tag;
  f.channels = channels;
  f.sampleRate = rate;
  f.bitsPerSample = tag.bits;
  f.extraSize = 0;
  switch (tag.kind) {
    case LCodecKind::kAlaw:
    case LCodecKind::kMulaw:
      f.blockAlign = channels;
      f.avgBytesPerSec = rate * channels;
      break;
    case LCodecKind::kIma: {
      f.blockAlign = AdpcmBlockAlign(rate, channels);
      const int frames = ima::FramesInBlock(f.blockAlign, channels);
      f.avgBytesPerSec = static_cast<uint32_t>(uint64_t{rate} * f.blockAlign / static_cast<uint32_t>(frames));
      f.extraSize = kImaExtraBytes;
      // The frames per block go in the first two extra bytes, where CodecGeometry reads them back.
      wav::Store16(f.extra.data(), static_cast<uint16_t>(frames));
      break;
    }
    case LCodecKind::kMsAdpcm: {
      f.blockAlign = AdpcmBlockAlign(rate, channels);
      const int frames = msadpcm::FramesInBlock(f.blockAlign, channels);
      f.avgBytesPerSec = static_cast<uint32_t>(uint64_t{rate} * f.blockAlign / static_cast<uint32_t>(frames));
      f.extraSize = kMsAdpcmExtraBytes;
      wav::Store16(f.extra.data(), static_cast<uint16_t>(frames));
      wav::Store16(f.extra.data() + 2, msadpcm::kStandardCoefficientCount);
      // A default-built coefficient set is the standard one; each pair takes four bytes after the
      // four-byte header of frame count and pair count.
      const msadpcm::LCoefficients standard;
      for (int i = 0; i < msadpcm::kStandardCoefficientCount; ++i) {
        wav::Store16(f.extra.data() + 4 + 4 * i, static_cast<uint16_t>(standard.first[i]));
        wav::Store16(f.extra.data() + 6 + 4 * i, static_cast<uint16_t>(standard.second[i]));
      }
      break;
    }
  }
  return f;
}

// Builds text like "8000 Hz, 8 Bit, " followed by one fixed word for mono and another for any
// other channel count; snprintf cuts anything past 63 bytes.
std::string FormatName(const LWaveFormat& f) {
  char text[64];
  std::snprintf(text, sizeof text, "%u Hz, %u Bit, %s", f.sampleRate, f.bitsPerSample,
                f.channels == 1 ? "모노" : "스테레오");
  return text;
}

}  // namespace

// ---------------------------------------------------------------- drivers

std::vector<LCodecDriverId> CodecDriverEnum() {
  std::vector<LCodecDriverId> ids;
  for (LCodecDriverId id = 1; id <= kDriverCount; ++id) ids.push_back(id);
  return ids;
}

LCodecResult CodecDriverDetails(LCodecDriverId id, LCodecDriverDetails* details) {
  const LDriverInfo* driver = Driver(id);
  // A null details pointer is reported as an invalid handle as well.
  if (!driver || !details) return LCodecResult::kInvalidHandle;
  details->manufacturerId = driver->manufacturerId;
  details->productId = driver->productId;
  details->supportFlags = kCodecSupportCodec;
  details->formatTagCount = driver->tagCount;
  details->shortName = driver->shortName;
  details->longName = driver->longName;
  return LCodecResult::kOk;
}

LCodecResult CodecDriverOpen(LCodecDriverId id, LCodecDriverHandle* handle) {
  if (!handle) return LCodecResult::kInvalidParameter;
  // An unknown id leaves the handle at 0, so later calls treat it as closed.
  handle->id = Driver(id) ? id : 0;
  return handle->id ? LCodecResult::kOk : LCodecResult::kInvalidHandle;
}

void CodecDriverClose(LCodecDriverHandle* handle) {
  if (handle) handle->id = 0;
}

std::vector<LCodecFormatTagDetails> CodecFormatTagEnum(const LCodecDriverHandle& handle) {
  std::vector<LCodecFormatTagDetails> tags;
  const LDriverInfo* driver = Driver(handle.id);
  if (!driver) return tags;
  for (uint32_t i = 0; i < driver->tagCount; ++i) {
    const LTagInfo& tag = driver->tags[i];
    LCodecFormatTagDetails d;
    d.index = i;
    d.formatTag = tag.tag;
    // The extra size of a tag does not depend on rate or channels, so the 8000 Hz mono format
    // stands for every format of the tag.
    d.formatSize = kWaveFormatHeaderBytes + StandardFormat(tag, 8000, 1).extraSize;
    d.supportFlags = kCodecSupportCodec;
    d.standardFormats = kStandardFormatCount;
    d.name = tag.name;
    tags.push_back(std::move(d));
  }
  return tags;
}

LCodecResult CodecFormatDetails(const LCodecDriverHandle& handle, uint32_t formatTag, uint32_t index,
                                LCodecFormatDetails* details) {
  const LDriverInfo* driver = Driver(handle.id);
  if (!driver || !details) return LCodecResult::kInvalidHandle;
  const LTagInfo* tag = nullptr;
  // Only this driver's tags are checked, so a tag belonging to another driver gives kNotPossible.
  for (uint32_t i = 0; i < driver->tagCount; ++i)
    if (driver->tags[i].tag == formatTag) tag = &driver->tags[i];
  if (!tag || index >= kStandardFormatCount) return LCodecResult::kNotPossible;
  details->index = index;
  details->formatTag = formatTag;
  details->supportFlags = kCodecSupportCodec;
  details->format = StandardFormat(*tag, kStandardRates[index / 2], static_cast<uint16_t>(1 + index % 2));
  details->name = FormatName(details->format);
  return LCodecResult::kOk;
}

std::vector<LCodecFormatDetails> CodecFormatEnum(const LCodecDriverHandle& handle, uint32_t formatTag) {
  std::vector<LCodecFormatDetails> formats;
  LCodecFormatDetails details;
  // Stops at the first failure, which is index 8 for a valid tag, so eight formats come back. A
  // closed handle or an unknown tag yields an empty list.
  for (uint32_t i = 0; CodecFormatDetails(handle, formatTag, i, &details) == LCodecResult::kOk; ++i)
    formats.push_back(details);
  return formats;
}

// ---------------------------------------------------------------- streams

// One direction between 16-bit PCM and a codec, in units of whole blocks:
// a codec block of `blockAlign_` bytes holds `blockFrames_` frames.
class LCodecStream {
public:
  // samples_ holds one block of interleaved 16-bit samples and is allocated here, so Convert never
  // allocates. frameBytes_ is the PCM frame size.
  LCodecStream(LCodecKind kind, bool encode, int channels, int blockAlign, int blockFrames,
               const msadpcm::LCoefficients& coefficients)
      : kind_(kind),
        encode_(encode),
        channels_(channels),
        blockAlign_(blockAlign),
        blockFrames_(blockFrames),
        frameBytes_(2 * channels),
        coefficients_(coefficients),
        samples_(static_cast<size_t>(blockFrames) * static_cast<size_t>(channels)) {}

  // Encoding takes a PCM block in and gives a codec block out; decoding is the reverse.
  [[nodiscard]] uint32_t InUnit() const { return encode_ ? PcmBlockBytes() : blockAlign_; }
  [[nodiscard]] uint32_t OutUnit() const { return encode_ ? blockAlign_ : PcmBlockBytes(); }

  // Example with 4-byte frames, 100 frames per block and 200-byte blocks. Encoding 1000 source
  // bytes is 250 frames, three blocks rounded up, so 600 bytes. Decoding 450 bytes is two blocks
  // (800 bytes) plus what the 50-byte tail decodes to. Asked for a destination size instead, only
  // whole blocks that fit are counted.
  [[nodiscard]] uint64_t Size(uint32_t bytes, bool fromSource) const {
    const uint64_t pcm = PcmBlockBytes();
    if (fromSource) {
      // Source bytes → destination room. Encoding: a partial block counts
      // whole. Decoding: a short final block counts the frames it holds.
      if (encode_) return ((bytes / frameBytes_) + blockFrames_ - 1) / blockFrames_ * static_cast<uint64_t>(blockAlign_);
      return bytes / blockAlign_ * pcm + uint64_t{DecodedFrames(static_cast<int>(bytes % blockAlign_))} * frameBytes_;
    }
    const uint64_t blocks = encode_ ? bytes / blockAlign_ : bytes / pcm;
    return blocks * (encode_ ? pcm : blockAlign_);
  }

  LCodecResult Convert(LCodecStreamHeader& h, uint32_t flags) {
    // The start flag clears both IMA step indexes, so the first block after a seek encodes from a
    // known state.
    if (flags & kCodecConvertStart) stepIndex_[0] = stepIndex_[1] = 0;
    uint32_t used = 0;
    uint32_t produced = 0;
    bool corrupt = false;
    const uint32_t in = InUnit();
    const uint32_t out = OutUnit();
    // used and produced only grow while these differences cover a full unit, so neither exceeds
    // its length and the subtractions do not wrap.
    while (h.sourceLength - used >= in && h.destinationLength - produced >= out) {
      const int frames = Block(h.source + used, in, blockFrames_, h.destination + produced);
      // The corrupt block is not counted in used, so the caller can tell where the conversion
      // stopped.
      if (frames < 0) {
        corrupt = true;
        break;
      }
      used += in;
      // A decoded block may yield fewer frames than blockFrames_, and only those bytes are
      // counted.
      produced += encode_ ? out : static_cast<uint32_t>(frames) * frameBytes_;
    }
    // The end flag adds a final partial block, once the whole ones are done.
    if (!corrupt && (flags & kCodecConvertEnd) && used < h.sourceLength && h.sourceLength - used < in) {
      const uint32_t left = h.sourceLength - used;
      // Encoding codes the whole frames in the leftover; decoding passes blockFrames_ as the upper
      // limit.
      const int frames = encode_ ? static_cast<int>(left / frameBytes_) : blockFrames_;
      const uint32_t need = encode_ ? EncodedBytes(frames) : DecodedFrames(static_cast<int>(left)) * frameBytes_;
      // If the partial block does not fit, none of the leftover is used and the caller can retry
      // with more room.
      if (need <= h.destinationLength - produced) {
        if (need > 0) {
          const int made = Block(h.source + used, left, frames, h.destination + produced);
          if (made < 0) corrupt = true;
          else produced += encode_ ? need : static_cast<uint32_t>(made) * frameBytes_;
        }
        if (!corrupt) used = h.sourceLength;  // scraps too small for a frame go with the end
      }
    }
    h.sourceLengthUsed = used;
    h.destinationLengthUsed = produced;
    // A corrupt block after some progress still returns kOk with partial counts; only a failure
    // with nothing done reports kCorruptData.
    return corrupt && used == 0 && produced == 0 ? LCodecResult::kCorruptData : LCodecResult::kOk;
  }

private:
  [[nodiscard]] uint32_t PcmBlockBytes() const { return static_cast<uint32_t>(blockFrames_ * frameBytes_); }

  // G.711 needs one byte per sample.
  [[nodiscard]] uint32_t EncodedBytes(int frames) const {
    if (frames <= 0) return 0;
    switch (kind_) {
      case LCodecKind::kIma: return static_cast<uint32_t>(ima::BlockBytesFor(frames, channels_));
      case LCodecKind::kMsAdpcm: return static_cast<uint32_t>(msadpcm::BlockBytesFor(frames, channels_));
      default: return static_cast<uint32_t>(frames * channels_);
    }
  }

  // Caps at blockFrames_ so a short block never claims more frames than the buffer holds. For
  // G.711, whole frames are bytes / channels.
  [[nodiscard]] uint32_t DecodedFrames(int bytes) const {
    switch (kind_) {
      case LCodecKind::kIma: return static_cast<uint32_t>(std::min(ima::FramesInBlock(bytes, channels_), blockFrames_));
      case LCodecKind::kMsAdpcm:
        return static_cast<uint32_t>(std::min(msadpcm::FramesInBlock(bytes, channels_), blockFrames_));
      default: return static_cast<uint32_t>(bytes / channels_);
    }
  }

  // Converts one block (or, at the end, a partial one): `frames` frames of
  // PCM when encoding, `bytes` codec bytes when decoding (at most `frames`
  // frames out). Returns the frames coded, -1 for a corrupt block.
  int Block(const uint8_t* src, uint32_t bytes, int frames, uint8_t* dst) {
    // G.711 has no block state, so it ignores `frames` and converts every whole frame in `bytes`.
    switch (kind_) {
      case LCodecKind::kAlaw:
      case LCodecKind::kMulaw: return G711(src, bytes, dst);
      default: break;
    }
    if (encode_) {
      // PCM input is read as little-endian 16-bit samples.
      for (size_t i = 0; i < static_cast<size_t>(frames) * channels_; ++i)
        samples_[i] = static_cast<int16_t>(src[2 * i] | (src[2 * i + 1] << 8));
      if (kind_ == LCodecKind::kIma) ima::EncodeBlock(samples_.data(), frames, channels_, stepIndex_, dst);
      else msadpcm::EncodeBlock(samples_.data(), frames, channels_, dst);
      return frames;
    }
    const int made = kind_ == LCodecKind::kIma
                         ? ima::DecodeBlock(src, static_cast<int>(bytes), channels_, frames, samples_.data())
                         : msadpcm::DecodeBlock(src, static_cast<int>(bytes), channels_, frames, coefficients_,
                                                samples_.data());
    // The made > 0 test keeps a corrupt result of -1 from writing anything.
    for (size_t i = 0; made > 0 && i < static_cast<size_t>(made) * channels_; ++i) {
      dst[2 * i] = static_cast<uint8_t>(samples_[i]);
      dst[2 * i + 1] = static_cast<uint8_t>(static_cast<uint16_t>(samples_[i]) >> 8);
    }
    return made;
  }

  int G711(const uint8_t* src, uint32_t bytes, uint8_t* dst) const {
    const bool alaw = kind_ == LCodecKind::kAlaw;
    const auto channels = static_cast<uint32_t>(channels_);
    if (encode_) {
      // Example: 10 bytes in stereo are 5 samples, trimmed to 4, so 2 frames; the odd sample is
      // dropped.
      const uint32_t samples = bytes / 2 / channels * channels;  // whole frames only
      for (uint32_t i = 0; i < samples; ++i) {
        const auto s = static_cast<int16_t>(src[2 * i] | (src[2 * i + 1] << 8));
        dst[i] = alaw ? LinearToAlaw(s) : LinearToMulaw(s);
      }
      return static_cast<int>(samples / channels);
    }
    // Trailing codes that do not make a whole frame are left unconverted.
    const uint32_t samples = bytes / channels * channels;
    for (uint32_t i = 0; i < samples; ++i) {
      const int16_t s = alaw ? AlawToLinear(src[i]) : MulawToLinear(src[i]);
      dst[2 * i] = static_cast<uint8_t>(s);
      dst[2 * i + 1] = static_cast<uint8_t>(static_cast<uint16_t>(s) >> 8);
    }
    return static_cast<int>(samples / channels);
  }

  LCodecKind kind_;
  bool encode_;
  int channels_;
  int blockAlign_;
  int blockFrames_;
  int frameBytes_;
  msadpcm::LCoefficients coefficients_;
  std::vector<int16_t> samples_;
  // The IMA encoder's per-channel step index, carried from block to block; two slots suffice
  // because CodecGeometry limits ADPCM to two channels.
  uint8_t stepIndex_[2] = {0, 0};
};

// Defined here, where LCodecStream is complete, so the header's unique_ptr can delete it.
void LCodecStreamDeleter::operator()(LCodecStream* stream) const { delete stream; }

namespace {

bool IsPcm16(const LWaveFormat& f) { return f.formatTag == kWaveFormatPcm && f.bitsPerSample == 16; }

// Checks the codec side of a stream and finds its block geometry.
LCodecResult CodecGeometry(const LWaveFormat& f, LCodecKind kind, bool encode, int* blockAlign, int* blockFrames,
                           msadpcm::LCoefficients* coefficients) {
  const int channels = f.channels;
  if (kind == LCodecKind::kAlaw || kind == LCodecKind::kMulaw) {
    *blockAlign = channels;
    *blockFrames = 1;
    return LCodecResult::kOk;
  }
  if (channels > 2) return LCodecResult::kBadFormat;
  const bool isIma = kind == LCodecKind::kIma;
  const int capacity = isIma ? ima::FramesInBlock(f.blockAlign, channels) : msadpcm::FramesInBlock(f.blockAlign, channels);
  // The minimum is two frames for Microsoft ADPCM and one for IMA.
  if (capacity < (isIma ? 1 : 2)) return LCodecResult::kBadFormat;
  int frames = capacity;
  if (f.extraSize >= 2 && wav::Load16(f.extra.data()) != 0) frames = wav::Load16(f.extra.data());
  if (frames > capacity || frames < (isIma ? 1 : 2)) return LCodecResult::kBadFormat;
  if (!isIma && f.extraSize >= 4) {
    const int count = wav::Load16(f.extra.data() + 2);
    // Each pair needs four bytes after the four-byte header; seven pairs, for example, need 32
    // extra bytes.
    if (count < 1 || count > msadpcm::kMaxCoefficients || 4 + 4 * count > f.extraSize) return LCodecResult::kBadFormat;
    coefficients->count = count;
    for (int i = 0; i < count; ++i) {
      coefficients->first[i] = static_cast<int16_t>(wav::Load16(f.extra.data() + 4 + 4 * i));
      coefficients->second[i] = static_cast<int16_t>(wav::Load16(f.extra.data() + 6 + 4 * i));
    }
  }
  // The encoders fill whole blocks with the standard layout only.
  if (encode) {
    const int bytes = isIma ? ima::BlockBytesFor(frames, channels) : msadpcm::BlockBytesFor(frames, channels);
    // An encoder only accepts a block that its frame count exactly fills.
    if (frames != capacity || bytes != f.blockAlign) return LCodecResult::kBadFormat;
  }
  *blockAlign = f.blockAlign;
  *blockFrames = frames;
  return LCodecResult::kOk;
}

}  // namespace

LCodecResult CodecStreamOpen(LCodecStreamHandle* stream, const LWaveFormat& source, const LWaveFormat& destination,
                             uint32_t flags) {
  (void)flags;  // every conversion here may run in real time
  if (!stream) return LCodecResult::kInvalidParameter;
  // Cleared first, so a failed open leaves the handle empty.
  stream->reset();
  // A 16-bit PCM source makes this an encode; otherwise the destination must be the 16-bit PCM
  // side.
  const bool encode = IsPcm16(source);
  const LWaveFormat& pcm = encode ? source : destination;
  const LWaveFormat& coded = encode ? destination : source;
  if (!IsPcm16(pcm)) return LCodecResult::kBadFormat;
  const LTagInfo* tag = FindTag(coded.formatTag);
  if (!tag) return LCodecResult::kBadFormat;
  // The conversion keeps rate and channel count unchanged, and both must lie in the WAV ranges.
  if (pcm.channels != coded.channels || pcm.sampleRate != coded.sampleRate || coded.channels < wav::kMinChannels ||
      coded.channels > wav::kMaxChannels || coded.sampleRate < wav::kMinSampleRate ||
      coded.sampleRate > wav::kMaxSampleRate)
    return LCodecResult::kBadFormat;
  int blockAlign = 0, blockFrames = 0;
  msadpcm::LCoefficients coefficients;
  if (const LCodecResult r = CodecGeometry(coded, tag->kind, encode, &blockAlign, &blockFrames, &coefficients);
      r != LCodecResult::kOk)
    return r;
  stream->reset(new LCodecStream(tag->kind, encode, coded.channels, blockAlign, blockFrames, coefficients));
  return LCodecResult::kOk;
}

LCodecResult CodecStreamSize(const LCodecStream& stream, uint32_t bytes, uint32_t* result, uint32_t flags) {
  if (!result) return LCodecResult::kInvalidParameter;
  const uint64_t size = stream.Size(bytes, (flags & kCodecStreamSizeDestination) == 0);
  *result = size <= UINT32_MAX ? static_cast<uint32_t>(size) : 0;
  return *result ? LCodecResult::kOk : LCodecResult::kNotPossible;
}

LCodecResult CodecStreamPrepareHeader(LCodecStream& stream, LCodecStreamHeader* header) {
  (void)stream;
  // Preparing only checks that each non-empty length has a buffer, then marks the header.
  if (!header || (header->sourceLength && !header->source) || (header->destinationLength && !header->destination))
    return LCodecResult::kInvalidParameter;
  header->prepared = true;
  return LCodecResult::kOk;
}

LCodecResult CodecStreamConvert(LCodecStream& stream, LCodecStreamHeader* header, uint32_t flags) {
  if (!header) return LCodecResult::kInvalidParameter;
  // A header must be prepared before any conversion.
  if (!header->prepared) return LCodecResult::kUnprepared;
  if (header->sourceLength > 0 && !header->source) return LCodecResult::kInvalidParameter;
  return stream.Convert(*header, flags);
}

LCodecResult CodecStreamUnprepareHeader(LCodecStream& stream, LCodecStreamHeader* header) {
  (void)stream;
  // Unpreparing a header that is not prepared reports kUnprepared.
  if (!header || !header->prepared) return LCodecResult::kUnprepared;
  header->prepared = false;
  return LCodecResult::kOk;
}

void CodecStreamClose(LCodecStreamHandle* stream) {
  // Resetting destroys the stream through LCodecStreamDeleter; a null handle pointer is ignored.
  if (stream) stream->reset();
}

}  // namespace aurivo
