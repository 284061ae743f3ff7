/*
 * Builds the program's per-user folder paths from the environment, the password database and the
 * user-dirs file, and adds a few file-system helpers. Each getter reads the environment at the
 * moment it is called and builds on DataHomeFolder or ConfigHomeFolder, which fall back to paths
 * under HomeFolder. Of the getters, only DocumentsFolder checks that its candidates exist.
 * Trailing slashes are stripped at each source, so joining with "/" never doubles a slash.
 * CreateFolderPath is the only function here that changes the file system.
 */
#include "platform/Folders.h"

#include <pwd.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <vector>

namespace aurivo {

int64_t FreeBytes(const std::string& path) {
  struct statvfs info {};
  if (path.empty() || statvfs(path.c_str(), &info) != 0) return -1;
  // Each factor is widened to 64 bits before multiplying, so large volumes cannot overflow; for
  // example, 1,000 available blocks of 4,096 bytes give 4,096,000.
  return static_cast<int64_t>(info.f_bavail) * static_cast<int64_t>(info.f_frsize);
}

namespace {

constexpr const char* kMakerName = "Orvel Software";
constexpr const char* kProgramName = "Aurivo";

std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::string(value) : std::string();
}

// The base-directory specification ignores relative paths in its variables.
std::string AbsoluteEnv(const char* name) {
  std::string value = Env(name);
  // An unset or relative value becomes empty, which makes callers take their fallback; trailing
  // slashes are trimmed, but a lone "/" is kept.
  if (value.empty() || value.front() != '/') return {};
  while (value.size() > 1 && value.back() == '/') value.pop_back();
  return value;
}

bool IsFolder(const std::string& path) {
  struct stat st;
  // stat follows symbolic links, so a link to a folder counts as a folder.
  return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The value of `name` in xdg-user-dirs' file: NAME="$HOME/rest" or NAME="/abs".
std::string UserDirFromFile(const std::string& file, const std::string& name) {
  std::ifstream in(file);
  std::string line;
  std::string found;
  while (std::getline(in, line)) {
    size_t start = line.find_first_not_of(" \t");
    if (start == std::string::npos || line[start] == '#') continue;
    // The name must be followed directly by '=', so a longer variable that merely starts with the
    // same name does not match.
    if (line.compare(start, name.size() + 1, name + "=") != 0) continue;
    std::string value = line.substr(start + name.size() + 1);
    // A quoted value ends at the next quote, and anything after it is dropped; a line with an
    // unclosed quote is skipped.
    if (value.size() >= 2 && value.front() == '"') {
      const size_t close = value.find('"', 1);
      if (close == std::string::npos) continue;
      value = value.substr(1, close - 1);
    }
    // "$HOME/Docs" becomes the home folder plus "/Docs"; a value that neither starts with $HOME
    // nor is absolute is skipped.
    if (value.rfind("$HOME", 0) == 0)
      value = HomeFolder() + value.substr(5);
    else if (value.empty() || value.front() != '/')
      continue;
    found = value;  // the last assignment wins, as in a shell
  }
  while (found.size() > 1 && found.back() == '/') found.pop_back();
  return found;
}

}  // namespace

std::string HomeFolder() {
  std::string home = Env("HOME");
  if (home.empty()) {
    // If the entry does not fit the buffer, or the user has no entry, the call fails and home
    // stays empty, which becomes "/" below.
    std::vector<char> buffer(16384);
    passwd entry;
    passwd* result = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &result) == 0 && result && result->pw_dir)
      home = result->pw_dir;
  }
  while (home.size() > 1 && home.back() == '/') home.pop_back();
  return home.empty() ? std::string("/") : home;
}

std::string ConfigHomeFolder() {
  std::string value = AbsoluteEnv("XDG_CONFIG_HOME");
  return value.empty() ? HomeFolder() + "/.config" : value;
}

std::string DataHomeFolder() {
  std::string value = AbsoluteEnv("XDG_DATA_HOME");
  return value.empty() ? HomeFolder() + "/.local/share" : value;
}

std::string MakerDataFolder() { return DataHomeFolder() + "/" + kMakerName; }
std::string ProgramDataFolder() { return MakerDataFolder() + "/" + kProgramName; }
std::string RecordingsFolder() { return ProgramDataFolder() + "/Recordings"; }
std::string LogsFolder() { return ProgramDataFolder() + "/Logs"; }
std::string MakerConfigFolder() { return ConfigHomeFolder() + "/" + kMakerName; }
std::string UserSettingsFolder() { return MakerConfigFolder() + "/" + kProgramName; }
std::string SharedSuiteFolder() { return MakerDataFolder() + "/Components/Shared"; }

std::string TempFolder() {
  std::string value = AbsoluteEnv("TMPDIR");
  return value.empty() ? std::string("/tmp") : value;
}

std::string DocumentsFolder() {
  std::string documents = AbsoluteEnv("XDG_DOCUMENTS_DIR");
  // The environment wins over the file; existence is checked only afterwards, so a set but missing
  // folder still falls through to ~/Documents.
  if (documents.empty()) documents = UserDirFromFile(ConfigHomeFolder() + "/user-dirs.dirs", "XDG_DOCUMENTS_DIR");
  if (IsFolder(documents)) return documents;
  const std::string fallback = HomeFolder() + "/Documents";
  if (IsFolder(fallback)) return fallback;
  return HomeFolder();
}

std::string ProgramFolder() {
  std::vector<char> buffer(4096);
  for (;;) {
    // readlink neither terminates the text nor reports truncation, so a result that fills the
    // buffer is retried with twice the space: 4096, 8192, and so on, giving up at 1 MiB.
    const ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (n < 0) return {};
    if (static_cast<size_t>(n) < buffer.size()) return ParentFolder(std::string(buffer.data(), static_cast<size_t>(n)));
    if (buffer.size() >= (size_t{1} << 20)) return {};
    buffer.resize(buffer.size() * 2);
  }
}

std::string ParentFolder(const std::string& path) {
  std::string trimmed = path;
  while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
  const size_t slash = trimmed.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return trimmed.substr(0, slash);
}

bool CreateFolderPath(const std::string& path) {
  if (path.empty()) return false;
  if (IsFolder(path)) return true;
  // Walk down from the top so each missing level is made in order.
  for (size_t pos = path.find('/', 1);; pos = path.find('/', pos + 1)) {
    const std::string level = pos == std::string::npos ? path : path.substr(0, pos);
    // A doubled slash produces a level ending in '/' (for "/x//y", the level "/x/"), which is
    // skipped rather than passed to mkdir.
    if (!level.empty() && level.back() != '/' && !IsFolder(level)) {
      // EEXIST is tolerated, so a folder made meanwhile by another process does not fail the walk;
      // the final IsFolder still rejects a non-folder at the path.
      if (mkdir(level.c_str(), 0775) != 0 && errno != EEXIST) return false;
    }
    if (pos == std::string::npos) break;
  }
  return IsFolder(path);
}

}  // namespace aurivo
