// Conversion chains: ConvertSource and ConvertSink, their shape, timing
// (priming, flushing, truncation, seeking) and their block paths.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "ToneMeasure.h"
#include "engine/FormatConvert.h"
#include "support/AllocationCounter.h"
#include "support/TempDir.h"

namespace aurivo {
namespace {

// A file-like source over a buffer: zeros past the end, End() is the length.
class BufferSource final : public LSoundSource {
public:
  // Takes interleaved samples by value and moves them in; the length in frames is the sample count
  // divided by the channel count, so any trailing partial frame is never read.
  BufferSource(int32_t rate, int channels, std::vector<float> data)
      : LSoundSource(rate, channels), data_(std::move(data)) {}
  // Always fills frameCount frames and always advances position_, even past the end, so Position()
  // keeps counting into the zero tail. Example: length 3, position 2, a read of 3 gives frame 2
  // and then two zero frames, leaving the position at 5.
  void Read(float* out, int32_t frameCount) override {
    const int64_t frames = Length();
    for (int32_t i = 0; i < frameCount; ++i, ++position_) {
      for (int c = 0; c < channels_; ++c) {
        out[i * channels_ + c] = position_ < frames ? data_[position_ * channels_ + c] : 0.0f;
      }
    }
  }
  int64_t Position() override { return position_; }
  int64_t End() override { return Length(); }
  // Negative targets clamp to 0, but there is no upper clamp: a seek past the end simply reads
  // zeros.
  void Seek(int64_t frame) override { position_ = std::max<int64_t>(0, frame); }
  // Returns whatever the test set in `attached`, so a test can make the buffer look like a live
  // producer after the chain is built.
  bool ProducerAttached() override { return attached; }
  // Records the timeout and reports data at once without waiting, so a test can check that the
  // converted chain forwards the exact value.
  bool WaitForData(int32_t ms) override {
    lastWait = ms;
    return true;
  }

  bool attached = false;
  int32_t lastWait = -1;

private:
  int64_t Length() const { return static_cast<int64_t>(data_.size()) / channels_; }
  std::vector<float> data_;
  int64_t position_ = 0;
};

// Keeps what is written (in a vector the test owns) and the truncations.
class RecordingSink final : public LSoundSink {
public:
  // The data vector, and the optional truncation log, belong to the test and must outlive the
  // sink.
  RecordingSink(int32_t rate, int channels, std::vector<float>* data, std::vector<int64_t>* truncations = nullptr)
      : LSoundSink(rate, channels), data_(data), truncations_(truncations) {}
  // A null pointer writes nothing. Otherwise frameCount × channels samples are appended and
  // counted in framesWritten_.
  void Write(const float* frames, int32_t frameCount) override {
    if (!frames) return;
    data_->insert(data_->end(), frames, frames + static_cast<size_t>(frameCount) * channels_);
    framesWritten_ += frameCount;
  }
  // Logs the requested frame, then shrinks the data to at most frame × channels samples; it never
  // grows it, so a cut past the end keeps everything. framesWritten_ becomes the requested frame
  // even when that is beyond what was written.
  void Truncate(int64_t frame) override {
    if (truncations_) truncations_->push_back(frame);
    data_->resize(std::min(data_->size(), static_cast<size_t>(frame) * channels_));
    framesWritten_ = frame;
  }
  // Exposes the protected SetFailed so a test can make the downstream fail between two writes.
  void Fail() { SetFailed(); }

private:
  std::vector<float>* data_;
  std::vector<int64_t>* truncations_;
};

// Every source the tests convert is this buffer wrapped by MakeSource.
LSoundSourceRef MakeBuffer(int32_t rate, int channels, std::vector<float> data) {
  return MakeSource<BufferSource>(rate, channels, std::move(data));
}

// Reads at most `block` frames per call, and the last call takes only what is left. Example: 7000
// frames in blocks of 999 are seven reads of 999 and one of 7; a block of 20000 becomes a single
// read of 7000.
std::vector<float> ReadFrames(LSoundSource& source, int64_t frames, int32_t block) {
  std::vector<float> out(static_cast<size_t>(frames) * source.Channels());
  for (int64_t done = 0; done < frames;) {
    const int32_t n = static_cast<int32_t>(std::min<int64_t>(block, frames - done));
    source.Read(out.data() + done * source.Channels(), n);
    done += n;
  }
  return out;
}

// Deterministic for a given seed; values lie in [−0.9, 0.9).
std::vector<float> Noise(size_t samples, unsigned seed) {
  std::mt19937 random(seed);
  std::uniform_real_distribution<float> noise(-0.9f, 0.9f);
  std::vector<float> out(samples);
  for (float& v : out) v = noise(random);
  return out;
}

// "rate 8000 < rate 16000 < source": the chain from the outside in.
std::string Describe(LSoundSource* source) {
  // Starts at the outermost stage and follows each stage's upstream until it reaches a stage that
  // is neither a rate nor a channel converter; that stage is printed as "source".
  std::string text;
  while (true) {
    if (auto* rate = dynamic_cast<LRateConvertSource*>(source)) {
      text += "rate " + std::to_string(rate->SampleRate()) + " < ";
      // Every rate stage on the source side must use the source tap count and the exact plan mode;
      // this is checked while the chain is walked.
      EXPECT_EQ(rate->Converter().Taps(), kSourceConverterTaps);
      EXPECT_EQ(rate->Converter().PlanMode(), LRateConverter::Mode::kExact);
      source = rate->Upstream().Get();
    } else if (auto* channels = dynamic_cast<LChannelConvertSource*>(source)) {
      text += "channels " + std::to_string(channels->Channels()) + " < ";
      source = channels->Upstream().Get();
    } else {
      return text + "source";
    }
  }
}

TEST(ConvertSource, ChainShape) {
  struct Row { int32_t rate; int channels; int32_t wantRate; int wantChannels; const char* chain; };
  // The rows show that the rate stages run at the smaller of the two channel counts. A downmix
  // sits inside the rate stage, as in 2 → 1, and an upmix sits outside it. 44100 → 8000 takes two
  // stages through 16000, while an exact quarter such as 44100 → 11025 takes one.
  const Row rows[] = {
      {44100, 2, 44100, 2, "source"},
      {44100, 2, 22050, 1, "rate 22050 < channels 1 < source"},
      {44100, 2, 8000, 2, "rate 8000 < rate 16000 < source"},
      {48000, 1, 11025, 1, "rate 11025 < rate 22050 < source"},
      {44100, 1, 11025, 1, "rate 11025 < source"},  // exactly a quarter: one stage
      {44100, 1, 48000, 2, "channels 2 < rate 48000 < source"},
      {44100, 6, 11025, 2, "rate 11025 < channels 2 < source"},
      {8000, 1, 44100, 6, "channels 6 < rate 44100 < source"},
      {22050, 2, 22050, 8, "channels 8 < source"},
  };
  for (const Row& row : rows) {
    // An empty buffer is enough, because only the shape and the reported format are checked.
    LSoundSourceRef source = MakeBuffer(row.rate, row.channels, {});
    LSoundSourceRef converted = ConvertSource(source, row.wantRate, row.wantChannels);
    EXPECT_EQ(Describe(converted.Get()), row.chain);
    EXPECT_EQ(converted->SampleRate(), row.wantRate);
    EXPECT_EQ(converted->Channels(), row.wantChannels);
    EXPECT_TRUE(converted->Usable());
  }
}

TEST(ConvertSource, InvalidSourceOrRequestGivesSilence) {
  LSoundSourceRef failed = MakeErrorSource(kSourceCannotOpen);
  // A source opened in error keeps its flag through conversion, yet reports the requested rate and
  // channels and reads silence.
  LSoundSourceRef converted = ConvertSource(failed, 48000, 2);
  EXPECT_EQ(converted->Flags(), kSourceCannotOpen);
  EXPECT_EQ(converted->SampleRate(), 48000);
  EXPECT_EQ(converted->Channels(), 2);
  float out[8] = {1, 1, 1, 1, 1, 1, 1, 1};
  converted->Read(out, 4);
  for (float v : out) EXPECT_EQ(v, 0.0f);

  // A rate of 0, or a channel count of 0 or 256, yields a source flagged invalid.
  for (const auto& [rate, channels] : {std::pair{0, 2}, std::pair{44100, 0}, std::pair{44100, 256}}) {
    LSoundSourceRef bad = ConvertSource(MakeBuffer(44100, 2, {}), rate, channels);
    EXPECT_EQ(bad->Flags(), kSourceInvalid);
  }
}

TEST(ConvertSource, TonesThroughTheChain) {
  struct Row { int32_t rate; int channels; int32_t wantRate; int wantChannels; double frequency; double gainDb; };
  // Levels within 0.1 dB (one or two 63-tap stages, measured under 0.01 dB);
  // a tone above the new Nyquist must fall at least 55 dB (measured 58.1 dB
  // for 5 kHz through 44100 → 16000 → 8000).
  const Row rows[] = {{44100, 2, 8000, 2, 1000, 0.0},     {44100, 2, 8000, 1, 1000, 0.0},
                      {8000, 1, 44100, 2, 1000, 0.0},     {48000, 2, 44100, 2, 1000, 0.0},
                      {44100, 1, 8000, 1, 5000, -55.0}};
  for (const Row& row : rows) {
    SCOPED_TRACE(std::to_string(row.rate) + " -> " + std::to_string(row.wantRate) + " " +
                 std::to_string(row.frequency));
    // Two seconds of mono sine at amplitude 0.5. Each sample is then repeated across all input
    // channels, so every channel is identical.
    std::vector<float> tone = test::MakeSine(row.frequency, row.rate, static_cast<size_t>(row.rate) * 2, 1);
    std::vector<float> interleaved;
    for (float v : tone) interleaved.insert(interleaved.end(), static_cast<size_t>(row.channels), v);
    LSoundSourceRef converted = ConvertSource(MakeBuffer(row.rate, row.channels, interleaved), row.wantRate,
                                              row.wantChannels);
    // End scales exactly: two seconds of input give 2 × wantRate output frames.
    EXPECT_EQ(converted->End(), int64_t{row.wantRate} * 2);
    const std::vector<float> out = ReadFrames(*converted, converted->End(), 4096);
    for (int ch = 0; ch < row.wantChannels; ++ch) {
      // The measurement runs from a quarter second in and lasts one second, well away from both
      // ends.
      const size_t begin = static_cast<size_t>(row.wantRate) / 4;
      const size_t end = begin + static_cast<size_t>(row.wantRate);
      if (row.gainDb < 0) {
        const double rms = test::RmsOf(out, row.wantChannels, ch, begin, end);
        // A 0.5-amplitude sine has an RMS of 0.5/√2 ≈ 0.354. The stopband row requires what
        // remains to be at least 55 dB below that.
        EXPECT_LT(20 * std::log10(rms / (0.5 / std::sqrt(2.0))), row.gainDb);
      } else {
        const test::ToneFit fit = test::FitTone(out, row.wantChannels, ch, row.frequency, row.wantRate, begin, end);
        // The fitted amplitude relative to the input's 0.5 must stay within 0.1 dB. Because a
        // frequency error would lower the fit, this also checks the pitch.
        EXPECT_NEAR(fit.Db() - 20 * std::log10(0.5), row.gainDb, 0.1);
      }
    }
  }
}

TEST(ConvertSource, PositionEndAndSeekMapThroughTheRatio) {
  struct Row { int32_t rate; int32_t wantRate; };
  const Row rows[] = {{44100, 48000}, {48000, 44100}, {44100, 8000}, {8000, 44100}};
  for (const Row& row : rows) {
    SCOPED_TRACE(std::to_string(row.rate) + " -> " + std::to_string(row.wantRate));
    // rate × 2 samples are one second of stereo, which is why End() must equal wantRate.
    const std::vector<float> data = Noise(static_cast<size_t>(row.rate) * 2, 11);
    LSoundSourceRef straight = ConvertSource(MakeBuffer(row.rate, 2, data), row.wantRate, 2);
    EXPECT_EQ(straight->End(), int64_t{row.wantRate});
    const std::vector<float> reference = ReadFrames(*straight, row.wantRate, 4096);
    EXPECT_EQ(straight->Position(), row.wantRate);

    // Seeded random seeks read the same frames as the straight pass.
    LSoundSourceRef seeking = ConvertSource(MakeBuffer(row.rate, 2, data), row.wantRate, 2);
    std::mt19937 random(5);
    // Seek targets stop 2000 frames short of the end, leaving room for the 1500-frame read.
    std::uniform_int_distribution<int64_t> where(0, row.wantRate - 2000);
    for (int i = 0; i < 12; ++i) {
      const int64_t frame = where(random);
      seeking->Seek(frame);
      EXPECT_EQ(seeking->Position(), frame);
      // Reads of 377 frames cross many internal block boundaries, and the frames must still match
      // the straight pass exactly.
      const std::vector<float> got = ReadFrames(*seeking, 1500, 377);
      const std::vector<float> want(reference.begin() + frame * 2, reference.begin() + (frame + 1500) * 2);
      ASSERT_EQ(got, want) << "seek to " << frame;
      EXPECT_EQ(seeking->Position(), frame + 1500);
    }
    // A negative seek clamps to frame 0.
    seeking->Seek(-5);
    EXPECT_EQ(seeking->Position(), 0);
  }
}

TEST(ConvertSource, ZeroDelayKeepsTheFirstFrames) {
  // Impulses on input frames 0 and 441 come out on output frames 0 and 480
  // as the centre tap: nothing at the start is lost and nothing shifts.
  std::vector<float> data(4410, 0.0f);
  data[0] = 1.0f;
  data[441] = 1.0f;
  // At 44100 → 48000 the input frame 441 falls exactly on output frame 480, since 441 × 48000 /
  // 44100 = 480.
  LSoundSourceRef converted = ConvertSource(MakeBuffer(44100, 1, data), 48000, 1);
  const std::vector<float> out = ReadFrames(*converted, converted->End(), 1000);
  ASSERT_EQ(out.size(), 4800u);
  EXPECT_FLOAT_EQ(out[0], 0.975f);
  EXPECT_FLOAT_EQ(out[480], 0.975f);
  // No output sample may exceed the level the impulses produce, so nothing around them overshoots.
  for (size_t i = 0; i < out.size(); ++i) EXPECT_LE(std::fabs(out[i]), 0.975f) << i;
}

TEST(ConvertSource, AgreesWithSox) {
  // The comparison runs only where the sox program is on the path.
  if (!test::HaveProgram("sox")) GTEST_SKIP() << "sox not installed";
  // Four tones inside the passband of both resamplers; sox's own filter is
  // linear-phase and delay-compensated, so the two outputs should match
  // frame for frame up to the differences of the filters.
  struct Row { int32_t rate, wantRate; double minSnrDb; };
  // Measured agreement: 65.1, 72.5, 59.3 and 61.0 dB (a one-frame shift
  // would bring it near 0 dB); thresholds sit 4-5 dB below.
  const Row rows[] = {{48000, 44100, 60}, {44100, 48000, 67}, {44100, 22050, 55}, {44100, 8000, 56}};
  test::TempDir dir;
  for (const Row& row : rows) {
    SCOPED_TRACE(std::to_string(row.rate) + " -> " + std::to_string(row.wantRate));
    // Tones sit at 5, 30, 60 and 100 % of 70 % of the new Nyquist. For 8000 Hz that is 140, 840,
    // 1680 and 2800 Hz; four tones of 0.2 peak at 0.8 at most.
    const double top = 0.7 * row.wantRate / 2;
    std::vector<float> signal(static_cast<size_t>(row.rate), 0.0f);
    for (double frequency : {0.05 * top, 0.3 * top, 0.6 * top, top}) {
      const std::vector<float> tone = test::MakeSine(frequency, row.rate, signal.size(), 1, 0.2);
      for (size_t i = 0; i < signal.size(); ++i) signal[i] += tone[i];
    }
    const std::string in = dir.File("in.f32");
    const std::string out = dir.File("out.f32");
    FILE* file = std::fopen(in.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(std::fwrite(signal.data(), sizeof(float), signal.size(), file), signal.size());
    std::fclose(file);
    // sox reads and writes headerless mono 32-bit float, and `rate -v` selects its
    // very-high-quality resampler.
    const std::string command = "sox -V1 -t f32 -r " + std::to_string(row.rate) + " -c 1 '" + in + "' -t f32 '" +
                                out + "' rate -v " + std::to_string(row.wantRate);
    ASSERT_EQ(test::RunCommand(command), 0) << command;
    // The buffer is 16 frames larger than expected, so output from sox that runs too long shows up
    // in the size assertion rather than being cut off silently.
    std::vector<float> theirs(static_cast<size_t>(row.wantRate) + 16);
    file = std::fopen(out.c_str(), "rb");
    ASSERT_NE(file, nullptr);
    theirs.resize(std::fread(theirs.data(), sizeof(float), theirs.size(), file));
    std::fclose(file);
    ASSERT_EQ(theirs.size(), static_cast<size_t>(row.wantRate));

    LSoundSourceRef converted = ConvertSource(MakeBuffer(row.rate, 1, signal), row.wantRate, 1);
    const std::vector<float> ours = ReadFrames(*converted, row.wantRate, 4096);
    // Away from the ends, where each side pads differently.
    double signalPower = 0, errorPower = 0;
    // Only the middle 80 % of the frames is compared.
    for (size_t i = theirs.size() / 10; i < theirs.size() * 9 / 10; ++i) {
      signalPower += static_cast<double>(theirs[i]) * theirs[i];
      errorPower += (static_cast<double>(ours[i]) - theirs[i]) * (static_cast<double>(ours[i]) - theirs[i]);
    }
    // The ratio of signal power to difference power, in dB.
    const double snrDb = 10 * std::log10(signalPower / errorPower);
    EXPECT_GT(snrDb, row.minSnrDb);
  }
}

TEST(ConvertSource, OddReadSizesMatchOneBigRead) {
  const std::vector<float> data = Noise(44100 * 2, 21);
  LSoundSourceRef whole = ConvertSource(MakeBuffer(44100, 2, data), 8000, 1);
  // The reference is one read of 7000 frames. The blocks below include 1 frame, and 20000 frames,
  // which is larger than the total.
  const std::vector<float> reference = ReadFrames(*whole, 7000, 7000);
  for (int32_t block : {1, 13, 999, 20000}) {
    LSoundSourceRef pieces = ConvertSource(MakeBuffer(44100, 2, data), 8000, 1);
    EXPECT_EQ(ReadFrames(*pieces, 7000, block), reference) << block;
  }
}

TEST(ConvertSource, LiveSourcesAreAskedOnlyForWhatIsNeeded) {
  auto* buffer = new BufferSource(44100, 2, Noise(44100 * 2, 4));
  LSoundSourceRef upstream(buffer);
  LSoundSourceRef converted = ConvertSource(upstream, 48000, 2);
  // The flag is set only after the chain exists, so ProducerAttached must be answered live through
  // the chain rather than captured at build time.
  buffer->attached = true;
  EXPECT_TRUE(converted->ProducerAttached());
  EXPECT_TRUE(converted->WaitForData(250));
  EXPECT_EQ(buffer->lastWait, 250);
  std::vector<float> out(480 * 2);
  converted->Read(out.data(), 480);
  // The 480th output frame is centred on input 479·147 div 160 = 440; its
  // window reaches 31 frames past that.
  EXPECT_EQ(buffer->Position(), 440 + 31 + 1);
}

// A recorder's ring seen from the reading side: frames arrive in pieces,
// End() is what has arrived, and a read beyond it would have to wait for
// audio that may never come (the stream has paused). Such reads are counted.
class ArrivingSource final : public LSoundSource {
public:
  // Read still copies from data_ when it runs past `arrived`, so an overread changes only the
  // count, not the converted frames.
  ArrivingSource(int32_t rate, int channels, std::vector<float> data)
      : LSoundSource(rate, channels), data_(std::move(data)) {}
  void Read(float* out, int32_t frameCount) override {
    if (position_ + frameCount > arrived) ++overreads;
    for (int32_t i = 0; i < frameCount; ++i, ++position_)
      for (int c = 0; c < channels_; ++c) out[i * channels_ + c] = data_[position_ * channels_ + c];
  }
  int64_t Position() override { return position_; }
  int64_t End() override { return arrived; }
  // Seeking is ignored; the test only reads forwards.
  void Seek(int64_t) override {}
  bool ProducerAttached() override { return true; }

  int64_t arrived = 0;
  int overreads = 0;

private:
  std::vector<float> data_;
  int64_t position_ = 0;
};

// The session reads End() − Position() frames whenever audio has arrived.
// At every output format the recording options offer, that must never
// wait for more input, must deliver the same frames as one straight
// conversion, and must hold back no more than the filters' look-ahead.
TEST(ConvertSource, LiveReadsUpToEndNeverWaitForInput) {
  struct Case {
    int32_t rate;
    int channels;
  };
  const Case cases[] = {{8000, 1}, {8000, 2}, {11025, 1}, {11025, 2}, {16000, 2}, {22050, 1},
                        {22050, 2}, {32000, 2}, {44100, 1}, {48000, 1}, {48000, 2}, {96000, 2}};
  // One second of stereo input at 44100 Hz.
  const int32_t inputFrames = 44100;
  const std::vector<float> data = Noise(size_t{inputFrames} * 2, 31);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.rate) + " Hz, " + std::to_string(c.channels) + " channels");
    // Enough data past the arrived part for the reference's own look-ahead.
    auto* live = new ArrivingSource(44100, 2, data);
    // The live chain and a reference over a plain buffer convert the same data to the same format.
    LSoundSourceRef converted = ConvertSource(LSoundSourceRef(live), c.rate, c.channels);
    LSoundSourceRef reference = ConvertSource(MakeBuffer(44100, 2, data), c.rate, c.channels);
    std::mt19937 random(static_cast<unsigned>(c.rate + c.channels));
    std::vector<float> delivered;
    std::vector<float> block(size_t{8192} * c.channels);
    // Arrivals come in random steps of 1 to 1500 frames and stop once 42100 frames are passed. The
    // largest total is therefore 43599, which is still inside the 44100 frames of data.
    for (int64_t arrived = 0; arrived < inputFrames - 2000;) {
      arrived += std::uniform_int_distribution<int64_t>(1, 1500)(random);
      live->arrived = arrived;
      // Drains what End() − Position() says is available, in pieces of at most 8192 frames, until
      // nothing is left, as the session does.
      for (int64_t left; (left = converted->End() - converted->Position()) > 0;) {
        const int32_t n = static_cast<int32_t>(std::min<int64_t>(left, 8192));
        converted->Read(block.data(), n);
        delivered.insert(delivered.end(), block.begin(), block.begin() + int64_t{n} * c.channels);
      }
      // No read in this drain may have reached past the input that had arrived.
      ASSERT_EQ(live->overreads, 0) << "a read waited for input after " << arrived << " frames";
    }
    const int64_t frames = static_cast<int64_t>(delivered.size()) / c.channels;
    // Everything but the look-ahead of one or two 63-tap stages came out.
    const int64_t expected = int64_t{live->arrived} * c.rate / 44100;
    EXPECT_LE(frames, expected);
    // At most the half-windows of two 63-tap stages, 32 frames each, may be held back, scaled to
    // the faster rate. Example: at 96000 Hz this is 2 × 32 × 96000 / 44100 = 139 frames, and 2
    // less gives a lower bound 137 below the maximum.
    EXPECT_GE(frames, expected - 2 * 32 * std::max(c.rate, 44100) / 44100 - 2);
    // The pieces delivered live must equal a straight conversion of the same frames.
    EXPECT_EQ(delivered, ReadFrames(*reference, frames, 4096));
  }
}

TEST(ConvertSource, ReadAllocatesNothing) {
  LSoundSourceRef converted = ConvertSource(MakeBuffer(44100, 6, Noise(44100 * 6, 2)), 8000, 2);
  LSoundSourceRef up = ConvertSource(MakeBuffer(8000, 1, Noise(8000, 3)), 48000, 2);
  std::vector<float> out(20000 * 2);
  // A first read of 100 frames on each chain happens before the counter starts.
  converted->Read(out.data(), 100);
  up->Read(out.data(), 100);
  test::ScopedAllocationCounter counter;
  // The output buffer holds 20000 stereo frames, which is enough for the largest read on either
  // two-channel chain.
  for (int32_t n : {8192, 1, 20000, 4410}) {
    converted->Read(out.data(), n);
    up->Read(out.data(), n);
  }
  // A seek and the read after it are counted as well.
  converted->Seek(1234);
  converted->Read(out.data(), 5000);
  EXPECT_EQ(counter.Count(), 0u);
}

// --- sinks ---------------------------------------------------------------------

std::string Describe(LSoundSink* sink) {
  // Walks from the device-facing stage down to the final sink; each rate stage must use the sink
  // tap count.
  std::string text;
  while (true) {
    if (auto* rate = dynamic_cast<LRateConvertSink*>(sink)) {
      // A rate stage is printed with its own channel count, showing which side of the channel
      // stage it runs on.
      text += "rate " + std::to_string(rate->SampleRate()) + "x" + std::to_string(rate->Channels()) + " > ";
      EXPECT_EQ(rate->Converter().Taps(), kSinkConverterTaps);
      sink = rate->Downstream().Get();
    } else if (auto* channels = dynamic_cast<LChannelConvertSink*>(sink)) {
      text += "channels " + std::to_string(channels->Channels()) + " > ";
      sink = channels->Downstream().Get();
    } else {
      return text + "sink";
    }
  }
}

TEST(ConvertSink, ChainShape) {
  struct Row { int32_t sinkRate; int sinkChannels; int32_t deviceRate; int deviceChannels; const char* chain; };
  // As on the source side, the rate stage runs at the smaller channel count. Six device channels
  // are reduced before resampling, and a single device channel is resampled before it is spread to
  // two.
  const Row rows[] = {
      {44100, 2, 44100, 2, "sink"},
      {44100, 2, 48000, 6, "channels 6 > rate 48000x2 > sink"},
      {44100, 2, 48000, 1, "rate 48000x1 > channels 1 > sink"},
      {44100, 1, 48000, 1, "rate 48000x1 > sink"},
      {44100, 1, 44100, 2, "channels 2 > sink"},
  };
  for (const Row& row : rows) {
    std::vector<float> data;
    LSoundSinkRef converted =
        ConvertSink(MakeSink<RecordingSink>(row.sinkRate, row.sinkChannels, &data), row.deviceRate, row.deviceChannels);
    EXPECT_EQ(Describe(converted.Get()), row.chain);
    EXPECT_EQ(converted->SampleRate(), row.deviceRate);
    EXPECT_EQ(converted->Channels(), row.deviceChannels);
    EXPECT_FALSE(converted->Failed());
  }
  std::vector<float> data;
  // A zero device rate or zero device channel count gives a failed chain.
  EXPECT_TRUE(ConvertSink(MakeSink<RecordingSink>(44100, 2, &data), 0, 2)->Failed());
  EXPECT_TRUE(ConvertSink(MakeSink<RecordingSink>(44100, 2, &data), 48000, 0)->Failed());
}

// Outputs a converter sink makes from L input frames, flushed: the buffer
// holds 7 + L + 8 frames, so the k with floor(k·S/P) ≤ L.
int64_t FlushedOutputs(int64_t frames, int64_t phases, int64_t step) { return ((frames + 1) * phases - 1) / step + 1; }

TEST(ConvertSink, PrimingAlignsAndFinishingFlushes) {
  struct Row { int32_t deviceRate; int32_t sinkRate; int64_t impulseAt; };
  const Row rows[] = {{48000, 44100, 480}, {44100, 48000, 441}, {8000, 44100, 80}, {44100, 22050, 882}};
  for (const Row& row : rows) {
    SCOPED_TRACE(std::to_string(row.deviceRate) + " -> " + std::to_string(row.sinkRate));
    std::vector<float> data;
    LSoundSinkRef converted = ConvertSink(MakeSink<RecordingSink>(row.sinkRate, 1, &data), row.deviceRate, 1);
    const LRateConverter& converter = dynamic_cast<LRateConvertSink&>(*converted).Converter();
    // P and S come from the converter itself, so the count formulas hold whatever table the plan
    // chose.
    const int64_t p = converter.Phases();
    const int64_t s = converter.Step();
    // Phase 0, tap 7 is the coefficient an impulse on an exact output instant comes out as.
    const float centre = converter.Coefficient(0, 7);
    // Impulses at device frames 0 and impulseAt, where an output frame falls
    // exactly (impulseAt·P divisible by S), of a 2000-frame write.
    std::vector<float> input(2000, 0.0f);
    input[0] = 1.0f;
    input[static_cast<size_t>(row.impulseAt)] = 1.0f;
    converted->Write(input.data(), 2000);
    EXPECT_EQ(converted->FramesWritten(), 2000);
    // Before the flush the last 8 input frames have not reached the centre.
    EXPECT_EQ(static_cast<int64_t>(data.size()), ((2000 - 8 + 1) * p - 1) / s + 1);
    // Releasing the last reference finishes the sink, which flushes the remaining 8 frames into
    // the recorder.
    converted.Release();
    // At P = 147 and S = 160 this is (2001 × 147 − 1) / 160 + 1 = 1839 outputs.
    ASSERT_EQ(static_cast<int64_t>(data.size()), FlushedOutputs(2000, p, s));
    // Zero delay: an impulse on an output instant comes out as the centre tap there.
    const int64_t mapped = row.impulseAt * p / s;
    EXPECT_FLOAT_EQ(data[0], centre);
    EXPECT_FLOAT_EQ(data[static_cast<size_t>(mapped)], centre);
    for (size_t i = 0; i < data.size(); ++i) {
      EXPECT_LE(std::fabs(data[i]), centre + 1e-6f) << i;
    }
  }
}

TEST(ConvertSink, TruncateFlushesMapsAndRestarts) {
  std::vector<float> data;
  std::vector<int64_t> truncations;
  // Stereo 48000 Hz device frames become stereo 44100 Hz sink frames.
  LSoundSinkRef converted = ConvertSink(MakeSink<RecordingSink>(44100, 2, &data, &truncations), 48000, 2);
  const LRateConverter& converter = dynamic_cast<LRateConvertSink&>(*converted).Converter();
  const float centre = converter.Coefficient(0, 7);
  const std::vector<float> noise = Noise(1000 * 2, 8);
  converted->Write(noise.data(), 1000);
  converted->Truncate(500);
  // The filter is flushed first, then the sink cut at 500 × 147 div 160 = 459.
  ASSERT_EQ(truncations, std::vector<int64_t>{459});
  EXPECT_EQ(data.size(), 459u * 2);
  // FramesWritten counts device frames, so it reports the 500 that were asked for, not the 459 at
  // the sink.
  EXPECT_EQ(converted->FramesWritten(), 500);
  // Restarted with 7 silent frames at phase 0: an impulse written next lands
  // on frame 459 as the centre tap, nothing leaks from before the cut.
  std::vector<float> impulse(200 * 2, 0.0f);
  // The two channels get opposite signs, so each channel is checked separately.
  impulse[0] = 1.0f;
  impulse[1] = -1.0f;
  converted->Write(impulse.data(), 200);
  ASSERT_GT(data.size(), 470u * 2);
  EXPECT_FLOAT_EQ(data[459 * 2], centre);
  EXPECT_FLOAT_EQ(data[459 * 2 + 1], -centre);
  // Every sample from output frame 467 on must be exactly zero: only silence follows the impulse,
  // and none of the noise written before the cut may come back.
  for (size_t i = 467 * 2; i < data.size(); ++i) EXPECT_EQ(data[i], 0.0f) << i;
  // A cut beyond what was written keeps everything.
  converted->Truncate(100000);
  // After the cut the chain had seen 500 + 200 = 700 device frames, which map to 700 × 147 / 160 =
  // 643. The recorder does not grow its data, so nothing is lost.
  EXPECT_EQ(truncations.back(), 700 * 147 / 160);
}

TEST(ConvertSink, OddWriteSizesMatchOneBigWrite) {
  const std::vector<float> noise = Noise(30000 * 6, 12);
  // The sink is destroyed at the end of the inner scope, which flushes it before the recorded data
  // is returned.
  auto run = [&](int32_t block) {
    std::vector<float> data;
    {
      LSoundSinkRef converted = ConvertSink(MakeSink<RecordingSink>(44100, 2, &data), 48000, 6);
      // The last block is shorter. Example: with 4097 there are seven full blocks, 28679 frames,
      // then one of 1321.
      for (int32_t done = 0; done < 30000; done += block) {
        converted->Write(noise.data() + static_cast<size_t>(done) * 6, std::min(block, 30000 - done));
      }
    }
    return data;
  };
  const std::vector<float> reference = run(30000);
  // (30001 × 147 − 1) / 160 + 1 = 27564 frames, 55128 stereo samples.
  EXPECT_EQ(static_cast<int64_t>(reference.size()), FlushedOutputs(30000, 147, 160) * 2);
  for (int32_t block : {1, 17, 4097, 8192}) EXPECT_EQ(run(block), reference) << block;
}

TEST(ConvertChains, RandomRatePairsKeepTheirFrameCounts) {
  // Awkward pairs (large P, quantised tables, ratios up to 64) in both
  // directions: lengths follow the plan and every sample stays finite.
  std::mt19937 random(17);
  std::uniform_int_distribution<int32_t> rates(4000, 200000);
  for (int i = 0; i < 40; ++i) {
    const int32_t in = rates(random);
    // Every eighth pair divides the output rate by 16, giving large ratios, and the result is
    // never below 1000 Hz. Example: 160000 / 16 = 10000.
    const int32_t out = std::max(1000, rates(random) / (i % 8 == 0 ? 16 : 1));
    SCOPED_TRACE(std::to_string(in) + " -> " + std::to_string(out));
    const std::vector<float> data = Noise(3000 * 2, static_cast<unsigned>(i));

    LSoundSourceRef converted = ConvertSource(MakeBuffer(in, 2, data), out, 2);
    ASSERT_TRUE(converted->Usable());
    const int64_t end = converted->End();
    // Exact ratio: End is 3000·O/I rounded down, through one or two stages.
    EXPECT_NEAR(static_cast<double>(end), 3000.0 * out / in, 1.0);
    // The read runs 100 frames past End(), so the zero tail is checked for finite values too.
    const std::vector<float> read = ReadFrames(*converted, end + 100, 1024);
    for (float v : read) ASSERT_TRUE(std::isfinite(v));

    std::vector<float> written;
    {
      // The reverse direction: device frames at `in` are converted to a sink at `out`.
      LSoundSinkRef sink = ConvertSink(MakeSink<RecordingSink>(out, 2, &written), in, 2);
      ASSERT_FALSE(sink->Failed());
      const LRateConverter& converter = dynamic_cast<LRateConvertSink&>(*sink).Converter();
      const int64_t p = converter.Phases();
      const int64_t s = converter.Step();
      sink->Write(data.data(), 3000);
      // Release flushes the chain; the recorded count must then match the formula for this
      // converter's P and S.
      sink.Release();
      EXPECT_EQ(static_cast<int64_t>(written.size()) / 2, FlushedOutputs(3000, p, s));
    }
    for (float v : written) ASSERT_TRUE(std::isfinite(v));
  }
}

TEST(ConvertSink, FailedDownstreamPropagates) {
  std::vector<float> data;
  LSoundSinkRef failed(new LNullSink);
  // A downstream that already reports failure makes the whole chain report failure.
  EXPECT_TRUE(ConvertSink(failed, 48000, 2)->Failed());

  for (int deviceChannels : {1, 2, 6}) {
    auto* recorder = new RecordingSink(44100, 2, &data);
    LSoundSinkRef converted = ConvertSink(LSoundSinkRef(recorder), 48000, deviceChannels);
    std::vector<float> block(4096 * static_cast<size_t>(deviceChannels), 0.1f);
    converted->Write(block.data(), 4096);
    EXPECT_FALSE(converted->Failed());
    // Failing the recorder between two writes must surface through every stage on the next write,
    // for 1, 2 and 6 device channels.
    recorder->Fail();
    converted->Write(block.data(), 4096);
    EXPECT_TRUE(converted->Failed()) << deviceChannels;
  }
}

TEST(ConvertSink, WriteAndTruncateAllocateNothing) {
  std::vector<float> data;
  // Capacity is reserved up front so that appends to the test's vectors are not counted. clear()
  // keeps that capacity from one pass to the next.
  data.reserve(1 << 22);
  std::vector<int64_t> truncations;
  truncations.reserve(16);
  for (int deviceChannels : {1, 2, 6}) {
    LSoundSinkRef converted = ConvertSink(MakeSink<RecordingSink>(44100, 2, &data, &truncations), 48000, deviceChannels);
    const std::vector<float> block = Noise(20000 * static_cast<size_t>(deviceChannels), 1);
    test::ScopedAllocationCounter counter;
    for (int32_t n : {8192, 1, 20000, 333}) converted->Write(block.data(), n);
    // The truncation, and the write that restarts the chain after it, are counted too.
    converted->Truncate(100);
    converted->Write(block.data(), 8192);
    EXPECT_EQ(counter.Count(), 0u) << deviceChannels;
    data.clear();
  }
}

}  // namespace
}  // namespace aurivo
