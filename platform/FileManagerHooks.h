// The file managers' hooks through which the suite's context-menu commands
// reach the user: for each command a Nautilus script, an action in one
// Dolphin service menu, and a Nemo action, each calling
//   <menu program> --invoke N -- FILE...
// Per user, under the XDG data home; written and removed as a set. The
// menus' labels are fixed when the hooks are written (none of these file
// managers asks a helper for a label at menu time); the command itself
// decides, when chosen, what it starts.
//
// Also the file operations that installing the extension needs: copying a
// file into place with a mode, and removing a folder with what is in it.
#pragma once

#include <array>
#include <string>
#include <sys/types.h>
#include <vector>

namespace aurivo {

inline constexpr size_t kFileManagerCommands = 2;

// Where the hooks go:
//   <data home>/nautilus/scripts/<label N>           (mode 0755)
//   <data home>/kio/servicemenus/orvel-verbhost.desktop (mode 0755, as Dolphin 6 wants)
//   <data home>/nemo/actions/orvel-verbhost-N.nemo_action
[[nodiscard]] std::vector<std::string> FileManagerHookPaths(const std::array<std::string, kFileManagerCommands>& labels);

// The texts of the hooks, in the order of FileManagerHookPaths.
[[nodiscard]] std::vector<std::string> FileManagerHookTexts(const std::string& menuProgram,
                                                            const std::array<std::string, kFileManagerCommands>& labels);

// Writes every hook for `menuProgram` (replacing older ones). True when all
// were written.
[[nodiscard]] bool WriteFileManagerHooks(const std::string& menuProgram,
                                         const std::array<std::string, kFileManagerCommands>& labels);
// Removes the hooks; every other file stays. True when none is left.
[[nodiscard]] bool RemoveFileManagerHooks(const std::array<std::string, kFileManagerCommands>& labels);

// Copies `from` to `to` atomically (a temporary file beside `to`, then a
// rename) with the given mode. False when `from` cannot be read or `to`
// cannot be written; `to` then stays as it was.
[[nodiscard]] bool CopyFileReplacing(const std::string& from, const std::string& to, mode_t mode);

// Removes `folder` and everything in it, without following symbolic links
// (a link inside is removed, not what it points to). True when nothing is
// left (also when there was nothing).
[[nodiscard]] bool RemoveFolderTree(const std::string& folder);

}  // namespace aurivo
