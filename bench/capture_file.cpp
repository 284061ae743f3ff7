// Records "Record Streaming Audio" for a number of seconds and writes 16-bit
// stereo 44.1 kHz samples to standard output, as `parec --raw` does, so that
// capture_vs_parec.sh can compare their processor time.
// Usage: capture_file SECONDS > out.raw
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "engine/SampleConvert.h"
#include "engine/SoundDevice.h"

namespace {

class FormatSink final : public aurivo::LSoundSink {
public:
  FormatSink() : LSoundSink(44100, 2) {}
  void Write(const float*, int32_t frameCount) override { framesWritten_ += frameCount; }
};

}  // namespace

int main(int argc, char** argv) {
  using namespace aurivo;
  const int seconds = argc > 1 ? std::atoi(argv[1]) : 60;
  auto device = CreateCaptureDevice();
  LSoundSinkRef sink = MakeSink<FormatSink>();
  if (!device->Apply(device->SelectByName(kStreamingEntryName, kStreamingChannel)) || !device->Open(sink) ||
      !device->Start()) {
    std::fprintf(stderr, "capture_file: cannot open the streaming entry (error %d)\n", device->ErrorCode());
    return 1;
  }
  const int channels = device->Channels();
  std::vector<float> block(static_cast<size_t>(device->BlockFrames()) * channels);
  std::vector<uint8_t> pcm(block.size() * 2);
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  int32_t frames = 0;
  while (std::chrono::steady_clock::now() < end && device->Read(block.data(), frames, -1)) {
    const size_t samples = static_cast<size_t>(frames) * channels;
    FromFloat(LSampleFormat::kS16, block.data(), pcm.data(), samples);
    if (samples > 0 && write(STDOUT_FILENO, pcm.data(), samples * 2) < 0) break;
  }
  device->Stop();
  device->Close();
  return 0;
}
