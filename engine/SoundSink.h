// Sinks accept interleaved float frames (full scale ±1.0, channel 0 first).
//
// A sink is reference-counted through LSoundSinkRef handles; the last handle
// to go destroys it, and destruction finishes its file or stream. Sink counts
// are plain integers: handles to one sink stay on one thread.
#pragma once

#include <cstdint>
#include <utility>

namespace aurivo {

class LSoundSink {
public:
  // A requested channel count of 0 becomes 1 and marks the sink failed.
  LSoundSink(int32_t sampleRate, int channels);
  virtual ~LSoundSink() = default;
  LSoundSink(const LSoundSink&) = delete;
  LSoundSink& operator=(const LSoundSink&) = delete;

  // Accepts `frameCount` frames (channels() floats each). Null is ignored.
  virtual void Write(const float* frames, int32_t frameCount) = 0;
  // Cuts the content back to `frame`; sinks that cannot do this ignore it.
  virtual void Truncate(int64_t frame) { (void)frame; }

  [[nodiscard]] bool Failed() const { return (flags_ & kFailedFlag) != 0; }
  [[nodiscard]] int64_t FramesWritten() const { return framesWritten_; }
  [[nodiscard]] int32_t SampleRate() const { return sampleRate_; }
  [[nodiscard]] int Channels() const { return channels_; }

  static constexpr uint8_t kFailedFlag = 1;

protected:
  void SetFailed() { flags_ |= kFailedFlag; }

  int64_t framesWritten_ = 0;
  int32_t sampleRate_;
  uint8_t channels_;
  uint8_t flags_ = 0;

private:
  friend class LSoundSinkRef;
  int16_t refCount_ = 0;
};

// Failed by construction: 1 channel, 44100 Hz, writes and truncates nothing.
class LNullSink final : public LSoundSink {
public:
  LNullSink();
  void Write(const float*, int32_t) override {}
};

// Holds one sink; never empty (a released handle holds a fresh null sink).
class LSoundSinkRef {
public:
  LSoundSinkRef();
  explicit LSoundSinkRef(LSoundSink* sink);  // takes a reference; null → null sink
  LSoundSinkRef(const LSoundSinkRef& other);
  LSoundSinkRef(LSoundSinkRef&& other) noexcept;
  LSoundSinkRef& operator=(const LSoundSinkRef& other);
  LSoundSinkRef& operator=(LSoundSinkRef&& other) noexcept;
  ~LSoundSinkRef();

  // Holds `sink` instead: references the new sink first, then drops the old.
  void Assign(LSoundSink* sink);
  // Drops the sink and holds a fresh null sink.
  void Release();

  [[nodiscard]] LSoundSink* Get() const { return sink_; }
  LSoundSink* operator->() const { return sink_; }
  LSoundSink& operator*() const { return *sink_; }

private:
  static void AddRef(LSoundSink* sink) { ++sink->refCount_; }
  static void Drop(LSoundSink* sink);
  LSoundSink* sink_;
};

template <class T, class... Args>
LSoundSinkRef MakeSink(Args&&... args) {
  return LSoundSinkRef(new T(std::forward<Args>(args)...));
}

}  // namespace aurivo
