// A byte-exact file copy that reports progress, honours a cancel and never
// leaves a partial file under the target's name.
//
// The copy is written to a hidden temporary file in the target's folder and
// renamed over the target once complete and synced, so the target holds
// either what it held before or the whole copy. A failure or a cancel
// removes the temporary file. The copy keeps the source's permission bits
// and modification time, as a file manager's copy does.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace aurivo {

enum class LCopyResult : uint8_t { kDone = 0, kCancelled = 1, kFailed = 2 };

// Called before the first block and after every block with the bytes copied
// so far and the source's size; false cancels the copy.
using LCopyProgress = std::function<bool(uint64_t copiedBytes, uint64_t totalBytes)>;

inline constexpr size_t kCopyBlockBytes = 256 * 1024;

// Copies `from` onto `to` (replaced when it exists). `error` receives the
// errno of a failure. A source and target that are one file fail (the
// target would be emptied first).
[[nodiscard]] LCopyResult CopyFileAtomically(const std::string& from, const std::string& to,
                                             const LCopyProgress& progress = {}, int* error = nullptr);

}  // namespace aurivo
