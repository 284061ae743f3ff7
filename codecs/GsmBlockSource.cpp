#include "codecs/GsmBlockSource.h"

#include <algorithm>
#include <cstring>

namespace aurivo {

LGsmBlockSource::LGsmBlockSource(std::unique_ptr<LByteSource> bytes, int32_t sampleRate, int blockBytes,
                                 int blockSamples)
    : LSoundSource(sampleRate, 1, kGsmResolution),
      bytes_(std::move(bytes)),
      blockBytes_(blockBytes),
      blockSamples_(blockSamples) {
  if (!bytes_) {
    flags_ = kSourceCannotOpen;
    return;
  }
  fileOffset_ = bytes_->Tell();
}

void LGsmBlockSource::SetData(uint64_t dataStart, uint64_t dataBytes) {
  if (!bytes_) return;
  dataStart_ = dataStart;
  blockCount_ = static_cast<int64_t>(dataBytes / static_cast<uint64_t>(blockBytes_));
  length_ = blockCount_ * blockSamples_;
  Seek(0);
}

void LGsmBlockSource::DecodeNext(float* out) {
  const uint64_t offset = dataStart_ + static_cast<uint64_t>(nextBlock_) * static_cast<uint64_t>(blockBytes_);
  ++nextBlock_;
  const size_t wanted = static_cast<size_t>(blockBytes_);
  size_t got = 0;
  if (bytes_ && (offset == fileOffset_ || bytes_->Seek(offset))) {
    got = bytes_->Read(raw_.data(), wanted);
    fileOffset_ = offset + got;
  } else {
    fileOffset_ = ~uint64_t{0};  // unknown: seek before the next read
  }
  if (got == wanted) {
    DecodeBlock(raw_.data(), out);
  } else {
    // The file shrank under us: what is missing is silence.
    std::fill(out, out + blockSamples_, 0.0f);
  }
}

void LGsmBlockSource::Read(float* out, int32_t frameCount) {
  if (!out || frameCount <= 0) return;
  int64_t remaining = frameCount;
  if (position_ < 0) {
    const int64_t silent = std::min(remaining, -position_);
    std::fill(out, out + silent, 0.0f);
    out += silent;
    remaining -= silent;
    position_ += silent;
  }
  auto serveBuffered = [&] {
    const int take = static_cast<int>(std::min<int64_t>(remaining, buffered_));
    std::memcpy(out, blockBuffer_.data() + (blockSamples_ - buffered_), sizeof(float) * static_cast<size_t>(take));
    out += take;
    remaining -= take;
    position_ += take;
    buffered_ -= take;
  };
  if (remaining > 0 && buffered_ > 0) serveBuffered();
  // Here nothing is buffered, so the position is on a block boundary.
  while (remaining >= blockSamples_ && position_ < length_) {
    DecodeNext(out);
    out += blockSamples_;
    remaining -= blockSamples_;
    position_ += blockSamples_;
  }
  if (remaining > 0 && position_ < length_) {
    DecodeNext(blockBuffer_.data());
    buffered_ = blockSamples_;
    serveBuffered();
  }
  if (remaining > 0) {
    std::fill(out, out + remaining, 0.0f);
    position_ += remaining;
  }
}

void LGsmBlockSource::Seek(int64_t frame) {
  decoder_.Reset();
  buffered_ = 0;
  if (frame >= length_) {
    position_ = length_;
    nextBlock_ = blockCount_;
    return;
  }
  if (frame < 0) {
    position_ = frame;
    nextBlock_ = 0;
    return;
  }
  nextBlock_ = frame / blockSamples_;
  DecodeNext(blockBuffer_.data());
  buffered_ = blockSamples_ - static_cast<int>(frame % blockSamples_);
  position_ = frame;
}

}  // namespace aurivo
