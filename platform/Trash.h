// The desktop's recycle bin: the freedesktop.org Trash specification (1.0).
//
// A file is moved into "files/" of a trash folder under a free name, after
// its "info/<name>.trashinfo" records where it came from and when, so a file
// manager can show and restore it. The home trash is $XDG_DATA_HOME/Trash;
// a file on another file system goes to "<mount point>/.Trash-<uid>" on that
// file system (moving it to the home trash would mean copying it). Nothing
// is ever copied: a file that cannot be renamed into a trash stays where it
// is and the call fails.
#pragma once

#include <string>

namespace aurivo {

struct LTrashedFile {
  std::string trashFolder;  // the trash holding it ("…/Trash" or "…/.Trash-<uid>")
  std::string filesPath;    // where the file is now
  std::string infoPath;     // its .trashinfo file
};

// $XDG_DATA_HOME/Trash (not created).
[[nodiscard]] std::string HomeTrashFolder();

// Moves `path` (a file, or a symbolic link itself) to the trash. False, with
// errno in *error, when it does not exist or could not be moved.
[[nodiscard]] bool MoveToTrash(const std::string& path, LTrashedFile* trashed = nullptr, int* error = nullptr);

// The "Path=" value of a .trashinfo: the path with every byte outside the
// URI unreserved set and "/" percent-encoded (RFC 3986).
[[nodiscard]] std::string EncodeTrashPath(const std::string& path);

}  // namespace aurivo
