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

namespace aurivo::tool {
namespace {

int Run(const std::vector<std::string>& args) {
  if (args.empty() || args.size() > 2) return Fail(kExitUsage, "usage: mp3-decode IN.mp3 [OUT.raw]");
  std::ifstream in(args[0], std::ios::binary);
  if (!in) return Fail(kExitFailed, "cannot open " + args[0]);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  LMp3Source source(std::make_unique<LMemoryByteSource>(std::move(bytes)));
  if (!source.Usable()) return Fail(kExitFailed, "not an MP3 stream: " + args[0]);
  FILE* out = nullptr;
  if (args.size() == 2 && !(out = std::fopen(args[1].c_str(), "wb"))) return Fail(kExitFailed, "cannot write " + args[1]);
  constexpr int32_t kBlock = 4096;
  std::vector<float> block(static_cast<size_t>(kBlock) * static_cast<size_t>(source.Channels()));
  int64_t left = source.Length();
  while (left > 0) {
    const int32_t n = static_cast<int32_t>(std::min<int64_t>(left, kBlock));
    source.Read(block.data(), n);
    if (out) std::fwrite(block.data(), sizeof(float) * static_cast<size_t>(source.Channels()), static_cast<size_t>(n), out);
    left -= n;
  }
  if (out) std::fclose(out);
  std::fprintf(stderr, "%lld frames, %d Hz, %d channels\n", static_cast<long long>(source.Length()), source.SampleRate(),
               source.Channels());
  return kExitOk;
}

LCommandRegistrar reg("mp3-decode", &Run);

}  // namespace
}  // namespace aurivo::tool
