/*
 * Decodes a FLAC stream pulled through an LByteSource. Open skips ID3v2 tags, checks the marker,
 * reads STREAMINFO and the first seek table, sizes samples_ and wide_, and attaches reader_ at the
 * first frame. DecodeFrame parses and CRC-8-checks the header from peeked bytes, decodes one
 * subframe per channel through reader_, checks the CRC-16 that reader_ accumulated, and restores
 * stereo channels. Errors pass through Fail, which stores them in status_; DecodeFrame returns a
 * stored error at once, and only Rewind or TrySeekPoint set it back to kOk.
 */
#include "codecs/FlacDecoder.h"

#include <algorithm>
#include <cstring>

#include "codecs/FlacSubframe.h"

namespace aurivo {

using namespace flac;

namespace {

inline uint32_t Be16(const uint8_t* p) { return (uint32_t(p[0]) << 8) | p[1]; }
inline uint32_t Be24(const uint8_t* p) { return (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2]; }
inline uint64_t Be64(const uint8_t* p) {
  uint64_t v = 0;
  for (int i = 0; i < 8; ++i) v = (v << 8) | p[i];
  return v;
}

// A seek table that keeps pointing nowhere is given up on after this many points.
constexpr int kMaxSeekPointTries = 4;

// Gives the bytes left before the reported size, or 0 at or past it; lengths read from the stream
// are checked against it before skipping.
uint64_t Remaining(LByteSource& in) {
  const uint64_t size = in.Size(), at = in.Tell();
  return size > at ? size - at : 0;
}

// Block size codes of the frame header (RFC 9639 section 9.1.1); 0 for the
// reserved code and for the codes whose value follows the coded number.
constexpr uint32_t BlockSizeOfCode(uint32_t code) {
  if (code == 1) return 192;
  // Codes 2–5 give 576, 1152, 2304 and 4608; codes 8–15 double from 256 up to 32768.
  if (code >= 2 && code <= 5) return 576u << (code - 2);
  if (code >= 8) return 256u << (code - 8);
  return 0;
}

// Bit depth codes (RFC 9639 section 9.1.4); 0 for "from STREAMINFO", -1 reserved.
constexpr int BitsOfCode(uint32_t code) {
  constexpr int kBits[8] = {0, 8, 12, -1, 16, 20, 24, 32};
  return kBits[code & 7];
}

// The coded frame or sample number: UTF-8 style, up to 7 bytes carrying 36
// bits (RFC 9639 section 9.1.5). Returns the byte count, 0 when invalid.
size_t ReadCodedNumber(const uint8_t* p, size_t available, uint64_t* value) {
  if (available == 0) return 0;
  const uint8_t first = p[0];
  size_t length;
  if (first < 0x80) length = 1;
  else if (first >= 0xC0 && first < 0xE0) length = 2;
  else if (first >= 0xE0 && first < 0xF0) length = 3;
  else if (first >= 0xF0 && first < 0xF8) length = 4;
  else if (first >= 0xF8 && first < 0xFC) length = 5;
  else if (first >= 0xFC && first < 0xFE) length = 6;
  else if (first == 0xFE) length = 7;
  else return 0;
  if (length > available) return 0;
  // The first byte keeps the bits below its length marker: 0x7F >> 2 leaves 5 bits for a 2-byte
  // number, and none for 7 bytes, whose six continuation bytes give 36.
  uint64_t v = length == 1 ? first : first & (0x7F >> length);
  for (size_t i = 1; i < length; ++i) {
    if ((p[i] & 0xC0) != 0x80) return 0;
    v = (v << 6) | (p[i] & 0x3F);
  }
  *value = v;
  return length;
}

}  // namespace

LFlacOpenResult LFlacDecoder::Open(std::unique_ptr<LByteSource> input) {
  input_ = std::move(input);
  status_ = LFlacStatus::kNotOpen;
  info_ = LFlacStreamInfo{};
  seekTable_.clear();
  if (!input_) return LFlacOpenResult::kCannotOpen;
  if (!ReadMarker(*input_)) return LFlacOpenResult::kNotFlac;
  const LFlacOpenResult result = ReadMetadata(*input_);
  if (result != LFlacOpenResult::kOk) return result;

  // A STREAMINFO maximum below the format's minimum says nothing useful;
  // allow any legal frame then.
  const uint32_t capacity = info_.maxBlockSize < kMinValidBlockSize ? kMaxBlockSize : info_.maxBlockSize;
  // stride_ is the size of each channel's slot; ParseFrameHeader refuses frames with larger block
  // sizes, so no subframe writes past its slot.
  stride_ = capacity;
  samples_.assign(size_t(info_.channels) * stride_, 0);
  if (info_.bitsPerSample == 32) wide_.assign(stride_, 0);
  reader_.Attach(input_.get());
  return Rewind() ? LFlacOpenResult::kOk : LFlacOpenResult::kNotFlac;
}

bool LFlacDecoder::ReadMarker(LByteSource& in) {
  uint8_t head[kId3HeaderBytes];
  if (!in.ReadExact(head, 4)) return false;
  for (int tag = 0; tag < kMaxId3Tags && std::memcmp(head, kId3Marker.data(), 3) == 0; ++tag) {
    if (!in.ReadExact(head + 4, kId3HeaderBytes - 4)) return false;
    // Size: four 7-bit bytes (ID3v2.4 section 3.1), not counting header or footer.
    uint64_t size = 0;
    // Bytes 6–9 hold the size, 7 bits each: 00 00 02 01 gives 2×128+1 = 257.
    for (int i = 6; i < 10; ++i) size = (size << 7) | (head[i] & 0x7F);
    if (head[5] & kId3FooterFlag) size += kId3HeaderBytes;
    // The size is bounded by what remains, then four more bytes are read to test for another tag
    // or the marker.
    if (size > Remaining(in) || !in.Skip(size) || !in.ReadExact(head, 4)) return false;
  }
  return std::memcmp(head, kStreamMarker.data(), 4) == 0;
}

LFlacOpenResult LFlacDecoder::ReadMetadata(LByteSource& in) {
  uint8_t header[kMetadataHeaderBytes];
  uint8_t body[kStreamInfoBytes];
  if (!in.ReadExact(header, sizeof header)) return LFlacOpenResult::kNotFlac;
  uint32_t length = Be24(header + 1);
  if ((header[0] & kBlockTypeMask) != uint8_t(LMetadataType::kStreamInfo) || length < kStreamInfoBytes ||
      !in.ReadExact(body, sizeof body) || !in.Skip(length - kStreamInfoBytes))
    return LFlacOpenResult::kNotFlac;

  // RFC 9639 section 8.2.
  info_.minBlockSize = Be16(body);
  info_.maxBlockSize = Be16(body + 2);
  info_.minFrameSize = Be24(body + 4);
  info_.maxFrameSize = Be24(body + 7);
  const uint64_t packed = Be64(body + 10);
  // From the top, the packed bits hold 20 bits of sample rate, 3 of channels minus one, 5 of bits
  // per sample minus one, and 36 of total samples.
  info_.sampleRate = static_cast<uint32_t>(packed >> 44);
  info_.channels = static_cast<uint32_t>((packed >> 41) & 7) + 1;
  info_.bitsPerSample = static_cast<uint32_t>((packed >> 36) & 31) + 1;
  info_.totalSamples = packed & 0xFFFFFFFFFull;
  std::memcpy(info_.md5.data(), body + 18, 16);

  bool last = header[0] & kLastBlockFlag;
  while (!last) {
    if (!in.ReadExact(header, sizeof header)) return LFlacOpenResult::kNotFlac;
    last = header[0] & kLastBlockFlag;
    length = Be24(header + 1);
    const uint8_t type = header[0] & kBlockTypeMask;
    if (type == uint8_t(LMetadataType::kStreamInfo) || type == uint8_t(LMetadataType::kForbidden) ||
        length > Remaining(in))
      return LFlacOpenResult::kNotFlac;
    // Only the first seek table is kept; later ones are skipped like other blocks.
    if (type == uint8_t(LMetadataType::kSeekTable) && seekTable_.empty()) {
      if (!ReadSeekTable(in, length)) return LFlacOpenResult::kNotFlac;
    } else if (!in.Skip(length)) {
      return LFlacOpenResult::kNotFlac;
    }
  }
  // Frames start right after the last metadata block; seek point offsets count from here.
  firstFrameOffset_ = in.Tell();

  if (info_.sampleRate == 0) return LFlacOpenResult::kNotFlac;
  if (info_.bitsPerSample < kMinBitsPerSample) return LFlacOpenResult::kBadParameters;
  return LFlacOpenResult::kOk;
}

bool LFlacDecoder::ReadSeekTable(LByteSource& in, uint32_t length) {
  std::vector<uint8_t> bytes(length);
  if (!in.ReadExact(bytes.data(), length)) return false;
  // Points must ascend; placeholders and anything out of order are dropped
  // rather than trusted (RFC 9639 section 8.5).
  for (uint32_t at = 0; at + kSeekPointBytes <= length; at += kSeekPointBytes) {
    LFlacSeekPoint point{Be64(&bytes[at]), Be64(&bytes[at + 8]), Be16(&bytes[at + 16])};
    if (point.sample == kPlaceholderSeekPoint) continue;
    // Requiring both sample and offset to increase keeps the table sorted for the upper_bound
    // search in SeekNear.
    if (!seekTable_.empty() && (point.sample <= seekTable_.back().sample || point.offset <= seekTable_.back().offset))
      continue;
    seekTable_.push_back(point);
  }
  return true;
}

LFlacStatus LFlacDecoder::ParseFrameHeader(const uint8_t* p, size_t available, FrameHeader* h) const {
  // Sync is checked first, so two bytes are enough to report kLostSync; five bytes cover the fixed
  // part and one coded-number byte.
  if (available < 2 || p[0] != kSyncByte0 || (p[1] & kSyncByte1Mask) != kSyncByte1) return LFlacStatus::kLostSync;
  if (available < 5) return LFlacStatus::kTruncated;
  h->variableBlockSize = p[1] & kVariableBlockSizeBit;
  const uint32_t blockCode = p[2] >> 4, rateCode = p[2] & 15;
  const uint32_t channelCode = p[3] >> 4, bitsCode = (p[3] >> 1) & 7;
  if (blockCode == 0 || rateCode == 15 || channelCode > uint32_t(LChannelAssignment::kMidSide) ||
      BitsOfCode(bitsCode) < 0 || (p[3] & 1))
    return LFlacStatus::kBadHeader;

  size_t at = 4;
  const size_t numberBytes = ReadCodedNumber(p + at, available - at, &h->codedNumber);
  // A failed number read is treated as truncation only when fewer than 7 bytes were there to read.
  if (numberBytes == 0) return available - at < 7 ? LFlacStatus::kTruncated : LFlacStatus::kBadHeader;
  if (!h->variableBlockSize && numberBytes > 6) return LFlacStatus::kBadHeader;  // frame numbers have 31 bits
  at += numberBytes;

  // Codes 6 and 7 append an 8- or 16-bit block size minus one; rate codes 12–14 append one or two
  // bytes, which are skipped because the rate is not used.
  const size_t extraBlock = blockCode == 6 ? 1 : blockCode == 7 ? 2 : 0;
  const size_t extraRate = rateCode == 12 ? 1 : (rateCode == 13 || rateCode == 14) ? 2 : 0;
  if (available < at + extraBlock + extraRate + 1) return LFlacStatus::kTruncated;
  // Example: code 7 with bytes 0x0F 0xFF gives 4095 + 1 = 4096.
  h->blockSize = extraBlock == 1 ? p[at] + 1u : extraBlock == 2 ? Be16(p + at) + 1u : BlockSizeOfCode(blockCode);
  at += extraBlock + extraRate;
  if (Crc8(p, at) != p[at]) return LFlacStatus::kHeaderCrc;
  h->bytes = at + 1;

  h->assignment = static_cast<uint8_t>(channelCode);
  // Codes below kLeftSide are code + 1 independent channels; kLeftSide through kMidSide are two
  // stereo channels.
  h->channels = channelCode < uint32_t(LChannelAssignment::kLeftSide) ? channelCode + 1 : 2;
  const int bits = BitsOfCode(bitsCode);
  h->bitsPerSample = bits == 0 ? info_.bitsPerSample : uint32_t(bits);
  // The output layout and the buffers are fixed by STREAMINFO.
  if (h->channels != info_.channels || h->bitsPerSample != info_.bitsPerSample || h->blockSize > stride_)
    return LFlacStatus::kBadHeader;
  return LFlacStatus::kOk;
}

uint64_t LFlacDecoder::HeaderSample(const FrameHeader& h) const {
  // Variable block size headers carry the first sample number. Fixed ones carry a frame number,
  // scaled by STREAMINFO's block size when min equals max, else by this frame's. Example: frame 10
  // of 4096-sample blocks starts at sample 40960.
  if (h.variableBlockSize) return h.codedNumber;
  const uint32_t size = info_.minBlockSize == info_.maxBlockSize ? info_.maxBlockSize : h.blockSize;
  return h.codedNumber * size;
}

LFlacStatus LFlacDecoder::Fail(LFlacStatus status) {
  status_ = status;
  blockSize_ = 0;
  return status;
}

LFlacStatus LFlacDecoder::DecodeFrame() {
  if (status_ != LFlacStatus::kOk) return status_;
  // The CRC-16 starts at the header's first byte, since it covers the header.
  reader_.StartCrc();
  const uint8_t* p = nullptr;
  const size_t available = reader_.PeekBytes(&p, kMaxFrameHeaderBytes);
  if (available == 0) return Fail(LFlacStatus::kEndOfStream);
  FrameHeader header;
  LFlacStatus status = ParseFrameHeader(p, available, &header);
  // Once every sample STREAMINFO announced (when it gives a count) is decoded, bytes that are not
  // a header count as the end, not as lost sync.
  if (status == LFlacStatus::kLostSync && info_.totalSamples != 0 && nextSample_ >= info_.totalSamples)
    status = LFlacStatus::kEndOfStream;  // trailing tags or padding after the last frame
  if (status != LFlacStatus::kOk) return Fail(status);
  reader_.SkipBytes(header.bytes);

  status = DecodeSubframes(header);
  if (status != LFlacStatus::kOk) return Fail(status);
  const uint16_t crc = reader_.FrameCrc();  // after the zero padding to a byte boundary
  // The stored CRC follows big-endian and is skipped so the reader sits at the next header.
  if (reader_.PeekBytes(&p, 2) < 2) return Fail(LFlacStatus::kTruncated);
  if (Be16(p) != crc) return Fail(LFlacStatus::kFrameCrc);
  reader_.SkipBytes(2);

  Decorrelate(header);
  blockSize_ = header.blockSize;
  // frameSample_ takes the running count rather than the header's number; the counters move only
  // after all checks have passed.
  frameSample_ = nextSample_;
  nextSample_ += blockSize_;
  return LFlacStatus::kOk;
}

LFlacStatus LFlacDecoder::DecodeSubframes(const FrameHeader& h) {
  const auto assignment = static_cast<LChannelAssignment>(h.assignment);
  for (uint32_t channel = 0; channel < h.channels; ++channel) {
    // The side channel carries one more bit (RFC 9639 section 4.2).
    const bool side = (assignment == LChannelAssignment::kLeftSide && channel == 1) ||
                      (assignment == LChannelAssignment::kSideRight && channel == 0) ||
                      (assignment == LChannelAssignment::kMidSide && channel == 1);
    // For 32-bit audio a side channel needs 33 bits, so it is decoded into wide_ instead of its
    // slot.
    const unsigned bits = h.bitsPerSample + (side ? 1 : 0);
    const LSubframeResult result =
        bits > 32 ? DecodeSubframe(reader_, wide_.data(), h.blockSize, bits)
                  : DecodeSubframe(reader_, samples_.data() + size_t(channel) * stride_, h.blockSize, bits);
    if (result == LSubframeResult::kTruncated) return LFlacStatus::kTruncated;
    if (result != LSubframeResult::kOk) return LFlacStatus::kBadSubframe;
  }
  return LFlacStatus::kOk;
}

namespace {

// Inter-channel decorrelation (RFC 9639 section 4.2) in 64 bits, wrapping:
// the side channel has one bit more than the audio, and mid + side one more
// still, so 32-bit audio cannot be restored in 32 bits.
template <class Side>
void RestoreStereo(LChannelAssignment assignment, int32_t* a, int32_t* b, const Side* side, uint32_t n) {
  switch (assignment) {
    case LChannelAssignment::kLeftSide:  // a = left, side → right
      for (uint32_t i = 0; i < n; ++i) b[i] = static_cast<int32_t>(uint64_t(int64_t{a[i]}) - uint64_t(int64_t{side[i]}));
      break;
    case LChannelAssignment::kSideRight:  // side → left, b = right
      for (uint32_t i = 0; i < n; ++i) a[i] = static_cast<int32_t>(uint64_t(int64_t{side[i]}) + uint64_t(int64_t{b[i]}));
      break;
    case LChannelAssignment::kMidSide:
      for (uint32_t i = 0; i < n; ++i) {
        const uint64_t s = uint64_t(int64_t{side[i]});
        // Mid was stored halved, losing its low bit, which equals the side's low bit. Example:
        // left 5, right 2 gives mid 3, side 3; mid becomes 7, then (7+3)>>1 = 5 and (7−3)>>1 = 2.
        const uint64_t mid = (uint64_t(int64_t{a[i]}) << 1) | (s & 1);
        a[i] = static_cast<int32_t>(static_cast<int64_t>(mid + s) >> 1);
        b[i] = static_cast<int32_t>(static_cast<int64_t>(mid - s) >> 1);
      }
      break;
    default:
      break;
  }
}

}  // namespace

void LFlacDecoder::Decorrelate(const FrameHeader& h) {
  const auto assignment = static_cast<LChannelAssignment>(h.assignment);
  if (assignment < LChannelAssignment::kLeftSide) return;
  int32_t* a = samples_.data();
  int32_t* b = samples_.data() + stride_;
  // For 32-bit audio the side channel is in wide_; otherwise it is in the slot its subframe order
  // gives: channel 0 for side-right, channel 1 otherwise.
  if (h.bitsPerSample + 1 > 32) {
    RestoreStereo(assignment, a, b, wide_.data(), h.blockSize);
  } else {
    const int32_t* side = assignment == LChannelAssignment::kSideRight ? a : b;
    RestoreStereo(assignment, a, b, side, h.blockSize);
  }
}

bool LFlacDecoder::Rewind() {
  if (!input_) return false;
  // A failed reposition stores kTruncated, which DecodeFrame then returns until Rewind or a seek
  // point succeeds.
  status_ = reader_.Reposition(firstFrameOffset_) ? LFlacStatus::kOk : LFlacStatus::kTruncated;
  blockSize_ = 0;
  frameSample_ = nextSample_ = 0;
  return status_ == LFlacStatus::kOk;
}

bool LFlacDecoder::TrySeekPoint(const LFlacSeekPoint& point) {
  if (point.offset > input_->Size() - firstFrameOffset_) return false;
  if (!reader_.Reposition(firstFrameOffset_ + point.offset)) return false;
  const uint8_t* p = nullptr;
  const size_t available = reader_.PeekBytes(&p, kMaxFrameHeaderBytes);
  FrameHeader header;
  // A point counts only if a valid header sits at its offset and starts at the point's sample.
  if (ParseFrameHeader(p, available, &header) != LFlacStatus::kOk || HeaderSample(header) != point.sample)
    return false;
  status_ = LFlacStatus::kOk;
  blockSize_ = 0;
  frameSample_ = nextSample_ = point.sample;
  return true;
}

bool LFlacDecoder::SeekNear(uint64_t sample) {
  if (!input_ || status_ == LFlacStatus::kNotOpen) return false;
  // Going on is possible only when the target is not behind the next sample to decode.
  const bool canGoOn = sample >= nextSample_;
  // upper_bound yields the first point after sample, so the loop starts at the last point at or
  // before it.
  auto it = std::upper_bound(seekTable_.begin(), seekTable_.end(), sample,
                             [](uint64_t s, const LFlacSeekPoint& point) { return s < point.sample; });
  // Try the nearest point before `sample`; a point that does not lead to a
  // frame with its sample number is ignored.
  for (int tries = 0; tries < kMaxSeekPointTries && it != seekTable_.begin(); ++tries) {
    --it;
    if (canGoOn && it->sample <= nextSample_) break;  // going on is at least as near
    // Saved because a failed TrySeekPoint has already moved the reader.
    const uint64_t resumeAt = reader_.Tell();
    if (TrySeekPoint(*it)) return true;
    // When going on is possible, one failed point ends the search; otherwise up to
    // kMaxSeekPointTries points are tried before rewinding.
    if (canGoOn) {
      // Restore the stream position that going on needs.
      if (!reader_.Reposition(resumeAt)) return Rewind();
      break;
    }
  }
  // With no usable point, the current position stays when it is not past the target; otherwise the
  // decoder rewinds.
  if (canGoOn) return true;
  return Rewind();
}

}  // namespace aurivo
