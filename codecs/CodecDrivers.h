// The built-in codec drivers: the table that stands where the Audio
// Compression Manager's installed drivers stand, reached through the same
// operations (driver enumeration and details, format tags and formats, and
// conversion streams with their size, prepare, convert and close steps), so
// that the codec catalogue and the codec streams work on it unchanged.
//
// Drivers: CCITT G.711 (A-law, tag 6, and µ-law, tag 7), IMA ADPCM (0x11)
// and Microsoft ADPCM (2). Each offers mono and stereo at 8000, 11025, 22050
// and 44100 Hz; streams convert between 16-bit PCM and any of these tags at
// any rate from 1 to 196000 Hz, so files of other writers decode too.
//
// Enumeration, details and stream opening may allocate; a conversion does
// not. A stream is used by one thread at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/WaveFormat.h"

namespace aurivo {

// Results, after the multimedia system's error codes.
enum class LCodecResult : uint8_t {
  kOk = 0,
  kInvalidHandle,
  kInvalidParameter,
  kNotPossible,   // the conversion or size cannot be done
  kUnprepared,    // convert on a header that was not prepared
  kBadFormat,     // no driver converts these formats
  kCorruptData,   // the first block of the source is not valid
};

// Support flags of drivers and format tags.
inline constexpr uint32_t kCodecSupportCodec = 0x00000001;  // converts between tags

// Stream flags, with the values of their ACM counterparts.
inline constexpr uint32_t kCodecStreamOpenNonRealtime = 0x00000004;
inline constexpr uint32_t kCodecStreamSizeSource = 0x00000000;
inline constexpr uint32_t kCodecStreamSizeDestination = 0x00000001;
inline constexpr uint32_t kCodecConvertBlockAlign = 0x00000004;
inline constexpr uint32_t kCodecConvertStart = 0x00000010;
inline constexpr uint32_t kCodecConvertEnd = 0x00000020;

// Manufacturer and product identifiers from the multimedia registry of
// manufacturers and products (MM_MICROSOFT and its ACM codecs), so stored
// format records stay meaningful wherever they were made.
inline constexpr uint16_t kCodecManufacturerMicrosoft = 1;
inline constexpr uint16_t kCodecProductMsAdpcm = 33;
inline constexpr uint16_t kCodecProductImaAdpcm = 34;
inline constexpr uint16_t kCodecProductG711 = 37;

// Longest format-tag name, in characters.
inline constexpr size_t kCodecTagNameChars = 48;

using LCodecDriverId = uint32_t;  // 1.. ; 0 names no driver

struct LCodecDriverDetails {
  uint16_t manufacturerId = 0;
  uint16_t productId = 0;
  uint32_t supportFlags = 0;
  uint32_t formatTagCount = 0;
  std::string shortName;
  std::string longName;
};

struct LCodecFormatTagDetails {
  uint32_t index = 0;
  uint32_t formatTag = 0;
  uint32_t formatSize = 0;      // bytes of its largest format record
  uint32_t supportFlags = 0;
  uint32_t standardFormats = 0;
  std::string name;
};

struct LCodecFormatDetails {
  uint32_t index = 0;
  uint32_t formatTag = 0;
  uint32_t supportFlags = 0;
  LWaveFormat format;  // with the extra bytes; driver ids left 0
  std::string name;
};

// An open driver; CodecDriverClose ends it.
struct LCodecDriverHandle {
  LCodecDriverId id = 0;
};

// The drivers, in enumeration order.
std::vector<LCodecDriverId> CodecDriverEnum();
[[nodiscard]] LCodecResult CodecDriverDetails(LCodecDriverId id, LCodecDriverDetails* details);
[[nodiscard]] LCodecResult CodecDriverOpen(LCodecDriverId id, LCodecDriverHandle* handle);
void CodecDriverClose(LCodecDriverHandle* handle);
// The driver's format tags in order; empty for a closed handle.
std::vector<LCodecFormatTagDetails> CodecFormatTagEnum(const LCodecDriverHandle& handle);
// The standard formats of one tag, in order.
std::vector<LCodecFormatDetails> CodecFormatEnum(const LCodecDriverHandle& handle, uint32_t formatTag);
// One of them by its index.
[[nodiscard]] LCodecResult CodecFormatDetails(const LCodecDriverHandle& handle, uint32_t formatTag, uint32_t index,
                                              LCodecFormatDetails* details);

// One conversion: the caller's buffers and, after a convert, how much of
// each was used.
struct LCodecStreamHeader {
  uint8_t* source = nullptr;
  uint32_t sourceLength = 0;
  uint32_t sourceLengthUsed = 0;
  uint8_t* destination = nullptr;
  uint32_t destinationLength = 0;
  uint32_t destinationLengthUsed = 0;
  bool prepared = false;
};

class LCodecStream;
struct LCodecStreamDeleter {
  void operator()(LCodecStream* stream) const;
};
using LCodecStreamHandle = std::unique_ptr<LCodecStream, LCodecStreamDeleter>;

// Opens a conversion from `source` to `destination`: one of them 16-bit PCM,
// the other a driver's tag at the same rate and channel count.
[[nodiscard]] LCodecResult CodecStreamOpen(LCodecStreamHandle* stream, const LWaveFormat& source,
                                           const LWaveFormat& destination, uint32_t flags);
// kCodecStreamSizeSource: destination bytes a conversion of `bytes` source
// bytes may need (encoding: whole blocks, rounded up; decoding: exactly what
// the blocks and a short final block give). kCodecStreamSizeDestination:
// source bytes whose conversion fits `bytes` (whole blocks, rounded down).
// A result of 0 is kNotPossible.
[[nodiscard]] LCodecResult CodecStreamSize(const LCodecStream& stream, uint32_t bytes, uint32_t* result,
                                           uint32_t flags);
[[nodiscard]] LCodecResult CodecStreamPrepareHeader(LCodecStream& stream, LCodecStreamHeader* header);
// Converts whole blocks of the source while they fit the destination
// (kCodecConvertBlockAlign). kCodecConvertEnd also converts a final partial
// block; kCodecConvertStart restarts the stream first (after a seek). A
// corrupt block stops the conversion before it; when it is the first one
// the result is kCorruptData and nothing is used.
[[nodiscard]] LCodecResult CodecStreamConvert(LCodecStream& stream, LCodecStreamHeader* header, uint32_t flags);
[[nodiscard]] LCodecResult CodecStreamUnprepareHeader(LCodecStream& stream, LCodecStreamHeader* header);
void CodecStreamClose(LCodecStreamHandle* stream);

}  // namespace aurivo
