#include "codecs/WavCodecHooks.h"

#include "codecs/GsmWav.h"
#include "codecs/Mp3Source.h"

namespace aurivo {

LSoundSinkRef CreateWavCodecWriter(const std::string& path, const LWaveFormat& format) {
  // GSM 6.10 is built in (mono, the record's rate).
  if (format.formatTag == kWaveFormatGsm610) return CreateGsmWavWriter(path, format.sampleRate);
  // No other codec writers yet (codec drivers): the caller sees a failed sink.
  return LSoundSinkRef();
}

LSoundSourceRef OpenWavCodecSource(std::unique_ptr<LByteSource> bytes, const LWavLayout& layout) {
  if (layout.format.formatTag == kWaveFormatGsm610) return OpenGsmWavSource(std::move(bytes), layout);
  // MPEG Layer-3 data: no codec driver takes tag 85, so our decoder reads it
  // from the first data byte on.
  if (layout.format.formatTag == kWaveFormatMpegLayer3) return OpenMp3Source(std::move(bytes));
  return MakeErrorSource(kSourceUnsupported);
}

}  // namespace aurivo
