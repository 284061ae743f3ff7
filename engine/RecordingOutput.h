// Where the recording session sends each stream: the output factory.
//
// The session asks the factory once per session for the format its main
// source is converted to, and once per stream for a new output sink. The
// factory decides the kind of output from the settings (WAV file now; MP3
// through the external encoder and the Logvault server stream are kinds of
// their own, added beside the WAV kind) and names files after the local time
// at which they open. All calls come from the session's threads, one at a
// time.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

#include "engine/SoundSink.h"

namespace aurivo {

struct LOutputFormat {
  int32_t sampleRate = 44100;
  int channels = 2;
  // Finishing an output shorter than this many frames first appends silence
  // up to it (the MP3 encoder needs a minimum of input); 0 = never.
  int32_t minimumFrames = 0;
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
};

}  // namespace aurivo
