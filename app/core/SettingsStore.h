// The settings store: typed reads and writes of the program's settings.
//
// A setting is named by a section and a key. The section is a key of the
// registry below "Software\Orvel Software\Aurivo" (sections compare without
// regard to ASCII case); the key is a value name in it. Every value is
// stored as text: integers as "%d", booleans as "1"/"0". Reads take the
// caller's default when the value is missing or cannot be read.
//
// Text reads behave like a read into a 260-unit UTF-16 buffer: a value of
// more than 259 UTF-16 code units (520 bytes with its terminator) yields the
// default, so a 259-unit value reads back whole. GetLongText has no limit.
// Text ends at an embedded NUL, as a zero-terminated string does.
//
// Protected values (passwords, tokens) are stored enciphered as the binary
// value "_" + key (see platform/ProtectedData.h).
//
// The store keeps nothing in memory: each call reads (and, to change
// something, rewrites) the registry afresh, so every process and thread sees
// the others' changes at once. Any thread may call it. No call reports to
// the user; writes return whether they took effect, and callers may ignore
// that, because a write that cannot be made is simply dropped.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Registry.h"

namespace aurivo {

// A stored sound device choice: the device's display name and the companion
// channel value (stored under key + "Channel").
struct LSoundDeviceChoice {
  std::string name;
  int32_t channel = 0;

  bool operator==(const LSoundDeviceChoice&) const = default;
};

inline constexpr const char* kSettingsRootPath = "Software\\Orvel Software\\Aurivo";
inline constexpr size_t kSettingsReadUnits = 260;    // UTF-16 units incl. the terminator
inline constexpr size_t kProtectedTextBytes = 259;   // UTF-8 bytes of a short protected value

class LSettingsStore {
public:
  // The current user's registry file and the machine's (read-only) one,
  // located from the environment at each call.
  LSettingsStore();
  // Other registries (a test's, or another platform's).
  LSettingsStore(std::shared_ptr<const LRegistry> user, std::shared_ptr<const LRegistry> machine);

  // "Software\Orvel Software\Aurivo\<section>".
  static std::string SectionPath(std::string_view section);

  [[nodiscard]] std::string GetText(std::string_view section, std::string_view key,
                                    std::string_view defaultText = {}) const;
  bool SetText(std::string_view section, std::string_view key, std::string_view text) const;
  // The leading decimal number of the text (0 when there is none; clamped to
  // 32 bits); `defaultValue` when the value is missing or empty.
  [[nodiscard]] int32_t GetInt(std::string_view section, std::string_view key, int32_t defaultValue) const;
  bool SetInt(std::string_view section, std::string_view key, int32_t value) const;
  // False exactly when the text begins with "0"; `defaultValue` when missing or empty.
  [[nodiscard]] bool GetBool(std::string_view section, std::string_view key, bool defaultValue) const;
  bool SetBool(std::string_view section, std::string_view key, bool value) const;
  // Without a length limit; empty when missing.
  [[nodiscard]] std::string GetLongText(std::string_view section, std::string_view key) const;
  [[nodiscard]] bool Exists(std::string_view section, std::string_view key) const;
  // Deletes the value, or "_" + key when there is no such value. True when
  // something was deleted.
  bool DeleteValue(std::string_view section, std::string_view key) const;
  // Deletes the section with everything below it. An empty (or otherwise
  // invalid) section name deletes nothing. True when something was deleted.
  bool DeleteSection(std::string_view section) const;

  // Protected text, cut to 259 UTF-8 bytes (at a character boundary) when
  // written and read. No value, or one that does not decipher to UTF-8,
  // gives nothing.
  [[nodiscard]] std::optional<std::string> GetProtected(std::string_view section, std::string_view key) const;
  bool SetProtected(std::string_view section, std::string_view key, std::string_view text) const;
  [[nodiscard]] std::optional<std::string> GetProtectedLong(std::string_view section, std::string_view key) const;
  bool SetProtectedLong(std::string_view section, std::string_view key, std::string_view text) const;

  // Text operations on the machine-wide registry, which is read-only here:
  // the writes fail.
  [[nodiscard]] std::string GetTextMachine(std::string_view section, std::string_view key,
                                           std::string_view defaultText = {}) const;
  bool SetTextMachine(std::string_view section, std::string_view key, std::string_view text) const;
  bool DeleteValueMachine(std::string_view section, std::string_view key) const;

  // Name (default `defaultName`) and the "<key>Channel" companion (default 0).
  [[nodiscard]] LSoundDeviceChoice GetDevice(std::string_view section, std::string_view key,
                                             std::string_view defaultName = {}) const;
  bool SetDevice(std::string_view section, std::string_view key, const LSoundDeviceChoice& device) const;

  // The history of a section (see LRecentList).
  bool PushRecent(std::string_view section, std::string_view text) const;
  [[nodiscard]] std::vector<std::string> LoadRecent(std::string_view section) const;

  // A setting of one of the maker's other programs: "Software\Orvel
  // Software\<program>\Settings" on the machine, then for the user; with
  // `olderRoot` also "Software\Brelmark\<program>\Settings" the same way.
  [[nodiscard]] std::string GetOtherProgramText(std::string_view program, std::string_view key,
                                                std::string_view defaultText, bool olderRoot) const;
  [[nodiscard]] bool OtherProgramSettingsExist(std::string_view program, bool olderRoot) const;

private:
  [[nodiscard]] std::optional<std::string> ReadLimited(const LRegistry& registry, std::string_view path,
                                                       std::string_view key) const;
  [[nodiscard]] std::optional<std::string> ReadProtected(std::string_view section, std::string_view key) const;

  std::shared_ptr<const LRegistry> user_;
  std::shared_ptr<const LRegistry> machine_;
};

// A most-recently-used history of texts in a section of its own: "Count"
// and the entries "Item 1" (newest) to at most "Item 9".
class LRecentList {
public:
  static constexpr int32_t kMaxEntries = 9;

  LRecentList(const LSettingsStore& store, std::string section);

  // Puts `text` first, removing an earlier copy of it; an empty text is
  // ignored. Each step is one settings write, so a concurrent push from
  // another process may interleave.
  bool Push(std::string_view text) const;
  // Entries 1 to "Count" (at most 9), newest first.
  [[nodiscard]] std::vector<std::string> Load() const;

private:
  const LSettingsStore& store_;
  std::string section_;
};

}  // namespace aurivo
