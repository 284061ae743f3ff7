#include "codecs/Mp3Source.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace aurivo {
namespace {

constexpr size_t kCacheBytes = 16384;
constexpr int kMaxMisses = 21;          // the 21st non-sync byte ends a frame search
constexpr int kMaxHeaderTries = 11;     // headers tried for the next frame of the stream
constexpr int kScanFrames = 50;         // frames scanned for the bit rate of a stream without a header count
constexpr int kWarmUpFrames = 23;       // frames decoded before a seek target (reservoir and overlap)
constexpr int kLameTagOffset = 120;     // from "Xing"/"Info" to "LAME"
constexpr size_t kLameTagBytes = 36;
// How far past a damaged stretch the stream is looked for: many frames of
// the largest kind, few enough that a search on the audio thread stays short.
constexpr uint64_t kResyncBytes = 65536;

uint32_t BigEndian32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

}  // namespace

// ----- seek table -----

void LMp3SeekTable::Prepare(int64_t frameCount) {
  const int64_t wanted = std::max<int64_t>(frameCount, 1);
  group_ = (wanted + kMaxEntries - 1) / kMaxEntries;
  offsets_.assign(static_cast<size_t>(std::min(wanted / group_ + 1, kMaxEntries)), kEmpty);
}

void LMp3SeekTable::Record(int64_t frame, uint64_t offset) {
  if (frame < 0 || offsets_.empty()) return;
  const int64_t entry = frame / group_;
  if (entry >= kMaxEntries) return;
  if (static_cast<size_t>(entry) >= offsets_.size()) {
    size_t grown = offsets_.size();
    while (grown <= static_cast<size_t>(entry)) grown *= 2;
    offsets_.resize(std::min<size_t>(grown, kMaxEntries), kEmpty);
  }
  if (offsets_[static_cast<size_t>(entry)] == kEmpty && frame % group_ == 0) offsets_[static_cast<size_t>(entry)] = offset;
}

bool LMp3SeekTable::Nearest(int64_t frame, int64_t* found, uint64_t* offset) const {
  if (frame < 0 || offsets_.empty()) return false;
  for (int64_t entry = std::min<int64_t>(frame / group_, static_cast<int64_t>(offsets_.size()) - 1); entry >= 0; --entry) {
    if (offsets_[static_cast<size_t>(entry)] == kEmpty) continue;
    *found = entry * group_;
    *offset = offsets_[static_cast<size_t>(entry)];
    return true;
  }
  return false;
}

// ----- byte access -----

bool LMp3Source::ReadAt(uint64_t offset, void* buffer, size_t bytes) {
  if (offset >= cacheStart_ && offset + bytes <= cacheStart_ + cacheBytes_) {
    std::memcpy(buffer, cache_.data() + (offset - cacheStart_), bytes);
    return true;
  }
  if (bytes > cache_.size() || !bytes_->Seek(offset)) return false;
  cacheStart_ = offset;
  cacheBytes_ = bytes_->Read(cache_.data(), cache_.size());
  if (bytes > cacheBytes_) return false;
  std::memcpy(buffer, cache_.data(), bytes);
  return true;
}

// ID3v2 (id3.org, ID3v2.4 structure 3.1): "ID3", two version bytes other than
// 0xFF, a flags byte and a 28-bit sync-safe size.
uint64_t LMp3Source::SkipId3v2(uint64_t offset) {
  uint8_t tag[10];
  if (!ReadAt(offset, tag, sizeof(tag)) || std::memcmp(tag, "ID3", 3) != 0) return offset;
  if (tag[3] == 0xFF || tag[4] == 0xFF) return offset;
  for (int i = 6; i < 10; ++i)
    if (tag[i] >= 0x80) return offset;
  const uint64_t size = (uint64_t{tag[6]} << 21) | (uint64_t{tag[7]} << 14) | (uint64_t{tag[8]} << 7) | tag[9];
  if (size >= bytes_->Size()) return offset;
  return offset + 10 + size;
}

bool LMp3Source::FindFrame(uint64_t* offset, LMp3FrameHeader* header) {
  int misses = 0;
  uint64_t at = *offset;
  while (at + kMp3HeaderBytes <= audioEnd_) {
    uint8_t b[4];
    if (!ReadAt(at, b, sizeof(b))) return false;
    if (b[0] == 'I' && b[1] == 'D' && b[2] == '3') {
      const uint64_t skipped = SkipId3v2(at);
      if (skipped != at) {
        at = skipped;
        continue;
      }
    }
    if (b[0] == 0xFF && b[1] >= 0xE0) {
      if (ParseMp3Header(b, header)) {
        *offset = at;
        return true;
      }
    } else if (++misses >= kMaxMisses) {
      return false;
    }
    ++at;
  }
  return false;
}

bool LMp3Source::NextStreamFrame(uint64_t* offset, LMp3FrameHeader* header) {
  for (int attempt = 0; attempt < kMaxHeaderTries; ++attempt) {
    if (!FindFrame(offset, header)) return false;
    if (SameStream(*header)) return true;
    *offset += 1;
  }
  return false;
}

bool LMp3Source::SameStream(const LMp3FrameHeader& header) const {
  return header.versionShift == first_.versionShift && header.sampleRateIndex == first_.sampleRateIndex &&
         header.Channels() == first_.Channels();
}

bool LMp3Source::StreamHeaderAt(uint64_t offset, LMp3FrameHeader* header) {
  uint8_t b[kMp3HeaderBytes];
  return offset + kMp3HeaderBytes <= audioEnd_ && ReadAt(offset, b, sizeof(b)) && b[0] == 0xFF &&
         ParseMp3Header(b, header) && SameStream(*header);
}

// The first frame at or after `from` whose header fits the stream and whose
// end is where the next such header starts (or the end of the audio). Damaged
// bytes hardly ever hold two frames in a row by chance, while a lone sync
// pattern is common enough in them.
bool LMp3Source::Resync(uint64_t from, uint64_t* offset) {
  const uint64_t limit = std::min(audioEnd_, from + kResyncBytes);
  LMp3FrameHeader h, next;
  for (uint64_t at = from; at + kMp3HeaderBytes <= limit; ++at) {
    if (!StreamHeaderAt(at, &h)) continue;
    const uint64_t end = at + static_cast<uint64_t>(h.FrameBytes());
    if ((end <= audioEnd_ && end + kMp3HeaderBytes > audioEnd_) || StreamHeaderAt(end, &next)) {
      *offset = at;
      return true;
    }
  }
  return false;
}

// The frame to decode after the bytes up to *offset. Usually the frame search
// finds it at once. A frame whose length does not lead to a next frame while
// the stream resumes inside it has a damaged header and is passed over; when
// the search finds nothing the stream resumes at the resync point. Either
// way *resynced is set and *lost is how many frames the bytes passed over
// stand for (on average; 0 for a few stray bytes). A frame not followed by
// another with nothing to resync to is the last one, with junk after it.
bool LMp3Source::NextGoodFrame(uint64_t* offset, LMp3FrameHeader* header, int64_t* lost, bool* resynced) {
  *lost = 0;
  *resynced = false;
  const uint64_t from = *offset;
  uint64_t at = from, resync = 0;
  if (NextStreamFrame(&at, header)) {
    const uint64_t end = at + static_cast<uint64_t>(header->FrameBytes());
    uint64_t next = end;
    LMp3FrameHeader following;
    if (end + kMp3HeaderBytes > audioEnd_ || NextStreamFrame(&next, &following) || !Resync(at + 1, &resync) ||
        resync >= end) {
      *offset = at;
      return true;
    }
  }
  if (!Resync(from, &resync) || !StreamHeaderAt(resync, header)) return false;
  *resynced = true;
  *lost = LostFrames(from, resync);
  *offset = resync;
  return true;
}

// How many frames the bytes from `from` up to the resync point held. A
// damaged header mostly leaves the frames after it intact: when one length
// for the first frame (one of the stream's bit rates, with or without
// padding) leads header by header exactly to `resync`, the frames walked are
// the answer. Otherwise (headers destroyed, bytes lost or inserted) the
// bytes count at the average frame size, and fewer than the smallest frame
// count as stray bytes.
int64_t LMp3Source::LostFrames(uint64_t from, uint64_t resync) {
  int64_t counted = 0;  // 0: no length explains the gap; -1: two disagree
  for (uint8_t index = 1; index < 15; ++index) {
    for (uint8_t pad = 0; pad < 2; ++pad) {
      uint8_t guessed[kMp3HeaderBytes] = {firstHeader_[0], firstHeader_[1],
                                          static_cast<uint8_t>((index << 4) | (firstHeader_[2] & 0x0C) | (pad << 1)),
                                          firstHeader_[3]};
      LMp3FrameHeader h;
      if (!ParseMp3Header(guessed, &h)) continue;
      uint64_t at = from + static_cast<uint64_t>(h.FrameBytes());
      int64_t frames = 1;
      while (at < resync && StreamHeaderAt(at, &h)) at += static_cast<uint64_t>(h.FrameBytes()), ++frames;
      if (at != resync) continue;
      counted = counted == 0 || counted == frames ? frames : -1;
    }
  }
  if (counted > 0) return counted;
  LMp3FrameHeader smallest = first_;
  smallest.bitrate = first_.Lsf() ? 8000 : 32000;  // bit-rate index 1
  smallest.padding = false;
  const uint64_t gap = resync - from;
  if (gap < static_cast<uint64_t>(smallest.FrameBytes()) || averageFrameBytes_ <= 0) return 0;
  return std::max<int64_t>(1, std::llround(static_cast<double>(gap) / averageFrameBytes_));
}

// ----- opening -----

LMp3Source::LMp3Source(std::unique_ptr<LByteSource> bytes) : LSoundSource(44100, 2), bytes_(std::move(bytes)) {
  if (!bytes_) {
    flags_ = kSourceCannotOpen;
    return;
  }
  cache_.resize(kCacheBytes);
  if (!Open() || !HasCompleteFrame()) {
    flags_ = kSourceInvalid;
    return;
  }
  frameBytes_.resize(kMp3MaxFrameBytes + 8);
  decoded_.resize(static_cast<size_t>(first_.SamplesPerFrame()) * first_.Channels());
  seekTable_.Prepare(countFromHeader_ ? frameCount_ : 2 * frameCount_);
  Seek(0);
}

bool LMp3Source::Open() {
  dataStart_ = bytes_->Tell();
  const uint64_t size = bytes_->Size();
  audioEnd_ = size;
  uint64_t offset = dataStart_;
  for (uint64_t next; (next = SkipId3v2(offset)) != offset;) offset = next;
  uint8_t tag[3];
  if (size >= dataStart_ + 128 && ReadAt(size - 128, tag, 3) && std::memcmp(tag, "TAG", 3) == 0) audioEnd_ = size - 128;
  if (!FindFrame(&offset, &first_) || !ReadAt(offset, firstHeader_, sizeof(firstHeader_))) return false;
  sampleRate_ = first_.sampleRate;
  channels_ = static_cast<uint8_t>(first_.Channels());
  bitrateKbps_ = first_.bitrate / 1000;
  const int spf = first_.SamplesPerFrame();

  // The side information of an info frame is all zero; its header block
  // starts where the side information would end without a CRC. The CRC
  // itself (which LAME writes for -p) is not part of the zero test, and a
  // frame carrying "Info" is never audio either way.
  const uint64_t infoAt = offset + kMp3HeaderBytes + static_cast<uint64_t>(first_.SideInfoBytes());
  const uint64_t sideAt = offset + kMp3HeaderBytes + (first_.crcPresent ? kMp3CrcBytes : 0);
  uint8_t side[32];
  bool allZero = ReadAt(sideAt, side, static_cast<size_t>(first_.SideInfoBytes()));
  for (int i = 0; allZero && i < first_.SideInfoBytes(); ++i) allZero = side[i] == 0;
  const uint64_t nextFrame = offset + static_cast<uint64_t>(first_.FrameBytes());
  uint8_t id[16];
  if (ReadAt(infoAt, id, 4)) {
    if (std::memcmp(id, "Xing", 4) == 0 && ReadAt(infoAt + 4, id + 4, 8)) {
      const uint32_t flags = BigEndian32(id + 4);
      if (flags & 1) {
        const int64_t count = BigEndian32(id + 8);
        // Plausible between 8 and 360 kbit/s on average.
        const int64_t bytes = audioEnd_ > infoAt + 12 ? static_cast<int64_t>(audioEnd_ - infoAt - 12) : 0;
        const int64_t rate = first_.sampleRate;
        if (count >= bytes / 45000 * rate / spf && rate * (bytes / 1000) / spf >= count && count > 0) {
          vbr_ = true;
          countFromHeader_ = true;
          frameCount_ = count;
          audioStart_ = nextFrame;
          averageFrameBytes_ = static_cast<double>(audioEnd_ - std::min(audioEnd_, audioStart_)) / static_cast<double>(count);
          bitrateKbps_ = static_cast<int>(averageFrameBytes_ * rate / (first_.Lsf() ? 72 : 144) / 1000 + 0.5);
          ParseLameTag(infoAt + kLameTagOffset);
          return true;
        }
      } else {
        ParseLameTag(infoAt + kLameTagOffset);
      }
    } else if (std::memcmp(id, "VBRI", 4) == 0 && ReadAt(infoAt + 14, id + 4, 4)) {
      // The count is taken as it stands unless it claims less than 8 kbit/s
      // on average: such a count would promise far more audio than the bytes
      // hold (and size the seek table after it).
      const int64_t count = BigEndian32(id + 4);
      const int64_t bytes = audioEnd_ > nextFrame ? static_cast<int64_t>(audioEnd_ - nextFrame) : 0;
      if (count > 0 && count <= int64_t{first_.sampleRate} * (bytes / 1000 + 1) / spf) {
        vbr_ = true;
        countFromHeader_ = true;
        frameCount_ = count;
        audioStart_ = nextFrame;
        averageFrameBytes_ = static_cast<double>(bytes) / static_cast<double>(count);
        bitrateKbps_ = static_cast<int>(averageFrameBytes_ * first_.sampleRate / (first_.Lsf() ? 72 : 144) / 1000 + 0.5);
        return true;
      }
      allZero = true;  // a frame carrying a VBRI header is not audio
    } else if (std::memcmp(id, "Info", 4) == 0) {
      ParseLameTag(infoAt + kLameTagOffset);
      allZero = true;
    }
  }
  audioStart_ = allZero ? nextFrame : offset;
  ScanFrames(audioStart_);
  return true;
}

// At least one whole frame of audio: a header alone (four stray bytes, a
// file cut short in its first frame) is no stream.
bool LMp3Source::HasCompleteFrame() {
  uint64_t offset = audioStart_;
  LMp3FrameHeader h;
  return NextStreamFrame(&offset, &h) && offset + static_cast<uint64_t>(h.FrameBytes()) <= audioEnd_;
}

void LMp3Source::ScanFrames(uint64_t start) {
  uint64_t offset = start;
  int64_t sum = 0;
  int scanned = 0;
  int previous = 0;
  LMp3FrameHeader h;
  int64_t lost = 0;
  bool resynced = false;
  while (scanned < kScanFrames && NextGoodFrame(&offset, &h, &lost, &resynced)) {
    if (scanned >= 4 && h.bitrate != previous) vbr_ = true;
    if (h.padding) fractionalFrames_ = true;
    previous = h.bitrate;
    sum += h.bitrate;
    ++scanned;
    offset += static_cast<uint64_t>(h.FrameBytes());
  }
  const double factor = first_.Lsf() ? 72.0 : 144.0;
  const double audioBytes = static_cast<double>(audioEnd_ > start ? audioEnd_ - start : 0);
  const double bitrate = scanned ? static_cast<double>(sum) / scanned : first_.bitrate;
  if (vbr_) {
    averageFrameBytes_ = factor * bitrate / first_.sampleRate;
    frameCount_ = static_cast<int64_t>(audioBytes / averageFrameBytes_);
  } else {
    averageFrameBytes_ = factor * bitrate / first_.sampleRate;
    if (!fractionalFrames_) averageFrameBytes_ = std::floor(averageFrameBytes_);
    frameCount_ = static_cast<int64_t>(std::floor(audioBytes / averageFrameBytes_ + 0.5));
  }
  if (scanned == 0) frameCount_ = 0;
  if (encoding_.bitrate <= 0) bitrateKbps_ = static_cast<int>(bitrate / 1000 + 0.5);
}

// The LAME tag (LAME's "Mp3 Info Tag" rev. 1 layout) follows the Xing/Info
// block 120 bytes after its identifier.
void LMp3Source::ParseLameTag(uint64_t position) {
  uint8_t t[kLameTagBytes + 1] = {};
  size_t got = 0;
  if (bytes_->Seek(position - 1)) got = bytes_->Read(t, sizeof(t));
  cacheBytes_ = 0;  // the byte source moved
  if (got < 5 || std::memcmp(t + 1, "LAME", 4) != 0) return;
  const uint8_t* lame = t + 1;
  const size_t have = got - 1;
  int quality = t[0];
  if (quality == 0 || quality > 100) quality = 67;
  encoding_.algorithmQuality = (100 - quality) % 10;
  encoding_.vbrQuality = (100 - quality - encoding_.algorithmQuality) / 10;
  if (have < 9) return;
  size_t length = 0;
  while (length < 9 && lame[length] != 0) ++length;
  encoding_.encoder.assign(reinterpret_cast<const char*>(lame), length);
  if (have < 10) return;
  encoding_.vbrMethod = lame[9] & 15;
  if (have < 11) return;
  encoding_.lowpass = lame[10];
  if (have < 21) return;
  if (lame[20] != 0 && lame[20] != 255) {
    encoding_.bitrate = lame[20];
    bitrateKbps_ = lame[20];
  }
  if (have < 24) return;
  delay_ = (lame[21] << 4) | (lame[22] >> 4);
  padding_ = ((lame[22] & 15) << 8) | lame[23];
  if (have < 25) return;
  encoding_.stereoMode = (lame[24] >> 2) & 7;
  if (have < 28) return;
  switch (((lame[26] << 8) | lame[27]) & 0x7FF) {
    case 410: encoding_.vbrQuality = 9; break;
    case 420: encoding_.vbrQuality = 8; break;
    case 430: encoding_.vbrQuality = 7; break;
    case 440: encoding_.vbrQuality = 6; break;
    case 450: encoding_.vbrQuality = 5; break;
    case 460: case 1006: case 1007: encoding_.vbrQuality = 4; break;
    case 470: case 1000: encoding_.vbrQuality = 3; break;
    case 480: case 1001: case 1004: encoding_.vbrQuality = 2; break;
    case 490: encoding_.vbrQuality = 1; break;
    case 500: case 1002: case 1003: case 1005: encoding_.vbrQuality = 0; break;
    default: break;
  }
}

// ----- reading and seeking -----

int64_t LMp3Source::Length() const {
  if (!Usable()) return 0;
  int64_t samples = frameCount_ * first_.SamplesPerFrame() - (gapless_ ? delay_ + padding_ : 0);
  if (endCut_ >= 0) samples = endCut_;  // the end padding went with the lost part
  return std::max<int64_t>(samples, 0);
}

int64_t LMp3Source::Position() {
  if (!Usable()) return 0;
  return std::min(internal_ - Skew(), Length());
}

void LMp3Source::SetGapless(bool on) {
  if (on == gapless_ || !Usable()) return;
  const int64_t position = Position();
  if (endCut_ >= 0) endCut_ += on ? -delay_ : delay_;  // the cut stays at the same decoder sample
  gapless_ = on;
  Seek(position);
}

// Decodes frame frame_ into decoded_. Past the last frame of the stream the
// decoder is flushed with silent frames, so the filter-bank tail that the
// length still covers comes out.
bool LMp3Source::DecodeNext() {
  if (lostFrames_ > 0) {
    --lostFrames_;
    DecodeLostFrame();
    return true;
  }
  uint64_t offset = nextOffset_;
  LMp3FrameHeader h;
  int64_t lost = 0;
  bool resynced = false;
  const bool found = NextGoodFrame(&offset, &h, &lost, &resynced);
  if (found && resynced) {
    // What the reservoir holds came before the gap: frames after it that
    // reach back for main data decode as silence rather than as noise.
    decoder_.DropReservoir();
    if (lost > 0) {
      nextOffset_ = offset;
      lostFrames_ = lost - 1;
      DecodeLostFrame();
      return true;
    }
  }
  const int frameBytes = found ? h.FrameBytes() : 0;
  if (!found || offset + static_cast<uint64_t>(frameBytes) > audioEnd_ ||
      !ReadAt(offset, frameBytes_.data(), static_cast<size_t>(frameBytes))) {
    if (frame_ < frameCount_) return false;  // the stream ended early
    (void)decoder_.DecodeFrame(frameBytes_.data(), 0, first_, decoded_.data());
    bufferedFrame_ = frame_++;
    return true;
  }
  if (indexExact_) seekTable_.Record(frame_, offset);
  if (decoder_.DecodeFrame(frameBytes_.data(), frameBytes, h, decoded_.data()) == Mp3FrameResult::Corrupt)
    NoteDamage(frame_);
  bufferedFrame_ = frame_++;
  nextOffset_ = offset + static_cast<uint64_t>(frameBytes);
  if (vbr_ && !countFromHeader_ && indexExact_ && frame_ >= vbrCheckpoint_) UpdateVbrEstimate();
  return true;
}

// A frame lost to damage: silence through the filter bank, so the audio
// before it fades out as it does at the end of a stream, and the frames
// after it keep their place in time.
void LMp3Source::DecodeLostFrame() {
  (void)decoder_.DecodeFrame(frameBytes_.data(), 0, first_, decoded_.data());
  NoteDamage(frame_);
  bufferedFrame_ = frame_++;
}

void LMp3Source::NoteDamage(int64_t frame) {
  if (frame < damageCountedTo_) return;
  ++damagedFrames_;
  damageCountedTo_ = frame + 1;
}

// Running estimate of a VBR stream's frame count from the bytes per frame so far.
void LMp3Source::UpdateVbrEstimate() {
  const double consumed = static_cast<double>(nextOffset_ - audioStart_);
  if (frame_ <= 0 || consumed <= 0) return;
  const double perFrame = consumed / static_cast<double>(frame_);
  const uint64_t remainingBytes = audioEnd_ > nextOffset_ ? audioEnd_ - nextOffset_ : 0;
  int64_t remaining = static_cast<int64_t>(static_cast<double>(remainingBytes) / perFrame);
  if (remaining == 0 && remainingBytes >= kMp3HeaderBytes) remaining = 1;
  frameCount_ = frame_ + remaining;
  vbrCheckpoint_ = frame_ + remaining / 50;
}

void LMp3Source::Read(float* out, int32_t frameCount) {
  if (!out || frameCount <= 0) return;
  const int channels = channels_;
  const int spf = first_.SamplesPerFrame();
  int64_t left = frameCount;
  while (left > 0) {
    const int64_t position = internal_ - Skew();
    const int64_t length = Length();
    if (!Usable() || position >= length) break;
    if (internal_ < 0) {  // before the first frame: silence
      const int64_t n = std::min(left, -internal_);
      std::fill(out, out + n * channels, 0.0f);
      out += n * channels, left -= n, internal_ += n;
      continue;
    }
    const int64_t frame = internal_ / spf;
    if (bufferedFrame_ != frame) {
      if (frame_ != frame) PositionAt(internal_);  // not where decoding stands: locate it
      if (frame_ != frame || !DecodeNext()) {
        // The stream ended early: it is as long as what was delivered.
        frameCount_ = std::min(frameCount_, frame);
        endCut_ = std::max<int64_t>(position, 0);
        break;
      }
    }
    const int64_t offset = internal_ - frame * spf;
    const int64_t n = std::min({left, spf - offset, length - position});
    const int32_t* src = decoded_.data() + offset * channels;
    constexpr float kToFloat = 1.0f / LMp3Decoder::kScale;
    for (int64_t i = 0; i < n * channels; ++i) out[i] = static_cast<float>(src[i]) * kToFloat;
    out += n * channels, left -= n, internal_ += n;
  }
  if (left > 0) {
    std::fill(out, out + left * channels, 0.0f);
    internal_ = std::max(internal_, Length() + Skew());
  }
}

// Finds frame `target` (its file offset) without decoding: from the nearest
// frame the seek table knows, or for constant bit rates by arithmetic.
bool LMp3Source::LocateFrames(int64_t target) {
  int64_t frame = 0;
  uint64_t offset = audioStart_;
  indexExact_ = true;
  if (!seekTable_.Nearest(target, &frame, &offset)) frame = 0, offset = audioStart_;
  if (!vbr_ && target - frame > 1 && averageFrameBytes_ > 0) {
    // One byte early, so that the header search lands on the frame itself.
    const uint64_t estimate = static_cast<uint64_t>(std::floor(target * averageFrameBytes_)) + audioStart_;
    frame = target;
    offset = estimate > audioStart_ ? estimate - 1 : audioStart_;
    indexExact_ = false;
  }
  LMp3FrameHeader h;
  while (frame < target) {
    int64_t lost = 0;
    bool resynced = false;
    if (!NextGoodFrame(&offset, &h, &lost, &resynced)) return false;
    if (frame + lost > target) {  // the target lies in a damaged stretch
      lostFrames_ = frame + lost - target;
      break;
    }
    frame += lost;
    if (frame == target) break;  // `offset` is the target's own frame
    if (indexExact_) seekTable_.Record(frame, offset);
    offset += static_cast<uint64_t>(h.FrameBytes());
    ++frame;
  }
  frame_ = target;
  nextOffset_ = offset;
  return true;
}

void LMp3Source::PositionAt(int64_t internalSample) {
  decoder_.Reset();
  bufferedFrame_ = -1;
  lostFrames_ = 0;
  internal_ = internalSample;
  const int spf = first_.SamplesPerFrame();
  if (internalSample <= 0 || internalSample >= Length() + Skew()) {  // before the start, or at the end
    frame_ = 0;
    nextOffset_ = audioStart_;
    indexExact_ = true;
    return;
  }
  const int64_t target = internalSample / spf;
  const int64_t start = std::max<int64_t>(0, target - kWarmUpFrames);
  if (!LocateFrames(start)) {
    frame_ = target;  // fall back: decode on from wherever the search stands
    return;
  }
  while (frame_ < target)
    if (!DecodeNext()) return;
}

void LMp3Source::Seek(int64_t frame) {
  if (!Usable()) return;
  // Like every source, a seek lands inside 0..End.
  PositionAt(std::clamp<int64_t>(frame, 0, Length()) + Skew());
}

LSoundSourceRef OpenMp3Source(std::unique_ptr<LByteSource> bytes) {
  auto* source = new LMp3Source(std::move(bytes));
  if (!source->Usable()) {
    const uint8_t flags = source->Flags();
    delete source;
    return MakeErrorSource(flags);
  }
  return LSoundSourceRef(source);
}

}  // namespace aurivo
