/*
 * Runs an external MP3 encoder as a child process and streams 16-bit PCM into its standard input.
 * The constructor takes its rate and channels from the settings, then Start checks the folder,
 * locates the executable, and picks a temporary ASCII target when the path needs one. Start then
 * builds the command line, splits it into arguments and launches the process. Write converts
 * floats into one reused buffer in 8192-frame pieces, which WritePcm sends; the first write
 * failure is only recorded. Finish reports that failure, closes the input, waits for the process,
 * kills it on timeout, checks its exit status and moves any temporary file into place.
 */
#include "codecs/Mp3EncodeSink.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "engine/SampleConvert.h"
#include "platform/Folders.h"
#include "platform/RegistryFile.h"
#include "platform/Utf8.h"

namespace aurivo {

namespace {

// LocateComponent appends the component name to this registry key prefix.
constexpr const char* kComponentsKey = "Software\\Orvel Software\\Components\\";
constexpr int kBytesPerSample = 2;

int SinkChannels(const LMp3EncoderSettings& settings, int channels) {
  return channels < 1 ? 0 : ChooseMp3Channels(settings, channels);  // 0 marks the sink failed
}

std::string ErrorText(int error) { return std::strerror(error); }

std::string ExitText(int status) {
  // A negative status stands for a signal. For example, -9 gives "was ended by signal 9".
  return status < 0 ? "was ended by signal " + std::to_string(-status) : "exited with status " + std::to_string(status);
}

// The last few lines the encoder wrote (progress updates end in a carriage
// return, so those count as lines too), for an error line.
std::string LastLines(const std::string& output) {
  constexpr size_t kLines = 3;
  std::vector<std::string> lines;
  size_t start = 0;
  // The loop runs one past the end so that a final line with no terminator is still taken. Empty
  // pieces, such as the one between "\r" and "\n", are dropped below.
  for (size_t i = 0; i <= output.size(); ++i) {
    if (i < output.size() && output[i] != '\n' && output[i] != '\r') continue;
    std::string line = output.substr(start, i - start);
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.pop_back();
    if (!line.empty()) lines.push_back(std::move(line));
    start = i + 1;
  }
  std::string text;
  // Only the last three non-empty lines are kept, joined with " / ". For example, lines a, b, c
  // and d give "b / c / d".
  for (size_t i = lines.size() > kLines ? lines.size() - kLines : 0; i < lines.size(); ++i)
    text += (text.empty() ? "" : " / ") + lines[i];
  return text;
}

}  // namespace

LMp3EncodeSink::LMp3EncodeSink(const std::string& outputPath, const LMp3EncoderSettings& settings,
                               int32_t requestedRate, int channels, LMp3SinkOptions options)
    : LSoundSink(ChooseMp3SampleRate(settings, requestedRate), SinkChannels(settings, channels)),
      outputPath_(outputPath),
      log_(std::move(options.log)),
      stallMs_(options.stallMs) {
  // This is sized before the failure check, one int16 per sample. For stereo that is 8192 × 2 =
  // 16384 samples.
  pcm_.resize(size_t(kMp3BufferFrames) * channels_ * kBytesPerSample / sizeof(int16_t));
  if (Failed()) {
    Log("MP3 encoder: no channels to encode for \"" + outputPath_ + "\"", true);
    return;
  }
  // When Start fails the process is never started, so Write, WriteSilence and Finish skip all pipe
  // work.
  if (!Start(settings, std::move(options.executable))) SetFailed();
}

LMp3EncodeSink::~LMp3EncodeSink() { Finish(); }

bool LMp3EncodeSink::Start(const LMp3EncoderSettings& settings, std::string executable) {
  const std::string folder = ParentFolder(outputPath_);
  if (outputPath_.empty() || !IsWritableFolder(folder)) {
    Log("MP3 encoder: the folder \"" + folder + "\" does not exist or cannot be written", true);
    return false;
  }
  if (executable.empty()) executable = LocateComponent(kMp3ComponentName);
  if (executable.empty()) {
    Log("MP3 encoder: the component mp3enc was not found (no registered path, no lame on PATH)", true);
    return false;
  }
  // The command line wraps the executable in double quotes, and SplitCommandLine has no escapes,
  // so an inner quote would split the path apart.
  if (executable.find('"') != std::string::npos) {
    Log("MP3 encoder: the component path \"" + executable + "\" cannot be quoted", true);
    return false;
  }
  std::string target = outputPath_;
  if (NeedsTemporaryName(outputPath_)) {
    temporaryPath_ = Mp3TemporaryPath(outputPath_);
    if (temporaryPath_.empty()) {
      Log("MP3 encoder: no free temporary name for \"" + outputPath_ + "\"", true);
      return false;
    }
    target = temporaryPath_;
  }
  // LAME takes a word starting with "-" for an option ("-" alone: standard output).
  if (target.front() == '-') target = "./" + target;
  commandLine_ = Mp3CommandLine(settings, executable, sampleRate_, channels_, target);
  // The limit is counted in UTF-16 units, not bytes, so non-ASCII text counts by its UTF-16
  // length.
  if (Utf16Length(commandLine_) > kMaxCommandLineUnits) {
    Log("MP3 encoder: the command line is longer than 4095 characters", true);
    return false;
  }
  std::vector<std::string> arguments;
  // Quoted words become single arguments with their quotes removed.
  if (!Mp3EncoderArguments(commandLine_, &arguments)) return false;
  Log(commandLine_, false);
  // The encoder's banner and progress stay out of the program's own output;
  // they are read back only to explain a failure.
  if (!process_.Start(arguments, kMp3PipeBytes, LChildOutput::kCapture)) {
    Log("MP3 encoder: cannot start \"" + executable + "\": " + ErrorText(process_.StartError()), true);
    return false;
  }
  return true;
}

void LMp3EncodeSink::Write(const float* frames, int32_t frameCount) {
  if (!frames || frameCount <= 0 || !process_.Started() || finished_) return;
  while (frameCount > 0) {
    // Pieces match the buffer's capacity. For example, 20000 frames go as 8192, 8192 and 3616.
    const int32_t n = std::min(frameCount, kMp3BufferFrames);
    FromFloat(LSampleFormat::kS16, frames, reinterpret_cast<uint8_t*>(pcm_.data()), size_t(n) * channels_);
    WritePcm(n);
    frames += size_t(n) * channels_;
    frameCount -= n;
  }
}

void LMp3EncodeSink::WriteSilence(int32_t frameCount) {
  if (frameCount <= 0 || !process_.Started() || finished_) return;
  // The buffer is zeroed once and the same silent data is sent for every piece.
  std::memset(pcm_.data(), 0, pcm_.size() * sizeof(int16_t));
  while (frameCount > 0) {
    const int32_t n = std::min(frameCount, kMp3BufferFrames);
    WritePcm(n);
    frameCount -= n;
  }
}

void LMp3EncodeSink::WritePcm(int32_t frameCount) {
  // After a stall part of a block may be in the pipe; the stream would be
  // misaligned from here, and a hung component should not cost every block
  // the stall limit again.
  if (writeFailure_ == LPipeWriteResult::kStalled) return;
  const size_t bytes = size_t(frameCount) * channels_ * kBytesPerSample;
  const LPipeWriteResult result = process_.WriteInput(pcm_.data(), bytes, stallMs_);
  if (result == LPipeWriteResult::kOk) {
    // Frames count only when a whole piece went through, so framesAtFailure_ marks the last
    // complete piece.
    framesWritten_ += frameCount;
    return;
  }
  // Only the first failure and its frame count are kept for the log line at Finish. After a
  // failure other than a stall, later pieces are still offered.
  if (writeFailure_ == LPipeWriteResult::kOk) {
    writeFailure_ = result;
    framesAtFailure_ = framesWritten_;
  }
  SetFailed();
}

void LMp3EncodeSink::Finish() {
  if (finished_) return;
  finished_ = true;
  if (process_.Started()) {
    // Closing the input ends the stream, so the component can finish writing the file before the
    // wait.
    process_.CloseInput();
    if (writeFailure_ == LPipeWriteResult::kStalled) {
      Log("MP3 encoder: the component took no input for " + std::to_string(stallMs_) + " ms after " +
              std::to_string(framesAtFailure_) + " frames",
          true);
    } else if (writeFailure_ != LPipeWriteResult::kOk) {
      Log("MP3 encoder: the component stopped taking input after " + std::to_string(framesAtFailure_) + " frames",
          true);
    }
    if (!process_.Wait(kMp3FinishWaitMs)) {
      process_.Kill();
      Fail("MP3 encoder: the component did not finish within " + std::to_string(kMp3FinishWaitMs) +
           " ms and was stopped");
    } else if (process_.ExitStatus() != 0) {
      Fail("MP3 encoder: the component " + ExitText(process_.ExitStatus()) + " for \"" + outputPath_ + "\"");
    }
  }
  // The move happens only when the temporary file exists, for example not when the component never
  // created it.
  if (!temporaryPath_.empty() && PathExists(temporaryPath_)) {
    int error = 0;
    if (!MoveFileReplacing(temporaryPath_, outputPath_, &error))
      Fail("MP3 encoder: cannot move \"" + temporaryPath_ + "\" to \"" + outputPath_ + "\": " + ErrorText(error) +
           "; the encoded file is kept under the temporary name");
  }
}

void LMp3EncodeSink::Log(const std::string& line, bool error) const {
  if (log_) log_(line, error);
}

void LMp3EncodeSink::Fail(const std::string& line) {
  SetFailed();
  constexpr size_t kMessageBytes = 4096;
  // At most 4096 bytes of captured output are searched for the last lines.
  const std::string messages = LastLines(process_.CapturedOutput(kMessageBytes));
  Log(messages.empty() ? line : line + "; the encoder said: " + messages, true);
}

LSoundSinkRef CreateMp3EncodeSink(const std::string& path, int32_t rate, int channels,
                                  const LMp3EncoderSettings& settings, LMp3LogFunction log) {
  // Default options: an empty executable, so it is located, and the standard stall limit.
  return MakeSink<LMp3EncodeSink>(path, settings, rate, channels, LMp3SinkOptions{{}, std::move(log)});
}

bool PadShortMp3Stream(LSoundSink& sink, int64_t framesInFile) {
  auto* mp3 = dynamic_cast<LMp3EncodeSink*>(&sink);
  if (!mp3 || mp3->Failed() || framesInFile >= kMp3MinimumStreamFrames) return false;
  // The full 8192 silent frames are written however short the stream is. For example, 1000 frames
  // become 9192.
  mp3->WriteSilence(kMp3MinimumStreamFrames);
  return true;
}

std::string LocateComponent(std::string_view name) {
  const std::string key = kComponentsKey + std::string(name);
  // The current user's entry wins over the machine's. An entry that is not text, or names no
  // existing file, is passed over.
  for (LRegistryRoot root : {LRegistryRoot::kCurrentUser, LRegistryRoot::kLocalMachine}) {
    LRegistryValue value;
    if (LRegistryFile(root).GetValue(key, "Path", &value) != LRegistryStatus::kOk) continue;
    if (value.type != LRegistryValueType::kText) continue;
    // Registry text may carry a trailing NUL, so the path ends at the first one.
    std::string path = value.data.substr(0, value.data.find('\0'));
    if (IsExistingFile(path)) return path;
  }
  // Only mp3enc falls back to a program on PATH; other names come back empty.
  if (name == kMp3ComponentName) return FindProgramOnPath("lame");
  return {};
}

bool EnsureComponent(std::string_view name) { return !LocateComponent(name).empty(); }

bool NeedsTemporaryName(std::string_view path) {
  // Any byte of a multi-byte UTF-8 character is above 127, so any non-ASCII path qualifies.
  return std::any_of(path.begin(), path.end(), [](char c) { return static_cast<unsigned char>(c) > 127 || c == '"'; });
}

std::string Mp3TemporaryPath(const std::string& outputPath) {
  if (!NeedsTemporaryName(outputPath)) return {};
  // Shared by every sink of the program, counted on every try.
  static std::atomic<unsigned> counter{0};
  std::string folder = ParentFolder(outputPath);
  // When the folder itself is not plain, the file is written in the temporary folder and moved
  // across folders at finish.
  if (NeedsTemporaryName(folder)) folder = TempFolder();
  const std::string prefix =
      folder + "/" + std::to_string(CurrentProcessId()) + "-" + std::to_string(CurrentThreadId()) + "-";
  // After 100000 existing candidates, the empty result makes Start fail.
  for (int tries = 0; tries < 100000; ++tries) {
    const std::string candidate = prefix + std::to_string(++counter) + ".tmp";
    if (!PathExists(candidate)) return candidate;
  }
  return {};
}

}  // namespace aurivo
