/*
 * Maps a stored output name's bracketed prefix to an output kind, turns player error codes into
 * one line of text, and tells whether any playback output exists, either from one server query or
 * from a followed device list.
 */
#include "engine/SoundPlayer.h"

#include <strings.h>

#include <atomic>

#include "platform/SoundServer.h"

namespace aurivo {
// The prefix runs up to and including the first ']': "[asio] Card" gives "[asio]", which matches
// "[ASIO]" regardless of case.
int32_t OutputKindOfName(const std::string& name) {
  struct Prefix {
    const char* text;
    int32_t kind;
  };
  static constexpr Prefix kPrefixes[] = {{"[MME]", kOutputKindWaveOut},
                                         {"[DirectSound]", kOutputKindDirectSound},
                                         {"[ASIO]", kOutputKindAsio},
                                         {"[CoreAudio]", kOutputKindCoreAudio}};
  const size_t close = name.find(']');
  // A name that is empty, does not start with '[', or has no ']' plays on wave-out.
  if (name.empty() || name.front() != '[' || close == std::string::npos) return kOutputKindWaveOut;
  const std::string prefix = name.substr(0, close + 1);
  for (const Prefix& p : kPrefixes)
    if (strcasecmp(prefix.c_str(), p.text) == 0) return p.kind;
  return kOutputKindWaveOut;
}

const char* PlayerErrorText(int32_t code) {
  switch (code) {
    case kPlaybackErrorNoFormat: return "the output refused the sound's format";
    case kPlaybackErrorNoServer: return "no sound server is running";
    case kPlaybackErrorNoDevice: return "the chosen output does not exist";
    case kPlaybackErrorWriteFailed: return "the sound server refused the sound";
    case kPlayerErrorSourceShort: return "the file ended before its stated length (cut short while playing?)";
    default: return "playback failed";
  }
}

bool AnyPlaybackDevice() {
  const LServerSnapshot snapshot = QueryServer();
  // Both are needed: a reachable server with no outputs is nothing to play on.
  return snapshot.reachable && !snapshot.outputs.empty();
}

bool AnyPlaybackDevice(LSoundDevices& devices) {
  // The list always begins with the default output's entry.
  return devices.Connected() && devices.PlaybackNames().size() > 1;
}


}  // namespace aurivo
