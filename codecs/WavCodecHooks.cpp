#include "codecs/WavCodecHooks.h"

#include "codecs/GsmWav.h"

namespace aurivo {

LSoundSinkRef CreateWavCodecWriter(const std::string& path, const LWaveFormat& format) {
  // GSM 6.10 is built in (mono, the record's rate).
  if (format.formatTag == kWaveFormatGsm610) return CreateGsmWavWriter(path, format.sampleRate);
  // No other codec writers yet (codec drivers): the caller sees a failed sink.
  return LSoundSinkRef();
}

LSoundSourceRef OpenWavCodecSource(std::unique_ptr<LByteSource> bytes, const LWavLayout& layout) {
  if (layout.format.formatTag == kWaveFormatGsm610) return OpenGsmWavSource(std::move(bytes), layout);
  // No other codec decoders yet: codec drivers, then MPEG Layer-3 (85) when
  // no driver takes tag 85.
  return MakeErrorSource(kSourceUnsupported);
}

}  // namespace aurivo
