// The program's command line: the recording-control options, and where a
// command line goes when the program starts or when a second start forwards
// its own.
//
// Everything here runs on the user-interface thread. What the options do is
// carried out by an LCommandTarget, which the main window and the headless
// session each implement, so both obey the same command line.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace aurivo {

// Options, compared without regard to case.
inline constexpr std::string_view kOptionInstall = "-install";
inline constexpr std::string_view kOptionShutdown = "-shutdown";
inline constexpr std::string_view kOptionStart = "-start";
inline constexpr std::string_view kOptionStop = "-stop";
inline constexpr std::string_view kOptionRestartDriver = "-restartdriver";
inline constexpr std::string_view kOptionLaunch = "-launch";
inline constexpr std::string_view kOptionMicrophone = "-m";

// This program's own options, taken at the start and never forwarded to a
// running instance. Compared without regard to case, like the others.
inline constexpr std::string_view kOptionHelp = "--help";
inline constexpr std::string_view kOptionVersion = "--version";
inline constexpr std::string_view kOptionHeadless = "--headless";
inline constexpr std::string_view kOptionInstallDesktop = "--install-desktop";
inline constexpr std::string_view kOptionUninstallDesktop = "--uninstall-desktop";

// What the start of the program is asked to do besides the recording-control
// options.
struct LProgramOptions {
  bool help = false;
  bool version = false;
  bool headless = false;
  bool installDesktop = false;
  bool uninstallDesktop = false;
  // The first argument that begins with "--" and is none of the above
  // (empty: none). The operand of "-launch" is an address, not an option.
  std::string unknown;
};

// Reads the program's own options from `strings` (the program path first).
[[nodiscard]] LProgramOptions ReadProgramOptions(std::span<const std::string> strings);

// True when the command line asks only to stop recording or to close the
// program ("-stop" or "-shutdown", without "-start" or an address to
// "-launch"): without a running instance there is nothing to do, and
// starting one would do the opposite of what was asked.
[[nodiscard]] bool OnlyStopsOrCloses(std::span<const std::string> strings);

// After an installation the window is given this long to settle.
inline constexpr int32_t kInstallSettleMs = 2000;

// The program's URL scheme, with its colon; browsers hand OAuth redirects
// back through it.
inline constexpr std::string_view kUrlSchemePrefix = "orvel.aurivo:";

// Activity-log text of a microphone switch, followed by the on or off word.
inline constexpr std::string_view kMicrophoneSwitchedText = "마이크에서 녹음이 전환됨 ";
inline constexpr std::string_view kSwitchOnWord = "켜기.";
inline constexpr std::string_view kSwitchOffWord = "끄기.";

// What the command line can ask of the running program. User-interface thread.
class LCommandTarget {
public:
  // True while recording mode is on (armed, recording, paused or waiting).
  [[nodiscard]] virtual bool IsRecordingModeOn() const = 0;
  // Switches recording mode on or off as the start/stop button does,
  // including its refusal while a dialog is open.
  virtual void ToggleRecordingMode() = 0;
  // Sets the session's microphone mixing and the check box to match.
  virtual void SetMicrophoneMixing(bool on) = 0;
  // Opens a stream address with the desktop's handler.
  virtual void OpenAddress(const std::string& address) = 0;
  // Closes the program without asking, as the exit path does (message 1126
  // with value 1); returns at once, the close follows from the loop.
  virtual void CloseNow() = 0;
  // Restores the window and brings it to the front (headless: a log line).
  virtual void Raise() = 0;
  // Waits `ms` while still handling the user-interface thread's messages.
  virtual void DispatchFor(int32_t ms) = 0;
  // Adds a line to the activity log.
  virtual void Log(const std::string& text) = 0;

protected:
  ~LCommandTarget() = default;
};

// Takes "orvel.aurivo:" addresses (OAuth redirects of the cloud services).
class LUrlListener {
public:
  // True when the address was this listener's to handle.
  virtual bool OnUrl(const std::string& url) = 0;

protected:
  ~LUrlListener() = default;
};

// Where URL listeners register. User-interface thread only; a listener
// removes itself before it is destroyed.
class LUrlDispatcher {
public:
  void Add(LUrlListener& listener);
  void Remove(LUrlListener& listener);
  // Offers the address to the listeners, the latest first, until one takes
  // it. False when none did.
  bool Dispatch(const std::string& url);

private:
  std::vector<LUrlListener*> listeners_;
};

// True when `text` begins with the program's URL scheme (any case: schemes
// are case-insensitive, RFC 3986 section 3.1).
[[nodiscard]] bool IsProgramUrl(std::string_view text);

// Carries out the options in `strings` (the program path first, then the
// arguments), looking at every string from index 0; anything that is not an
// option is passed over.
void ProcessCommandLine(std::span<const std::string> strings, LCommandTarget& target);

// Routes a whole command line. At start-up (`forwarded` false) and from a
// second start alike, a lone "orvel.aurivo:" argument goes to `urls` (null:
// dropped) and anything else to ProcessCommandLine. A forwarded command line
// without arguments (a bare second start) first raises the window.
void HandleCommandLine(std::span<const std::string> strings, bool forwarded, LCommandTarget& target,
                       LUrlDispatcher* urls);

}  // namespace aurivo
