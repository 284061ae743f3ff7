/*
 * Parses the program's command line and carries out its options through an LCommandTarget.
 * HandleCommandLine sends a lone program-scheme address to an LUrlDispatcher and everything else
 * to ProcessCommandLine, which walks every string from index 0 and calls the target for each
 * option it recognizes. ReadProgramOptions and OnlyStopsOrCloses read the same strings without
 * acting. Both skip past the "-launch" operand so that it is never taken for an option. Every
 * option is compared with ASCII case folding.
 */
#include "app/CommandLine.h"

#include <algorithm>

#include "app/CommandLineMessage.h"
#include "platform/Utf16.h"

namespace aurivo {

namespace {

// Only A to Z are folded; other bytes, including UTF-8 sequences, compare unchanged.
char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualsNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [](char x, char y) { return AsciiLower(x) == AsciiLower(y); });
}

// The address and microphone operands of "-launch" at strings[at]; returns
// the index of the last string consumed.
size_t Launch(std::span<const std::string> strings, size_t at, LCommandTarget& target) {
  // With two strings or fewer, or no string after "-launch", nothing is consumed and `at` comes
  // back unchanged, so the caller's loop resumes at the next string.
  if (strings.size() <= 2 || at + 1 >= strings.size()) return at;
  size_t last = at + 1;
  // The address is cut to the same 259-unit limit that a forwarded message slot carries.
  const std::string address = CutToUtf16Units(strings[last], kMaxCommandLineUnits);
  // "-m" is consumed only directly after the address; anything else there means mixing off and is
  // left for the caller's loop. Example: {"aurivo","-launch","u","-m"} at 1 gives last 3.
  const bool microphone = last + 1 < strings.size() && EqualsNoCase(strings[last + 1], kOptionMicrophone);
  if (microphone) ++last;

  target.Log(std::string(kMicrophoneSwitchedText) + std::string(microphone ? kSwitchOnWord : kSwitchOffWord));
  target.SetMicrophoneMixing(microphone);
  // This toggles rather than forces recording mode on, so it flips whatever state recording mode
  // is in.
  target.ToggleRecordingMode();
  target.OpenAddress(address);
  return last;
}

}  // namespace

// Removing first keeps each listener in the list at most once and moves a re-added one to the end,
// where Dispatch offers it first.
void LUrlDispatcher::Add(LUrlListener& listener) {
  Remove(listener);
  listeners_.push_back(&listener);
}

void LUrlDispatcher::Remove(LUrlListener& listener) {
  std::erase(listeners_, &listener);
}

bool LUrlDispatcher::Dispatch(const std::string& url) {
  // A copy: a listener may add or remove listeners while it handles the address.
  const std::vector<LUrlListener*> listeners = listeners_;
  for (auto it = listeners.rbegin(); it != listeners.rend(); ++it) {
    // A listener that an earlier one removed during this dispatch is skipped. One added during it
    // is not offered until the next dispatch.
    if (std::find(listeners_.begin(), listeners_.end(), *it) == listeners_.end()) continue;
    if ((*it)->OnUrl(url)) return true;
  }
  return false;
}

bool IsProgramUrl(std::string_view text) {
  // Text shorter than the scheme prefix is never a program address.
  return text.size() >= kUrlSchemePrefix.size() && EqualsNoCase(text.substr(0, kUrlSchemePrefix.size()), kUrlSchemePrefix);
}

LProgramOptions ReadProgramOptions(std::span<const std::string> strings) {
  LProgramOptions options;
  // Index 0 is the program path.
  for (size_t i = 1; i < strings.size(); ++i) {
    const std::string& argument = strings[i];
    if (EqualsNoCase(argument, kOptionLaunch)) {
      // This skips the next string unconditionally, so "-launch --help" does not set help. Launch
      // itself may consume nothing here.
      ++i;  // the address
    } else if (EqualsNoCase(argument, kOptionHelp)) {
      options.help = true;
    } else if (EqualsNoCase(argument, kOptionVersion)) {
      options.version = true;
    } else if (EqualsNoCase(argument, kOptionHeadless)) {
      options.headless = true;
    } else if (EqualsNoCase(argument, kOptionInstallDesktop)) {
      options.installDesktop = true;
    } else if (EqualsNoCase(argument, kOptionUninstallDesktop)) {
      options.uninstallDesktop = true;
    } else if (argument.starts_with("--") && options.unknown.empty()) {
      options.unknown = argument;
    }
  }
  return options;
}

bool OnlyStopsOrCloses(std::span<const std::string> strings) {
  bool stops = false;
  // "-start" anywhere returns false at once. Example: {"aurivo","-stop"} gives true, and
  // {"aurivo","-stop","-launch","u"} gives false.
  for (size_t i = 0; i < strings.size(); ++i) {
    const std::string& option = strings[i];
    if (EqualsNoCase(option, kOptionStop) || EqualsNoCase(option, kOptionShutdown)) {
      stops = true;
    } else if (EqualsNoCase(option, kOptionStart)) {
      return false;
    } else if (EqualsNoCase(option, kOptionLaunch)) {
      // As ProcessCommandLine reads it: only with an address does it act.
      if (strings.size() > 2 && i + 1 < strings.size()) return false;
    }
  }
  return stops;
}

void ProcessCommandLine(std::span<const std::string> strings, LCommandTarget& target) {
  for (size_t i = 0; i < strings.size(); ++i) {
    const std::string& option = strings[i];
    if (EqualsNoCase(option, kOptionInstall)) {
      target.DispatchFor(kInstallSettleMs);
    } else if (EqualsNoCase(option, kOptionShutdown)) {
      target.CloseNow();
    } else if (EqualsNoCase(option, kOptionStart)) {
      // The checks make "-start" and "-stop" leave recording mode unchanged when it is already in
      // the asked state.
      if (!target.IsRecordingModeOn()) target.ToggleRecordingMode();
    } else if (EqualsNoCase(option, kOptionStop)) {
      if (target.IsRecordingModeOn()) target.ToggleRecordingMode();
    } else if (EqualsNoCase(option, kOptionRestartDriver)) {
      // Accepted for the launchers that still pass it; there is no driver to restart.
    } else if (EqualsNoCase(option, kOptionLaunch)) {
      // Launch returns the last index it consumed, and the loop's ++i steps past it.
      i = Launch(strings, i, target);
    }
  }
}

void HandleCommandLine(std::span<const std::string> strings, bool forwarded, LCommandTarget& target,
                       LUrlDispatcher* urls) {
  // Only a forwarded start with no arguments raises the window; the first start with no arguments
  // does not.
  if (forwarded && strings.size() == 1) target.Raise();
  // The address is handled only as the single argument. Among other arguments it reaches
  // ProcessCommandLine and is passed over. The Dispatch result is not used.
  if (strings.size() == 2 && IsProgramUrl(strings[1])) {
    if (urls) urls->Dispatch(strings[1]);
    return;
  }
  ProcessCommandLine(strings, target);
}

}  // namespace aurivo
