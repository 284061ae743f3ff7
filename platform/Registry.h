// A small hierarchical registry: keys named by backslash-separated paths
// ("Software\Orvel Software\Aurivo\Settings"), each holding named values of
// a type (text or binary).
//
// Key paths and value names compare without regard to ASCII case ("Settings"
// and "SETTINGS" are the same key); other characters compare exactly, so
// non-ASCII letters of different case are different names. A key exists when
// it, or any key below it, exists. Text is UTF-8 and always valid UTF-8.
//
// Implementations keep nothing in memory between calls and may be called from
// any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace aurivo {

enum class LRegistryValueType : uint8_t { kText, kBinary };

struct LRegistryValue {
  LRegistryValueType type = LRegistryValueType::kText;
  std::string data;  // UTF-8 text, or the raw bytes of a binary value

  bool operator==(const LRegistryValue&) const = default;
};

enum class LRegistryStatus : uint8_t {
  kOk,
  kNotFound,  // no such key or value
  kFailed,    // the store could not be read or written, or the path is invalid
};

class LRegistry {
public:
  virtual ~LRegistry() = default;

  [[nodiscard]] virtual LRegistryStatus GetValue(std::string_view keyPath, std::string_view name,
                                                 LRegistryValue* value) const = 0;
  // Creates the key (and the keys above it) when needed. Fails for text that
  // is not valid UTF-8.
  [[nodiscard]] virtual bool SetValue(std::string_view keyPath, std::string_view name,
                                      const LRegistryValue& value) const = 0;
  [[nodiscard]] virtual LRegistryStatus DeleteValue(std::string_view keyPath, std::string_view name) const = 0;
  // Deletes the key with every key below it.
  [[nodiscard]] virtual LRegistryStatus DeleteKey(std::string_view keyPath) const = 0;
  [[nodiscard]] virtual bool KeyExists(std::string_view keyPath) const = 0;
  [[nodiscard]] virtual bool ValueExists(std::string_view keyPath, std::string_view name) const = 0;

  [[nodiscard]] bool SetText(std::string_view keyPath, std::string_view name, std::string_view text) const {
    return SetValue(keyPath, name, LRegistryValue{LRegistryValueType::kText, std::string(text)});
  }
  [[nodiscard]] bool SetBinary(std::string_view keyPath, std::string_view name, std::string_view bytes) const {
    return SetValue(keyPath, name, LRegistryValue{LRegistryValueType::kBinary, std::string(bytes)});
  }
};

// ASCII case-insensitive equality of key path components or value names.
[[nodiscard]] bool SameRegistryName(std::string_view a, std::string_view b);
// True when `path` is `ancestor` itself or a key below it.
[[nodiscard]] bool IsRegistryPathAtOrBelow(std::string_view path, std::string_view ancestor);
// A valid key path is non-empty valid UTF-8 without control characters whose
// components (between backslashes) are all non-empty. "A\\B" and "A\" are
// invalid, so that a stray separator can never name a key higher up.
[[nodiscard]] bool IsValidRegistryKeyPath(std::string_view path);

}  // namespace aurivo
