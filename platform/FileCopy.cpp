/*
 * Copies a regular file into a temporary file in the target's folder, then renames it over the
 * target. TemporaryFile owns the temporary's descriptor and name: its destructor closes and
 * unlinks it on every early return, and setting keep after the rename stops the unlink.
 * SourceCloser does the same for the source descriptor. A false from the progress callback returns
 * kCancelled with the error left at 0.
 */
#include "platform/FileCopy.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "platform/File.h"
#include "platform/Folders.h"

namespace aurivo {

namespace {

// Closes and removes the temporary file unless the copy was committed.
struct TemporaryFile {
  std::string path;
  int fd = -1;
  bool keep = false;
  ~TemporaryFile() {
    if (fd >= 0) close(fd);
    if (!keep && !path.empty()) unlink(path.c_str());
  }
};

bool WriteAll(int fd, const char* data, size_t bytes) {
  while (bytes > 0) {
    const ssize_t written = write(fd, data, bytes);
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    // A write of 0 bytes for a nonzero count is treated as a full disk, so the loop cannot spin.
    if (written == 0) {
      errno = ENOSPC;
      return false;
    }
    data += written;
    bytes -= size_t(written);
  }
  return true;
}

LCopyResult Failed(int* error, int code) {
  if (error) *error = code;
  return LCopyResult::kFailed;
}

}  // namespace

LCopyResult CopyFileAtomically(const std::string& from, const std::string& to, const LCopyProgress& progress,
                               int* error) {
  if (error) *error = 0;
  // IsSameFile follows links, so a target that is a link to the source, or a hard link of it, is
  // refused too.
  if (IsSameFile(from, to)) return Failed(error, EINVAL);
  const int source = open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (source < 0) return Failed(error, errno);
  struct SourceCloser {
    int fd;
    ~SourceCloser() { close(fd); }
  } closer{source};
  struct stat info {};
  if (fstat(source, &info) != 0) return Failed(error, errno);
  // Only regular files are copied; a folder, device or FIFO gives EINVAL.
  if (!S_ISREG(info.st_mode)) return Failed(error, EINVAL);
  // The size is only the progress total; the loop copies until read returns 0, whatever length the
  // source has by then.
  const uint64_t total = uint64_t(info.st_size);

  // A short fixed name keeps the temporary file within the name limit
  // whatever the target's name is.
  TemporaryFile temporary;
  // Placing the temporary file in the target's folder keeps the final rename on one file system.
  std::string pattern = ParentFolder(to) + "/.aurivo-copy-XXXXXX";
  temporary.fd = mkostemp(pattern.data(), O_CLOEXEC);
  if (temporary.fd < 0) return Failed(error, errno);
  temporary.path = pattern;

  if (progress && !progress(0, total)) return LCopyResult::kCancelled;
  std::vector<char> buffer(kCopyBlockBytes);
  uint64_t copied = 0;
  for (;;) {
    const ssize_t got = read(source, buffer.data(), buffer.size());
    if (got < 0) {
      if (errno == EINTR) continue;
      return Failed(error, errno);
    }
    if (got == 0) break;
    if (!WriteAll(temporary.fd, buffer.data(), size_t(got))) return Failed(error, errno);
    copied += uint64_t(got);
    if (progress && !progress(copied, total)) return LCopyResult::kCancelled;
  }
  // Masking with 07777 keeps the permission, setuid, setgid and sticky bits and drops the file
  // type; failures of fchmod and futimens are ignored.
  fchmod(temporary.fd, info.st_mode & 07777);
  // futimens takes the access time first, then the modification time.
  const timespec times[2] = {info.st_atim, info.st_mtim};
  futimens(temporary.fd, times);
  // tmpfs and network folders may report a full disk only here.
  if (fsync(temporary.fd) != 0 && errno != EINVAL && errno != EROFS) return Failed(error, errno);
  if (close(temporary.fd) != 0) {
    // fd is cleared before returning so the destructor does not close the descriptor a second
    // time.
    temporary.fd = -1;
    return Failed(error, errno);
  }
  temporary.fd = -1;
  if (rename(temporary.path.c_str(), to.c_str()) != 0) return Failed(error, errno);
  // The temporary name no longer exists after the rename; keep stops the destructor from unlinking
  // it.
  temporary.keep = true;
  return LCopyResult::kDone;
}

}  // namespace aurivo
