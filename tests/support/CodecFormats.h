// The codec drivers' own format records, for tests that write codec WAVs.
#pragma once

#include <gtest/gtest.h>

#include "codecs/CodecDrivers.h"
#include "engine/WaveFormat.h"

namespace aurivo::test {

// The driver's standard format of `tag` at `rate` and `channels`.
inline LWaveFormat DriverFormat(uint16_t tag, uint32_t rate, uint16_t channels) {
  for (LCodecDriverId id : CodecDriverEnum()) {
    LCodecDriverHandle driver;
    if (CodecDriverOpen(id, &driver) != LCodecResult::kOk) continue;
    for (const LCodecFormatDetails& details : CodecFormatEnum(driver, tag))
      if (details.format.sampleRate == rate && details.format.channels == channels) return details.format;
    CodecDriverClose(&driver);
  }
  ADD_FAILURE() << "no format for tag " << tag;
  return {};
}

}  // namespace aurivo::test
