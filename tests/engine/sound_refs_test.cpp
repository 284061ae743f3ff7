// Counted sinks and sources: handles are never empty and the last one
// destroys the object.
#include <gtest/gtest.h>

#include "engine/SoundSink.h"
#include "engine/SoundSource.h"

namespace aurivo {
namespace {

// Test sink built at 8000 Hz with 2 channels, so it starts out not failed; its destructor bumps
// the caller's counter, which lets each test see exactly when the last handle deletes it, and
// Write counts frames only when the buffer is non-null.
class CountingSink : public LSoundSink {
public:
  explicit CountingSink(int* destroyed) : LSoundSink(8000, 2), destroyed_(destroyed) {}
  ~CountingSink() override { ++*destroyed_; }
  void Write(const float* frames, int32_t frameCount) override {
    if (frames) framesWritten_ += frameCount;
  }

private:
  int* destroyed_;
};

// Release leaves no empty handle: the sink is destroyed at once, and the handle then answers as a
// failed mono sink at 44100 Hz that accepts writes.
TEST(SoundSinkRef, ReleasedHandleHoldsFailedNullSink) {
  int destroyed = 0;
  LSoundSinkRef ref(new CountingSink(&destroyed));
  EXPECT_FALSE(ref->Failed());
  ref.Release();
  EXPECT_EQ(destroyed, 1);
  ASSERT_NE(ref.Get(), nullptr);
  EXPECT_TRUE(ref->Failed());
  EXPECT_EQ(ref->Channels(), 1);
  EXPECT_EQ(ref->SampleRate(), 44100);
  ref->Write(nullptr, 10);  // ignored
}

TEST(SoundSinkRef, LastHandleDestroysAndSelfAssignmentKeepsSink) {
  int destroyed = 0;
  LSoundSinkRef a(new CountingSink(&destroyed));
  {
    LSoundSinkRef b = a;
    // Self-assignment must keep the count unchanged; otherwise a.Release would destroy the sink
    // that b still uses.
    b = b;
    a.Release();
    EXPECT_EQ(destroyed, 0);
    const float frame[2] = {0.5f, -0.5f};
    // One stereo frame is two floats, so frameCount 1 counts as one frame written.
    b->Write(frame, 1);
    EXPECT_EQ(b->FramesWritten(), 1);
  }
  // b was the last handle, so leaving its scope destroys the sink exactly once.
  EXPECT_EQ(destroyed, 1);
}

TEST(SoundSinkRef, ZeroChannelsMarkSinkFailed) {
  class Plain : public LSoundSink {
  public:
    // Zero channels passed to the base constructor mark the sink failed, and Channels then reports
    // 1.
    Plain() : LSoundSink(44100, 0) {}
    void Write(const float*, int32_t) override {}
  };
  LSoundSinkRef ref(new Plain);
  EXPECT_TRUE(ref->Failed());
  EXPECT_EQ(ref->Channels(), 1);
}

TEST(SoundSourceRef, ReleasedHandleHoldsSharedSilentSource) {
  // The error source reads silence at 11025 Hz mono; after Release, and after a move, the handle
  // falls back to the one shared silent source.
  LSoundSourceRef ref = MakeErrorSource(kSourceCannotOpen);
  EXPECT_EQ(ref->Flags(), kSourceCannotOpen);
  EXPECT_EQ(ref->SampleRate(), 11025);
  EXPECT_EQ(ref->Channels(), 1);
  float out[4] = {1, 1, 1, 1};
  ref->Read(out, 4);
  for (float v : out) EXPECT_EQ(v, 0.0f);
  ref.Release();
  EXPECT_EQ(ref.Get(), LSilentSource::Shared());
  LSoundSourceRef moved = std::move(ref);
  EXPECT_EQ(ref.Get(), LSilentSource::Shared());
}

TEST(SoundSource, InvalidParametersAreCorrectedAndFlagged) {
  struct Row { int32_t rate; int channels; int32_t wantRate; int wantChannels; uint8_t wantFlags; };
  // A rate of zero or below becomes 44100 and zero channels become 1, each flagged invalid; a
  // valid row keeps its values and stays ok.
  const Row rows[] = {{0, 2, 44100, 2, kSourceInvalid}, {-5, 1, 44100, 1, kSourceInvalid},
                      {8000, 0, 8000, 1, kSourceInvalid}, {22050, 2, 22050, 2, kSourceOk}};
  class Plain : public LSoundSource {
  public:
    Plain(int32_t rate, int channels) : LSoundSource(rate, channels) {}
    void Read(float*, int32_t) override {}
    int64_t Position() override { return 0; }
    int64_t End() override { return 0; }
    void Seek(int64_t) override {}
  };
  for (const Row& row : rows) {
    Plain source(row.rate, row.channels);
    EXPECT_EQ(source.SampleRate(), row.wantRate);
    EXPECT_EQ(source.Channels(), row.wantChannels);
    EXPECT_EQ(source.Flags(), row.wantFlags);
  }
}

}  // namespace
}  // namespace aurivo
