// What the recordings list needs to know about a file without opening it:
// size, creation time and modification time, and the files of one folder.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace aurivo {

struct LFileFacts {
  uint64_t size = 0;
  // Seconds since 1970: the birth time where the file system records one
  // (statx), else the modification time.
  int64_t created = 0;
  // Nanoseconds since 1970; with the size it tells whether the content may
  // have changed since it was last read.
  int64_t modifiedNs = 0;
  bool regular = false;  // a regular file (symbolic links followed)
};

// Facts of the file at `path` (links followed). False when it does not exist
// or cannot be examined.
[[nodiscard]] bool ReadFileFacts(const std::string& path, LFileFacts* facts);

// The birth time when the file system gave one, else the modification time.
[[nodiscard]] int64_t ChooseCreationTime(bool haveBirthTime, int64_t birthSeconds, int64_t modifiedSeconds);

// The names of the entries directly in `folder` that are regular files
// (links followed; subfolders, devices and dangling links left out), in
// byte order. False (and no names) when the folder cannot be read.
[[nodiscard]] bool ListFolderFiles(const std::string& folder, std::vector<std::string>* names);

// True when `path` names an existing folder.
[[nodiscard]] bool IsExistingFolder(const std::string& path);

}  // namespace aurivo
