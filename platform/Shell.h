// The desktop's handlers: open an address, a file or a folder the way the
// user's desktop opens it, and open the sound settings.
//
// Programs are started detached (they outlive us and leave no zombie) and
// never through a shell, so an address cannot smuggle in a command.
#pragma once

#include <string>
#include <vector>

namespace aurivo {

// Starts `arguments` (program first, looked up on PATH) detached. False when
// the program cannot be found or started.
[[nodiscard]] bool StartDetached(const std::vector<std::string>& arguments);
// The same for a program named by its absolute path in arguments[0] (PATH is
// not searched, a relative path is refused). False when it is not an
// executable file or could not be started.
[[nodiscard]] bool StartDetachedFile(const std::vector<std::string>& arguments);

// `xdg-open target`. False when no handler program exists or it could not start.
[[nodiscard]] bool OpenWithDesktop(const std::string& target);

// The first installed of the sound settings programs (PulseAudio volume
// control, GNOME's and KDE's sound pages). False when none is installed.
[[nodiscard]] bool OpenSoundSettings();

}  // namespace aurivo
