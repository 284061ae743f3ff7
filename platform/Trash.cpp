/*
 * Moves a file or symbolic link into a trash folder on its own file system, by rename alone.
 * MoveToTrash resolves the entry's absolute path and chooses a trash. That is the home trash when
 * the data home's nearest existing folder is on the file's device, and "<mount top>/.Trash-<uid>"
 * otherwise. It makes the trash's three folders with mode 0700. Then it reserves a free name by
 * creating the .trashinfo exclusively before renaming the file beside it. Each failure after the
 * info file exists removes that file again, so a failed call leaves no record behind.
 */
#include "platform/Trash.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "platform/Folders.h"
#include "platform/Utf8.h"

namespace aurivo {

namespace {

// Stores `code` where the caller asked for it and returns false, so each failure path is a single
// return.
bool Fail(int* error, int code) {
  if (error) *error = code;
  return false;
}

// The device of the nearest existing folder at or above `path`.
bool DeviceOfNearest(std::string path, dev_t* device) {
  // Climbs with ParentFolder until stat succeeds, so a data home that does not exist yet still
  // yields the device it would be created on; stat follows links, so this is the device of the
  // link's target.
  for (;;) {
    struct stat info {};
    if (stat(path.c_str(), &info) == 0) {
      *device = info.st_dev;
      return true;
    }
    if (path == "/" || path.empty()) return false;
    path = ParentFolder(path);
  }
}

// The top folder of the file system holding `folder` (an existing folder).
std::string MountTop(std::string folder, dev_t device) {
  // Climbs while the parent is on the same device, so the last folder before the device changes is
  // the mount's top: for /media/usb/music with /media/usb mounted, /media shows another device and
  // /media/usb is returned. A parent that cannot be stat'ed also stops the climb.
  while (folder != "/") {
    const std::string parent = ParentFolder(folder);
    struct stat info {};
    if (stat(parent.c_str(), &info) != 0 || info.st_dev != device) break;
    folder = parent;
  }
  return folder;
}

// An existing entry is accepted only when lstat shows a real folder, so a file or a symbolic link
// in the way fails with errno left at EEXIST from mkdir; an existing folder keeps whatever mode it
// has.
bool MakePrivateFolder(const std::string& path) {
  if (mkdir(path.c_str(), 0700) == 0) return true;
  struct stat info {};
  return errno == EEXIST && lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Local time with no zone, to the second, as in 2024-03-05T07:03:09; the 32-byte buffer holds
// those 19 characters and the terminator.
std::string LocalDeletionDate() {
  const std::time_t now = std::time(nullptr);
  std::tm local {};
  localtime_r(&now, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
  return text;
}

// Loops because write may take only part of the text; EINTR retries, while a zero count or any
// other error ends with false.
bool WriteAll(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t written = write(fd, text.data() + done, text.size() - done);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    done += size_t(written);
  }
  return true;
}

// "name", then "name.2", "name.3" … keeping the extension: "a.wav" →
// "a.2.wav"; cut so that "<name>.trashinfo" fits the 255-byte name limit.
std::string CandidateName(const std::string& name, int attempt) {
  // A dot at position 0 is no extension: ".hidden" stays whole as the stem, so its second
  // candidate is ".hidden.2".
  std::string stem = name, extension;
  const size_t dot = name.rfind('.');
  if (dot != std::string::npos && dot > 0) {
    stem = name.substr(0, dot);
    extension = name.substr(dot);
  }
  std::string suffix = attempt > 1 ? "." + std::to_string(attempt) : "";
  // NAME_MAX is 255 and sizeof counts the terminator (11), so the limit is 245 bytes, leaving
  // exactly 10 for ".trashinfo".
  const size_t limit = NAME_MAX - sizeof(".trashinfo") + 1;
  while (stem.size() + suffix.size() + extension.size() > limit && !stem.empty()) {
    // A whole character at a time: never half of a UTF-8 sequence.
    unsigned char removed = 0;
    do {
      removed = static_cast<unsigned char>(stem.back());
      stem.pop_back();
    } while (!stem.empty() && (removed & 0xC0) == 0x80);
  }
  // When even the extension with its number is too long, the extension goes too, leaving just the
  // suffix; an empty result (attempt 1 has no suffix) becomes "file".
  if (stem.empty() && extension.size() + suffix.size() > limit) extension.clear();
  const std::string candidate = stem + suffix + extension;
  return candidate.empty() ? "file" : candidate;
}

}  // namespace

std::string HomeTrashFolder() { return DataHomeFolder() + "/Trash"; }

std::string EncodeTrashPath(const std::string& path) { return PercentEncode(path, true); }

bool MoveToTrash(const std::string& path, LTrashedFile* trashed, int* error) {
  if (error) *error = 0;
  struct stat file {};
  // lstat, not stat: a symbolic link is trashed itself with its target left alone, and st_dev is
  // the link's own device.
  if (lstat(path.c_str(), &file) != 0) return Fail(error, errno);
  // The absolute path of the entry itself: its folder resolved, its name kept.
  const size_t slash = path.find_last_of('/');
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  // A path ending in "/" gives an empty name, and "." or ".." cannot be renamed as an entry, so
  // all three are EINVAL.
  if (name.empty() || name == "." || name == "..") return Fail(error, EINVAL);
  // Only the folder is resolved, so a final symbolic link is not followed: "song.wav" resolves
  // ".", "/x" resolves "/", "a/b" resolves "a".
  char* resolved = realpath(slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash).c_str()), nullptr);
  if (!resolved) return Fail(error, errno);
  std::string folder = resolved;
  std::free(resolved);
  // Avoids a double slash for entries right under the root: "/x" stays "/x", not "//x".
  const std::string absolute = (folder == "/" ? "" : folder) + "/" + name;

  std::string trash = HomeTrashFolder();
  std::string recordedPath = absolute;
  dev_t homeDevice {};
  // On another device, or when the data home's device cannot be found, rename into the home trash
  // could not work, so the trash on the file's own file system is used.
  if (!DeviceOfNearest(DataHomeFolder(), &homeDevice) || homeDevice != file.st_dev) {
    struct stat folderInfo {};
    if (stat(folder.c_str(), &folderInfo) != 0) return Fail(error, errno);
    const std::string top = MountTop(folder, folderInfo.st_dev);
    trash = (top == "/" ? "" : top) + "/.Trash-" + std::to_string(getuid());
    // Paths in a mount's trash are recorded relative to its top: /media/usb/music/a.wav under top
    // /media/usb is "music/a.wav".
    recordedPath = top == "/" ? absolute.substr(1) : absolute.substr(top.size() + 1);
  } else if (!CreateFolderPath(DataHomeFolder())) {
    return Fail(error, errno);
  }
  if (!MakePrivateFolder(trash) || !MakePrivateFolder(trash + "/files") || !MakePrivateFolder(trash + "/info"))
    return Fail(error, errno);

  // One info text serves every attempt; only the names change.
  const std::string info = "[Trash Info]\nPath=" + EncodeTrashPath(recordedPath) +
                           "\nDeletionDate=" + LocalDeletionDate() + "\n";
  // Up to 9999 names are tried; the loop ends early on success or on any error other than a taken
  // name.
  for (int attempt = 1; attempt < 10000; ++attempt) {
    const std::string candidate = CandidateName(name, attempt);
    const std::string infoPath = trash + "/info/" + candidate + ".trashinfo";
    const std::string filesPath = trash + "/files/" + candidate;
    // The info file is made first and exclusively: it reserves the name.
    const int fd = open(infoPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
      // This name already has an info file, so the next number is tried.
      if (errno == EEXIST) continue;
      return Fail(error, errno);
    }
    const bool written = WriteAll(fd, info);
    const bool closed = close(fd) == 0;
    if (!written || !closed) {
      const int code = errno ? errno : EIO;
      unlink(infoPath.c_str());
      return Fail(error, code);
    }
    struct stat existing {};
    // rename would replace a file already there, so this name is given up and its reservation
    // removed.
    if (lstat(filesPath.c_str(), &existing) == 0) {  // left over without its info file
      unlink(infoPath.c_str());
      continue;
    }
    // rename moves only within one file system; across devices it fails and the file stays where
    // it was.
    if (rename(path.c_str(), filesPath.c_str()) != 0) {
      const int code = errno;
      unlink(infoPath.c_str());
      return Fail(error, code);
    }
    if (trashed) *trashed = LTrashedFile{trash, filesPath, infoPath};
    return true;
  }
  // All 9999 candidate names were taken.
  return Fail(error, EEXIST);
}

}  // namespace aurivo
