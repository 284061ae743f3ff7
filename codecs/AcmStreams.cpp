/*
 * Wraps the codec stream calls into a sound sink that encodes to a WAV file and a sound source
 * that decodes a WAV data chunk, both with 16-bit PCM on the uncompressed side. The sink converts
 * floats to 16-bit samples in a staging buffer and hands each full buffer to the stream. It
 * appends the encoded bytes to the file and closes the header in Finish. The source reads
 * compressed bytes into a buffer, converts them to PCM in a second buffer and serves floats from
 * that. Byte offsets and decoded frame counts let it report End and seek by whole blocks, and a
 * data size marked open-ended is re-read from the header.
 */
#include "codecs/AcmStreams.h"

#include <algorithm>
#include <cstring>

#include "codecs/WavHeader.h"
#include "codecs/WavTypes.h"
#include "engine/SampleConvert.h"

namespace aurivo {

namespace {

// The largest data chunk a finished header states without reading as open-ended.
constexpr uint64_t kMaxDataBytes = wav::kOpenEndedDataSize - 1;

// The PCM side of both streams: same rate, 16 bits, and at least one channel.
LWaveFormat Pcm16Like(const LWaveFormat& format) {
  const uint16_t channels = format.channels == 0 ? 1 : format.channels;
  return LWaveFormat::Pcm(format.sampleRate, channels, 16);
}

// Opens a stream in real time, else in non-real time.
LCodecResult OpenStream(LCodecStreamHandle* stream, const LWaveFormat& source, const LWaveFormat& destination) {
  // Flags 0 asks for real-time conversion; the non-real-time flag is the fallback.
  if (CodecStreamOpen(stream, source, destination, 0) == LCodecResult::kOk) return LCodecResult::kOk;
  return CodecStreamOpen(stream, source, destination, kCodecStreamOpenNonRealtime);
}

// LSoundSink takes an int32 rate, so larger rates are clamped to INT32_MAX.
int32_t SinkRate(uint32_t rate) { return static_cast<int32_t>(std::min<uint32_t>(rate, INT32_MAX)); }

}  // namespace

// ------------------------------------------------------------ encode sink

LAcmEncodeSink::LAcmEncodeSink(const std::string& path, const LWaveFormat& format)
    : LSoundSink(SinkRate(format.sampleRate), format.channels > wav::kMaxChannels ? 0 : format.channels),
      path_(path),
      target_(format) {
  // The base constructor may already have failed the sink; open_ then stays false, so Write does
  // nothing and Finish only reports.
  if (Failed()) return;
  const LWaveFormat pcm = Pcm16Like(format);
  frameBytes_ = pcm.blockAlign;
  uint32_t destinationBytes = 0;
  // The staging buffer holds kAcmBufferFrames PCM frames; the driver gives the largest encoded
  // output that buffer can make.
  const uint32_t sourceBytes = frameBytes_ * kAcmBufferFrames;
  if (OpenStream(&stream_, pcm, target_) != LCodecResult::kOk ||
      CodecStreamSize(*stream_, sourceBytes, &destinationBytes, kCodecStreamSizeSource) != LCodecResult::kOk) {
    stream_.reset();
    SetFailed();
    return;
  }
  source_.resize(sourceBytes);
  destination_.resize(destinationBytes);
  // The header points into both vectors, which therefore must not be resized while it is prepared.
  header_.source = source_.data();
  header_.destination = destination_.data();
  header_.destinationLength = destinationBytes;
  if (CodecStreamPrepareHeader(*stream_, &header_) != LCodecResult::kOk || !CreateWavFile(file_, path_, target_)) {
    SetFailed();
    return;
  }
  open_ = true;
}

// Finishing in the destructor closes the file even when Finish is never called.
LAcmEncodeSink::~LAcmEncodeSink() { (void)Finish(); }

void LAcmEncodeSink::Append(const uint8_t* bytes, uint32_t count) {
  if (count == 0) return;
  // Checked before writing, so data beyond what a RIFF header can state never reaches the file.
  if (dataBytes_ + count > kMaxDataBytes) {
    SetFailed();  // a RIFF header cannot state more
    return;
  }
  // After a short write nothing more is appended, so the file stays cut at a block boundary.
  if (shortWrite_) return;
  const size_t written = file_.Write(bytes, count);
  dataBytes_ += written;
  if (written != count) {
    // A full disk: keep the whole blocks that reached the file and stop, so
    // the header states only what can be decoded.
    dataBytes_ -= dataBytes_ % std::max<uint16_t>(target_.blockAlign, 1);
    shortWrite_ = true;
    SetFailed();
  }
}

// Converts the waiting_ bytes in source_; a failed call counts as nothing used and nothing made,
// and the unused tail moves to the front.
void LAcmEncodeSink::ConvertBuffer(uint32_t flags) {
  header_.sourceLength = waiting_;
  header_.sourceLengthUsed = 0;
  header_.destinationLengthUsed = 0;
  if (CodecStreamConvert(*stream_, &header_, flags) != LCodecResult::kOk) {
    header_.sourceLengthUsed = 0;
    header_.destinationLengthUsed = 0;
  }
  Append(destination_.data(), header_.destinationLengthUsed);
  // Guards against a driver reporting more input used than it was given.
  const uint32_t used = std::min(header_.sourceLengthUsed, waiting_);
  std::memmove(source_.data(), source_.data() + used, waiting_ - used);
  waiting_ -= used;
}

void LAcmEncodeSink::Write(const float* frames, int32_t frameCount) {
  // Ignored once finished or if opening failed.
  if (!frames || frameCount <= 0 || !open_) return;
  // Counted before conversion, including frames that may later be dropped.
  framesWritten_ += frameCount;
  const size_t capacityFrames = source_.size() / frameBytes_;
  for (int32_t done = 0; done < frameCount;) {
    // waiting_ is always a whole number of frames, so this is the free room in frames.
    const size_t room = capacityFrames - waiting_ / frameBytes_;
    const auto take = static_cast<int32_t>(std::min<size_t>(room, static_cast<size_t>(frameCount - done)));
    FromFloat(LSampleFormat::kS16, frames + static_cast<size_t>(done) * channels_, source_.data() + waiting_,
              static_cast<size_t>(take) * channels_);
    waiting_ += static_cast<uint32_t>(take) * frameBytes_;
    done += take;
    // A buffer that is not full waits for more input; only full buffers are converted here.
    if (waiting_ < source_.size()) break;
    // With block alignment the driver may leave less than a block unused, which stays at the front
    // of source_.
    ConvertBuffer(kCodecConvertBlockAlign);
    // A driver that takes nothing from a full buffer would loop for ever:
    // the rest of this block is dropped instead.
    if (waiting_ == source_.size()) {
      waiting_ = 0;
      SetFailed();
      break;
    }
  }
}

bool LAcmEncodeSink::Finish() {
  // Already finished, or never opened: only the failure state is reported.
  if (!open_) return !Failed();
  open_ = false;
  // The end flag lets the driver encode the partial data still waiting.
  ConvertBuffer(kCodecConvertEnd);
  (void)CodecStreamUnprepareHeader(*stream_, &header_);
  CodecStreamClose(&stream_);
  // dataBytes_ never exceeds kMaxDataBytes, so it fits the 32-bit size.
  if (!CloseWavFile(file_, path_, target_, static_cast<uint32_t>(dataBytes_), Failed())) SetFailed();
  return !Failed();
}

// ----------------------------------------------------------- decode source

LAcmDecodeSource::LAcmDecodeSource(const LWaveFormat& format, std::unique_ptr<LByteSource> bytes, uint32_t dataSize)
    : LSoundSource(static_cast<int32_t>(std::min<uint32_t>(format.sampleRate, INT32_MAX)),
                   format.channels > wav::kMaxChannels ? 0 : format.channels),
      format_(format),
      bytes_(std::move(bytes)),
      statedSize_(dataSize),
      openEnded_(dataSize >= wav::kOpenEndedDataSize) {
  // A failure from the base constructor leaves the source unopened.
  if (flags_ != kSourceOk) return;
  if (!bytes_) {
    flags_ = kSourceCannotOpen;
    return;
  }
  // Every byte offset below counts from this position, the start of the data chunk.
  dataStart_ = bytes_->Tell();
  const LWaveFormat pcm = Pcm16Like(format);
  frameBytes_ = pcm.blockAlign;
  // The PCM buffer holds kAcmBufferFrames frames; the driver gives the compressed bytes that can
  // fill it.
  const uint32_t destinationBytes = frameBytes_ * kAcmBufferFrames;
  uint32_t sourceBytes = 0;
  uint32_t blockOutput = 0;
  if (OpenStream(&stream_, format_, pcm) != LCodecResult::kOk ||
      CodecStreamSize(*stream_, destinationBytes, &sourceBytes, kCodecStreamSizeDestination) != LCodecResult::kOk ||
      CodecStreamSize(*stream_, std::max<uint32_t>(format_.blockAlign, 1), &blockOutput, kCodecStreamSizeSource) !=
          LCodecResult::kOk) {
    stream_.reset();
    flags_ = kSourceUnsupported;
    return;
  }
  // The block geometry, from what the driver makes of one block; a codec
  // whose blocks are single frames says so for one frame's room.
  uint32_t frameBlock = 0;
  if (CodecStreamSize(*stream_, frameBytes_, &frameBlock, kCodecStreamSizeDestination) == LCodecResult::kOk) {
    blockAlign_ = frameBlock;
    blockFrames_ = 1;
  } else {
    blockAlign_ = std::max<uint32_t>(format_.blockAlign, 1);
    // For example, blockOutput 2020 with 4-byte frames gives 505 frames a block; the max with 1
    // keeps the divisor nonzero.
    blockFrames_ = std::max<uint32_t>(blockOutput / frameBytes_, 1);
  }
  source_.resize(sourceBytes);
  destination_.resize(destinationBytes);
  header_.source = source_.data();
  header_.destination = destination_.data();
  header_.destinationLength = destinationBytes;
  // Without a stream, End returns 0 and Read serves silence.
  if (CodecStreamPrepareHeader(*stream_, &header_) != LCodecResult::kOk) {
    stream_.reset();
    flags_ = kSourceUnsupported;
  }
}

// How many data bytes can be decoded now: the stated size capped by the file, or whole blocks of a
// file still growing.
uint64_t LAcmDecodeSource::DataBytes() {
  const uint64_t size = bytes_->Size();
  // Zero when the file ends before the data chunk starts.
  const uint64_t onDisk = size > dataStart_ ? size - dataStart_ : 0;
  if (openEnded_ && dataStart_ >= 4) {
    // A growing file: its writer states the real size when it finishes.
    uint8_t stated[4];
    // Re-reads the size field just before the data chunk; once a real size appears, the source
    // stops treating the file as growing.
    if (bytes_->Seek(dataStart_ - 4) && bytes_->ReadExact(stated, sizeof stated) &&
        wav::Load32(stated) < wav::kOpenEndedDataSize) {
      openEnded_ = false;
      statedSize_ = wav::Load32(stated);
    }
  }
  // Only whole blocks of a file being written: the last may be torn.
  if (openEnded_) return onDisk - onDisk % blockAlign_;
  // A stated 10000 bytes with 6000 on disk gives 6000.
  return std::min<uint64_t>(statedSize_, onDisk);
}

// With 256-byte blocks of 505 frames, 1000 bytes are 3 blocks, 1515 frames; the 232-byte tail is
// added only when partialBlock is set.
int64_t LAcmDecodeSource::FramesOf(uint64_t bytes, bool partialBlock) const {
  int64_t frames = static_cast<int64_t>(bytes / blockAlign_) * blockFrames_;
  // A short final block: what the driver makes of it.
  uint32_t tail = 0;
  if (partialBlock && bytes % blockAlign_ != 0 &&
      CodecStreamSize(*stream_, static_cast<uint32_t>(bytes % blockAlign_), &tail, kCodecStreamSizeSource) ==
          LCodecResult::kOk)
    frames += tail / frameBytes_;
  return frames;
}

int64_t LAcmDecodeSource::End() {
  if (!stream_) return 0;
  // After the end has been decoded the total is exact; the max covers a position beyond it.
  if (totalKnown_) return std::max(Position(), total_);
  const uint64_t data = DataBytes();
  // A growing file counts no partial block.
  return std::max(Position(), FramesOf(data, !openEnded_));
}

// Refills destination_ with decoded PCM and returns true once some frames are ready, trying at
// most 64 times.
bool LAcmDecodeSource::Refill() {
  decodedCount_ = 0;
  served_ = 0;
  if (!stream_ || atEnd_) return false;
  for (int attempts = 0; attempts < 64; ++attempts) {
    const uint64_t data = DataBytes();
    // Read more into the free part of the buffer, never past the data chunk.
    const uint64_t want = std::min<uint64_t>(source_.size() - sourceFill_, data > fileOffset_ ? data - fileOffset_ : 0);
    bool shortRead = false;
    if (want > 0) {
      // Seeks every time because DataBytes may have moved the byte source to read the size field.
      const size_t got = bytes_->Seek(dataStart_ + fileOffset_)
                             ? bytes_->Read(source_.data() + sourceFill_, static_cast<size_t>(want))
                             : 0;
      sourceFill_ += static_cast<uint32_t>(got);
      fileOffset_ += got;
      shortRead = got < want;  // the file shrank under us
    }
    const bool exhausted = fileOffset_ >= data || shortRead;
    header_.sourceLength = sourceFill_;
    header_.sourceLengthUsed = 0;
    header_.destinationLengthUsed = 0;
    uint32_t used = 0;
    if (CodecStreamConvert(*stream_, &header_, kCodecConvertBlockAlign) == LCodecResult::kOk) {
      used = header_.sourceLengthUsed;
    } else {
      // A block the driver refuses: skip a quarter of what is buffered,
      // rounded up to whole blocks so that the next block starts in step.
      header_.destinationLengthUsed = 0;
      const uint32_t quarter = (sourceFill_ + 3) / 4;
      // With 1000 bytes buffered and 256-byte blocks, a quarter is 250, rounded up to 256.
      used = std::min(sourceFill_, (quarter + blockAlign_ - 1) / blockAlign_ * blockAlign_);
    }
    // The driver made nothing, no more data will come, and bytes remain: they are converted once
    // with the end flag.
    if (header_.destinationLengthUsed == 0 && exhausted && !openEnded_ && sourceFill_ - used > 0) {
      // The final partial block.
      header_.source = source_.data() + used;
      header_.sourceLength = sourceFill_ - used;
      if (CodecStreamConvert(*stream_, &header_, kCodecConvertEnd) == LCodecResult::kOk)
        used += header_.sourceLengthUsed;
      else
        used = sourceFill_;
      // Points the header back at the buffer start for later conversions.
      header_.source = source_.data();
    }
    std::memmove(source_.data(), source_.data() + used, sourceFill_ - used);
    sourceFill_ -= used;
    decodedCount_ = static_cast<int32_t>(header_.destinationLengthUsed / frameBytes_);
    // A running count, from which total_ is set when the end is reached.
    decodedFrames_ += decodedCount_;
    if (decodedCount_ > 0) return true;
    // No progress is possible: no data is left, and either nothing was used or the buffer is
    // empty.
    if (exhausted && (used == 0 || sourceFill_ == 0)) {
      // Only a finished file fixes the total; a growing one is retried on later calls.
      if (!openEnded_ && sourceFill_ == 0) {
        atEnd_ = true;
        totalKnown_ = true;
        total_ = decodedFrames_;
      }
      return false;
    }
  }
  // After 64 tries with no output this call gives up without marking the end.
  return false;
}

void LAcmDecodeSource::Read(float* out, int32_t frameCount) {
  if (!out || frameCount <= 0) return;
  int32_t done = 0;
  while (done < frameCount) {
    // Decodes more only after every decoded frame has been served.
    if (served_ == decodedCount_ && !Refill()) break;
    const int32_t take = std::min(frameCount - done, decodedCount_ - served_);
    ToFloat(LSampleFormat::kS16, destination_.data() + static_cast<size_t>(served_) * frameBytes_,
            out + static_cast<size_t>(done) * channels_, static_cast<size_t>(take) * channels_);
    served_ += take;
    done += take;
  }
  // Whatever the stream could not supply is filled with silence.
  std::fill(out + static_cast<size_t>(done) * channels_, out + static_cast<size_t>(frameCount) * channels_, 0.0f);
}

// The start flag resets the driver's state and every buffer is emptied; the file offset is left to
// Seek.
void LAcmDecodeSource::Reset() {
  header_.sourceLength = 0;
  header_.sourceLengthUsed = 0;
  header_.destinationLengthUsed = 0;
  if (stream_) (void)CodecStreamConvert(*stream_, &header_, kCodecConvertStart);
  sourceFill_ = 0;
  decodedCount_ = 0;
  served_ = 0;
}

void LAcmDecodeSource::Seek(int64_t frame) {
  if (!stream_) return;
  Reset();
  frame = std::max<int64_t>(frame, 0);
  const uint64_t data = DataBytes();
  // Whole blocks before the target, then back off a little further so a
  // codec with memory across blocks settles before the target.
  const uint64_t offset = static_cast<uint64_t>(frame / blockFrames_) * blockAlign_;
  // A target beyond a finished file goes straight to the end, with a partial last block counted in
  // the total.
  if (offset >= data && !openEnded_) {
    if (!totalKnown_) total_ = FramesOf(data, true);
    totalKnown_ = true;
    atEnd_ = true;
    fileOffset_ = data;
    decodedFrames_ = total_;
    return;
  }
  atEnd_ = false;
  // Two blocks for blocks over 127 bytes, else 256 bytes: blockAlign 256 gives 512, blockAlign 65
  // gives 256.
  const uint64_t backOff = blockAlign_ > 127 ? 2 * uint64_t{blockAlign_} : 256;
  uint64_t start = offset > backOff ? offset - backOff : 0;
  start -= start % blockAlign_;
  // For example, frame 3000 with 505-frame, 256-byte blocks: offset 5 × 256 = 1280, start 1280 −
  // 512 = 768, never past the last whole block.
  start = std::min(start, data - data % blockAlign_);
  fileOffset_ = start;
  // Frames in the skipped blocks count as already decoded, without decoding them.
  decodedFrames_ = FramesOf(start, false);
  // Decode and discard up to the target.
  while (Position() < frame) {
    if (served_ == decodedCount_ && !Refill()) break;
    // Frames are discarded just by advancing served_.
    served_ += static_cast<int32_t>(std::min<int64_t>(frame - Position(), decodedCount_ - served_));
  }
}

}  // namespace aurivo
