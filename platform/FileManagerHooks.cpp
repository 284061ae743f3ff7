/*
 * Generates, installs and removes context-menu hooks for three file managers, each running the
 * same menu program as "--invoke N -- files". FileManagerHookPaths and FileManagerHookTexts return
 * parallel lists in one order: a Nautilus script per command, then one KDE service menu holding
 * every command, then a Nemo action per command. WriteFileManagerHooks pairs the two lists by
 * index. The script names come from the labels, so removal finds the scripts only when it gets the
 * labels used for writing.
 */
#include "platform/FileManagerHooks.h"

#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/File.h"
#include "platform/Folders.h"
#include "platform/Process.h"

namespace aurivo {

namespace {

constexpr const char* kServiceMenuName = "orvel-verbhost.desktop";
constexpr const char* kNemoActionPrefix = "orvel-verbhost-";
constexpr const char* kCommandIcon = "application-x-executable";

// A word for a POSIX shell (and for GLib's shell-style splitting, which Nemo
// uses): single quotes, with a quote inside written as '\''.
std::string ShellQuote(const std::string& text) {
  std::string quoted = "'";
  for (const char c : text) {
    // Each quote closes the quoted word, adds an escaped quote and reopens it: it's becomes
    // 'it'\''s'.
    if (c == '\'') quoted += "'\\''";
    else quoted += c;
  }
  return quoted + "'";
}

// Desktop entry Exec values quote arguments with double quotes and escape
// `"`, `` ` ``, `$` and `\` inside them (Desktop Entry Specification, "The Exec key").
std::string ExecQuote(const std::string& text) {
  std::string quoted = "\"";
  for (const char c : text) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    quoted += c;
  }
  return quoted + "\"";
}

// A label as one line of a key file, and as a file name.
std::string OneLine(const std::string& label) {
  std::string line;
  // Line breaks become spaces so that a label cannot start a new key in the key file.
  for (const char c : label) line += (c == '\n' || c == '\r') ? ' ' : c;
  return line;
}
std::string FileNameOf(const std::string& label) {
  std::string name = OneLine(label);
  for (char& c : name)
    if (c == '/') c = '-';
  return name.empty() || name == "." || name == ".." ? "Orvel" : name;
}

bool WriteHook(const std::string& path, const std::string& text, mode_t mode) {
  if (!CreateFolderPath(ParentFolder(path)) || !ReplaceFileContents(path, text)) return false;
  // The mode is set after the contents are in place, because the replacement file is created with
  // mode 0600.
  return chmod(path.c_str(), mode) == 0;
}

bool RemoveIfPresent(const std::string& path) { return std::remove(path.c_str()) == 0 || !PathExists(path); }

int RemoveEntry(const char* path, const struct stat*, int kind, struct FTW*) {
  // With FTW_DEPTH a folder arrives after its contents, as FTW_DP, and is removed with rmdir;
  // every other entry is unlinked. ENOENT counts as done.
  const int result = kind == FTW_DP ? rmdir(path) : unlink(path);
  return result == 0 || errno == ENOENT ? 0 : -1;
}

}  // namespace

std::vector<std::string> FileManagerHookPaths(const std::array<std::string, kFileManagerCommands>& labels) {
  const std::string data = DataHomeFolder();
  std::vector<std::string> paths;
  // Nautilus shows each script by its file name, so the label becomes the name.
  for (const std::string& label : labels) paths.push_back(data + "/nautilus/scripts/" + FileNameOf(label));
  paths.push_back(data + "/kio/servicemenus/" + kServiceMenuName);
  // Nemo action files are numbered from 1, not named after labels, so they do not depend on the
  // labels.
  for (size_t i = 0; i < kFileManagerCommands; ++i)
    paths.push_back(data + "/nemo/actions/" + kNemoActionPrefix + std::to_string(i + 1) + ".nemo_action");
  return paths;
}

std::vector<std::string> FileManagerHookTexts(const std::string& menuProgram,
                                              const std::array<std::string, kFileManagerCommands>& labels) {
  std::vector<std::string> texts;
  for (size_t i = 0; i < kFileManagerCommands; ++i) {
    const std::string number = std::to_string(i + 1);
    texts.push_back("#!/bin/sh\n"
                    "# The Orvel Software suite's context-menu command " + number + ".\n"
                    "exec " + ShellQuote(menuProgram) + " --invoke " + number + " -- \"$@\"\n");
  }
  std::string service = "[Desktop Entry]\n"
                        "Type=Service\n"
                        "X-KDE-ServiceTypes=KonqPopupMenu/Plugin\n"
                        "MimeType=all/allfiles;\n"
                        "Actions=";
  for (size_t i = 0; i < kFileManagerCommands; ++i) service += "orvelVerbhost" + std::to_string(i + 1) + ";";
  service += "\n";
  for (size_t i = 0; i < kFileManagerCommands; ++i) {
    const std::string number = std::to_string(i + 1);
    service += "\n[Desktop Action orvelVerbhost" + number + "]\n";
    service += "Name=" + OneLine(labels[i]) + "\n";
    service += std::string("Icon=") + kCommandIcon + "\n";
    // %F expands to the list of selected files.
    service += "Exec=" + ExecQuote(menuProgram) + " --invoke " + number + " -- %F\n";
  }
  texts.push_back(service);
  for (size_t i = 0; i < kFileManagerCommands; ++i) {
    const std::string number = std::to_string(i + 1);
    texts.push_back("[Nemo Action]\n"
                    "Name=" + OneLine(labels[i]) + "\n"
                    "Comment=" + OneLine(labels[i]) + "\n"
                    "Exec=" + ShellQuote(menuProgram) + " --invoke " + number + " -- %F\n"
                    "Icon-Name=" + kCommandIcon + "\n"
                    "Selection=notnone\n"
                    "Extensions=any;\n"
                    "Quote=double\n");
  }
  return texts;
}

bool WriteFileManagerHooks(const std::string& menuProgram, const std::array<std::string, kFileManagerCommands>& labels) {
  const std::vector<std::string> paths = FileManagerHookPaths(labels);
  const std::vector<std::string> texts = FileManagerHookTexts(menuProgram, labels);
  bool written = true;
  for (size_t i = 0; i < paths.size(); ++i) {
    // Indexes 0 to N-1 are the scripts and N is the service menu, so those get 0755; the Nemo
    // actions after them get 0644.
    const bool executable = i <= kFileManagerCommands;  // the scripts and the service menu
    // Every hook is attempted even after a failure; the result is false if any of them failed.
    written = WriteHook(paths[i], texts[i], executable ? 0755 : 0644) && written;
  }
  return written;
}

bool RemoveFileManagerHooks(const std::array<std::string, kFileManagerCommands>& labels) {
  bool clean = true;
  for (const std::string& path : FileManagerHookPaths(labels)) clean = RemoveIfPresent(path) && clean;
  return clean;
}

bool CopyFileReplacing(const std::string& from, const std::string& to, mode_t mode) {
  LFile source;
  if (!source.Open(from, LFileMode::kRead)) return false;
  const uint64_t size = source.Size();
  std::string contents;
  // The file is read whole at its current size; a read shorter than that size returns false.
  contents.resize(static_cast<size_t>(size));
  if (source.Read(contents.data(), contents.size()) != contents.size()) return false;
  if (!ReplaceFileContents(to, contents)) return false;
  // chmod runs after the replacement, which creates the file with mode 0600.
  return chmod(to.c_str(), mode) == 0;
}

bool RemoveFolderTree(const std::string& folder) {
  if (!PathExists(folder)) return true;
  (void)nftw(folder.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
  return !PathExists(folder);
}

}  // namespace aurivo
