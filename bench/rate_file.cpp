// Converts raw interleaved float32 audio from standard input to standard
// output through the program's conversion chains, for timing against other
// resamplers (bench/rate_vs_sox.sh).
//
//   rate_file source IN_RATE OUT_RATE CHANNELS   ConvertSource (63 taps; two stages below a quarter)
//   rate_file sink   IN_RATE OUT_RATE CHANNELS   ConvertSink (15 taps, primed and flushed)
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/FormatConvert.h"

namespace {

using namespace aurivo;

// The whole input, held in memory, as a file-like source.
class MemorySource final : public LSoundSource {
public:
  // frames_ counts whole frames; a trailing partial frame is never read.
  MemorySource(int32_t rate, int channels, std::vector<float> data)
      : LSoundSource(rate, channels), data_(std::move(data)), frames_(static_cast<int64_t>(data_.size()) / channels) {}
  void Read(float* out, int32_t frameCount) override {
    // For example, with 100 frames, position 90 and 32 requested, 10 are copied and 22 are zeroed.
    const int64_t have = std::max<int64_t>(0, std::min<int64_t>(frameCount, frames_ - position_));
    std::memcpy(out, data_.data() + position_ * channels_, sizeof(float) * static_cast<size_t>(have) * channels_);
    std::memset(out + have * channels_, 0, sizeof(float) * static_cast<size_t>(frameCount - have) * channels_);
    // Advances by the whole request even past the end, so later reads copy nothing and return
    // silence.
    position_ += frameCount;
  }
  int64_t Position() override { return position_; }
  int64_t End() override { return frames_; }
  void Seek(int64_t frame) override { position_ = frame; }

private:
  std::vector<float> data_;
  int64_t frames_;
  int64_t position_ = 0;
};

class StdoutSink final : public LSoundSink {
public:
  StdoutSink(int32_t rate, int channels) : LSoundSink(rate, channels) {}
  // A short write marks the sink failed, but framesWritten_ still counts the whole request.
  void Write(const float* frames, int32_t frameCount) override {
    if (std::fwrite(frames, sizeof(float) * channels_, static_cast<size_t>(frameCount), stdout) !=
        static_cast<size_t>(frameCount)) {
      SetFailed();
    }
    framesWritten_ += frameCount;
  }
};

// Reads in 65536-float chunks; bytes after the last whole float are dropped.
std::vector<float> ReadAll(FILE* in) {
  std::vector<float> data;
  std::vector<float> chunk(1 << 16);
  size_t got;
  while ((got = std::fread(chunk.data(), sizeof(float), chunk.size(), in)) > 0) {
    data.insert(data.end(), chunk.begin(), chunk.begin() + static_cast<ptrdiff_t>(got));
  }
  return data;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: rate_file source|sink IN_RATE OUT_RATE CHANNELS < in.f32 > out.f32\n");
    return 2;
  }
  const std::string mode = argv[1];
  const int32_t inRate = std::atoi(argv[2]);
  const int32_t outRate = std::atoi(argv[3]);
  const int channels = std::atoi(argv[4]);
  std::vector<float> data = ReadAll(stdin);
  // Keeps whole frames only: 10 samples with 3 channels become 9.
  data.resize(data.size() / channels * channels);
  const int32_t block = 8192;

  if (mode == "source") {
    LSoundSourceRef converted =
        ConvertSource(MakeSource<MemorySource>(inRate, channels, std::move(data)), outRate, channels);
    if (!converted->Usable()) return 1;
    std::vector<float> out(static_cast<size_t>(block) * channels);
    // The converted source's End gives the number of output frames to write.
    const int64_t frames = converted->End();
    for (int64_t done = 0; done < frames; done += block) {
      const int32_t n = static_cast<int32_t>(std::min<int64_t>(block, frames - done));
      converted->Read(out.data(), n);
      if (std::fwrite(out.data(), sizeof(float) * channels, static_cast<size_t>(n), stdout) != static_cast<size_t>(n)) {
        return 1;
      }
    }
  } else if (mode == "sink") {
    // Input is written at inRate and reaches stdout at outRate.
    LSoundSinkRef converted = ConvertSink(MakeSink<StdoutSink>(outRate, channels), inRate, channels);
    if (converted->Failed()) return 1;
    const int64_t frames = static_cast<int64_t>(data.size()) / channels;
    for (int64_t done = 0; done < frames; done += block) {
      converted->Write(data.data() + done * channels, static_cast<int32_t>(std::min<int64_t>(block, frames - done)));
    }
    if (converted->Failed()) return 1;
  } else {
    return 2;
  }
  // Buffered output is flushed here, so a late write error still gives status 1.
  return std::fflush(stdout) == 0 ? 0 : 1;
}
