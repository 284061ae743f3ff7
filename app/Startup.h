// The program's start: one instance records, a second start forwards its
// command line to it and ends.
//
//   int main(int argc, char** argv) {
//     LMyHost host;                      // the GUI, or the headless session
//     return RunStartup(argc, argv, host);
//   }
//
// RunStartup takes the start-up lock, looks for a running instance on the
// instance socket and either forwards the command line to it (returning 0),
// or becomes the instance: it listens on the socket, has the host create the
// main window, routes the start command line, releases the lock, runs the
// host's loop and closes everything in order. A command line that only
// stops recording or closes the program ("-stop", "-shutdown") is for a
// running instance: without one, RunStartup says so and returns 0.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/CommandLine.h"
#include "app/core/Notify.h"
#include "platform/LocalSocket.h"

namespace aurivo {

// The start waits this long for another start to finish before going on
// without the lock.
inline constexpr int32_t kStartupLockTimeoutMs = 20000;
// A second start gives the launcher this long to take the instance's
// process id, and the instance this long to answer.
inline constexpr int32_t kLauncherWriteTimeoutMs = 3000;
inline constexpr int32_t kLauncherBusyWaitMs = 1000;
inline constexpr int32_t kForwardTimeoutMs = 10000;

// What the first instance is made of; the GUI and headless mode each supply
// one. All calls come on the thread that called RunStartup, which becomes
// the user-interface thread.
class LStartupHost {
public:
  // Creates the main window (or the headless session) and restores its
  // placement. Called with the start-up lock held, only in the first
  // instance, so a host may also set up its toolkit here. Null when the
  // program cannot run: RunStartup then returns 1.
  virtual LCommandTarget* CreateMainWindow() = 0;
  // The user-interface thread's loop; asked only after CreateMainWindow().
  virtual LNotifyLoop& Loop() = 0;
  // Where "orvel.aurivo:" addresses go; null drops them.
  virtual LUrlDispatcher* UrlDispatcher() { return nullptr; }
  // Runs the loop until the main window is gone; returns the exit code.
  virtual int RunMessageLoop() = 0;
  // After the loop, with the instance channel closed: stops the window's
  // workers and destroys it.
  virtual void DestroyMainWindow() = 0;
  // Start-up diagnostics (standard error unless overridden).
  virtual void Diagnostic(std::string_view text);

protected:
  ~LStartupHost() = default;
};

// A host whose user-interface loop is a plain LNotifyQueue: headless runs
// and tests. The derived host creates its command target, whose CloseNow()
// posts a quit to Queue().
class LQueueStartupHost : public LStartupHost {
public:
  LNotifyLoop& Loop() override { return queue_; }
  int RunMessageLoop() override { return queue_.Run(); }
  [[nodiscard]] LNotifyQueue& Queue() { return queue_; }

protected:
  ~LQueueStartupHost() = default;

private:
  LNotifyQueue queue_;
};

// The UTF-8 strings of argv (the program path first).
[[nodiscard]] std::vector<std::string> CommandLineStrings(int argc, char** argv);

[[nodiscard]] int RunStartup(int argc, char** argv, LStartupHost& host);
[[nodiscard]] int RunStartup(std::span<const std::string> strings, LStartupHost& host);

// True when a program of the maker's suite has a running instance of this
// user (its instance socket exists and accepts), such as "Framecatch".
[[nodiscard]] bool IsInstanceRunning(std::string_view program);

// --- the second start's side, for RunStartup and its tests ---

enum class ForwardResult : uint8_t {
  Accepted,  // the instance queued the command line
  Ignored,   // the instance refused the message
  NoAnswer,  // the connection failed or the instance did not answer in time
};

// Sends the command-line message over a connection to the instance.
[[nodiscard]] ForwardResult ForwardCommandLine(LLocalSocket& instance, std::span<const std::string> strings,
                                               int32_t ms = kForwardTimeoutMs);

// Gives a waiting launcher the running instance's process id (4 bytes,
// little-endian) when something serves `path`. True when it was written.
bool NotifyLauncher(const std::string& path, int32_t instancePid);

}  // namespace aurivo
