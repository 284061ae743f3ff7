// Scripted stand-ins for the sound server, for the logic that needs exact
// control of what a capture device delivers and when: a capture device fed
// by the test, a default-output watcher the test can change, and a sink that
// keeps what it is given in memory.
#pragma once

#include <poll.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "engine/SoundDevice.h"
#include "platform/Event.h"

namespace aurivo::test {

// Keeps every frame written; Truncate cuts the kept frames.
class MemorySink final : public LSoundSink {
public:
  MemorySink(int32_t rate, int channels) : LSoundSink(rate, channels) {}
  void Write(const float* frames, int32_t count) override {
    if (!frames || count <= 0 || Failed()) return;
    if (failAfter >= 0 && framesWritten_ + count > failAfter) {  // a disk that fills up
      count = static_cast<int32_t>(failAfter - framesWritten_);
      SetFailed();
    }
    samples.insert(samples.end(), frames, frames + static_cast<size_t>(count) * channels_);
    framesWritten_ += count;
  }
  void Truncate(int64_t frame) override {
    if (frame < 0) frame = 0;
    if (frame >= framesWritten_) return;
    samples.resize(static_cast<size_t>(frame) * channels_);
    framesWritten_ = frame;
  }
  void MarkFailed() { SetFailed(); }
  std::vector<float> samples;
  int64_t failAfter = -1;  // frames taken before writes fail; -1: never
};

// A capture device whose blocks the test pushes. Read hands them out in
// order; with none queued it waits up to IdleMs and returns an empty block,
// as the streaming entry does while nothing plays.
class ScriptedCaptureDevice final : public LCaptureDevice {
public:
  struct Shared {
    std::mutex lock;
    std::deque<std::vector<float>> blocks;
    LEvent pushed;
    std::atomic<int32_t> openError{0};     // Open fails with this code when ≠ 0
    std::atomic<int32_t> readError{0};     // the next Read fails with this code when ≠ 0
    std::atomic<int32_t> opens{0};
    std::atomic<bool> open{false};
    int32_t idleMs = 20;
  };

  explicit ScriptedCaptureDevice(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}

  std::vector<std::string> CaptureNames() override { return {std::string(kDefaultInputName), std::string(kStreamingEntryName)}; }
  std::string DisplayName(int32_t index) override {
    const auto names = CaptureNames();
    return index >= 0 && index < static_cast<int32_t>(names.size()) ? names[index] : std::string();
  }
  LSoundDeviceSpec SelectByName(std::string_view name, int32_t channel) override {
    if (name == kStreamingEntryName) return {kDeviceKindStreaming, 1, channel, 1};
    return {kDeviceKindPlain, 0, channel, 0};
  }
  bool Apply(const LSoundDeviceSpec& spec) override { spec_ = spec; return true; }
  LSoundDeviceSpec Spec() const override { return spec_; }

  bool Open(LSoundSinkRef& sink) override {
    ++shared_->opens;
    if (shared_->openError != 0) { error_ = shared_->openError; return false; }
    rate_ = sink->SampleRate();
    channels_ = sink->Channels();
    shared_->open = true;
    return true;
  }
  int32_t DeviceRate(int32_t fallback) override { return fallback; }
  int32_t SampleRate() const override { return rate_; }
  int32_t Channels() const override { return channels_; }
  int32_t BlockFrames() const override { return kMaxCaptureBlockFrames; }
  bool Start() override { return true; }
  bool Read(float* buffer, int32_t& frames, int stopHandle) override {
    frames = 0;
    if (const int32_t error = shared_->readError.exchange(0); error != 0) { error_ = error; return false; }
    {
      std::lock_guard guard(shared_->lock);
      if (!shared_->blocks.empty()) {
        const std::vector<float>& block = shared_->blocks.front();
        frames = std::min<int32_t>(static_cast<int32_t>(block.size() / channels_), kMaxCaptureBlockFrames);
        std::copy(block.begin(), block.begin() + static_cast<ptrdiff_t>(frames) * channels_, buffer);
        shared_->blocks.pop_front();
        if (shared_->blocks.empty()) shared_->pushed.Reset();
        return true;
      }
    }
    pollfd fds[2] = {{stopHandle, POLLIN, 0}, {shared_->pushed.Handle(), POLLIN, 0}};
    ::poll(fds, 2, shared_->idleMs);
    return !(fds[0].revents & POLLIN);
  }
  int32_t Drain(float*) override { return 0; }
  void Stop() override {}
  void Close() override { shared_->open = false; }
  int32_t ErrorCode() const override { return error_; }
  void ClearError() override { error_ = 0; }

  static void Push(Shared& shared, std::vector<float> block) {
    std::lock_guard guard(shared.lock);
    shared.blocks.push_back(std::move(block));
    shared.pushed.Set();
  }

private:
  std::shared_ptr<Shared> shared_;
  LSoundDeviceSpec spec_;
  int32_t rate_ = 44100;
  int32_t channels_ = 2;
  int32_t error_ = 0;
};

// The default output, named and changed by the test.
class ScriptedSoundDevices final : public LSoundDevices {
public:
  bool Connected() override { return true; }
  std::vector<std::string> PlaybackNames() override { return {std::string(kDefaultOutputName), Name()}; }
  std::string DefaultPlaybackName() override { return Name(); }
  uint64_t DefaultPlaybackChanges() const override { return changes_.load(); }
  int ChangeHandle() const override { return changed_.Handle(); }
  void ResetChangeHandle() override { changed_.Reset(); }

  void SetDefault(std::string name) {
    {
      std::lock_guard guard(lock_);
      name_ = std::move(name);
    }
    ++changes_;
    changed_.Set();
  }

private:
  std::string Name() {
    std::lock_guard guard(lock_);
    return name_;
  }
  std::mutex lock_;
  std::string name_ = "Speakers";
  std::atomic<uint64_t> changes_{0};
  LEvent changed_;
};

}  // namespace aurivo::test
