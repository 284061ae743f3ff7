/*
 * Runs "convert --format mp3". It lays the command-line options over the stored MP3 encoder
 * settings, opens the input recording, and streams it through a format converter into an MP3
 * encoder sink. The sink writes LOutputFile's temporary path, which is committed into place only
 * after the encoder finishes without failing. WantsMp3 tells from the arguments alone whether they
 * ask for this path.
 */
#include "tools/aurivo-tool/Mp3Convert.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "codecs/Mp3EncoderSettingsStore.h"
#include "codecs/Mp3EncodeSink.h"
#include "codecs/OpenRecording.h"
#include "engine/FormatConvert.h"
#include "tools/aurivo-tool/Commands.h"
#include "tools/aurivo-tool/ToolFiles.h"

namespace aurivo::tool {

namespace {

constexpr const char* kUsage =
    "usage: convert --format mp3 [--cbr KBPS | --vbr Q] [--rate HZ] [--channels N] [--backup] IN OUT.mp3";
constexpr int32_t kBlockFrames = 8192;

}  // namespace

// Only the first "--format" that has a value counts. "--format wav --format mp3" gives false, and
// a trailing "--format" is ignored.
bool WantsMp3(const std::vector<std::string>& arguments) {
  for (size_t i = 0; i + 1 < arguments.size(); ++i)
    if (arguments[i] == "--format") return arguments[i + 1] == "mp3";
  return false;
}

int RunConvertMp3(const std::vector<std::string>& arguments) {
  LMp3EncoderSettings settings = LoadMp3EncoderSettings(LSettingsStore());
  // Zero means "not given" for cbr, rate and channels. vbr uses -1 because 0 is a valid quality.
  long cbr = 0, vbr = -1, rate = 0, channels = 0;
  std::vector<std::string> files;
  bool backup = false;
  for (size_t i = 0; i < arguments.size(); ++i) {
    const std::string& a = arguments[i];
    const bool hasValue = i + 1 < arguments.size();
    if (a == "--backup") {
      backup = true;
    } else if (a == "--format" && hasValue) {
      // The format value is only skipped here; WantsMp3 is what checks it.
      ++i;
    } else if (a == "--cbr" && hasValue) {
      if (!ParseNumber(arguments[++i], 8, 320, cbr)) return Fail(kExitUsage, "bad --cbr '" + arguments[i] + "' (8 to 320)");
    } else if (a == "--vbr" && hasValue) {
      if (!ParseNumber(arguments[++i], 0, 9, vbr)) return Fail(kExitUsage, "bad --vbr '" + arguments[i] + "' (0 to 9)");
    } else if (a == "--rate" && hasValue) {
      if (!ParseNumber(arguments[++i], 1, 1000000, rate)) return Fail(kExitUsage, "bad --rate '" + arguments[i] + "'");
    } else if (a == "--channels" && hasValue) {
      if (!ParseNumber(arguments[++i], 1, 8, channels))
        return Fail(kExitUsage, "bad --channels '" + arguments[i] + "' (1 to 8)");
    } else if (a.rfind("--", 0) == 0) {
      return Fail(kExitUsage, "unknown option '" + a + "'; " + kUsage);
    } else {
      files.push_back(a);
    }
  }
  // Exactly one input and one output are required, and --cbr together with --vbr is refused.
  if (files.size() != 2 || (cbr && vbr >= 0)) return Fail(kExitUsage, kUsage);
  if (!HasExtension(files[1], ".mp3"))
    return Fail(kExitUsage, "--format mp3 writes an MP3 file: name it '.mp3', not '" + files[1] + "'");
  LOutputFile output;
  if (const int refused = output.Prepare(files[0], files[1]); refused != kExitOk) return refused;
  // The command-line choice changes only this run's copy of the stored settings.
  if (cbr) {
    settings.constantBitRate = true;
    settings.cbrBitRate = static_cast<uint16_t>(cbr);
  } else if (vbr >= 0) {
    settings.constantBitRate = false;
    settings.vbrQuality = static_cast<uint8_t>(vbr);
    // When the stored settings use ABR, asking for --vbr moves the control method away from it.
    if (settings.bitRateControlMethod == kMp3ControlAbr) settings.bitRateControlMethod = 1;
  }

  // The --backup flag is passed on to OpenInput. A source that is not usable is reported by
  // CannotRead and stops the run before the encoder starts.
  LSoundSourceRef input = OpenInput(files[0], backup);
  if (!input->Usable()) return CannotRead(files[0], *input);
  // The encoder's command line is not news on success; its first failure
  // becomes the reason on the one line that reports it.
  std::string failure;
  LMp3SinkOptions options;
  options.log = [&failure](std::string_view line, bool error) {
    // Only the first error line is kept, and later errors and ordinary lines are dropped.
    if (error && failure.empty()) failure = line;
  };
  // The encoder writes the temporary file; it is put in place once complete.
  LSoundSinkRef sinkRef =
      MakeSink<LMp3EncodeSink>(output.WritePath(), settings, rate ? int32_t(rate) : input->SampleRate(),
                               channels ? int(channels) : input->Channels(), std::move(options));
  auto& sink = static_cast<LMp3EncodeSink&>(*sinkRef);
  if (sink.Failed()) return output.Fail(failure.empty() ? "the encoder could not start" : failure);
  // The encoder picks its own rate and channel count; deliver exactly those.
  LSoundSourceRef source = ConvertSource(input, sink.SampleRate(), sink.Channels());
  std::vector<float> block(size_t(kBlockFrames) * sink.Channels());
  for (;;) {
    // The loop stops at the end of the source or as soon as the encoder fails. Finish runs in both
    // cases, and its failure state is checked after it.
    const int64_t left = source->End() - source->Position();
    if (left <= 0 || sink.Failed()) break;
    const int32_t frames = static_cast<int32_t>(std::min<int64_t>(left, kBlockFrames));
    source->Read(block.data(), frames);
    sink.Write(block.data(), frames);
  }
  sink.Finish();
  if (sink.Failed()) return output.Fail(failure.empty() ? "the encoder failed" : failure);
  sinkRef.Release();
  const int status = output.Commit();
  // Damage in the input is reported only after the output is committed, and it does not change the
  // exit status.
  ReportDamage(files[0], *input);
  return status;
}

}  // namespace aurivo::tool
