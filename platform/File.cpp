/*
 * Wraps one POSIX descriptor in LFile and adds whole-file helpers. Every read and write goes
 * through TransferAll, which splits a request into chunks of at most kMaxTransfer, resumes after
 * EINTR and stops at end of file or on an error, saving the errno. Methods on a closed handle
 * return 0 or false without touching lastError_. ReplaceFileContents swaps in new contents through
 * a temporary file and a rename, resolving a symbolic link first so that the link stays in place.
 */
#include "platform/File.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string>
#include <utility>

#include "platform/Folders.h"

namespace aurivo {

namespace {

// Largest single transfer: Linux moves at most 0x7ffff000 bytes per call.
constexpr size_t kMaxTransfer = 0x40000000;

// Repeats `op` until `bytes` are moved, the file ends (0) or an error occurs.
template <class Op>
size_t TransferAll(size_t bytes, int* lastError, Op op) {
  size_t done = 0;
  while (done < bytes) {
    // Example: a 3 GiB request runs as three 1 GiB calls, each under the per-call limit; a short
    // count just loops for the rest.
    const size_t want = bytes - done < kMaxTransfer ? bytes - done : kMaxTransfer;
    const ssize_t n = op(done, want);
    if (n > 0) {
      done += static_cast<size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      // n == 0 means end of file for reads, or nothing written; either way lastError keeps its
      // value.
      if (n < 0) *lastError = errno;
      break;
    }
  }
  return done;
}

}  // namespace

LFile::~LFile() { Close(); }

LFile::LFile(LFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), lastError_(other.lastError_) {}

LFile& LFile::operator=(LFile&& other) noexcept {
  // Without this check, a self-move would close the descriptor before taking it.
  if (this != &other) {
    Close();
    fd_ = std::exchange(other.fd_, -1);
    lastError_ = other.lastError_;
  }
  return *this;
}

bool LFile::Open(const std::string& path, LFileMode mode) {
  Close();
  int flags = O_CLOEXEC;
  switch (mode) {
    case LFileMode::kRead: flags |= O_RDONLY; break;
    case LFileMode::kReadWriteCreate: flags |= O_RDWR | O_CREAT; break;
    case LFileMode::kCreateTruncate: flags |= O_RDWR | O_CREAT | O_TRUNC; break;
  }
  int fd;
  do {
    // open is retried on EINTR, which can occur when opening slow files such as FIFOs.
    fd = ::open(path.c_str(), flags, 0666);  // the umask decides who else may read
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    lastError_ = errno;
    return false;
  }
  // A directory opens read-only on Linux; it is never a usable file here.
  struct stat info {};
  if (::fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
    // If fstat fails, info stays zeroed, so S_ISDIR is false and fstat's errno is kept.
    lastError_ = S_ISDIR(info.st_mode) ? EISDIR : errno;
    ::close(fd);
    return false;
  }
  fd_ = fd;
  lastError_ = 0;
  return true;
}

void LFile::Close() {
  if (fd_ >= 0) {
    ::close(fd_);  // retrying close() after EINTR could close a reused descriptor
    fd_ = -1;
  }
}

size_t LFile::Read(void* buffer, size_t bytes) {
  if (fd_ < 0) return 0;
  auto* out = static_cast<char*>(buffer);
  return TransferAll(bytes, &lastError_, [&](size_t done, size_t want) { return ::read(fd_, out + done, want); });
}

size_t LFile::Write(const void* buffer, size_t bytes) {
  if (fd_ < 0) return 0;
  const auto* in = static_cast<const char*>(buffer);
  return TransferAll(bytes, &lastError_, [&](size_t done, size_t want) { return ::write(fd_, in + done, want); });
}

size_t LFile::ReadAt(uint64_t offset, void* buffer, size_t bytes) {
  // Offsets whose end would pass the largest off_t are refused, so offset + done always fits the
  // cast.
  if (fd_ < 0 || offset > static_cast<uint64_t>(LLONG_MAX) - bytes) return 0;
  auto* out = static_cast<char*>(buffer);
  return TransferAll(bytes, &lastError_, [&](size_t done, size_t want) {
    // pread gets each chunk's own offset and leaves the shared file position alone.
    return ::pread(fd_, out + done, want, static_cast<off_t>(offset + done));
  });
}

size_t LFile::WriteAt(uint64_t offset, const void* buffer, size_t bytes) {
  if (fd_ < 0 || offset > static_cast<uint64_t>(LLONG_MAX) - bytes) return 0;
  const auto* in = static_cast<const char*>(buffer);
  return TransferAll(bytes, &lastError_, [&](size_t done, size_t want) {
    return ::pwrite(fd_, in + done, want, static_cast<off_t>(offset + done));
  });
}

bool LFile::Seek(uint64_t offset) {
  if (fd_ < 0 || offset > static_cast<uint64_t>(LLONG_MAX)) return false;
  if (::lseek(fd_, static_cast<off_t>(offset), SEEK_SET) < 0) {
    lastError_ = errno;
    return false;
  }
  return true;
}

uint64_t LFile::Tell() const {
  if (fd_ < 0) return 0;
  const off_t at = ::lseek(fd_, 0, SEEK_CUR);
  // A failed lseek also yields 0, the same value as a closed file.
  return at < 0 ? 0 : static_cast<uint64_t>(at);
}

uint64_t LFile::Size() const {
  struct stat info {};
  // Zero is also the answer for a closed file or a failed fstat.
  if (fd_ < 0 || ::fstat(fd_, &info) != 0 || info.st_size < 0) return 0;
  return static_cast<uint64_t>(info.st_size);
}

bool LFile::Truncate(uint64_t size) {
  if (fd_ < 0 || size > static_cast<uint64_t>(LLONG_MAX)) return false;
  int rc;
  do {
    rc = ::ftruncate(fd_, static_cast<off_t>(size));
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) lastError_ = errno;
  return rc == 0;
}

bool LFile::Sync() {
  if (fd_ < 0) return false;
  if (::fsync(fd_) != 0) {
    lastError_ = errno;
    return false;
  }
  return true;
}

bool ReplaceFileContents(const std::string& linkOrFile, std::string_view contents) {
  std::string path = linkOrFile;
  struct stat st;
  // lstat sees the link itself. realpath resolves the whole chain, so the temporary file and the
  // rename land beside the final target, and the link keeps pointing at the new file.
  if (lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    char* resolved = realpath(path.c_str(), nullptr);
    if (!resolved) return false;  // a dangling link: do not replace it with a file
    path = resolved;
    std::free(resolved);
  }
  std::string temporary = path + ".XXXXXX";
  // mkostemp replaces the six X characters in place and creates the file exclusively, so it never
  // takes over an existing name.
  const int fd = mkostemp(temporary.data(), O_CLOEXEC);  // mode 0600: the registry holds secrets
  if (fd < 0) return false;
  int error = 0;
  const size_t written =
      TransferAll(contents.size(), &error, [&](size_t done, size_t want) { return write(fd, contents.data() + done, want); });
  // A short write or a failed fsync counts as failure; close still runs on the next line, so the
  // descriptor is released either way.
  const bool synced = written == contents.size() && fsync(fd) == 0;
  const bool closed = close(fd) == 0;
  // rename replaces the target in one step because the temporary file sits in the same folder, and
  // so on the same file system.
  if (!synced || !closed || rename(temporary.c_str(), path.c_str()) != 0) {
    unlink(temporary.c_str());
    return false;
  }
  // Syncing the folder is best effort: a failure here does not make the result false, since the
  // new contents are already in place.
  const int folderFd = open(ParentFolder(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folderFd >= 0) {
    fsync(folderFd);  // make the rename itself durable
    close(folderFd);
  }
  return true;
}

bool IsSameFile(const std::string& a, const std::string& b) {
  struct stat first, second;
  // Both stats follow links; an equal device and inode mean one file.
  return stat(a.c_str(), &first) == 0 && stat(b.c_str(), &second) == 0 && first.st_dev == second.st_dev &&
         first.st_ino == second.st_ino;
}

std::string FollowLink(const std::string& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
  char* resolved = realpath(path.c_str(), nullptr);
  // When realpath fails, for a dangling link or a loop, the path is returned unchanged.
  if (!resolved) return path;
  std::string target = resolved;
  std::free(resolved);
  return target;
}

}  // namespace aurivo
