// info, decode, convert and levels: the audio commands of aurivo-tool.
#include <cstdio>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "codecs/FileByteSource.h"
#include "codecs/OpenRecording.h"
#include "codecs/WavCodecCatalog.h"
#include "codecs/WavReader.h"
#include "codecs/WavWriter.h"
#include "engine/FormatConvert.h"
#include "engine/Levels.h"
#include "engine/PeakLimiter.h"
#include "engine/SpeedChain.h"
#include "engine/TimeText.h"
#include "engine/WaveFormat.h"
#include "tools/aurivo-tool/Commands.h"
#include "tools/aurivo-tool/Mp3Convert.h"
#include "tools/aurivo-tool/ToolFiles.h"

namespace aurivo::tool {

namespace {

// Block size in frames for Pump and RunLevels; the float buffers hold this many frames times the
// channel count.
constexpr int32_t kBlockFrames = 8192;

// Copies every frame of `source` into `sink` in blocks; false when the sink failed.
bool Pump(LSoundSource& source, LSoundSink& sink) {
  std::vector<float> block(size_t(kBlockFrames) * source.Channels());
  for (;;) {
    // The frames left are End minus Position, so a source that has already been seeked is copied
    // only from its current position on.
    const int64_t left = source.End() - source.Position();
    // Stops at the end of the source or after the first sink failure, without reading any further.
    if (left <= 0 || sink.Failed()) break;
    const int32_t frames = static_cast<int32_t>(std::min<int64_t>(left, kBlockFrames));
    source.Read(block.data(), frames);
    sink.Write(block.data(), frames);
  }
  return !sink.Failed();
}

// Writes every frame of `source` as a WAV file of `format` under the
// output's temporary name, then puts it in place.
int WriteWav(LOutputFile& output, LSoundSource& source, const LWaveFormat& format) {
  {
    // The sink lives in this inner scope so that it is released before the header check and Commit
    // below.
    LSoundSinkRef sink = CreateWavWriter(output.WritePath(), format);
    if (sink->Failed()) return output.Fail("cannot create the file");
    if (!Pump(source, *sink)) return output.Fail("a write failed; is the disk full?");
  }  // the last reference finishes the header
  // When the output goes through a temporary name, the finished header is verified before Commit
  // puts the file in place.
  if (output.Temporary() && !IsFinishedWav(output.WritePath()))
    return output.Fail("its header could not be completed");
  return output.Commit();
}

// True when the WAV file at `path` still has the sizes its writer puts while
// recording; false for other files.
bool WavStreamingSizes(const std::string& path) {
  std::unique_ptr<LByteSource> bytes;
  LWavLayout layout;
  // False if the file cannot be opened or its header fails to parse; otherwise the answer comes
  // from the layout's StreamingSizes.
  return OpenFileByteSource(path, &bytes) && ParseWavHeader(*bytes, &layout) == kSourceOk && layout.StreamingSizes();
}

// Splits "--backup" off the arguments.
bool TakeFlag(std::vector<std::string>& args, const std::string& flag) {
  // Only the first occurrence is removed, so a repeated flag stays in args and makes the argument
  // count wrong, which gives the usage error.
  for (auto it = args.begin(); it != args.end(); ++it)
    if (*it == flag) {
      args.erase(it);
      return true;
    }
  return false;
}

int RunInfo(const std::vector<std::string>& arguments) {
  std::vector<std::string> args = arguments;
  const bool backup = TakeFlag(args, "--backup");
  if (args.size() != 1) return Fail(kExitUsage, "usage: info [--backup] FILE");
  LSoundSourceRef source = OpenInput(args[0], backup);
  const int64_t frames = source->End();
  const std::string reader = ReaderName(*source);
  // The duration comes from the frame count and rate: 88200 frames at 44100 Hz give 2000 ms.
  std::printf("reader=%s\nrate=%d\nchannels=%d\nframes=%lld\nduration=%s\n", reader.c_str(), source->SampleRate(),
              source->Channels(), static_cast<long long>(frames),
              ThousandthsTimeText(FramesToMs(frames, source->SampleRate())).c_str());
  // A WAV file whose writer never finished it (the recording was cut short):
  // its length is what is on disk.
  if (reader.rfind("wav", 0) == 0) std::printf("open-ended=%d\n", WavStreamingSizes(args[0]) ? 1 : 0);
  std::printf("flags=%d\n", source->Flags());
  // The lines above are printed even for an unusable source; stdout is flushed so they come out
  // before CannotRead reports.
  if (!source->Usable()) {
    std::fflush(stdout);
    return CannotRead(args[0], *source);
  }
  return kExitOk;
}

// Takes "--NAME VALUE" out of the arguments; false when it is there with a
// bad or missing value (one line printed).
bool TakeNumber(std::vector<std::string>& args, const std::string& name, long min, long max, bool* given,
                long* value) {
  for (auto it = args.begin(); it != args.end(); ++it) {
    if (*it != name) continue;
    // A missing value or one outside [min, max] prints one line through Fail, whose own return
    // value is dropped; the callers return kExitUsage themselves.
    if (it + 1 == args.end() || !ParseNumber(*(it + 1), min, max, *value)) {
      Fail(kExitUsage, "bad " + name + (it + 1 == args.end() ? std::string() : " '" + *(it + 1) + "'"));
      return false;
    }
    *given = true;
    // Removes both the name and its value, so only the positional arguments are left.
    args.erase(it, it + 2);
    return true;
  }
  // An absent option is not an error: *given and *value keep what the caller set.
  return true;
}

// Pulls a playback chain as the player does, until its position reaches its
// end: the chain counts recording time, which a stretched output covers in
// 1/speed times as many frames. A chain that stops moving ends the pull.
bool PumpPlayback(LSoundSource& source, LSoundSink& sink, double factor) {
  constexpr int32_t kPlaybackBlock = 1024;
  std::vector<float> block(size_t(kPlaybackBlock) * source.Channels());
  int stalled = 0;
  for (;;) {
    const int64_t position = source.Position();
    const int64_t left = source.End() - position;
    if (left <= 0 || sink.Failed()) break;
    // Asks for the frames left divided by the factor, rounded up and clamped to 1..1024. With 500
    // frames left at factor 2, it pulls 250.
    const double frames = std::ceil(static_cast<double>(left) / factor);
    const int32_t count = static_cast<int32_t>(std::clamp<double>(frames, 1, kPlaybackBlock));
    source.Read(block.data(), count);
    sink.Write(block.data(), count);
    // The stall counter resets whenever the position moves, so 65 pulls in a row that leave it
    // unchanged end the loop.
    stalled = source.Position() == position ? stalled + 1 : 0;
    if (stalled > 64) break;
  }
  return !sink.Failed();
}

int RunDecode(const std::vector<std::string>& arguments) {
  std::vector<std::string> args = arguments;
  const bool backup = TakeFlag(args, "--backup");
  bool withSpeed = false, withStart = false;
  // Without --speed the value 100 is never used, because the plain path below is taken instead.
  long speed = 100, startMs = 0;
  if (!TakeNumber(args, "--speed", -100000, 100000, &withSpeed, &speed) ||
      !TakeNumber(args, "--start", 0, 2147483647, &withStart, &startMs))
    return kExitUsage;
  // Exactly two positional arguments must remain, and the first must not look like an option; this
  // also catches unknown options.
  if (args.size() != 2 || args[0].rfind("--", 0) == 0)
    return Fail(kExitUsage, "usage: decode [--backup] [--speed PCT] [--start MS] FILE OUT.wav");
  LOutputFile output;
  // The output is prepared before the input is opened, and any nonzero refusal is returned as it
  // is.
  if (const int refused = output.Prepare(args[0], args[1]); refused != kExitOk) return refused;
  LSoundSourceRef source = OpenInput(args[0], backup);
  if (!source->Usable()) return CannotRead(args[0], *source);
  // The seek happens before the paths split, so both the plain copy and the speed chain start at
  // --start.
  if (withStart) source->Seek(MsToFrames(static_cast<int32_t>(startMs), source->SampleRate()));
  if (!withSpeed) {
    const int status = WriteWav(
        output, *source,
        LWaveFormat::Float(static_cast<uint32_t>(source->SampleRate()), static_cast<uint16_t>(source->Channels())));
    ReportDamage(args[0], *source);
    return status;
  }
  // The chain a playback at this speed builds, with the limiter where the
  // player puts it.
  LSoundSourceRef chain = BuildSpeedChain(source, static_cast<int>(speed));
  // The limiter is added only when the chain's Resolution is above kPlaybackPeakCeiling.
  if (chain->Resolution() > kPlaybackPeakCeiling) chain = MakeSource<LPeakLimiter>(chain, kPlaybackPeakCeiling);
  if (!chain->Usable()) return CannotRead(args[0], *chain);
  // The factor is |speed| / 100, so -150 gives 1.5; it is 1.0 whenever SpeedIsNormal holds.
  const double factor = SpeedIsNormal(static_cast<int>(speed)) ? 1.0 : std::fabs(speed * 0.01);
  int status;
  {
    LSoundSinkRef sink = CreateWavWriter(
        output.WritePath(),
        LWaveFormat::Float(static_cast<uint32_t>(chain->SampleRate()), static_cast<uint16_t>(chain->Channels())));
    if (sink->Failed()) return output.Fail("cannot create the file");
    if (!PumpPlayback(*chain, *sink, factor)) return output.Fail("a write failed; is the disk full?");
  }
  if (output.Temporary() && !IsFinishedWav(output.WritePath()))
    status = output.Fail("its header could not be completed");
  else
    status = output.Commit();
  // Damage is reported from the underlying source, not from the chain that wraps it.
  ReportDamage(args[0], *source);
  return status;
}

// PCM and float by their bits; the codec formats through the catalogue,
// which holds them at 8000, 11025, 22050 and 44100 Hz, mono or stereo.
struct NamedFormat {
  const char* name;
  uint16_t tag;
  // bits is 0 for gsm, whose whole format comes from the catalogue through CodecFormat.
  uint16_t bits;
};
// Looked up by exact name in RunConvert; each name appears once in the table.
constexpr NamedFormat kFormats[] = {{"pcm8", kWaveFormatPcm, 8},       {"pcm16", kWaveFormatPcm, 16},
                                    {"pcm24", kWaveFormatPcm, 24},     {"pcm32", kWaveFormatPcm, 32},
                                    {"float", kWaveFormatFloat, 32},   {"alaw", kWaveFormatAlaw, 8},
                                    {"ulaw", kWaveFormatMulaw, 8},     {"ima", kWaveFormatImaAdpcm, 4},
                                    {"msadpcm", kWaveFormatAdpcm, 4},  {"gsm", kWaveFormatGsm610, 0}};

// The catalogue's record of `tag` at that rate and channel count: the
// built-in GSM codec, then the codec drivers.
bool CodecFormat(uint16_t tag, uint32_t rate, uint16_t channels, LWaveFormat* format) {
  // The codec list is built again on every call.
  const LAcmCodecList list = LWavCodecCatalog::BuildCodecList();
  // Index kWavCodecGsm stands for the built-in GSM codec; the driver entries start at
  // kWavCodecFirstAcm and are read at codec - kWavCodecFirstAcm.
  for (int codec = kWavCodecGsm; codec < kWavCodecFirstAcm + static_cast<int>(list.entries.size()); ++codec) {
    const uint32_t codecTag =
        codec == kWavCodecGsm ? kWaveFormatGsm610 : list.entries[static_cast<size_t>(codec - kWavCodecFirstAcm)].formatTag;
    if (codecTag != tag) continue;
    for (int i = 0; i < LWavCodecCatalog::FormatCount(list, codec); ++i) {
      LWaveFormat candidate;
      // The first format with a matching rate and channel count wins, and its other fields, such
      // as block size and bits, replace the caller's.
      if (LWavCodecCatalog::MakeFormat(list, codec, i, &candidate) && candidate.sampleRate == rate &&
          candidate.channels == channels) {
        *format = candidate;
        return true;
      }
    }
  }
  return false;
}

int RunConvert(const std::vector<std::string>& arguments) {
  // MP3 requests are handed to their own command before any of these options are parsed.
  if (WantsMp3(arguments)) return RunConvertMp3(arguments);
  std::vector<std::string> args = arguments;
  const bool backup = TakeFlag(args, "--backup");
  const std::string usage =
      "usage: convert --format pcm8|pcm16|pcm24|pcm32|float|alaw|ulaw|ima|msadpcm|gsm [--rate HZ] [--channels N] IN "
      "OUT.wav";
  const NamedFormat* format = nullptr;
  long rate = 0, channels = 0;
  std::vector<std::string> files;
  // An option given last with no value falls through to the unknown-option branch.
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    const bool hasValue = i + 1 < args.size();
    if (a == "--format" && hasValue) {
      const std::string& name = args[++i];
      for (const NamedFormat& f : kFormats)
        if (name == f.name) format = &f;
      if (!format) return Fail(kExitUsage, "unknown format '" + name + "'; " + usage);
    } else if (a == "--rate" && hasValue) {
      // A value of 0 in rate or channels means the option was not given.
      if (!ParseNumber(args[++i], 1, 1000000, rate)) return Fail(kExitUsage, "bad --rate '" + args[i] + "'");
    } else if (a == "--channels" && hasValue) {
      if (!ParseNumber(args[++i], 1, 8, channels)) return Fail(kExitUsage, "bad --channels '" + args[i] + "' (1 to 8)");
    } else if (a.rfind("--", 0) == 0) {
      return Fail(kExitUsage, "unknown option '" + a + "'; " + usage);
    } else {
      files.push_back(a);
    }
  }
  if (!format || files.size() != 2) return Fail(kExitUsage, usage);
  if (!HasExtension(files[1], ".wav"))
    return Fail(kExitUsage, std::string("--format ") + format->name + " writes a WAV file: name it '.wav', not '" +
                                files[1] + "'");
  LOutputFile output;
  if (const int refused = output.Prepare(files[0], files[1]); refused != kExitOk) return refused;

  LSoundSourceRef input = OpenInput(files[0], backup);
  if (!input->Usable()) return CannotRead(files[0], *input);
  // A missing --rate or --channels keeps the input's value.
  const int32_t outRate = rate ? static_cast<int32_t>(rate) : input->SampleRate();
  const int outChannels = channels ? static_cast<int>(channels) : input->Channels();
  LSoundSourceRef converted = ConvertSource(input, outRate, outChannels);
  if (!converted->Usable()) return CannotRead(files[0], *converted);

  // The format is built as PCM with the table's bits and then given the table's tag; for the codec
  // tags, CodecFormat overwrites it completely.
  LWaveFormat wave = LWaveFormat::Pcm(static_cast<uint32_t>(outRate), static_cast<uint16_t>(outChannels), format->bits);
  wave.formatTag = format->tag;
  // A codec format has to exist in the catalogue at exactly the output rate and channel count;
  // otherwise a usage error names the allowed rates.
  if (format->tag != kWaveFormatPcm && format->tag != kWaveFormatFloat &&
      !CodecFormat(format->tag, static_cast<uint32_t>(outRate), static_cast<uint16_t>(outChannels), &wave))
    return Fail(kExitUsage, std::string(format->name) +
                                (format->tag == kWaveFormatGsm610
                                     ? " is written mono at 8000 or 11025 Hz (use --rate, --channels)"
                                     : " is written at 8000, 11025, 22050 or 44100 Hz, mono or stereo (use --rate, --channels)"));
  const int status = WriteWav(output, *converted, wave);
  ReportDamage(files[0], *input);
  return status;
}

int RunLevels(const std::vector<std::string>& arguments) {
  std::vector<std::string> args = arguments;
  const bool backup = TakeFlag(args, "--backup");
  if (args.size() != 1) return Fail(kExitUsage, "usage: levels [--backup] FILE");
  LSoundSourceRef source = OpenInput(args[0], backup);
  if (!source->Usable()) return CannotRead(args[0], *source);
  const int channels = source->Channels();
  // Prints one line per 8192-frame block, with comma-separated values per channel, as in "block=0
  // peak=a,b rms=c,d"; the last block may be shorter.
  std::vector<float> block(size_t(kBlockFrames) * channels);
  std::string line;
  for (int64_t index = 0;; ++index) {
    const int64_t left = source->End() - source->Position();
    if (left <= 0) break;
    const int32_t frames = static_cast<int32_t>(std::min<int64_t>(left, kBlockFrames));
    source->Read(block.data(), frames);
    line = "block=" + std::to_string(index) + " peak=";
    for (int c = 0; c < channels; ++c)
      line += (c ? "," : "") + std::to_string(PeakLevel(block.data(), c, frames, channels));
    line += " rms=";
    for (int c = 0; c < channels; ++c)
      line += (c ? "," : "") + std::to_string(RmsLevel(block.data(), c, frames, channels));
    std::puts(line.c_str());
  }
  // The exit status stays kExitOk once the file has opened.
  ReportDamage(args[0], *source);
  return kExitOk;
}

// These namespace-scope constants are built during static initialisation, each pairing a command
// name with its Run function.
const LCommandRegistrar info("info", &RunInfo);
const LCommandRegistrar decode("decode", &RunDecode);
const LCommandRegistrar convert("convert", &RunConvert);
const LCommandRegistrar levels("levels", &RunLevels);

}  // namespace

}  // namespace aurivo::tool
