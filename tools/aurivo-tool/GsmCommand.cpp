// aurivo-tool gsm-encode RATE IN.f32 OUT.wav: encodes mono 32-bit float
// samples into a GSM 6.10 WAV file (tag 49) through the program's writer.
// aurivo-tool gsm-decode IN OUT.f32: decodes a raw ".gsm" file or a WAV file
// through the program's readers to mono 32-bit float samples.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "codecs/FileByteSource.h"
#include "codecs/GsmRawSource.h"
#include "codecs/GsmWav.h"
#include "codecs/WavReader.h"
#include "tools/aurivo-tool/Commands.h"
#include "tools/aurivo-tool/ToolFiles.h"

namespace aurivo::tool {
namespace {

// The block size in frames used by both directions: samples for encoding, and frames of every
// channel for decoding.
constexpr int32_t kBlock = 4096;

bool EndsWith(const std::string& text, const std::string& suffix) {
  return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

int Encode(const std::vector<std::string>& args) {
  if (args.size() != 3) return Fail(kExitUsage, "usage: gsm-encode RATE IN.f32 OUT.wav");
  // strtol is called without an end check, so "8000Hz" is read as 8000. Text that does not start
  // with a number gives 0, which the range test below refuses.
  const long rate = std::strtol(args[0].c_str(), nullptr, 10);
  if (rate <= 0 || rate > 196000) return Fail(kExitUsage, "bad rate " + args[0]);
  LOutputFile output;
  // Prepare checks the input and output names before anything is opened, and its refusal status is
  // returned as it is.
  if (const int refused = output.Prepare(args[1], args[2]); refused != kExitOk) return refused;
  FILE* in = std::fopen(args[1].c_str(), "rb");
  if (!in) return Fail(kExitFailed, "cannot open " + args[1]);
  LSoundSinkRef sink = CreateGsmWavWriter(output.WritePath(), static_cast<uint32_t>(rate));
  if (sink->Failed()) {
    std::fclose(in);
    return output.Fail("cannot create the file");
  }
  std::vector<float> block(kBlock);
  size_t got = 0;
  // fread counts only whole floats, so trailing bytes are dropped. For example, a 10-byte input
  // yields 2 samples.
  while ((got = std::fread(block.data(), sizeof(float), block.size(), in)) > 0)
    sink->Write(block.data(), static_cast<int32_t>(got));
  std::fclose(in);
  // Finish and DataBytes belong to LGsmWavSink, which is reached by casting the sink from
  // CreateGsmWavWriter. Finish decides success, since Write gives no result.
  auto* gsm = static_cast<LGsmWavSink*>(sink.Get());
  if (!gsm->Finish()) return output.Fail("a write failed; is the disk full?");
  std::fprintf(stderr, "%lld samples, %llu data bytes\n", static_cast<long long>(sink->FramesWritten()),
               static_cast<unsigned long long>(gsm->DataBytes()));
  // The sink is released first, and then Commit puts the written file in place and supplies the
  // exit status.
  sink.Release();
  return output.Commit();
}

int Decode(const std::vector<std::string>& args) {
  if (args.size() != 2) return Fail(kExitUsage, "usage: gsm-decode IN.gsm|IN.wav OUT.f32");
  LOutputFile output;
  if (const int refused = output.Prepare(args[0], args[1]); refused != kExitOk) return refused;
  std::unique_ptr<LByteSource> bytes;
  if (!OpenFileByteSource(args[0], &bytes)) return Fail(kExitFailed, "cannot open " + args[0]);
  std::string lower = args[0];
  // The extension is lowercased first, so "A.GSM" is read as raw GSM. Every other name goes to the
  // WAV reader.
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  LSoundSourceRef source =
      EndsWith(lower, ".gsm") ? OpenGsmRawSource(std::move(bytes)) : OpenWavSource(std::move(bytes));
  if (!source->Usable()) return Fail(kExitFailed, "cannot read " + args[0]);
  FILE* out = std::fopen(output.WritePath().c_str(), "wb");
  if (!out) return output.Fail("cannot create the file");
  const int channels = source->Channels();
  // The buffer holds one block of interleaved frames: kBlock times the channel count, in floats.
  std::vector<float> block(static_cast<size_t>(kBlock) * static_cast<size_t>(channels));
  bool ok = true;
  // The loop counts frames down from End(), and the last block is short. For example, 10000 frames
  // are read as 4096, 4096 and 1808.
  for (int64_t left = source->End(); left > 0 && ok; left -= kBlock) {
    const auto n = static_cast<int32_t>(std::min<int64_t>(left, kBlock));
    source->Read(block.data(), n);
    // fwrite counts frames, each one float per channel, so a short write shows up as fewer than n
    // items.
    ok = std::fwrite(block.data(), sizeof(float) * static_cast<size_t>(channels), static_cast<size_t>(n), out) ==
         static_cast<size_t>(n);
  }
  // fclose is checked as well, because buffered data is written when the file closes, and a
  // failure there must also stop the Commit.
  ok = std::fclose(out) == 0 && ok;
  if (!ok) return output.Fail("a write failed; is the disk full?");
  std::fprintf(stderr, "%lld frames, %d Hz, %d channels\n", static_cast<long long>(source->End()),
               source->SampleRate(), channels);
  return output.Commit();
}

LCommandRegistrar encodeReg("gsm-encode", &Encode);
LCommandRegistrar decodeReg("gsm-decode", &Decode);

}  // namespace
}  // namespace aurivo::tool
