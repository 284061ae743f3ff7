// A byte ring that joins one producer thread to one consumer thread.
//
// The producer writes through an LRingSink, the consumer reads through an
// LRingSource; the ring lives while either side holds it. Each side moves
// only its own index; the writer's copy-in and the reader's backward seek
// run under the ring's lock. Two manual-reset events carry the wake-ups,
// and a side signals one only when the other has said it is about to wait:
// the recorder writes a block every few milliseconds and the session reads
// only what is there, so in the usual case neither side makes a system call.
// Nothing here allocates after construction.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "engine/SoundSink.h"
#include "engine/SoundSource.h"
#include "platform/Event.h"

namespace aurivo {

class LSampleRing {
public:
  // 3.5 s of stereo float at 44100 Hz; one more byte tells full from empty.
  static constexpr int32_t kCapacityBytes = 1234800;
  static constexpr int32_t kBufferBytes = kCapacityBytes + 1;
  static constexpr int32_t kWriterWaitMs = 200;
  static constexpr int32_t kReaderWaitMs = 1000;

  explicit LSampleRing(int32_t sampleRate = 44100, int channels = 2, float resolution = 16.0f);

  [[nodiscard]] int32_t SampleRate() const { return sampleRate_; }
  [[nodiscard]] int Channels() const { return channels_; }
  [[nodiscard]] float Resolution() const { return resolution_; }
  [[nodiscard]] int32_t BytesPerFrame() const { return bytesPerFrame_; }

  [[nodiscard]] bool WriterAttached() const { return writerAttached_.load(std::memory_order_acquire); }

  // For a reader that sleeps on several handles at once (poll()): bytes ever
  // written, and a wait announced for writes beyond `seen`. BeginReaderWait
  // is false when there are such writes already (then do not wait); else
  // ReaderWaitHandle() becomes readable on the next write, and stays readable
  // once the writer has gone (wait on it only while WriterAttached()). Every
  // BeginReaderWait is followed by EndReaderWait.
  [[nodiscard]] uint64_t WriteCount() const { return writeCount_.load(std::memory_order_acquire); }
  [[nodiscard]] bool BeginReaderWait(uint64_t seen);
  [[nodiscard]] int ReaderWaitHandle() const { return dataWritten_.Handle(); }
  void EndReaderWait() { readerWaiting_.store(false, std::memory_order_relaxed); }
  [[nodiscard]] bool ReaderAttached() const { return readerAttached_.load(std::memory_order_acquire); }

private:
  friend class LRingSink;
  friend class LRingSource;

  [[nodiscard]] int32_t Available() const;  // bytes the reader may take
  [[nodiscard]] int32_t Free() const;       // bytes the writer may fill

  const int32_t sampleRate_;
  const int channels_;
  const float resolution_;
  const int32_t bytesPerFrame_;
  std::unique_ptr<uint8_t[]> buffer_;
  std::atomic<int32_t> writeIndex_{0};
  std::atomic<int32_t> readIndex_{0};
  std::atomic<uint64_t> writeCount_{0};
  // Wakes a side that announced its wait by setting its flag (see Wake).
  void WakeReader();
  void WakeWriter();

  LEvent dataWritten_;
  LEvent spaceFreed_;
  std::atomic<bool> readerWaiting_{false};
  std::atomic<bool> writerWaiting_{false};
  std::mutex lock_;
  std::atomic<bool> writerAttached_{false};
  std::atomic<bool> readerAttached_{false};
};

// The producer side: Write blocks (200 ms at a time) while the ring is full
// and the reader is attached; with no reader it drops what does not fit.
class LRingSink final : public LSoundSink {
public:
  explicit LRingSink(std::shared_ptr<LSampleRing> ring);
  ~LRingSink() override;
  void Write(const float* frames, int32_t frameCount) override;

private:
  std::shared_ptr<LSampleRing> ring_;
};

// The consumer side: Read blocks while the writer is attached and the ring
// is empty, and fills with zeros once the writer has gone.
class LRingSource final : public LSoundSource {
public:
  explicit LRingSource(std::shared_ptr<LSampleRing> ring);
  ~LRingSource() override;
  void Read(float* out, int32_t frameCount) override;
  int64_t Position() override { return position_; }
  int64_t End() override;
  // Forward over buffered frames or back over already-read frames still in
  // the ring, by at most what is there.
  void Seek(int64_t frame) override;
  bool ProducerAttached() override { return ring_->WriterAttached(); }
  // True when frames are buffered now or arrive within `ms`.
  bool WaitForData(int32_t ms) override;

private:
  std::shared_ptr<LSampleRing> ring_;
  int64_t position_ = 0;
};

}  // namespace aurivo
