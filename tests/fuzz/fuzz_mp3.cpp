// Fuzzes the MP3 file layer (tags, frame search, Xing/VBRI/LAME parsing,
// seeking) and through it the Layer III frame decoder, plus the frame
// decoder fed directly with arbitrary frame bytes.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "codecs/ByteSource.h"
#include "codecs/Mp3Frame.h"
#include "codecs/Mp3Source.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace aurivo;
  const std::span<const uint8_t> bytes(data, size);
  {
    LMp3Source source(std::make_unique<LMemoryByteSource>(bytes));
    if (source.Usable()) {
      std::vector<float> block(1500 * static_cast<size_t>(source.Channels()));
      for (int i = 0; i < 8; ++i) source.Read(block.data(), 1500);
      source.Seek(size > 0 ? data[0] * 977 : 0);
      source.Read(block.data(), 1500);
      source.Seek(-700);
      source.Read(block.data(), 1500);
      (void)source.Position();
      (void)source.Length();
    }
  }
  // Frame decoder alone: every header found decodes its frame (however short).
  LMp3Decoder decoder;
  std::vector<int32_t> out(1152 * 2);
  for (size_t pos = 0; pos + 4 <= size; ++pos) {
    LMp3FrameHeader header;
    if (!ParseMp3Header(data + pos, &header)) continue;
    const size_t available = size - pos;
    const int bytesGiven = static_cast<int>(std::min<size_t>(available, static_cast<size_t>(header.FrameBytes())));
    (void)decoder.DecodeFrame(data + pos, bytesGiven, header, out.data());
  }
  return 0;
}
