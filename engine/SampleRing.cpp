/*
 * Moves float frames as bytes from one LRingSink to one LRingSource, which share the ring through
 * a shared_ptr. The indices wrap at kBufferBytes, and one byte is always left empty, so equal
 * indices mean the ring is empty. Each side's constructor and destructor set or clear an attached
 * flag, and each destructor also sets the other side's event. A blocked peer therefore wakes: a
 * writer then stops and drops the rest, and a reader fills the rest with zeros. Waits take a
 * timeout, and the loops check the indices again afterwards.
 */
#include "engine/SampleRing.h"

#include <algorithm>
#include <cstring>

namespace aurivo {

LSampleRing::LSampleRing(int32_t sampleRate, int channels, float resolution)
    : sampleRate_(sampleRate),
      channels_(channels),
      resolution_(resolution),
      bytesPerFrame_(static_cast<int32_t>(sizeof(float)) * std::max(channels, 1)),
      buffer_(new uint8_t[kBufferBytes]) {}

int32_t LSampleRing::Available() const {
  const int32_t available = writeIndex_.load(std::memory_order_acquire) - readIndex_.load(std::memory_order_acquire);
  // Counts the bytes between read and write. When write has wrapped, say read 900 and write 100 in
  // a 1000-byte ring, the difference -800 becomes 200.
  return available < 0 ? available + kBufferBytes : available;
}

int32_t LSampleRing::Free() const {
  // Keeps one byte in reserve: with both indices equal (empty) this gives kBufferBytes - 1, never
  // the whole buffer.
  const int32_t free = readIndex_.load(std::memory_order_acquire) - writeIndex_.load(std::memory_order_acquire) - 1;
  return free < 0 ? free + kBufferBytes : free;
}

// A side about to wait sets its flag, then resets its event and looks at
// the indices once more; a side that moved its index looks at the flag
// afterwards. The two seq_cst fences order each store before the other
// side's load, so either the waiter sees the new index or the mover sees
// the flag and sets the event: no wake-up is lost.
void LSampleRing::WakeReader() {
  std::atomic_thread_fence(std::memory_order_seq_cst);
  if (readerWaiting_.load(std::memory_order_relaxed)) dataWritten_.Set();
}

void LSampleRing::WakeWriter() {
  std::atomic_thread_fence(std::memory_order_seq_cst);
  if (writerWaiting_.load(std::memory_order_relaxed)) spaceFreed_.Set();
}

namespace {

// Announces a wait on `event` for as long as it lives; ready() is asked once
// more after the announcement, and the wait is skipped when it holds.
template <class Ready>
bool WaitAnnounced(std::atomic<bool>& waiting, LEvent& event, int32_t ms, Ready ready) {
  waiting.store(true, std::memory_order_relaxed);
  std::atomic_thread_fence(std::memory_order_seq_cst);
  event.Reset();
  bool result = ready();
  if (!result) {
    event.Wait(ms);
    result = ready();
  }
  waiting.store(false, std::memory_order_relaxed);
  return result;
}

}  // namespace

// Announces a reader wait as WaitAnnounced does, but does not wait. Returns true when no byte has
// been written since `seen`, and leaves the flag set and the event reset so that the next write
// sets the event.
bool LSampleRing::BeginReaderWait(uint64_t seen) {
  readerWaiting_.store(true, std::memory_order_relaxed);
  std::atomic_thread_fence(std::memory_order_seq_cst);
  dataWritten_.Reset();
  return WriteCount() == seen;
}

LRingSink::LRingSink(std::shared_ptr<LSampleRing> ring)
    : LSoundSink(ring->SampleRate(), ring->Channels()), ring_(std::move(ring)) {
  ring_->writerAttached_.store(true, std::memory_order_release);
}

LRingSink::~LRingSink() {
  ring_->writerAttached_.store(false, std::memory_order_release);
  // Wakes a reader blocked in Read or WaitForData so that it sees the writer is gone.
  ring_->dataWritten_.Set();
}

void LRingSink::Write(const float* frames, int32_t frameCount) {
  if (!frames || frameCount <= 0) return;
  LSampleRing& ring = *ring_;
  const uint8_t* from = reinterpret_cast<const uint8_t*>(frames);
  int64_t remaining = int64_t(frameCount) * ring.bytesPerFrame_;
  int64_t copied = 0;
  // Loops until everything is copied, or until the ring is full with no reader attached; the part
  // not yet copied is then dropped.
  while (remaining > 0) {
    int32_t chunk;
    {
      std::lock_guard<std::mutex> guard(ring.lock_);
      chunk = static_cast<int32_t>(std::min<int64_t>(ring.Free(), remaining));
      if (chunk > 0) {
        const int32_t write = ring.writeIndex_.load(std::memory_order_relaxed);
        // Splits the copy at the buffer end: with write 900, a chunk of 300 and a 1000-byte ring,
        // 100 bytes go to the end and 200 to the start. The second copy is empty when nothing
        // wraps.
        const int32_t first = std::min(chunk, LSampleRing::kBufferBytes - write);
        std::memcpy(ring.buffer_.get() + write, from + copied, first);
        std::memcpy(ring.buffer_.get(), from + copied + first, chunk - first);
        const int32_t next = write + chunk;
        ring.writeIndex_.store(next >= LSampleRing::kBufferBytes ? next - LSampleRing::kBufferBytes : next,
                               std::memory_order_release);
        // writeCount_ counts every byte ever written and never wraps; BeginReaderWait compares
        // against it.
        ring.writeCount_.fetch_add(static_cast<uint64_t>(chunk), std::memory_order_release);
      }
    }
    if (chunk > 0) {
      copied += chunk;
      remaining -= chunk;
      ring.WakeReader();
      continue;
    }
    if (!ring.ReaderAttached()) break;  // nobody will ever make room
    (void)WaitAnnounced(ring.writerWaiting_, ring.spaceFreed_, LSampleRing::kWriterWaitMs,
                        [&ring] { return ring.Free() > 0 || !ring.ReaderAttached(); });
  }
  // Only the bytes copied are counted, so a drop after the reader detaches shortens
  // framesWritten_.
  framesWritten_ += copied / ring.bytesPerFrame_;
}

LRingSource::LRingSource(std::shared_ptr<LSampleRing> ring)
    : LSoundSource(ring->SampleRate(), ring->Channels(), ring->Resolution()), ring_(std::move(ring)) {
  ring_->readerAttached_.store(true, std::memory_order_release);
}

LRingSource::~LRingSource() {
  ring_->readerAttached_.store(false, std::memory_order_release);
  ring_->spaceFreed_.Set();
}

void LRingSource::Read(float* out, int32_t frameCount) {
  if (!out || frameCount <= 0) return;
  LSampleRing& ring = *ring_;
  uint8_t* to = reinterpret_cast<uint8_t*>(out);
  const int64_t wanted = int64_t(frameCount) * ring.bytesPerFrame_;
  int64_t copied = 0;
  while (copied < wanted) {
    const int32_t chunk = static_cast<int32_t>(std::min<int64_t>(ring.Available(), wanted - copied));
    if (chunk > 0) {
      const int32_t read = ring.readIndex_.load(std::memory_order_relaxed);
      const int32_t first = std::min(chunk, LSampleRing::kBufferBytes - read);
      std::memcpy(to + copied, ring.buffer_.get() + read, first);
      std::memcpy(to + copied + first, ring.buffer_.get(), chunk - first);
      const int32_t next = read + chunk;
      ring.readIndex_.store(next >= LSampleRing::kBufferBytes ? next - LSampleRing::kBufferBytes : next,
                            std::memory_order_release);
      copied += chunk;
      ring.WakeWriter();
      continue;
    }
    // With the writer gone and nothing left, the rest of `out` is filled with silence instead of
    // waiting.
    if (!ring.WriterAttached() && ring.Available() == 0) {
      std::memset(to + copied, 0, static_cast<size_t>(wanted - copied));
      break;
    }
    (void)WaitAnnounced(ring.readerWaiting_, ring.dataWritten_, LSampleRing::kReaderWaitMs,
                        [&ring] { return ring.Available() > 0 || !ring.WriterAttached(); });
  }
  // Advances by the whole request, zero-filled tail included.
  position_ += frameCount;
}

int64_t LRingSource::End() { return position_ + ring_->Available() / ring_->bytesPerFrame_; }

void LRingSource::Seek(int64_t frame) {
  LSampleRing& ring = *ring_;
  const int32_t bytesPerFrame = ring.bytesPerFrame_;
  int64_t delta = frame - position_;
  if (delta == 0) return;
  std::lock_guard<std::mutex> guard(ring.lock_);
  if (delta > 0) {
    // Forward seeks stop at the stored data: from position 100, a seek to 500 with 150 frames
    // available moves 150, to position 250.
    delta = std::min<int64_t>(delta, ring.Available() / bytesPerFrame);
  } else {
    // Bytes just behind the read index are the most recently read ones, and
    // stay intact until the writer comes round to them.
    const int64_t back = std::min<int64_t>(ring.Free() / bytesPerFrame, position_);
    // Backward seeks also stop at frame 0. From position 100, a seek to 40 asks for -60; with 50
    // free frames the read index moves back 50 and the position becomes 50.
    delta = std::max<int64_t>(delta, -back);
  }
  int64_t read = ring.readIndex_.load(std::memory_order_relaxed) + delta * bytesPerFrame;
  // In C++ the remainder of a negative sum is negative, so the next line adds kBufferBytes back.
  read %= LSampleRing::kBufferBytes;
  if (read < 0) read += LSampleRing::kBufferBytes;
  ring.readIndex_.store(static_cast<int32_t>(read), std::memory_order_release);
  position_ += delta;
  ring.WakeWriter();
}

bool LRingSource::WaitForData(int32_t ms) {
  LSampleRing& ring = *ring_;
  // A whole frame must be waiting, not just any byte, before this reports data.
  if (ring.Available() >= ring.bytesPerFrame_) return true;
  return WaitAnnounced(ring.readerWaiting_, ring.dataWritten_, ms,
                       [&ring] { return ring.Available() >= ring.bytesPerFrame_; });
}

}  // namespace aurivo
