// A file handle over POSIX descriptors.
//
// Linux has no share modes: a file being written is always readable by other
// processes, which is what lets a recording be searched and played while it
// grows. Operations report failure through their results and keep the last
// errno in LastError(); nothing throws. Not thread-safe: one owner at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace aurivo {

enum class LFileMode : uint8_t {
  kRead,             // existing file, read only
  kReadWriteCreate,  // read and write; opened if it exists, created otherwise (content kept)
  kCreateTruncate,   // read and write; created, or emptied if it exists
};

class LFile {
public:
  LFile() = default;
  ~LFile();
  LFile(LFile&& other) noexcept;
  LFile& operator=(LFile&& other) noexcept;
  LFile(const LFile&) = delete;
  LFile& operator=(const LFile&) = delete;

  // Closes any open file first. Directories are refused in every mode.
  [[nodiscard]] bool Open(const std::string& path, LFileMode mode);
  void Close();
  [[nodiscard]] bool IsOpen() const { return fd_ >= 0; }

  // Sequential I/O at the file position. Both return the bytes transferred;
  // fewer than asked means end of file (read) or an error such as a full
  // disk (write). Interrupted calls are resumed.
  size_t Read(void* buffer, size_t bytes);
  size_t Write(const void* buffer, size_t bytes);

  // Positional I/O; the file position is left alone.
  size_t ReadAt(uint64_t offset, void* buffer, size_t bytes);
  size_t WriteAt(uint64_t offset, const void* buffer, size_t bytes);

  [[nodiscard]] bool Seek(uint64_t offset);
  // The file position, or 0 when the file is not open.
  [[nodiscard]] uint64_t Tell() const;
  // The size now on disk (fstat at the call, so a growing file reads larger).
  [[nodiscard]] uint64_t Size() const;
  // Sets the size: cuts the file or extends it with zeros.
  [[nodiscard]] bool Truncate(uint64_t size);
  [[nodiscard]] bool Sync();

  [[nodiscard]] int Handle() const { return fd_; }
  // errno of the last failed operation (0 when none failed).
  [[nodiscard]] int LastError() const { return lastError_; }

private:
  int fd_ = -1;
  int lastError_ = 0;
};

// Replaces the file at `path` with `contents` so that a reader sees the old
// file or the new one, never half: a temporary file (mode 0600) in the same
// folder, fsync, rename, fsync of the folder. A symbolic link (a dotfile
// manager's) is followed, so the link survives. False when a step fails;
// the old file then stays as it was.
[[nodiscard]] bool ReplaceFileContents(const std::string& path, std::string_view contents);

// True when both paths name one existing file (the same device and inode,
// symbolic links followed): another spelling, a link or a hard link.
[[nodiscard]] bool IsSameFile(const std::string& a, const std::string& b);

// Where a write to `path` lands: the file a symbolic link leads to (resolved
// in full), otherwise `path` itself (also for a dangling link).
[[nodiscard]] std::string FollowLink(const std::string& path);

}  // namespace aurivo
