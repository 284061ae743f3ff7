#include "app/Startup.h"

#include <chrono>
#include <cstdio>

#include "app/CommandLineMessage.h"
#include "app/InstanceServer.h"
#include "platform/RuntimeFolder.h"

namespace aurivo {

namespace {

// A listener whose queue is full is given this long before the start gives up on it.
constexpr int32_t kInstanceConnectMs = 1000;

enum class InstanceSearch : uint8_t {
  Forward,   // `instance` is connected to this user's running instance
  Listen,    // `listener` holds the instance socket: this start is the instance
  Isolated,  // no channel: this start runs on its own
  None,      // no running instance, and this start is not to become one
};

// Finds the running instance, or (when `mayListen`) takes the instance
// socket for this start.
InstanceSearch FindInstance(bool folderReady, bool mayListen, LLocalSocket* instance, LLocalListener* listener,
                            LStartupHost& host) {
  if (!folderReady) {
    host.Diagnostic("aurivo: the runtime folder is not usable; running without single-instance checks");
    return InstanceSearch::Isolated;
  }
  const std::string path = InstanceSocketPath();
  // Twice at most: a start that lost the race to listen (the lock timed
  // out) forwards to the winner.
  for (int attempt = 0; attempt < 2; ++attempt) {
    const ConnectResult connected = ConnectLocal(path, kInstanceConnectMs, instance);
    if (connected == ConnectResult::Connected) {
      if (instance->PeerIsSameUser()) return InstanceSearch::Forward;
      instance->Close();
      host.Diagnostic("aurivo: the instance socket is served by another user; not forwarding to it");
      return InstanceSearch::Isolated;
    }
    if (connected == ConnectResult::Failed) break;
    if (!mayListen) return InstanceSearch::None;
    const ListenResult listening = listener->Listen(path);
    if (listening == ListenResult::Listening) return InstanceSearch::Listen;
    if (listening == ListenResult::Failed) break;
  }
  host.Diagnostic("aurivo: cannot use the instance socket " + path + "; running without single-instance checks");
  return InstanceSearch::Isolated;
}

void ForwardToInstance(LLocalSocket& instance, std::span<const std::string> strings, LStartupHost& host) {
  LPeerCredentials peer;
  if (instance.PeerCredentials(&peer) && peer.pid > 0) NotifyLauncher(LauncherPipePath(), peer.pid);
  if (ForwardCommandLine(instance, strings) != ForwardResult::Accepted)
    host.Diagnostic("aurivo: the running instance did not take the command line");
}

int RunFirstInstance(std::span<const std::string> strings, LLocalListener& listener, LStartupLock& lock,
                     LStartupHost& host) {
  LCommandTarget* target = host.CreateMainWindow();
  if (!target) return 1;
  int exitCode;
  {
    LCommandLineReceiver receiver(host.Loop(), *target, host.UrlDispatcher());
    LInstanceServer server(listener, receiver);
    if (listener.IsListening() && !server.Start())
      host.Diagnostic("aurivo: cannot start the instance channel; second starts will not reach this one");
    HandleCommandLine(strings, false, *target, host.UrlDispatcher());
    // From here on a second start finds a complete instance.
    lock.Release();
    exitCode = host.RunMessageLoop();
    server.Stop();
  }  // the receiver's undelivered command lines go with it
  listener.Close();
  host.DestroyMainWindow();
  return exitCode;
}

}  // namespace

void LStartupHost::Diagnostic(std::string_view text) {
  std::fprintf(stderr, "%.*s\n", static_cast<int>(text.size()), text.data());
}

std::vector<std::string> CommandLineStrings(int argc, char** argv) {
  std::vector<std::string> strings;
  for (int i = 0; i < argc; ++i)
    if (argv && argv[i]) strings.emplace_back(argv[i]);
  // Started with an empty argument vector: the program path is still string 0.
  if (strings.empty()) strings.emplace_back("aurivo");
  return strings;
}

int RunStartup(int argc, char** argv, LStartupHost& host) {
  const std::vector<std::string> strings = CommandLineStrings(argc, argv);
  return RunStartup(strings, host);
}

int RunStartup(std::span<const std::string> strings, LStartupHost& host) {
  const bool folderReady = PrepareInstanceFolder();
  LStartupLock lock(StartupLockPath());
  if (folderReady && !lock.Acquire(kStartupLockTimeoutMs))
    host.Diagnostic("aurivo: another start holds the start-up lock; going on without it");

  // "-stop" or "-shutdown" are for a running instance only.
  const bool onlyStops = OnlyStopsOrCloses(strings);
  LLocalSocket instance;
  LLocalListener listener;
  const InstanceSearch search = FindInstance(folderReady, !onlyStops, &instance, &listener, host);
  if (search == InstanceSearch::Forward) {
    ForwardToInstance(instance, strings, host);
    return 0;
  }
  if (onlyStops) {
    host.Diagnostic("aurivo: Aurivo is not running, so there is nothing to stop; no instance was started");
    return 0;
  }
  return RunFirstInstance(strings, listener, lock, host);
}

bool IsInstanceRunning(std::string_view program) {
  LLocalSocket probe;
  return ConnectLocal(InstanceSocketPath(program), 0, &probe) == ConnectResult::Connected && probe.PeerIsSameUser();
}

ForwardResult ForwardCommandLine(LLocalSocket& instance, std::span<const std::string> strings, int32_t ms) {
  using Clock = std::chrono::steady_clock;
  const auto start = Clock::now();
  const std::vector<uint8_t> message = BuildCommandLineMessage(strings);
  if (instance.Send(message, ms) != SocketIo::Done) return ForwardResult::NoAnswer;
  instance.EndSending();

  int32_t left = ms;
  if (ms >= 0) {
    const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    left = spent >= ms ? 0 : static_cast<int32_t>(ms - spent);
  }
  uint8_t answer = kForwardIgnored;
  size_t received = 0;
  [[maybe_unused]] const SocketIo io = instance.Receive(std::span<uint8_t>(&answer, 1), &received, left);
  if (received != 1) return ForwardResult::NoAnswer;
  return answer == kForwardAccepted ? ForwardResult::Accepted : ForwardResult::Ignored;
}

bool NotifyLauncher(const std::string& path, int32_t instancePid) {
  LLocalSocket pipe;
  if (ConnectLocal(path, kLauncherBusyWaitMs, &pipe) != ConnectResult::Connected) return false;
  if (!pipe.PeerIsSameUser() || !pipe.LooksAlive()) return false;
  const auto pid = static_cast<uint32_t>(instancePid);
  const uint8_t bytes[4] = {static_cast<uint8_t>(pid), static_cast<uint8_t>(pid >> 8),
                            static_cast<uint8_t>(pid >> 16), static_cast<uint8_t>(pid >> 24)};
  return pipe.Send(bytes, kLauncherWriteTimeoutMs) == SocketIo::Done;
}

}  // namespace aurivo
