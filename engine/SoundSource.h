// Sources deliver interleaved float frames (full scale ±1.0).
//
// Read() always fills the requested frames, with silence where nothing is
// available. A source that could not be opened is a silent error source whose
// Flags() tell why. Sources are reference-counted atomically through
// LSoundSourceRef, so a source may be handed between threads.
#pragma once

#include <atomic>
#include <cstdint>
#include <utility>

namespace aurivo {

// Source flag codes.
inline constexpr uint8_t kSourceOk = 0;
inline constexpr uint8_t kSourceInvalid = 3;         // not recognised / invalid parameters
inline constexpr uint8_t kSourceCannotOpen = 4;      // file cannot be opened
inline constexpr uint8_t kSourceUnsupported = 5;     // unsupported format parameters
inline constexpr uint8_t kSourceRejectedCodec = 7;   // unsupported codec
inline constexpr uint8_t kSourceOutOfMemory = 9;     // a processing buffer could not be allocated

class LSoundSource {
public:
  // A rate ≤ 0 becomes 44100 and a channel count of 0 becomes 1; either marks
  // the source invalid (flags 3).
  LSoundSource(int32_t sampleRate, int channels, float resolution = 16.0f);
  virtual ~LSoundSource() = default;
  LSoundSource(const LSoundSource&) = delete;
  LSoundSource& operator=(const LSoundSource&) = delete;

  // Fills `frameCount` frames at `out`, silence where nothing can be read.
  virtual void Read(float* out, int32_t frameCount) = 0;
  // Frames delivered so far (after the last Seek).
  virtual int64_t Position() = 0;
  // Position plus the frames readable now without waiting; a file's length.
  virtual int64_t End() = 0;
  virtual void Seek(int64_t frame) = 0;
  // Live sources: whether the producer is still attached, and a wait for data.
  virtual bool ProducerAttached() { return false; }
  virtual bool WaitForData(int32_t ms) { (void)ms; return false; }

  [[nodiscard]] uint8_t Flags() const { return flags_; }
  [[nodiscard]] bool Usable() const { return flags_ == kSourceOk; }
  [[nodiscard]] int32_t SampleRate() const { return sampleRate_; }
  [[nodiscard]] int Channels() const { return channels_; }
  [[nodiscard]] float Resolution() const { return resolution_; }

protected:
  int32_t sampleRate_;
  uint8_t channels_;
  float resolution_;
  uint8_t flags_ = kSourceOk;

private:
  friend class LSoundSourceRef;
  std::atomic<int32_t> refCount_{0};
};

// Delivers zeros for ever. An error source is one of these (11025 Hz, mono)
// carrying its flag code; the shared instance fills released handles.
class LSilentSource final : public LSoundSource {
public:
  LSilentSource(int32_t sampleRate, int channels, uint8_t flags);
  void Read(float* out, int32_t frameCount) override;
  int64_t Position() override { return position_; }
  int64_t End() override { return position_; }
  void Seek(int64_t frame) override { position_ = frame < 0 ? 0 : frame; }

  // The process-wide instance, created on first use and never destroyed.
  static LSilentSource* Shared();

private:
  int64_t position_ = 0;
};

class LSoundSourceRef {
public:
  LSoundSourceRef();
  explicit LSoundSourceRef(LSoundSource* source);  // takes a reference; null → shared silent source
  LSoundSourceRef(const LSoundSourceRef& other);
  LSoundSourceRef(LSoundSourceRef&& other) noexcept;
  LSoundSourceRef& operator=(const LSoundSourceRef& other);
  LSoundSourceRef& operator=(LSoundSourceRef&& other) noexcept;
  ~LSoundSourceRef();

  void Assign(LSoundSource* source);
  void Release();

  [[nodiscard]] LSoundSource* Get() const { return source_; }
  LSoundSource* operator->() const { return source_; }
  LSoundSource& operator*() const { return *source_; }

private:
  static void AddRef(LSoundSource* source);
  static void Drop(LSoundSource* source);
  LSoundSource* source_;
};

template <class T, class... Args>
LSoundSourceRef MakeSource(Args&&... args) {
  return LSoundSourceRef(new T(std::forward<Args>(args)...));
}

// A silent source (11025 Hz, mono) whose flags hold `code`.
LSoundSourceRef MakeErrorSource(uint8_t code);

}  // namespace aurivo
