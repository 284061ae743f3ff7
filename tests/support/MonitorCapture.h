// Records the default output's monitor ("Record Streaming Audio") on a
// thread of its own from construction until Finish(), keeping only frames
// that are not all zeros: the monitor may pass on a fragment of silence
// around a pause or the end of a stream. Stereo 44.1 kHz float.
//
// Header-only: for tests that link the engine (the capture device).
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <thread>
#include <vector>

#include "engine/SoundDevice.h"
#include "engine/SoundSink.h"
#include "platform/Event.h"

namespace aurivo::test {

class MonitorCapture {
public:
  MonitorCapture() : device_(CreateCaptureDevice()) {
    EXPECT_TRUE(device_->Apply(device_->SelectByName(kStreamingEntryName, kStreamingChannel)));
    LSoundSinkRef sink = MakeSink<FormatOnlySink>(44100, 2);
    EXPECT_TRUE(device_->Open(sink));
    EXPECT_TRUE(device_->Start());
    thread_ = std::thread([this] {
      std::vector<float> block(static_cast<size_t>(kMaxCaptureBlockFrames) * 2);
      int32_t frames = 0;
      while (device_->Read(block.data(), frames, stop_.Handle()))
        for (int32_t f = 0; f < frames; ++f)
          if (block[f * 2] != 0.0f || block[f * 2 + 1] != 0.0f)
            captured_.insert(captured_.end(), block.begin() + f * 2, block.begin() + f * 2 + 2);
    });
  }
  ~MonitorCapture() { Finish(); }
  MonitorCapture(const MonitorCapture&) = delete;
  MonitorCapture& operator=(const MonitorCapture&) = delete;

  // Gives the monitor time to pass on the last frames, then stops.
  const std::vector<float>& Finish() {
    if (thread_.joinable()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(700));
      stop_.Set();
      thread_.join();
      device_->Stop();
      device_->Close();
    }
    return captured_;
  }

private:
  class FormatOnlySink final : public LSoundSink {
  public:
    FormatOnlySink(int32_t rate, int channels) : LSoundSink(rate, channels) {}
    void Write(const float*, int32_t frameCount) override { framesWritten_ += frameCount; }
  };

  std::unique_ptr<LCaptureDevice> device_;
  LEvent stop_;
  std::thread thread_;
  std::vector<float> captured_;
};

// How many frames of `played` (stereo) follow each other in `captured`
// unchanged, from the first frame of `played` found there; equal within
// `tolerance`, by default one 16-bit step (a 16-bit output keeps no more,
// and readers scale 16-bit samples by 1/32767).
inline size_t MatchingRun(const std::vector<float>& captured, const std::vector<float>& played,
                          float tolerance = 1.01f / 32768) {
  const size_t capturedFrames = captured.size() / 2;
  const size_t playedFrames = played.size() / 2;
  auto same = [&](size_t c, size_t p) {
    return std::abs(captured[c * 2] - played[p * 2]) <= tolerance &&
           std::abs(captured[c * 2 + 1] - played[p * 2 + 1]) <= tolerance;
  };
  if (playedFrames == 0) return 0;
  size_t start = 0;
  while (start < capturedFrames && !same(start, 0)) ++start;
  size_t n = 0;
  while (start + n < capturedFrames && n < playedFrames && same(start + n, n)) ++n;
  if (n < playedFrames && start + n < capturedFrames)
    ADD_FAILURE() << "frame " << n << " of the signal differs: " << captured[(start + n) * 2] << ","
                  << captured[(start + n) * 2 + 1] << " instead of " << played[n * 2] << "," << played[n * 2 + 1]
                  << "; found " << start << " frames into the capture";
  return n;
}

}  // namespace aurivo::test
