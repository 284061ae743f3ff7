// The command-line message: how a second start hands its command line to
// the running instance. The layout is fixed, little-endian, exactly
// kCommandLineMessageSize bytes:
//
//   offset 0            int32   count of strings, 1 … kMaxForwardedStrings
//   offset 4 + 520 × i  520     string i, UTF-16LE, zero-terminated, at most
//                               259 units; unused slots are ignored
//
// String 0 is the sender's program path, the rest its arguments in order.
// The message arrives from another process: ParseCommandLineMessage trusts
// nothing in it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace aurivo {

inline constexpr size_t kMaxForwardedStrings = 128;
inline constexpr size_t kCommandLineSlotUnits = 260;  // 259 units and the terminator
inline constexpr size_t kMaxCommandLineUnits = kCommandLineSlotUnits - 1;
inline constexpr size_t kCommandLineSlotBytes = kCommandLineSlotUnits * sizeof(char16_t);  // 520
inline constexpr size_t kCommandLineCountBytes = 4;
inline constexpr size_t kCommandLineMessageSize =
    kCommandLineCountBytes + kMaxForwardedStrings * kCommandLineSlotBytes;
static_assert(kCommandLineMessageSize == 66564);

// Builds the message from the first kMaxForwardedStrings of `strings` (UTF-8;
// ill-formed bytes become U+FFFD), each cut to kMaxCommandLineUnits UTF-16
// units without splitting a surrogate pair. Unused slots are zero. An empty
// list gives a message with count 0, which receivers ignore.
[[nodiscard]] std::vector<uint8_t> BuildCommandLineMessage(std::span<const std::string> strings);

// Reads a message into UTF-8 strings. False (and `strings` empty) unless
// `message` is exactly kCommandLineMessageSize bytes with a count of 1 …
// kMaxForwardedStrings. A slot without a terminator gives its first 259
// units (the last whole character kept); unpaired surrogates become U+FFFD.
[[nodiscard]] bool ParseCommandLineMessage(std::span<const uint8_t> message, std::vector<std::string>* strings);

}  // namespace aurivo
