/*
 * Adapts an LFile to LByteSource by keeping its own position: Read reads at that offset and
 * advances it by the count returned.
 */
#include "codecs/FileByteSource.h"

#include <utility>

namespace aurivo {

LFileByteSource::LFileByteSource(LFile file) : file_(std::move(file)) {}

size_t LFileByteSource::Read(void* buffer, size_t bytes) {
  const size_t n = file_.ReadAt(position_, buffer, bytes);
  position_ += n;
  return n;
}

bool LFileByteSource::Seek(uint64_t offset) {
  // Offsets past the end are refused unless the offset is already the current position.
  if (offset != position_ && offset > file_.Size()) return false;
  position_ = offset;
  return true;
}

bool OpenFileByteSource(const std::string& path, std::unique_ptr<LByteSource>* out) {
  LFile file;
  if (!file.Open(path, LFileMode::kRead)) return false;
  *out = std::make_unique<LFileByteSource>(std::move(file));
  return true;
}

}  // namespace aurivo
