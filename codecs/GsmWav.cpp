/*
 * Encodes mono float samples into 65-byte GSM blocks appended to an output, and reads those blocks
 * back from a WAV data chunk. The sink owns the output and a block encoder over it: Write feeds
 * the encoder, and Finish flushes the zero-padded last block, then has the output complete the
 * file with the byte count. The file factory writes the header before it builds the output. The
 * source finds the data start from the byte source's position and limits the size to what is on
 * disk. For an open-ended header it rereads the size field before the data until a real size
 * appears.
 */
#include "codecs/GsmWav.h"

#include <algorithm>

#include "codecs/WavHeader.h"
#include "codecs/WavTypes.h"
#include "platform/File.h"

namespace aurivo {

namespace {
// The most data a RIFF header states; larger sizes mark open-ended files.
constexpr uint64_t kMaxDataBytes = wav::kOpenEndedDataSize - 1;
}  // namespace

void LGsmWavBlockEncoder::Emit(const float* samples) {
  if (failed_) return;
  // The check comes before encoding, so dataBytes_ never passes kMaxDataBytes. Once failed_ is
  // set, every later Emit returns at once.
  if (dataBytes_ + kGsmWavBlockBytes > kMaxDataBytes) {
    failed_ = true;
    return;
  }
  encoder_.EncodeWavBlock(samples, block_.data());
  if (!output_.Append(block_.data(), block_.size())) {
    failed_ = true;
    return;
  }
  // The count grows only after a full append, so DataBytes matches the bytes the output took.
  dataBytes_ += kGsmWavBlockBytes;
}

void LGsmWavBlockEncoder::Write(const float* samples, int64_t count) {
  if (!samples || count <= 0) return;
  if (pending_ > 0) {
    // take is limited to the room left in the pending block. For example, with pending_ 300 and
    // count 1000, take is 20, which completes the block.
    const int take = static_cast<int>(std::min<int64_t>(count, kGsmWavBlockSamples - pending_));
    std::copy(samples, samples + take, pendingSamples_.begin() + pending_);
    pending_ += take;
    samples += take;
    count -= take;
    if (pending_ < kGsmWavBlockSamples) return;
    Emit(pendingSamples_.data());
    pending_ = 0;
  }
  // Whole blocks are encoded straight from the caller's buffer. After the loop, count is below
  // 320.
  for (; count >= kGsmWavBlockSamples; count -= kGsmWavBlockSamples, samples += kGsmWavBlockSamples) Emit(samples);
  // pending_ is 0 here: either it started at 0, or it was emptied after a completed block (a
  // partial fill returns earlier), so copying to begin() is right.
  std::copy(samples, samples + count, pendingSamples_.begin());
  pending_ = static_cast<int>(count);
}

void LGsmWavBlockEncoder::Flush() {
  if (pending_ == 0) return;
  // With pending_ 100, the last 220 samples become silence before the block is encoded.
  std::fill(pendingSamples_.begin() + pending_, pendingSamples_.end(), 0.0f);
  Emit(pendingSamples_.data());
  pending_ = 0;
}

LGsmWavSink::LGsmWavSink(int32_t sampleRate, std::unique_ptr<LGsmWavOutput> output)
    : LSoundSink(sampleRate, 1), output_(std::move(output)) {
  // A missing output or a rate of 0 or less leaves the sink failed with no encoder, so Write and
  // Finish do nothing.
  if (!output_ || sampleRate <= 0) {
    SetFailed();
    output_.reset();
    return;
  }
  encoder_ = std::make_unique<LGsmWavBlockEncoder>(*output_);
}

LGsmWavSink::~LGsmWavSink() { (void)Finish(); }

void LGsmWavSink::Write(const float* frames, int32_t frameCount) {
  if (!frames || frameCount <= 0 || !encoder_ || finished_) return;
  encoder_->Write(frames, frameCount);
  framesWritten_ += frameCount;
  if (encoder_->Failed()) SetFailed();
}

bool LGsmWavSink::Finish() {
  // Repeated or late calls only report the status already reached.
  if (!encoder_ || finished_) return !Failed();
  finished_ = true;
  encoder_->Flush();
  // The file is completed even after a failed append, so that what was
  // written stays readable.
  const bool completed = output_->Finish(static_cast<uint32_t>(encoder_->DataBytes()));
  if (!completed || encoder_->Failed()) SetFailed();
  return !Failed();
}

LWaveFormat GsmWavFormat(uint32_t sampleRate) {
  LWaveFormat format;
  format.formatTag = kWaveFormatGsm610;
  format.channels = 1;
  format.sampleRate = sampleRate;
  // At 8000 Hz: 8000 × 65 ÷ 320 = 1625 bytes per second. The 64-bit product cannot overflow for
  // any 32-bit rate.
  format.avgBytesPerSec = static_cast<uint32_t>(uint64_t{sampleRate} * kGsmWavBlockBytes / kGsmWavBlockSamples);
  format.blockAlign = wav::kGsmBlockAlign;
  format.bitsPerSample = 0;
  format.extraSize = wav::kGsmExtraSize;
  // Samples per block are stored little-endian, low byte first.
  format.extra[0] = static_cast<uint8_t>(wav::kGsmSamplesPerBlock & 0xFF);
  format.extra[1] = static_cast<uint8_t>(wav::kGsmSamplesPerBlock >> 8);
  return format;
}

namespace {

// The data chunk of a WAV file on disk, behind a header this program wrote.
class LGsmWavFileOutput final : public LGsmWavOutput {
public:
  LGsmWavFileOutput(LFile file, std::string path, const LWaveFormat& format)
      : file_(std::move(file)), path_(std::move(path)), format_(format) {}
  bool Append(const uint8_t* bytes, size_t count) override {
    // Because of the short-circuit, once a write is short no later append touches the file.
    failed_ = failed_ || file_.Write(bytes, count) != count;
    return !failed_;
  }
  // A failed append leaves at most part of a block, which finishing cuts off.
  bool Finish(uint32_t dataBytes) override { return CloseWavFile(file_, path_, format_, dataBytes, failed_); }

private:
  LFile file_;
  std::string path_;
  bool failed_ = false;
  LWaveFormat format_;
};

}  // namespace

LSoundSinkRef CreateGsmWavWriter(const std::string& path, uint32_t sampleRate) {
  const LWaveFormat format = GsmWavFormat(sampleRate);
  // The sink takes an int32 rate, so out-of-range values are clamped even on the failure path.
  const auto rate = static_cast<int32_t>(std::min<uint32_t>(sampleRate, INT32_MAX));
  LFile file;
  // A rate of 0, a rate above INT32_MAX, or a header that cannot be created gives a sink with no
  // output, which is failed from the start.
  if (sampleRate == 0 || sampleRate > static_cast<uint32_t>(INT32_MAX) || !CreateWavFile(file, path, format))
    return MakeSink<LGsmWavSink>(rate, nullptr);  // failed
  return MakeSink<LGsmWavSink>(rate, std::make_unique<LGsmWavFileOutput>(std::move(file), path, format));
}

LGsmWavSource::LGsmWavSource(std::unique_ptr<LByteSource> bytes, int32_t sampleRate, uint32_t dataSize)
    : LGsmBlockSource(std::move(bytes), sampleRate, static_cast<int>(kGsmWavBlockBytes), kGsmWavBlockSamples) {
  LByteSource* source = Bytes();
  if (!source) return;
  const uint64_t dataStart = source->Tell();
  openEnded_ = dataSize >= wav::kOpenEndedDataSize;
  const uint64_t size = source->Size();
  // onDisk is 0 when the file ends at or before the data start.
  const uint64_t onDisk = size > dataStart ? size - dataStart : 0;
  // A header claiming more than the file holds (a cut-off copy) would read
  // blocks that are not there.
  const uint64_t dataBytes = openEnded_ ? onDisk : std::min<uint64_t>(dataSize, onDisk);
  // Only whole blocks count. For example, 1000 bytes gives 15 blocks, and the 25 trailing bytes
  // are ignored.
  statedBlocks_ = static_cast<int64_t>(dataBytes / kGsmWavBlockBytes);
  SetData(dataStart, dataBytes);
}

int64_t LGsmWavSource::BlocksOnDisk() {
  const uint64_t size = Bytes()->Size();
  // Computed from the current size on each call, so a growing file yields more blocks.
  return size > DataStart() ? static_cast<int64_t>((size - DataStart()) / kGsmWavBlockBytes) : 0;
}

int64_t LGsmWavSource::BlocksAvailable() {
  if (!openEnded_) return statedBlocks_;
  // Follow the growing file until its writer states the real size.
  if (DataStart() >= 4) {
    uint8_t stated[4];
    LByteSource* bytes = Bytes();
    ForgetFileOffset();
    if (bytes->Seek(DataStart() - 4) && bytes->ReadExact(stated, sizeof stated) &&
        wav::Load32(stated) < wav::kOpenEndedDataSize) {
      openEnded_ = false;
      // Once a real size is stated, the source stops following and later calls return this fixed
      // count, capped by the blocks on disk.
      statedBlocks_ = std::min<int64_t>(wav::Load32(stated) / kGsmWavBlockBytes, BlocksOnDisk());
      return statedBlocks_;
    }
  }
  return BlocksOnDisk();
}

LSoundSourceRef OpenGsmWavSource(std::unique_ptr<LByteSource> bytes, const LWavLayout& layout) {
  const LWaveFormat& format = layout.format;
  // Samples per block, when the record carries them, must be the standard's.
  const bool blockSamplesOk = format.extraSize < 2 || wav::Load16(format.extra.data()) == kGsmWavBlockSamples;
  if (format.channels != 1 || format.blockAlign != kGsmWavBlockBytes || !blockSamplesOk)
    return MakeErrorSource(kSourceUnsupported);
  if (!bytes) return MakeErrorSource(kSourceCannotOpen);
  // A data offset that cannot be reached is reported as invalid rather than unsupported.
  if (!bytes->Seek(layout.dataOffset)) return MakeErrorSource(kSourceInvalid);
  return MakeSource<LGsmWavSource>(std::move(bytes), static_cast<int32_t>(format.sampleRate), layout.dataSize);
}

}  // namespace aurivo
