// The player's own sources: the monitor tap that copies every block handed
// to the output into the monitor ring, and the looping window the seek
// preview plays.
//
// Real-time contract: Read allocates nothing; the ring is allocated once,
// when its owner (the player) is made.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "engine/SoundSource.h"

namespace aurivo {

// A ring of interleaved float samples: the last kSamples handed to the
// output, for a display to read. One writer (the player's feeding thread);
// readers take WriteIndex() and Length() and copy what they need, accepting
// that the writer may overwrite the oldest part meanwhile.
class LMonitorRing {
public:
  static constexpr size_t kSamples = 2'097'152;  // 8 MiB of floats

  LMonitorRing();
  LMonitorRing(const LMonitorRing&) = delete;
  LMonitorRing& operator=(const LMonitorRing&) = delete;

  // Writer. Copies `count` samples in after the last ones.
  void Write(const float* samples, size_t count);
  // Writer, or while no writer runs: forgets the last `count` samples (frames
  // taken back from the output, which will be handed over again).
  void Rewind(size_t count);
  // While no writer runs: zeros and an empty ring.
  void Clear();

  [[nodiscard]] size_t WriteIndex() const { return writeIndex_.load(std::memory_order_acquire); }
  [[nodiscard]] size_t Length() const { return length_.load(std::memory_order_acquire); }
  [[nodiscard]] const float* Samples() const { return samples_.get(); }

private:
  struct Free {
    void operator()(float* p) const;
  };
  std::unique_ptr<float[], Free> samples_;
  size_t touched_ = 0;  // samples written since the last Clear (up to kSamples)
  std::atomic<size_t> writeIndex_{0};
  std::atomic<size_t> length_{0};
};

// Delivers the upstream's frames unchanged and copies each block into a ring.
class LMonitorTapSource final : public LSoundSource {
public:
  LMonitorTapSource(LSoundSourceRef upstream, LMonitorRing& ring);
  void Read(float* out, int32_t frameCount) override;
  int64_t Position() override { return upstream_->Position(); }
  int64_t End() override { return upstream_->End(); }
  void Seek(int64_t frame) override { upstream_->Seek(frame); }
  bool ProducerAttached() override { return upstream_->ProducerAttached(); }
  bool WaitForData(int32_t ms) override { return upstream_->WaitForData(ms); }
  [[nodiscard]] const LSoundSourceRef& Upstream() const { return upstream_; }

private:
  LSoundSourceRef upstream_;
  LMonitorRing& ring_;
};

// Plays a window of the upstream over and over: frames [start, start +
// length) of it, from a first frame inside the window. The window may be
// moved while another thread reads (MoveTo from the user-interface thread):
// the next Read continues at the new first frame. It never ends (End() stays
// ahead of Position()), so a player plays it until stopped.
class LLoopSource final : public LSoundSource {
public:
  // `length` is at least one frame and at most the upstream's length.
  LLoopSource(LSoundSourceRef upstream, int64_t start, int64_t length, int64_t first);
  void Read(float* out, int32_t frameCount) override;
  int64_t Position() override { return position_; }
  int64_t End() override { return position_ + length_; }
  void Seek(int64_t frame) override { position_ = frame < 0 ? 0 : frame; }
  // Any thread: the window starts at `start` now and reading goes on at `first`.
  void MoveTo(int64_t start, int64_t first);

  // The window for a thumb position: `length` = max(1, sourceLength ÷
  // divisor), starting at thumb − length ÷ 2, not before 0 nor past the end.
  static void Window(int64_t sourceLength, int32_t divisor, int64_t thumbFrame, int64_t& start, int64_t& length);

private:
  LSoundSourceRef upstream_;
  int64_t length_;
  int64_t position_ = 0;  // frames delivered
  int64_t start_;
  int64_t cursor_;        // next upstream frame
  std::atomic<int64_t> pendingStart_{-1};
  std::atomic<int64_t> pendingFirst_{-1};
};

}  // namespace aurivo
