// A private PulseAudio daemon for one test (or one test suite).
//
// The daemon runs in the foreground as a child of the test process with its
// own runtime folder, HOME and socket, loads only what the tests need:
//   sink "speakers"  (null sink, description "Speakers") — the default output
//   source "mic"     (sine source, 440 Hz mono)           — the default input
// and is stopped by its pid. Running as root works because `-n` skips the
// default script and the daemon is started with --system=no in a private
// folder; nothing touches the user's own server.
//
// Construction sets PULSE_SERVER (and clears PULSE_COOKIE) in the test
// process, so every libpulse client and pactl/paplay started from the test
// talks to this daemon. Check Running() after construction: the daemon may
// be missing from the machine.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "support/TempDir.h"

namespace aurivo::test {

class PulseServer {
public:
  PulseServer();
  ~PulseServer();
  PulseServer(const PulseServer&) = delete;
  PulseServer& operator=(const PulseServer&) = delete;

  // Starts the daemon (again) and waits up to 10 s until it answers.
  bool Start();
  // SIGTERM, then SIGKILL after 3 s; waits for the process.
  void Stop();
  // SIGKILL at once, as a crash would end it.
  void Kill();

  [[nodiscard]] bool Running() const { return pid_ > 0; }
  [[nodiscard]] pid_t Pid() const { return pid_; }
  [[nodiscard]] const std::string& SocketPath() const { return socket_; }
  // "unix:<socket>", the value of PULSE_SERVER.
  [[nodiscard]] std::string ServerString() const { return "unix:" + socket_; }
  // The daemon's folder (runtime dir, log file "daemon.log").
  [[nodiscard]] const std::string& Folder() const { return dir_.Path(); }

  // Runs `pactl <arguments>` against the daemon; its exit status.
  int Pactl(const std::string& arguments, std::string* output = nullptr) const;
  // Loads a module; its index, or -1.
  int LoadModule(const std::string& moduleAndArguments) const;

  // Writes 16-bit interleaved samples as a WAV file in Folder().
  std::string WriteWav(const std::string& name, const std::vector<int16_t>& samples, int channels,
                       uint32_t rate) const;
  // Plays a file on the default output with paplay and waits for the end.
  bool Play(const std::string& path) const;
  // Starts paplay without waiting; WaitPlay collects it (true on exit 0).
  pid_t StartPlay(const std::string& path, const std::string& extraArguments = {}) const;
  static bool WaitPlay(pid_t pid);

private:
  TempDir dir_;
  std::string socket_;
  pid_t pid_ = -1;
};

// A sine of `frequency` Hz at `amplitude` (of full scale), 16-bit, same on
// every channel but for a per-channel phase, so channels stay told apart.
std::vector<int16_t> MakeTone(int32_t frames, int channels, uint32_t rate, double frequency, double amplitude);
// Seeded noise (uniform, ±amplitude of full scale), 16-bit: aligns without ambiguity.
std::vector<int16_t> MakeNoise(int32_t frames, int channels, uint32_t seed, double amplitude);

}  // namespace aurivo::test
