// An LByteSource over an open file. Size() asks the file system at each call,
// so a parser following a recording that is still being written sees it grow.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "codecs/ByteSource.h"
#include "platform/File.h"

namespace aurivo {

class LFileByteSource final : public LByteSource {
public:
  // Takes over `file` (reading starts at offset 0). A closed file reads nothing.
  explicit LFileByteSource(LFile file);

  size_t Read(void* buffer, size_t bytes) override;
  bool Seek(uint64_t offset) override;
  [[nodiscard]] uint64_t Tell() const override { return position_; }
  uint64_t Size() override { return file_.Size(); }

  [[nodiscard]] bool IsOpen() const { return file_.IsOpen(); }

private:
  LFile file_;
  uint64_t position_ = 0;  // positional reads: the descriptor's own offset is unused
};

// Opens `path` read-only into `out`; false when the file cannot be opened.
[[nodiscard]] bool OpenFileByteSource(const std::string& path, std::unique_ptr<LByteSource>* out);

}  // namespace aurivo
