// Steps shared by the GSM 06.10 encoder and decoder, and the two bit layouts.
#include "codecs/Gsm610Internal.h"

namespace aurivo {

namespace gsm {

// Each LAR code becomes (code + kLarMic[i]) << 10 minus 2·kLarB[i], is scaled by kLarInverseA[i]
// through MultR, then doubled. Arrays are 1-based, so larpp[0] is left untouched.
void DecodeLars(const std::array<int16_t, kGsmLarCount>& larc, LarArray& larpp) {
  for (int i = 1; i <= kGsmLarCount; ++i) {
    // The mask keeps out-of-range codes within the field width, for example 63 for the 6-bit first
    // LAR.
    const int16_t code = static_cast<int16_t>(larc[i - 1] & ((1 << kGsmLarBits[i - 1]) - 1));
    int16_t temp1 = static_cast<int16_t>(Add(code, kLarMic[i]) << 10);
    const int16_t temp2 = static_cast<int16_t>(kLarB[i] << 1);
    temp1 = Sub(temp1, temp2);
    temp1 = MultR(kLarInverseA[i], temp1);
    larpp[i] = Add(temp1, temp1);
  }
}

// Blends the previous and current frame's decoded LARs for one of the four segments, then maps
// each blend to a reflection coefficient.
void InterpolatedReflection(const LarArray& previous, const LarArray& current, int segment, LarArray& rp) {
  for (int i = 1; i <= kGsmLarCount; ++i) {
    int16_t lar;
    switch (segment) {
      case 0:  // ¾ previous + ¼ current
        // The three-quarter share is built from shifts: prev/4 + cur/4 + prev/2. Case 2 mirrors
        // this with cur/2.
        lar = Add(static_cast<int16_t>(previous[i] >> 2), static_cast<int16_t>(current[i] >> 2));
        lar = Add(lar, static_cast<int16_t>(previous[i] >> 1));
        break;
      case 1:
        lar = Add(static_cast<int16_t>(previous[i] >> 1), static_cast<int16_t>(current[i] >> 1));
        break;
      case 2:  // ¼ previous + ¾ current
        lar = Add(static_cast<int16_t>(previous[i] >> 2), static_cast<int16_t>(current[i] >> 2));
        lar = Add(lar, static_cast<int16_t>(current[i] >> 1));
        break;
      // Segment 3 and any other value use the current LARs alone.
      default:
        lar = current[i];
        break;
    }
    // LAR to reflection coefficient (clause 4.2.9.2).
    int16_t temp = Abs(lar);
    // Piecewise-linear map on the magnitude: 5000 doubles to 10000, 15000 becomes 26059, and 24000
    // becomes 6000 + 26112 = 32112. The sign is restored below.
    if (temp < 11059) {
      temp = static_cast<int16_t>(temp << 1);
    } else if (temp < 20070) {
      temp = Add(temp, 11059);
    } else {
      temp = Add(static_cast<int16_t>(temp >> 2), 26112);
    }
    rp[i] = lar < 0 ? Sub(0, temp) : temp;
  }
}

// Splits the 6-bit block maximum into an exponent and a 3-bit mantissa index for kFac. For
// example, xmaxc 20 gives exp 1 and mant 12, so mantissa 4; xmaxc 5 is normalised once to mant 11
// and exp −1, so mantissa 3.
void BlockMaxExponent(int16_t xmaxc, int16_t& exponent, int16_t& mantissa) {
  int16_t exp = 0;
  if (xmaxc > 15) exp = Sub(static_cast<int16_t>(xmaxc >> 3), 1);
  int16_t mant = Sub(xmaxc, static_cast<int16_t>(exp << 3));
  // A zero mantissa (xmaxc 0 or 8) is forced to exponent −4 and mantissa 15, the index 7.
  if (mant == 0) {
    exp = -4;
    mant = 15;
  } else {
    for (int i = 0; i < 3 && mant <= 7; ++i) {
      mant = static_cast<int16_t>((mant << 1) + 1);
      exp = Sub(exp, 1);
    }
  }
  exponent = exp;
  mantissa = Sub(mant, 8);
}

void RpeReconstruct(const LGsmSubframeParams& sub, int16_t* ep) {
  int16_t exp = 0;
  int16_t mant = 0;
  BlockMaxExponent(static_cast<int16_t>(sub.blockMax & 63), exp, mant);
  const int16_t temp1 = kFac[mant];
  // With exp 1 the pulses are shifted right by 5, and temp3 = 16 is half of that step, so the
  // shift rounds.
  const int temp2 = Sub(6, exp);
  const int16_t temp3 = static_cast<int16_t>(ShiftLeft(1, temp2 - 1));
  for (int k = 0; k < kGsmSubframeSamples; ++k) ep[k] = 0;
  const int grid = sub.grid & 3;
  for (int i = 0; i < kGsmRpePulses; ++i) {
    // A 3-bit code c becomes 2c − 7, the odd values −7 to 7.
    int16_t temp = static_cast<int16_t>(((sub.pulses[i] & 7) << 1) - 7);  // restore sign
    temp = static_cast<int16_t>(temp << 12);
    temp = MultR(temp1, temp);
    temp = Add(temp, temp3);
    // Pulses sit every third sample from the grid offset. With grid at most 3, the last index is 3
    // + 36 = 39, inside the subframe; the 27 other positions stay zero.
    ep[grid + 3 * i] = static_cast<int16_t>(ShiftRight(temp, temp2));
  }
}

}  // namespace gsm

bool operator==(const LGsmSubframeParams& a, const LGsmSubframeParams& b) {
  // Fields are compared as stored, without masking to their bit widths.
  return a.lag == b.lag && a.gain == b.gain && a.grid == b.grid && a.blockMax == b.blockMax && a.pulses == b.pulses;
}

bool operator==(const LGsmFrameParams& a, const LGsmFrameParams& b) {
  if (a.lar != b.lar) return false;
  for (int j = 0; j < kGsmSubframes; ++j)
    if (!(a.sub[j] == b.sub[j])) return false;
  return true;
}

namespace {

// Visits every field of a frame in transmission order with its bit width.
template <class Visit>
void ForEachField(LGsmFrameParams& params, Visit&& visit) {
  // LARs take 36 bits and each subframe takes 7 + 2 + 2 + 6 + 13·3 = 56, so a frame is 36 + 4·56 =
  // 260 bits.
  for (int i = 0; i < kGsmLarCount; ++i) visit(params.lar[i], kGsmLarBits[i]);
  for (auto& sub : params.sub) {
    visit(sub.lag, 7);
    visit(sub.gain, 2);
    visit(sub.grid, 2);
    visit(sub.blockMax, 6);
    for (auto& pulse : sub.pulses) visit(pulse, 3);
  }
}

// Most significant bit first, as in the standard frame.
class LMsbWriter {
public:
  explicit LMsbWriter(uint8_t* out) : out_(out) {}
  void Put(uint32_t value, int bits) {
    for (int b = bits - 1; b >= 0; --b) {
      const uint8_t bit = static_cast<uint8_t>((value >> b) & 1);
      // Bits are ORed in, so the buffer must start zeroed; PackGsmFrame clears it first.
      out_[position_ >> 3] = static_cast<uint8_t>(out_[position_ >> 3] | (bit << (7 - (position_ & 7))));
      ++position_;
    }
  }

private:
  uint8_t* out_;
  size_t position_ = 0;
};

class LMsbReader {
public:
  explicit LMsbReader(const uint8_t* in) : in_(in) {}
  uint32_t Get(int bits) {
    uint32_t value = 0;
    for (int b = 0; b < bits; ++b) {
      value = (value << 1) | ((in_[position_ >> 3] >> (7 - (position_ & 7))) & 1u);
      ++position_;
    }
    return value;
  }

private:
  const uint8_t* in_;
  size_t position_ = 0;
};

// Least significant bit first, as WAVE_FORMAT_GSM610 blocks are packed.
class LLsbWriter {
public:
  LLsbWriter(uint8_t* out, size_t startBit) : out_(out), position_(startBit) {}
  void Put(uint32_t value, int bits) {
    for (int b = 0; b < bits; ++b) {
      const uint8_t bit = static_cast<uint8_t>((value >> b) & 1);
      // Bit position p lands in byte p/8 at bit p%8, so bit 260 is bit 4 of byte 32.
      out_[position_ >> 3] = static_cast<uint8_t>(out_[position_ >> 3] | (bit << (position_ & 7)));
      ++position_;
    }
  }

private:
  uint8_t* out_;
  size_t position_;
};

class LLsbReader {
public:
  LLsbReader(const uint8_t* in, size_t startBit) : in_(in), position_(startBit) {}
  uint32_t Get(int bits) {
    uint32_t value = 0;
    for (int b = 0; b < bits; ++b) {
      value |= ((in_[position_ >> 3] >> (position_ & 7)) & 1u) << b;
      ++position_;
    }
    return value;
  }

private:
  const uint8_t* in_;
  size_t position_;
};

// The value is masked to its width, so −1 in a 3-bit field packs as 7.
uint32_t Field(int16_t value, int bits) { return static_cast<uint32_t>(value) & ((1u << bits) - 1); }

}  // namespace

void PackGsmFrame(const LGsmFrameParams& params, uint8_t* out33) {
  // 4 signature bits plus 260 parameter bits fill the 33 bytes exactly.
  for (size_t i = 0; i < kGsmFrameBytes; ++i) out33[i] = 0;
  LMsbWriter writer(out33);
  writer.Put(kGsmFrameSignature, 4);
  // ForEachField takes a mutable frame, so the const parameters are copied first.
  LGsmFrameParams copy = params;
  ForEachField(copy, [&](int16_t& value, int bits) { writer.Put(Field(value, bits), bits); });
}

bool UnpackGsmFrame(const uint8_t* in33, LGsmFrameParams& params) {
  LMsbReader reader(in33);
  const bool signatureOk = reader.Get(4) == kGsmFrameSignature;
  // Fields are read whatever the signature was; only the return value reports it.
  ForEachField(params, [&](int16_t& value, int bits) { value = static_cast<int16_t>(reader.Get(bits)); });
  return signatureOk;
}

void PackGsmWavBlock(const LGsmFrameParams& first, const LGsmFrameParams& second, uint8_t* out65) {
  for (size_t i = 0; i < kGsmWavBlockBytes; ++i) out65[i] = 0;
  LGsmFrameParams copy = first;
  LLsbWriter writer(out65, 0);
  ForEachField(copy, [&](int16_t& value, int bits) { writer.Put(Field(value, bits), bits); });
  copy = second;
  // Two frames of 260 bits fill 65 bytes. The first frame's last four bits and the second frame's
  // first four share byte 32, which works because both writers OR into the zeroed block.
  LLsbWriter secondWriter(out65, kGsmFrameBits);
  ForEachField(copy, [&](int16_t& value, int bits) { secondWriter.Put(Field(value, bits), bits); });
}

void UnpackGsmWavBlock(const uint8_t* in65, LGsmFrameParams& first, LGsmFrameParams& second) {
  LLsbReader reader(in65, 0);
  ForEachField(first, [&](int16_t& value, int bits) { value = static_cast<int16_t>(reader.Get(bits)); });
  LLsbReader secondReader(in65, kGsmFrameBits);
  ForEachField(second, [&](int16_t& value, int bits) { value = static_cast<int16_t>(secondReader.Get(bits)); });
}

}  // namespace aurivo
