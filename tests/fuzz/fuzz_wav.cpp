// The WAV reader on arbitrary bytes: every outcome is a usable source or one
// of the reader's error codes, and seeking in our own decoders is exact.
#include "FuzzTemplate.h"
#include "codecs/WavReader.h"

AURIVO_FUZZ_BYTES([](std::unique_ptr<aurivo::LByteSource> bytes) {
  aurivo::LSoundSourceRef source = aurivo::OpenWavSource(std::move(bytes));
  aurivo::fuzz::ExerciseSource(*source, {0, 3, 4, 5, 7});
  if (source->Flags() != aurivo::kSourceOk || aurivo::WavReaderName(*source).empty()) return;
  const int64_t end = source->End();
  for (int64_t target : {end / 3, end - 1, end + 7, int64_t{-5}}) {
    source->Seek(target);
    AURIVO_FUZZ_CHECK(source->Position() == std::clamp<int64_t>(target, 0, end));
  }
})
