#include "codecs/WavCodecHooks.h"

#include "codecs/AcmStreams.h"
#include "codecs/GsmWav.h"
#include "codecs/Mp3Source.h"

namespace aurivo {

LSoundSinkRef CreateWavCodecWriter(const std::string& path, const LWaveFormat& format) {
  // GSM 6.10 is built in (mono, the record's rate).
  if (format.formatTag == kWaveFormatGsm610) return CreateGsmWavWriter(path, format.sampleRate);
  // Everything else through the codec drivers; a tag no driver writes gives
  // a failed sink.
  return MakeSink<LAcmEncodeSink>(path, format);
}

LSoundSourceRef OpenWavCodecSource(std::unique_ptr<LByteSource> bytes, const LWavLayout& layout) {
  if (layout.format.formatTag == kWaveFormatGsm610) return OpenGsmWavSource(std::move(bytes), layout);
  // MPEG Layer-3 data: no codec driver takes tag 85, so our decoder reads it
  // from the first data byte on.
  if (layout.format.formatTag == kWaveFormatMpegLayer3) return OpenMp3Source(std::move(bytes));
  if (!bytes) return MakeErrorSource(kSourceCannotOpen);
  if (!bytes->Seek(layout.dataOffset)) return MakeErrorSource(kSourceInvalid);
  LSoundSourceRef source = MakeSource<LAcmDecodeSource>(layout.format, std::move(bytes), layout.dataSize);
  // A failed decode source carries its flag (5: no driver reads the tag).
  return source->Usable() ? source : MakeErrorSource(source->Flags());
}

}  // namespace aurivo
