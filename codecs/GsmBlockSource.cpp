/*
 * Decodes fixed-size blocks into floats through one block buffer. Seek resets the decoder, decodes
 * the block holding the target into blockBuffer_ and marks its tail as buffered. Read serves that
 * tail first, then decodes whole blocks straight into the caller's array, and decodes one more
 * into blockBuffer_ for a partial remainder. DecodeNext remembers where the byte source stands, so
 * consecutive blocks need no seek.
 */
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
  // Integer division drops a trailing partial block.
  blockCount_ = static_cast<int64_t>(dataBytes / static_cast<uint64_t>(blockBytes_));
  Seek(0);
}

int64_t LGsmBlockSource::End() {
  // The max keeps Position() at or below End() if BlocksAvailable() shrinks after reading.
  return bytes_ ? std::max(position_, BlocksAvailable() * blockSamples_) : 0;
}

void LGsmBlockSource::DecodeNext(float* out) {
  const uint64_t offset = dataStart_ + static_cast<uint64_t>(nextBlock_) * static_cast<uint64_t>(blockBytes_);
  ++nextBlock_;
  const size_t wanted = static_cast<size_t>(blockBytes_);
  size_t got = 0;
  if (offset == fileOffset_ || bytes_->Seek(offset)) {
    got = bytes_->Read(raw_.data(), wanted);
    fileOffset_ = offset + got;
  } else {
    // A failed seek leaves the byte position unknown, so the next block seeks again.
    ForgetFileOffset();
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
  const int64_t length = bytes_ ? BlocksAvailable() * blockSamples_ : 0;
  int64_t remaining = frameCount;
  auto serveBuffered = [&] {
    const int take = static_cast<int>(std::min<int64_t>(remaining, buffered_));
    std::memcpy(out, blockBuffer_.data() + (blockSamples_ - buffered_), sizeof(float) * static_cast<size_t>(take));
    out += take;
    remaining -= take;
    position_ += take;
    buffered_ -= take;
  };
  if (buffered_ > 0) serveBuffered();
  // Nothing is buffered now, so the position is on a block boundary.
  while (remaining >= blockSamples_ && position_ < length) {
    DecodeNext(out);
    out += blockSamples_;
    remaining -= blockSamples_;
    position_ += blockSamples_;
  }
  if (remaining > 0 && position_ < length) {
    DecodeNext(blockBuffer_.data());
    buffered_ = blockSamples_;
    serveBuffered();
  }
  // Anything past the data, or past a shrunken length, is silence.
  std::fill(out, out + remaining, 0.0f);
}

void LGsmBlockSource::Seek(int64_t frame) {
  decoder_.Reset();
  buffered_ = 0;
  const int64_t length = bytes_ ? BlocksAvailable() * blockSamples_ : 0;
  position_ = std::clamp<int64_t>(frame, 0, length);
  nextBlock_ = position_ / blockSamples_;
  if (position_ == length) return;  // at the end: the next block is read when there is one
  DecodeNext(blockBuffer_.data());
  // With 160-sample blocks, frame 200 decodes block 1 and leaves 120 samples buffered, served from
  // index 40.
  buffered_ = blockSamples_ - static_cast<int>(position_ % blockSamples_);
}

}  // namespace aurivo
