// Where the recording session sends each stream: the output factory.
//
// The session asks the factory once per session for the format its main
// source is converted to, and once per stream for a new output sink, which
// takes frames in exactly that format. The factory decides the kind of
// output from the settings (a WAV file, an MP3 file through the external
// encoder; the Logvault server stream is a kind of its own) and names files
// after the local time at which they open. All calls come from the
// session's threads, one at a time.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

#include "engine/SoundSink.h"

namespace aurivo {

struct LOutputFormat {
  int32_t sampleRate = 44100;
  int channels = 2;
  // Finishing an output that took fewer than this many frames first appends
  // this many frames of silence (the MP3 encoder needs a minimum of input to
  // make a playable file); 0 = never.
  int32_t minimumFrames = 0;
};

// Why a stream has no output (the word of the session's code 3).
enum class LOutputFailure : uint8_t {
  kNone = 0,
  kFolder = 1,          // the folder is missing or cannot be written
  kDiskFull = 2,        // no room left where the files go
  kEncoderMissing = 3,  // the MP3 encoder is not installed
  kEncoderFailed = 4,   // the MP3 encoder could not start or stopped
  kWriteFailed = 5,     // any other failure to write
};

class LRecordingOutputs {
public:
  virtual ~LRecordingOutputs() = default;

  // Session start: the output format for the current settings. May store a
  // changed format choice back (the "auto" rate and channel flags).
  [[nodiscard]] virtual LOutputFormat Prepare() = 0;
  // Opens the output of a stream that begins at local time `start`. A failed
  // sink means no output could be made (the session reports it). `text`
  // receives the file's path, or what the output is called otherwise.
  [[nodiscard]] virtual LSoundSinkRef Open(const std::tm& start, std::string& text) = 0;
  // After Open gave a failed sink, or an output failed while being written:
  // the likely reason, looked up now.
  [[nodiscard]] virtual LOutputFailure Diagnose() = 0;
};

}  // namespace aurivo
