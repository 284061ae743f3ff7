// An MP3 file as a sound source: tag skipping, frame search, Xing/Info/VBRI
// headers, the LAME tag's encoder delay and padding (gapless playback), the
// length in samples and sample-accurate seeking over the Layer III decoder.
//
// Reads interleaved float frames (2^19-step samples, full scale ±1.0). Sample
// 0 is the first sample of the encoder's input when the file carries a LAME
// tag: the encoder delay and the decoder's 529-sample delay are skipped, and
// the end padding is cut. Damage inside the stream (broken headers, lost or
// garbled bytes) costs the frames it hits: they read as silence in their
// place and decoding goes on at the next frame found followed by another.
// Not thread-safe: one reader at a time, as for any source. Buffers are
// sized when the source opens; Read() does not allocate except when a
// stream outgrows twice its estimated frame count (seek table growth).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "codecs/ByteSource.h"
#include "codecs/Mp3Frame.h"
#include "codecs/Mp3Types.h"
#include "engine/SoundSource.h"

namespace aurivo {

// Fields of the LAME tag (the encoder's info block in the first frame).
struct LMp3EncodingInfo {
  std::string encoder;      // e.g. "LAME3.100", at most 9 characters
  int vbrQuality = -1;
  int algorithmQuality = -1;
  int vbrMethod = -1;
  int lowpass = -1;         // the stored byte (hundreds of Hz)
  int stereoMode = -1;
  int bitrate = -1;         // kbit/s
};

// File offsets of frames, one entry per group of frames, filled as frames are met.
class LMp3SeekTable {
public:
  void Prepare(int64_t frameCount);
  void Record(int64_t frame, uint64_t offset);
  // The recorded frame nearest at or before `frame`; false when none is.
  [[nodiscard]] bool Nearest(int64_t frame, int64_t* found, uint64_t* offset) const;

  static constexpr int64_t kMaxEntries = 7456540;

private:
  static constexpr uint64_t kEmpty = UINT64_MAX;
  std::vector<uint64_t> offsets_;
  int64_t group_ = 1;
};

class LMp3Source final : public LSoundSource {
public:
  // Takes the bytes from their current position to their end. Flags 4 when
  // `bytes` is null, 3 when no whole Layer III frame of audio is found.
  explicit LMp3Source(std::unique_ptr<LByteSource> bytes);

  void Read(float* out, int32_t frameCount) override;
  int64_t Position() override;
  int64_t End() override { return Length(); }
  void Seek(int64_t frame) override;

  // Samples per channel (after gapless trimming while that is on).
  [[nodiscard]] int64_t Length() const;
  [[nodiscard]] bool Vbr() const { return vbr_; }
  [[nodiscard]] bool FrameCountFromHeader() const { return countFromHeader_; }
  [[nodiscard]] int64_t FrameCount() const { return frameCount_; }
  [[nodiscard]] int BitrateKbps() const { return bitrateKbps_; }
  [[nodiscard]] int EncoderDelay() const { return delay_; }
  [[nodiscard]] int EncoderPadding() const { return padding_; }
  [[nodiscard]] uint64_t AudioStart() const { return audioStart_; }
  [[nodiscard]] uint64_t AudioEnd() const { return audioEnd_; }
  [[nodiscard]] double AverageFrameBytes() const { return averageFrameBytes_; }
  [[nodiscard]] const LMp3EncodingInfo& Encoding() const { return encoding_; }
  // Gapless trimming is on by default; turning it off exposes the encoder
  // delay and padding (and moves the position accordingly).
  void SetGapless(bool on);
  [[nodiscard]] bool Gapless() const { return gapless_; }
  // Frames lost to damage so far, each read as silence in its place: a
  // stretch of bytes without a usable frame (a broken header, lost bytes)
  // counts the frames its length stands for, and a frame whose side
  // information cannot be right counts one. Each frame counts once however
  // often it is read again.
  [[nodiscard]] int64_t DamagedFrames() const { return damagedFrames_; }

private:
  bool ReadAt(uint64_t offset, void* buffer, size_t bytes);
  uint64_t SkipId3v2(uint64_t offset);
  bool FindFrame(uint64_t* offset, LMp3FrameHeader* header);
  bool NextStreamFrame(uint64_t* offset, LMp3FrameHeader* header);
  [[nodiscard]] bool SameStream(const LMp3FrameHeader& header) const;
  [[nodiscard]] bool StreamHeaderAt(uint64_t offset, LMp3FrameHeader* header);
  [[nodiscard]] bool Resync(uint64_t from, uint64_t* offset);
  bool NextGoodFrame(uint64_t* offset, LMp3FrameHeader* header, int64_t* lost, bool* resynced);
  int64_t LostFrames(uint64_t from, uint64_t resync);
  bool Open();
  [[nodiscard]] bool HasCompleteFrame();
  void ScanFrames(uint64_t start);
  void ParseLameTag(uint64_t position);
  bool DecodeNext();
  void DecodeLostFrame();
  void NoteDamage(int64_t frame);
  bool LocateFrames(int64_t target);
  void PositionAt(int64_t internalSample);
  void UpdateVbrEstimate();
  [[nodiscard]] int64_t Skew() const { return kMp3DecoderDelay + (gapless_ ? delay_ : 0); }

  std::unique_ptr<LByteSource> bytes_;
  uint64_t dataStart_ = 0;
  uint64_t audioStart_ = 0;
  uint64_t audioEnd_ = 0;
  std::vector<uint8_t> cache_;   // read-ahead window over the bytes
  uint64_t cacheStart_ = 0;
  size_t cacheBytes_ = 0;

  LMp3FrameHeader first_;
  uint8_t firstHeader_[kMp3HeaderBytes] = {};
  bool vbr_ = false;
  bool countFromHeader_ = false;
  int64_t frameCount_ = 0;
  double averageFrameBytes_ = 0;
  bool fractionalFrames_ = false;
  int bitrateKbps_ = 0;
  bool gapless_ = true;
  int delay_ = 0;
  int padding_ = 0;
  LMp3EncodingInfo encoding_;

  LMp3Decoder decoder_;
  LMp3SeekTable seekTable_;
  std::vector<uint8_t> frameBytes_;
  std::vector<int32_t> decoded_;   // one frame, interleaved
  int64_t frame_ = 0;              // index of the next frame to decode
  uint64_t nextOffset_ = 0;        // file offset to search for it
  int64_t bufferedFrame_ = -1;     // index of the frame in decoded_
  int64_t internal_ = 0;           // decoder-timeline sample of the next read
  int64_t vbrCheckpoint_ = 0;
  int64_t endCut_ = -1;           // length of a stream that ended early, once met
  bool indexExact_ = true;         // frame_ counted from a known frame, not estimated
  int64_t lostFrames_ = 0;         // silent frames still due before the frame at nextOffset_
  int64_t damagedFrames_ = 0;
  int64_t damageCountedTo_ = 0;    // frames below this index were counted already
};

// Opens an MP3 stream; an error source (flags 3 or 4) when it cannot.
LSoundSourceRef OpenMp3Source(std::unique_ptr<LByteSource> bytes);

}  // namespace aurivo
