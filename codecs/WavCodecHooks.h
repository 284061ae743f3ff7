// The seam where codec-backed WAV formats plug into the WAV writer and reader:
// GSM 6.10 (tag 49), the table of codec drivers (A-law/µ-law encoding, IMA and
// MS ADPCM, ...) and MPEG Layer-3 data in WAV (tag 85). The WAV writer and
// reader call these for every tag they do not handle themselves.
#pragma once

#include <memory>
#include <string>

#include "codecs/ByteSource.h"
#include "codecs/WavReader.h"
#include "engine/SoundSink.h"
#include "engine/SoundSource.h"
#include "engine/WaveFormat.h"

namespace aurivo {

// A writer for `format` (any tag but plain PCM and 32-bit float), or a failed
// sink when no codec writes it.
LSoundSinkRef CreateWavCodecWriter(const std::string& path, const LWaveFormat& format);

// A source decoding the data chunk described by `layout` from `bytes`
// (positioned at the first data byte), or an error source: code 5 when no
// codec reads the tag.
LSoundSourceRef OpenWavCodecSource(std::unique_ptr<LByteSource> bytes, const LWavLayout& layout);

}  // namespace aurivo
