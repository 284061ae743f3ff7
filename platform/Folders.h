// The program's folders on a Linux desktop, after the XDG Base Directory
// Specification (version 0.8) and xdg-user-dirs.
//
// Every function reads the environment when it is called, so a test (or a
// child process) that points XDG_CONFIG_HOME or XDG_DATA_HOME elsewhere gets
// the new folders at once. The getters only compute paths; CreateFolderPath
// makes a folder and each missing level above it. Paths are UTF-8 and carry
// no trailing slash.
#pragma once

#include <cstdint>
#include <string>

namespace aurivo {

// Bytes an unprivileged writer may still put on the file system that holds
// `path` (statvfs: available blocks × fragment size); -1 when unknown.
[[nodiscard]] int64_t FreeBytes(const std::string& path);

// $HOME, else the password database's home of the current user, else "/".
std::string HomeFolder();
// $XDG_CONFIG_HOME when it is an absolute path, else ~/.config.
std::string ConfigHomeFolder();
// $XDG_DATA_HOME when it is an absolute path, else ~/.local/share.
std::string DataHomeFolder();

// <data home>/Orvel Software: the maker's folder, shared by the suite.
std::string MakerDataFolder();
// <data home>/Orvel Software/Aurivo: the program data base.
std::string ProgramDataFolder();
// <program data base>/Recordings: where recordings go unless chosen otherwise.
std::string RecordingsFolder();
// <program data base>/Logs: the activity log files.
std::string LogsFolder();
// <config home>/Orvel Software: holds the registry file of the current user.
std::string MakerConfigFolder();
// <config home>/Orvel Software/Aurivo: per-user settings files (WavCodec.wff).
std::string UserSettingsFolder();
// <data home>/Orvel Software/Components/Shared.
std::string SharedSuiteFolder();
// $TMPDIR when it is an absolute path, else /tmp.
std::string TempFolder();
// The XDG documents folder (XDG_DOCUMENTS_DIR from the environment or from
// <config home>/user-dirs.dirs) when it exists, else ~/Documents when it
// exists, else the home folder.
std::string DocumentsFolder();
// The folder of the running executable (/proc/self/exe); empty when unknown.
std::string ProgramFolder();

// Creates `path` and every missing level above it, with mode 0775 under the
// user's umask (never writable by others). True when the folder exists
// afterwards (also when it existed before).
[[nodiscard]] bool CreateFolderPath(const std::string& path);

// The folder part of a path ("/a/b/c" → "/a/b", "c" → ".", "/c" → "/").
std::string ParentFolder(const std::string& path);

}  // namespace aurivo
