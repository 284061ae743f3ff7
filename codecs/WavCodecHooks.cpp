#include "codecs/WavCodecHooks.h"

namespace aurivo {

LSoundSinkRef CreateWavCodecWriter(const std::string& path, const LWaveFormat& format) {
  (void)path;
  (void)format;
  // No codec writers yet (GSM 6.10, codec drivers): the caller sees a failed sink.
  return LSoundSinkRef();
}

LSoundSourceRef OpenWavCodecSource(std::unique_ptr<LByteSource> bytes, const LWavLayout& layout) {
  (void)bytes;
  (void)layout;
  // No codec decoders yet: GSM 6.10 (49), codec drivers, then MPEG Layer-3
  // (85) when no driver takes tag 85.
  return MakeErrorSource(kSourceUnsupported);
}

}  // namespace aurivo
