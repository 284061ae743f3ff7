// aurivo-tool mp3-decode IN.mp3 [OUT.raw]: decodes an MP3 file through the
// program's own decoder (gapless) to interleaved 32-bit float samples.
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

#include "codecs/ByteSource.h"
#include "codecs/Mp3Source.h"
#include "tools/aurivo-tool/Commands.h"
#include "tools/aurivo-tool/ToolFiles.h"

namespace aurivo::tool {
namespace {

// One or two arguments. Without OUT the whole stream is still decoded, so the frame count and the
// damage count printed at the end come from a full read.
int Run(const std::vector<std::string>& args) {
  if (args.empty() || args.size() > 2) return Fail(kExitUsage, "usage: mp3-decode IN.mp3 [OUT.raw]");
  LOutputFile output;
  // Prepare runs before the input is read, so a target that is the input file itself is refused
  // first. From here on the writer uses WritePath, which is normally a temporary name, until
  // Commit.
  if (args.size() == 2)
    if (const int refused = output.Prepare(args[0], args[1]); refused != kExitOk) return refused;
  std::ifstream in(args[0], std::ios::binary);
  if (!in) return Fail(kExitFailed, "cannot open " + args[0]);
  // The whole file is read into memory, and the decoder reads it through a byte source that it
  // owns.
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  LMp3Source source(std::make_unique<LMemoryByteSource>(std::move(bytes)));
  if (!source.Usable()) return Fail(kExitFailed, "not an MP3 stream: " + args[0]);
  FILE* out = nullptr;
  if (args.size() == 2 && !(out = std::fopen(output.WritePath().c_str(), "wb")))
    return output.Fail("cannot create the file");
  constexpr int32_t kBlock = 4096;
  // One block holds kBlock frames of interleaved samples, which is Channels() floats per frame.
  std::vector<float> block(static_cast<size_t>(kBlock) * static_cast<size_t>(source.Channels()));
  int64_t left = source.Length();
  bool ok = true;
  // Length() counts frames. For example, 10000 frames are read as 4096, 4096 and 1808, and the
  // loop stops at the first short write.
  while (left > 0 && ok) {
    const int32_t n = static_cast<int32_t>(std::min<int64_t>(left, kBlock));
    source.Read(block.data(), n);
    if (out)
      ok = std::fwrite(block.data(), sizeof(float) * static_cast<size_t>(source.Channels()), static_cast<size_t>(n),
                       out) == static_cast<size_t>(n);
    left -= n;
  }
  // A buffered write can still fail at close. Either failure goes through output.Fail, which
  // removes the temporary file.
  if (out) ok = std::fclose(out) == 0 && ok;
  if (!ok) return output.Fail("a write failed; is the disk full?");
  std::fprintf(stderr, "%lld frames, %d Hz, %d channels\n", static_cast<long long>(source.Length()), source.SampleRate(),
               source.Channels());
  if (source.DamagedFrames() > 0)
    std::fprintf(stderr, "%lld damaged frames read as silence\n", static_cast<long long>(source.DamagedFrames()));
  return out ? output.Commit() : kExitOk;
}

LCommandRegistrar reg("mp3-decode", &Run);

}  // namespace
}  // namespace aurivo::tool
