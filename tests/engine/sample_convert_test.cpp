// Stored sample formats to float and back.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "engine/SampleConvert.h"

namespace aurivo {
namespace {

TEST(SampleConvert, IntegerToFloatScales) {
  struct Row {
    LSampleFormat format;
    std::vector<uint8_t> bytes;
    float expected;
  };
  const Row rows[] = {
      {LSampleFormat::kU8, {128}, 0.0f},
      {LSampleFormat::kU8, {255}, 127 * 0.007874016f},
      {LSampleFormat::kU8, {0}, -128 * 0.007874016f},
      {LSampleFormat::kS16, {0xFF, 0x7F}, 32767 * 3.0518509e-5f},
      {LSampleFormat::kS16, {0x00, 0x80}, -32768 * 3.0518509e-5f},
      {LSampleFormat::kS16BE, {0x7F, 0xFF}, 32767 * 3.0518509e-5f},
      {LSampleFormat::kS24, {0xFF, 0xFF, 0x7F}, static_cast<float>(0x7FFFFF00 * 4.656612875245797e-10)},
      {LSampleFormat::kS24BE, {0x80, 0x00, 0x00}, -1.0f},
      {LSampleFormat::kS32, {0xFF, 0xFF, 0xFF, 0x7F}, 1.0f},
      {LSampleFormat::kS32BE, {0xC0, 0x00, 0x00, 0x00}, static_cast<float>(-1073741824 * 4.656612875245797e-10)},
      {LSampleFormat::kF32BE, {0x3F, 0x00, 0x00, 0x00}, 0.5f},
      {LSampleFormat::kF64, {0, 0, 0, 0, 0, 0, 0xE0, 0xBF}, -0.5f},
      {LSampleFormat::kF64BE, {0x3F, 0xD0, 0, 0, 0, 0, 0, 0}, 0.25f},
  };
  for (const Row& row : rows) {
    // The byte vector must be exactly one sample wide, so each row converts a single sample and a
    // wrong row fails here instead of reading past the vector.
    ASSERT_EQ(row.bytes.size(), BytesPerSample(row.format));
    // 99 is far from every expected value, so a sample that ToFloat leaves unwritten cannot pass.
    float out = 99.0f;
    ToFloat(row.format, row.bytes.data(), &out, 1);
    // The format is printed as its number so a failure shows which row it came from.
    EXPECT_FLOAT_EQ(out, row.expected) << static_cast<int>(row.format);
  }
}

TEST(SampleConvert, FloatToIntegerRoundsHalfAwayFromZeroAndSaturates) {
  struct Row {
    LSampleFormat format;
    float value;
    std::vector<uint8_t> expected;
  };
  const Row rows[] = {
      {LSampleFormat::kS16, 1.0f, {0xFF, 0x7F}},
      {LSampleFormat::kS16, -1.0f, {0x01, 0x80}},
      {LSampleFormat::kS16, 0.5f / 32767, {0x01, 0x00}},    // +0.5 rounds up
      {LSampleFormat::kS16, -0.5f / 32767, {0xFF, 0xFF}},   // −0.5 rounds to −1
      {LSampleFormat::kS16, 0.49f / 32767, {0x00, 0x00}},
      {LSampleFormat::kS16, 2.0f, {0xFF, 0x7F}},
      {LSampleFormat::kS16, -2.0f, {0x00, 0x80}},
      {LSampleFormat::kU8, 0.0f, {128}},
      {LSampleFormat::kU8, 1.0f, {255}},
      {LSampleFormat::kU8, -1.0f, {1}},
      {LSampleFormat::kU8, -5.0f, {0}},
      {LSampleFormat::kS24, 1.0f, {0xFF, 0xFF, 0x7F}},
      {LSampleFormat::kS24, -1.0f, {0x00, 0x00, 0x80}},
      {LSampleFormat::kS32, 1.0f, {0xFF, 0xFF, 0xFF, 0x7F}},
      {LSampleFormat::kS32, 3.0f, {0xFF, 0xFF, 0xFF, 0x7F}},
      {LSampleFormat::kS32, -3.0f, {0x00, 0x00, 0x00, 0x80}},
      {LSampleFormat::kS16, 0.5f, {0x00, 0x40}},  // 16383.5: half a step, away from zero
      {LSampleFormat::kS16, -0.5f, {0x00, 0xC0}},
      {LSampleFormat::kS16, std::numeric_limits<float>::infinity(), {0xFF, 0x7F}},
      {LSampleFormat::kS16, -std::numeric_limits<float>::infinity(), {0x00, 0x80}},
      {LSampleFormat::kS16, std::numeric_limits<float>::quiet_NaN(), {0x00, 0x00}},  // silence, not a click
      {LSampleFormat::kS16, 1e20f, {0xFF, 0x7F}},
  };
  for (const Row& row : rows) {
    // One sample alone, and runs of 11 and 37 (whole vectors of 8 and of
    // 16 samples take other paths).
    for (const size_t count : {size_t{1}, size_t{11}, size_t{37}}) {
      // The width comes from the expected bytes, so the row fixes both the value and the sample
      // size.
      const size_t width = row.expected.size();
      const std::vector<float> in(count, row.value);
      // 0xAA appears in no expected sample, so an untouched or overrun byte stands out.
      std::vector<uint8_t> out(count * width + 1, 0xAA);  // guard byte after the samples
      FromFloat(row.format, in.data(), out.data(), count);
      for (size_t i = 0; i < count; ++i)
        EXPECT_EQ(std::vector<uint8_t>(out.begin() + i * width, out.begin() + (i + 1) * width), row.expected)
            << static_cast<int>(row.format) << " " << row.value << " sample " << i << " of " << count;
      // The guard byte proves that no path, whether for single samples or batches, writes past
      // count * width bytes.
      EXPECT_EQ(out.back(), 0xAA);
    }
  }
}

// 8- and 16-bit values survive float exactly; the 1/2147483647 scale leaves
// the wider ones within float's 24-bit precision of where they started.
TEST(SampleConvert, RoundTripThroughFloat) {
  struct Row {
    LSampleFormat format;
    int64_t tolerance;  // in units of the format's least significant bit
  };
  // Near full scale a 32-bit value has float neighbours 128 units apart, so 256 units allows about
  // two float steps of rounding. 24-bit values lose at most one unit.
  const Row rows[] = {{LSampleFormat::kU8, 0}, {LSampleFormat::kS16, 0}, {LSampleFormat::kS24, 1},
                      {LSampleFormat::kS32, 256}};
  // A fixed seed keeps the random bytes, and so any failure, the same on every run.
  std::mt19937 random(7);
  for (const Row& row : rows) {
    const size_t width = BytesPerSample(row.format);
    std::vector<uint8_t> bytes(37 * width);  // batches of 8 plus a tail
    // Every byte pattern is a valid integer sample, so random bytes also reach the extremes, such
    // as the most negative value.
    for (auto& b : bytes) b = static_cast<uint8_t>(random());
    std::vector<float> floats(37);
    ToFloat(row.format, bytes.data(), floats.data(), 37);
    std::vector<uint8_t> back(bytes.size());
    FromFloat(row.format, floats.data(), back.data(), 37);
    for (size_t i = 0; i < 37; ++i) {
      int64_t a = 0, b = 0;
      // The bytes are assembled little-endian, which is the byte order of every format in the
      // table.
      for (size_t k = 0; k < width; ++k) {
        a |= int64_t(bytes[i * width + k]) << (8 * k);
        b |= int64_t(back[i * width + k]) << (8 * k);
      }
      if (row.format != LSampleFormat::kU8) {  // sign-extend
        // Sign extension by xor and subtract: for 16 bits, 0xFFFF is 65535, xor 32768 gives 32767,
        // and minus 32768 gives -1. U8 is skipped because its bytes are offset from 128, not
        // signed.
        const int64_t sign = int64_t(1) << (8 * width - 1);
        a = (a ^ sign) - sign;
        b = (b ^ sign) - sign;
      }
      EXPECT_LE(std::abs(a - b), row.tolerance) << static_cast<int>(row.format) << " sample " << i;
    }
  }
}

TEST(SampleConvert, BatchingDoesNotChangeTheResult) {
  std::mt19937 random(11);
  // The range goes past ±1 so that saturation also runs inside the batched paths.
  std::uniform_real_distribution<float> value(-1.1f, 1.1f);
  std::vector<float> in(1000);
  for (float& v : in) v = value(random);
  std::vector<uint8_t> whole(in.size() * 2), pieces(in.size() * 2);
  FromFloat(LSampleFormat::kS16, in.data(), whole.data(), in.size());
  // Chunk sizes cycle 1, 2, ..., 13, 1, ...; at advances by the old n before n changes, so chunks
  // start at many offsets relative to the 8- and 16-sample boundaries.
  for (size_t at = 0, n = 1; at < in.size(); at += n, n = n % 13 + 1) {
    // The last chunk is cut to what remains of the 1000 samples.
    n = std::min(n, in.size() - at);
    // Each S16 sample is 2 bytes, so input sample at lands at byte 2 * at.
    FromFloat(LSampleFormat::kS16, in.data() + at, pieces.data() + 2 * at, n);
  }
  EXPECT_EQ(whole, pieces);
}

}  // namespace
}  // namespace aurivo
