/*
 * Reads from a byte array that is either copied into the source or borrowed from the caller; reads
 * clamp at the array's end and seeks beyond it are refused.
 */
#include "codecs/ByteSource.h"

#include <algorithm>
#include <cstring>

namespace aurivo {

// owned_ is declared before view_, so the span is built over the moved-in vector only after it
// holds the bytes.
LMemoryByteSource::LMemoryByteSource(std::vector<uint8_t> bytes) : owned_(std::move(bytes)), view_(owned_) {}

LMemoryByteSource::LMemoryByteSource(std::span<const uint8_t> borrowed) : view_(borrowed) {}

size_t LMemoryByteSource::Read(void* buffer, size_t bytes) {
  if (position_ >= view_.size()) return 0;
  const size_t n = static_cast<size_t>(std::min<uint64_t>(bytes, view_.size() - position_));
  if (n) std::memcpy(buffer, view_.data() + position_, n);
  position_ += n;
  return n;
}

bool LMemoryByteSource::Seek(uint64_t offset) {
  if (offset > view_.size()) return false;
  position_ = offset;
  return true;
}

}  // namespace aurivo
