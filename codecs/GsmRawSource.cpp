/*
 * Treats the whole byte source, from offset 0, as consecutive 33-byte frames decoded one by one.
 */
#include "codecs/GsmRawSource.h"

namespace aurivo {

LGsmRawSource::LGsmRawSource(std::unique_ptr<LByteSource> bytes)
    : LGsmBlockSource(std::move(bytes), kGsmRawSampleRate, static_cast<int>(kGsmFrameBytes), kGsmFrameSamples) {
  if (Bytes()) SetData(0, Bytes()->Size());
}

LSoundSourceRef OpenGsmRawSource(std::unique_ptr<LByteSource> bytes) {
  return MakeSource<LGsmRawSource>(std::move(bytes));
}

}  // namespace aurivo
