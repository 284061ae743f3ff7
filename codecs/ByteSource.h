// Byte input for parsers and decoders, apart from where the bytes live.
// Files, memory buffers and test arrays are adaptors; a decoder never calls
// the operating system itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace aurivo {

class LByteSource {
public:
  virtual ~LByteSource() = default;
  // Reads up to `bytes`; returns how many were read (fewer at the end).
  virtual size_t Read(void* buffer, size_t bytes) = 0;
  // Moves to an absolute offset; false when it is past the end or fails.
  virtual bool Seek(uint64_t offset) = 0;
  [[nodiscard]] virtual uint64_t Tell() const = 0;
  // The current size; a file still being written may grow between calls.
  virtual uint64_t Size() = 0;

  // Reads exactly `bytes` or reports failure.
  bool ReadExact(void* buffer, size_t bytes) { return Read(buffer, bytes) == bytes; }
  bool Skip(uint64_t bytes) { return Seek(Tell() + bytes); }
};

// Reads from a byte array held by the source (a copy) or borrowed.
class LMemoryByteSource final : public LByteSource {
public:
  explicit LMemoryByteSource(std::vector<uint8_t> bytes);
  explicit LMemoryByteSource(std::span<const uint8_t> borrowed);
  size_t Read(void* buffer, size_t bytes) override;
  bool Seek(uint64_t offset) override;
  [[nodiscard]] uint64_t Tell() const override { return position_; }
  uint64_t Size() override { return view_.size(); }

private:
  std::vector<uint8_t> owned_;
  std::span<const uint8_t> view_;
  uint64_t position_ = 0;
};

}  // namespace aurivo
