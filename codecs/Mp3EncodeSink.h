// MP3 files through the external encoder component `mp3enc`.
//
// LMp3EncodeSink starts the component when it is made and streams the frames
// written to it, as raw 16-bit little-endian samples, into the component's
// standard input through a 64 KiB pipe; the component writes the MP3 file.
// The sink chooses its own sample rate and channel count from the settings
// (see ChooseMp3SampleRate/ChooseMp3Channels): callers deliver frames at the
// sink's SampleRate() and Channels(), not at what they asked for.
//
// Finishing (Finish(), or destroying the sink) closes the pipe, waits up to
// 5000 ms for the component, kills it when it is still running then, and
// moves the temporary output into place (below). No process outlives the sink.
//
// Paths whose text the command line cannot carry safely (a character above
// 127, or a double quote) are written under a temporary ASCII name
// "<pid>-<thread id>-<n>.tmp" (in the output's folder when that is plain,
// else in the temporary folder) and moved to the output path on finish.
//
// Failed() is set when the sink cannot be made (output folder missing or not
// writable, component not found, command line too long, process not
// started), when a pipe write fails (the component exited, or took nothing
// for kMp3PipeStallMs), and on finish when the component ended badly or the
// file could not be moved into place. Each failure gives one log line. The
// component's own output (banner, progress, warnings) is captured, never
// shown: its last lines end the error line of a failure.
//
// Threads: one thread writes and finishes the sink. Write() allocates, logs
// and formats nothing: the 16-bit buffer (8192 frames) is sized at creation
// and longer writes go in pieces.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "codecs/Mp3EncoderSettings.h"
#include "engine/SoundSink.h"
#include "platform/Process.h"

namespace aurivo {

// Receives the sink's log lines (the command line when the component starts,
// and failures, marked `error`). Called on the thread that creates or
// finishes the sink, never from Write.
using LMp3LogFunction = std::function<void(std::string_view line, bool error)>;

inline constexpr const char* kMp3ComponentName = "mp3enc";
inline constexpr int kMp3PipeBytes = 65536;
inline constexpr int32_t kMp3BufferFrames = 8192;
inline constexpr int32_t kMp3FinishWaitMs = 5000;
// A component that takes no input for this long is taken for hung. LAME
// runs many times faster than real time, so a healthy one never comes close.
inline constexpr int32_t kMp3PipeStallMs = 10000;
// A stream shorter than this is padded with as many silent frames (below),
// so the component always receives at least that much.
inline constexpr int32_t kMp3MinimumStreamFrames = 8192;

struct LMp3SinkOptions {
  // The component's executable; empty: located (LocateComponent).
  std::string executable;
  LMp3LogFunction log;
  // How long a component may take no input before it counts as hung.
  int32_t stallMs = kMp3PipeStallMs;
};

class LMp3EncodeSink final : public LSoundSink {
public:
  LMp3EncodeSink(const std::string& outputPath, const LMp3EncoderSettings& settings, int32_t requestedRate,
                 int channels, LMp3SinkOptions options = {});
  ~LMp3EncodeSink() override;

  // `frameCount` interleaved frames of Channels() floats.
  void Write(const float* frames, int32_t frameCount) override;
  // Writes `frameCount` frames of silence.
  void WriteSilence(int32_t frameCount);
  // Closes the input, awaits the component and moves the output into place.
  // Once only; later calls (and the destructor) do nothing.
  void Finish();

  [[nodiscard]] const std::string& CommandLine() const { return commandLine_; }
  [[nodiscard]] const std::string& OutputPath() const { return outputPath_; }
  // Empty unless the output goes through a temporary name.
  [[nodiscard]] const std::string& TemporaryPath() const { return temporaryPath_; }
  [[nodiscard]] bool Finished() const { return finished_; }
  [[nodiscard]] pid_t ComponentPid() const { return process_.Pid(); }

private:
  bool Start(const LMp3EncoderSettings& settings, std::string executable);
  void WritePcm(int32_t frameCount);
  void Log(const std::string& line, bool error) const;
  void Fail(const std::string& line);

  std::string outputPath_;
  std::string temporaryPath_;
  std::string commandLine_;
  LMp3LogFunction log_;
  int32_t stallMs_;
  LProcess process_;
  std::vector<int16_t> pcm_;
  // First write failure, logged on finish (Write itself never logs).
  LPipeWriteResult writeFailure_ = LPipeWriteResult::kOk;
  int64_t framesAtFailure_ = 0;
  bool finished_ = false;
};

// The factory the recording session and conversions use.
LSoundSinkRef CreateMp3EncodeSink(const std::string& path, int32_t rate, int channels,
                                  const LMp3EncoderSettings& settings, LMp3LogFunction log = {});

// The session's rule for short MP3 streams: when `sink` is an MP3 encoder
// sink that has not failed and `framesInFile` < kMp3MinimumStreamFrames,
// writes kMp3MinimumStreamFrames silent frames. True when it wrote them.
bool PadShortMp3Stream(LSoundSink& sink, int64_t framesInFile);

// The executable of a component: the text value "Path" of "Software\Orvel
// Software\Components\<name>" for the current user, then for the machine,
// when it names an existing file; for mp3enc, else `lame` on PATH. Empty
// when the component is missing.
[[nodiscard]] std::string LocateComponent(std::string_view name);
// True when the component is located. Nothing installs components here, so
// a missing one stays missing and each MP3 output fails on its own.
[[nodiscard]] bool EnsureComponent(std::string_view name);

// The temporary ASCII name for `outputPath` (see above), or empty when the
// path is plain. The name does not exist when it is chosen.
[[nodiscard]] std::string Mp3TemporaryPath(const std::string& outputPath);
// True when the path needs the temporary name.
[[nodiscard]] bool NeedsTemporaryName(std::string_view path);

}  // namespace aurivo
