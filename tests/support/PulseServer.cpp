/*
 * Runs a private pulseaudio daemon as a directly spawned child whose socket, home and runtime
 * folders lie in a temporary folder, and drives it with pactl and paplay. Children are started
 * through posix_spawnp with a copy of the environment, rewritten for the daemon, and their output
 * sent to a log or /dev/null. Start waits for the socket and a successful pactl info before
 * reporting success; Stop and Kill reap the child and reset pid_ so Start can run again. Helpers
 * make 16-bit tone and noise buffers for playback.
 */
#include "support/PulseServer.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <thread>

#include "support/PcmFixtures.h"

extern char** environ;

namespace aurivo::test {
namespace {

// The current environment with some variables replaced (or added).
std::vector<std::string> EnvironmentWith(const std::vector<std::pair<std::string, std::string>>& overrides) {
  std::vector<std::string> env;
  for (char** entry = environ; *entry; ++entry) {
    const std::string text = *entry;
    bool replaced = false;
    for (const auto& [name, value] : overrides)
      if (text.compare(0, name.size() + 1, name + "=") == 0) replaced = true;
    if (!replaced) env.push_back(text);
  }
  for (const auto& [name, value] : overrides) env.push_back(name + "=" + value);
  return env;
}

// The pointers point into texts, which must outlive them unchanged; the trailing null ends the
// list as argv and envp require.
std::vector<char*> Pointers(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (auto& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

// argv and env are taken by value so their strings live through the spawn call.
pid_t Spawn(std::vector<std::string> argv, std::vector<std::string> env, const std::string& logPath) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // stdin reads /dev/null; stdout goes to the log, appended and created 0600, and stderr is a copy
  // of it.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  const std::string log = logPath.empty() ? "/dev/null" : logPath;
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  auto args = Pointers(argv);
  auto envp = Pointers(env);
  pid_t pid = -1;
  if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), envp.data()) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

bool WaitExit(pid_t pid, int32_t ms, int* status) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  for (;;) {
    const pid_t done = waitpid(pid, status, WNOHANG);
    // A waitpid error also counts as ended, so a child already reaped does not keep the loop
    // running until the deadline.
    if (done == pid || done < 0) return true;
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

}  // namespace

PulseServer::PulseServer() {
  socket_ = dir_.Path() + "/native";
  // Set before the daemon starts so every client created later in this process finds the private
  // socket; anonymous auth needs no cookie.
  setenv("PULSE_SERVER", ServerString().c_str(), 1);
  unsetenv("PULSE_COOKIE");
  Start();
}

PulseServer::~PulseServer() { Stop(); }

bool PulseServer::Start() {
  if (pid_ > 0) return true;
  if (dir_.Path().empty() || !HaveProgram("pulseaudio")) return false;
  const std::string script = dir_.File("default.pa");
  std::ofstream(script) << "load-module module-native-protocol-unix socket=" << socket_ << " auth-anonymous=1\n"
                        << "load-module module-null-sink sink_name=speakers"
                           " sink_properties=device.description=Speakers\n"
                        << "load-module module-sine-source source_name=mic frequency=440\n"
                        << "set-default-sink speakers\n"
                        << "set-default-source mic\n";
  // Removes a socket left by an earlier run, which would otherwise pass the readiness check before
  // the new daemon listens.
  unlink(socket_.c_str());
  // Real-time scheduling and the D-Bus session are of no use to a test daemon.
  std::vector<std::string> argv = {"pulseaudio", "-n", "--daemonize=no", "--system=no",
                                   "--exit-idle-time=-1", "--use-pid-file=no", "--disallow-exit",
                                   "--realtime=no", "--high-priority=no", "--log-target=stderr",
                                   "-F", script};
  // Points the daemon's home, config and state folders into the temporary folder so it reads and
  // writes nothing of the user's.
  const auto env = EnvironmentWith({{"HOME", dir_.Path()},
                                    {"XDG_RUNTIME_DIR", dir_.Path()},
                                    {"XDG_CONFIG_HOME", dir_.File("config")},
                                    {"PULSE_RUNTIME_PATH", dir_.File("runtime")},
                                    {"PULSE_STATE_PATH", dir_.File("state")}});
  pid_ = Spawn(argv, env, dir_.File("daemon.log"));
  if (pid_ <= 0) return false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < deadline) {
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) break;  // it gave up
    // Ready only when the socket exists and pactl can query the daemon; checked every 20 ms.
    if (access(socket_.c_str(), F_OK) == 0 && Pactl("info >/dev/null 2>&1") == 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // Reaps a daemon that exited or never answered, and resets pid_.
  Kill();
  return false;
}

void PulseServer::Stop() {
  if (pid_ <= 0) return;
  int status = 0;
  kill(pid_, SIGTERM);
  if (!WaitExit(pid_, 3000, &status)) {
    kill(pid_, SIGKILL);
    WaitExit(pid_, 3000, &status);
  }
  // Running() turns false and Start may launch a new daemon.
  pid_ = -1;
}

void PulseServer::Kill() {
  if (pid_ <= 0) return;
  int status = 0;
  kill(pid_, SIGKILL);
  WaitExit(pid_, 3000, &status);
  pid_ = -1;
}

int PulseServer::Pactl(const std::string& arguments, std::string* output) const {
  return RunCommand("PULSE_SERVER='" + ServerString() + "' pactl " + arguments, output);
}

int PulseServer::LoadModule(const std::string& moduleAndArguments) const {
  std::string output;
  if (Pactl("load-module " + moduleAndArguments, &output) != 0) return -1;
  // pactl prints the new module's index; atoi reads the leading digits, so "23\n" gives 23.
  return std::atoi(output.c_str());
}

std::string PulseServer::WriteWav(const std::string& name, const std::vector<int16_t>& samples, int channels,
                                  uint32_t rate) const {
  // Widened to the int32 samples MakeWav takes, then written as 16-bit.
  const std::vector<int32_t> wide(samples.begin(), samples.end());
  const std::string path = dir_.File(name);
  return WriteFileBytes(path, MakeWav(wide, channels, rate, 16)) ? path : std::string();
}

bool PulseServer::Play(const std::string& path) const { return WaitPlay(StartPlay(path)); }

pid_t PulseServer::StartPlay(const std::string& path, const std::string& extraArguments) const {
  std::vector<std::string> argv = {"paplay", "--server=" + ServerString()};
  size_t start = 0;
  while (start < extraArguments.size()) {  // split on spaces: tests pass plain options
    // find gives npos for the last word, clamped to the end; runs of spaces yield no empty
    // arguments, and quotes are not understood.
    const size_t end = std::min(extraArguments.find(' ', start), extraArguments.size());
    if (end > start) argv.push_back(extraArguments.substr(start, end - start));
    start = end + 1;
  }
  argv.push_back(path);
  // No log path, so paplay's output goes to /dev/null.
  return Spawn(argv, EnvironmentWith({}), {});
}

bool PulseServer::WaitPlay(pid_t pid) {
  if (pid <= 0) return false;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return false;
  // False also when paplay was ended by a signal.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::vector<int16_t> MakeTone(int32_t frames, int channels, uint32_t rate, double frequency, double amplitude) {
  std::vector<int16_t> samples(static_cast<size_t>(frames) * channels);
  for (int32_t f = 0; f < frames; ++f)
    for (int c = 0; c < channels; ++c)
      samples[static_cast<size_t>(f) * channels + c] = static_cast<int16_t>(std::lround(
          32767.0 * amplitude * std::sin(2.0 * M_PI * frequency * f / rate + c * 0.7)));
  return samples;
}

std::vector<int16_t> MakeNoise(int32_t frames, int channels, uint32_t seed, double amplitude) {
  std::mt19937 random(seed);
  // The bound is truncated: amplitude 0.25 gives ±8191, and the same seed gives the same samples.
  const int limit = static_cast<int>(32767.0 * amplitude);
  std::uniform_int_distribution<int> value(-limit, limit);
  std::vector<int16_t> samples(static_cast<size_t>(frames) * channels);
  for (auto& sample : samples) sample = static_cast<int16_t>(value(random));
  return samples;
}

}  // namespace aurivo::test
