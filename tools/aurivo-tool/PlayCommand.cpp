// play: a file on the default output through the program's player.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/core/Notify.h"
#include "engine/SoundPlayer.h"
#include "engine/SpeedChain.h"
#include "engine/TimeText.h"
#include "platform/Event.h"
#include "platform/Signals.h"
#include "tools/aurivo-tool/Commands.h"
#include "tools/aurivo-tool/ToolFiles.h"

namespace aurivo::tool {
namespace {

constexpr const char* kUsage = "usage: play [--speed PCT] [--start MS] [--volume DB] FILE";

// The wait loop reads these after each queue.Pump(). error stays 0 until the player reports a
// code.
struct PlayEvents final : LSoundPlayerListener {
  bool finished = false;
  int32_t error = 0;
  void OnPlayFinished() override { finished = true; }
  void OnPlayError(int32_t code) override { error = code; }
};

int RunPlay(const std::vector<std::string>& args) {
  // The defaults are normal speed, the start of the file and unchanged volume.
  long speed = 100, startMs = 0, volumeDb = 0;
  std::string file;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Each valued option needs a following argument. This is checked before args[++i] so that the
    // index stays in range.
    const bool valued = a == "--speed" || a == "--start" || a == "--volume";
    if (valued && i + 1 >= args.size()) return Fail(kExitUsage, kUsage);
    if (a == "--speed") {
      if (!ParseNumber(args[++i], -100000, 100000, speed)) return Fail(kExitUsage, "--speed takes a percentage");
    } else if (a == "--start") {
      if (!ParseNumber(args[++i], 0, 1'000'000'000, startMs)) return Fail(kExitUsage, "--start takes milliseconds");
    } else if (a == "--volume") {
      if (!ParseNumber(args[++i], -127, 127, volumeDb)) return Fail(kExitUsage, "--volume takes dB from -127 to 127");
    } else if (file.empty() && (a.empty() || a[0] != '-' || a == "-")) {
      file = a;
    } else {
      return Fail(kExitUsage, kUsage);
    }
  }
  if (file.empty()) return Fail(kExitUsage, kUsage);

  // Before any thread starts, so that SIGINT and SIGTERM wait for the loop below.
  LTerminationSignals signals;
  if (!signals.Block()) return Fail(kExitFailed, "cannot watch for SIGINT");

  LSoundSourceRef source = OpenInput(file, false);
  if (!source->Usable()) return CannotRead(file, *source);
  // The seek is made on the source before the speed chain wraps it, so --start measures time in
  // the recording itself.
  source->Seek(MsToFrames(startMs, source->SampleRate()));
  // The chain a playback builds for the speed (the source itself near 100 %).
  LSoundSourceRef played = BuildSpeedChain(source, static_cast<int>(speed));
  if (!played->Usable()) return CannotRead(file, *played);

  LNotifyQueue queue;
  PlayEvents events;
  LSoundPlayer<PlayEvents> player(CreatePlaybackDevice(), queue);
  player.SetListener(&events);
  player.SetWatched(false);  // nothing shows positions, levels or the monitor
  // At zero the player's volume is left untouched. The parsed range -127 to 127 fits int8_t.
  if (volumeDb != 0) player.SetPlayVolume(static_cast<int8_t>(volumeDb));
  // No separate look at the server first: opening the output tells the same
  // for one connection less.
  if (!player.PlayFile(played)) {
    // When no server or device is reached, the message names the missing output rather than the
    // player's error text.
    const int32_t code = player.LastError();
    if (code == kPlaybackErrorNoServer || code == kPlaybackErrorNoDevice)
      return Fail(kExitFailed, "cannot play " + file + ": there is no playback device (no sound server, or no output)");
    return Fail(kExitFailed, "cannot play " + file + ": " + PlayerErrorText(code));
  }
  // Index 1 is the signal handle, so a return of 1 means SIGINT or SIGTERM arrived. Playback is
  // then stopped and the exit is 0, because an interruption counts as success.
  const int handles[2] = {queue.Handle(), signals.Handle()};
  while (!events.finished && events.error == 0) {
    if (WaitAnyHandle(handles, kWaitInfinite) == 1) {
      signals.Take();
      player.StopPlay();
      return kExitOk;
    }
    // Otherwise the queue has notifications. Pump delivers them to events, which sets finished or
    // error.
    queue.Pump();
  }
  player.StopPlay();
  if (events.error != 0) return Fail(kExitFailed, "playing " + file + " failed: " + PlayerErrorText(events.error));
  // This gets the unwrapped source: ReportDamage casts to the MP3 reader, which a speed chain
  // around it would hide.
  ReportDamage(file, *source);
  return kExitOk;
}

const LCommandRegistrar registrar("play", RunPlay);

}  // namespace
}  // namespace aurivo::tool
