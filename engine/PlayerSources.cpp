/*
 * Keeps a ring of the samples most recently handed to the output, and provides two sources the
 * player chains in. A tap passes its upstream's frames through and writes each block into the
 * ring; a loop replays one window of its upstream endlessly. The ring publishes its length and
 * write index with release stores for readers on other threads. The loop takes window moves from
 * another thread through two atomics, which its Read picks up before reading.
 */
#include "engine/PlayerSources.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace aurivo {

// Zeroed pages from the system: untouched until written, so a player that
// is made and never plays (or plays a short sound) does not pay for 8 MiB.
LMonitorRing::LMonitorRing() : samples_(static_cast<float*>(std::calloc(kSamples, sizeof(float)))) {}

void LMonitorRing::Free::operator()(float* p) const { std::free(p); }

void LMonitorRing::Write(const float* samples, size_t count) {
  if (!samples_) return;  // the system had no memory for it: no monitor
  // Only the last kSamples of an oversized block can survive, so the rest is skipped before
  // copying.
  if (count > kSamples) {
    samples += count - kSamples;
    count = kSamples;
  }
  size_t index = writeIndex_.load(std::memory_order_relaxed);
  // The copy is split at the ring's end. Example: index kSamples − 3 and count 5 put 3 samples at
  // the end and 2 at the start, leaving index 2; without a wrap the second memcpy copies nothing.
  const size_t first = std::min(count, kSamples - index);
  std::memcpy(samples_.get() + index, samples, first * sizeof(float));
  std::memcpy(samples_.get(), samples + first, (count - first) * sizeof(float));
  index = (index + count) % kSamples;
  touched_ = std::min(kSamples, touched_ + count);
  // Length is stored before the index, both with release, so a reader that acquires the new index
  // also sees the samples and the length written before it.
  length_.store(std::min(kSamples, length_.load(std::memory_order_relaxed) + count), std::memory_order_release);
  writeIndex_.store(index, std::memory_order_release);
}

void LMonitorRing::Rewind(size_t count) {
  const size_t length = length_.load(std::memory_order_relaxed);
  count = std::min(count, length);
  const size_t index = writeIndex_.load(std::memory_order_relaxed);
  length_.store(length - count, std::memory_order_release);
  // Adding kSamples before the subtraction keeps the unsigned index from going below zero; count
  // is already capped at the stored length.
  writeIndex_.store((index + kSamples - count) % kSamples, std::memory_order_release);
}

void LMonitorRing::Clear() {
  // Only what was written since the last clear holds anything.
  if (samples_ && touched_ > 0) std::memset(samples_.get(), 0, touched_ * sizeof(float));
  touched_ = 0;
  writeIndex_.store(0, std::memory_order_release);
  length_.store(0, std::memory_order_release);
}

LMonitorTapSource::LMonitorTapSource(LSoundSourceRef upstream, LMonitorRing& ring)
    : LSoundSource(upstream->SampleRate(), upstream->Channels(), upstream->Resolution()),
      upstream_(std::move(upstream)),
      ring_(ring) {
  // The upstream's flag code is carried over, so its state shows through the tap.
  flags_ = upstream_->Flags();
}

void LMonitorTapSource::Read(float* out, int32_t frameCount) {
  if (!out || frameCount <= 0) return;
  upstream_->Read(out, frameCount);
  ring_.Write(out, static_cast<size_t>(frameCount) * channels_);
}

LLoopSource::LLoopSource(LSoundSourceRef upstream, int64_t start, int64_t length, int64_t first)
    : LSoundSource(upstream->SampleRate(), upstream->Channels(), upstream->Resolution()),
      upstream_(std::move(upstream)),
      length_(std::max<int64_t>(1, length)),
      start_(std::max<int64_t>(0, start)),
      cursor_(std::clamp(first, start_, start_ + length_ - 1)) {
  flags_ = upstream_->Flags();
  upstream_->Seek(cursor_);
}

void LLoopSource::Window(int64_t sourceLength, int32_t divisor, int64_t thumbFrame, int64_t& start,
                         int64_t& length) {
  sourceLength = std::max<int64_t>(1, sourceLength);
  length = std::max<int64_t>(1, sourceLength / std::max(1, divisor));
  // Example: sourceLength 1000, divisor 10 and thumb 990 give length 100 and start 940, which is
  // clamped to 900 so the window ends at the source's end.
  start = std::clamp<int64_t>(thumbFrame - length / 2, 0, sourceLength - length);
}

void LLoopSource::MoveTo(int64_t start, int64_t first) {
  // first is stored before start; the release on start pairs with the acquire exchange in Read, so
  // a Read that sees the new start also sees its first frame.
  pendingFirst_.store(first, std::memory_order_relaxed);
  pendingStart_.store(std::max<int64_t>(0, start), std::memory_order_release);
}

void LLoopSource::Read(float* out, int32_t frameCount) {
  if (!out || frameCount <= 0) return;
  // −1 marks no pending move. MoveTo never stores a negative start, so any value ≥ 0 is a real
  // move, and the exchange takes it only once.
  if (const int64_t moved = pendingStart_.exchange(-1, std::memory_order_acquire); moved >= 0) {
    start_ = moved;
    cursor_ = std::clamp(pendingFirst_.load(std::memory_order_relaxed), start_, start_ + length_ - 1);
    upstream_->Seek(cursor_);
  }
  int32_t done = 0;
  while (done < frameCount) {
    // Each chunk stops at the window's end, where the cursor returns to start_ and the upstream is
    // seeked back, so one call can span several laps.
    const int32_t chunk = static_cast<int32_t>(std::min<int64_t>(frameCount - done, start_ + length_ - cursor_));
    upstream_->Read(out + static_cast<size_t>(done) * channels_, chunk);
    done += chunk;
    cursor_ += chunk;
    if (cursor_ >= start_ + length_) {
      cursor_ = start_;
      upstream_->Seek(cursor_);
    }
  }
  // position_ counts only delivered frames, so End() = position_ + length_ stays ahead of it.
  position_ += frameCount;
}

}  // namespace aurivo
