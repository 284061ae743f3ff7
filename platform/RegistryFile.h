// The registry kept in a plain UTF-8 text file that a person can read and
// edit, shared safely between processes.
//
// File format (one line each, "\n" or "\r\n" endings, optional UTF-8 BOM):
//
//   ; a comment (also "#"); blank lines are ignored
//   [Software\Orvel Software\Aurivo\Settings]     a key, by its full path
//   "RecordingFormat"="1"                          a text value
//   "_SMTPPassword"=hex:3a,f0,07                   a binary value (may be "hex:")
//
// Names and texts are quoted; inside quotes a backslash escapes: \\ \" \n \r
// \t and \xHH (HH two hex digits below 80, for other control characters).
// Raw control characters other than tab may not appear. Spaces around "="
// are allowed. A key named twice is merged; a value named twice keeps the
// last. The file is "corrupt" when it is not valid UTF-8 (or holds a NUL
// byte), or when any line is none of the forms above: an unknown escape, an
// unterminated quote, bad hex, text after the value, a value line before the
// first key, or an invalid key path.
//
// Sharing: every operation reads the file afresh under a flock() of
// "<file>.lock" (the registry file itself is replaced on every write, so it
// cannot carry the lock): shared for a query, exclusive for a change, which
// reads, changes and replaces the file atomically (a temporary file in the
// same folder, fsync, rename, fsync of the folder) before unlocking. So two
// processes changing different values at once both keep their change, and a
// reader always sees one complete version. A corrupt file is never overwritten silently: it is
// renamed aside to "<file>.corrupt-<UTC time>" and reads give defaults; the
// next write starts a fresh file. Every copy set aside is recorded for
// TakeSetAsideRegistryCopies(), so that the program can tell the user. A file that cannot be read (permissions,
// larger than kMaxRegistryFileBytes) fails reads and writes and is left alone.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Registry.h"

namespace aurivo {

inline constexpr size_t kMaxRegistryFileBytes = 16u << 20;

struct LRegistryNamedValue {
  std::string name;
  LRegistryValue value;
};

struct LRegistryKeyRecord {
  std::string path;
  std::vector<LRegistryNamedValue> values;
};

// The keys of one file in file order.
using LRegistryDocument = std::vector<LRegistryKeyRecord>;

// Parses the file format above. On failure returns false and, when given,
// the 1-based number of the first bad line (0 for a UTF-8 fault).
[[nodiscard]] bool ParseRegistryText(std::string_view text, LRegistryDocument* document, size_t* badLine = nullptr);
// Writes the file format above; ParseRegistryText reads it back unchanged.
std::string FormatRegistryText(const LRegistryDocument& document);

// A key directly below another one, as RegistrySubkeys lists it.
struct LRegistrySubkey {
  std::string name;                        // the last component, as first written
  const LRegistryKeyRecord* key = nullptr;  // null when it exists only through keys below it
};

// The keys directly below `keyPath` in `document`, each once, ascending by
// their ASCII-case-folded names, so that the order does not depend on the
// order in which programs wrote them. One pass over the document plus a
// sort: fit for keys with many thousands of subkeys. The pointers are into
// `document`.
[[nodiscard]] std::vector<LRegistrySubkey> RegistrySubkeys(const LRegistryDocument& document, std::string_view keyPath);
// The value called `name` in `key`; null when it has none.
[[nodiscard]] const LRegistryValue* FindRegistryValue(const LRegistryKeyRecord& key, std::string_view name);
// Sets a value in a document, adding the key when needed. False (and nothing
// changed) for an invalid key path or text that is not valid UTF-8.
[[nodiscard]] bool SetRegistryValue(LRegistryDocument& document, std::string_view keyPath, std::string_view name,
                                    const LRegistryValue& value);
// Removes a key with every key below it from a document; false when there was none.
bool DeleteRegistryKey(LRegistryDocument& document, std::string_view keyPath);

enum class LRegistryRoot : uint8_t {
  kCurrentUser,   // $XDG_CONFIG_HOME/Orvel Software/registry.txt, writable
  kLocalMachine,  // $AURIVO_MACHINE_REGISTRY, else /etc/xdg/Orvel Software/registry.txt; read-only
};

// The file of a root, resolved from the environment now.
std::string RegistryFilePath(LRegistryRoot root);

// The kept copies ("<file>.corrupt-...") of the damaged registry files that
// this process set aside since the last call, oldest first; the record is
// empty afterwards. Any thread.
[[nodiscard]] std::vector<std::string> TakeSetAsideRegistryCopies();

class LRegistryFile final : public LRegistry {
public:
  // A root whose file is looked up in the environment at every call.
  explicit LRegistryFile(LRegistryRoot root);
  // A fixed file.
  LRegistryFile(std::string path, bool writable);

  [[nodiscard]] std::string Path() const;

  [[nodiscard]] LRegistryStatus GetValue(std::string_view keyPath, std::string_view name,
                                         LRegistryValue* value) const override;
  [[nodiscard]] bool SetValue(std::string_view keyPath, std::string_view name,
                              const LRegistryValue& value) const override;
  [[nodiscard]] LRegistryStatus DeleteValue(std::string_view keyPath, std::string_view name) const override;
  [[nodiscard]] LRegistryStatus DeleteKey(std::string_view keyPath) const override;
  [[nodiscard]] bool KeyExists(std::string_view keyPath) const override;
  [[nodiscard]] bool ValueExists(std::string_view keyPath, std::string_view name) const override;

  // The whole registry as one consistent version, read as a query is (a
  // missing file reads empty, so does a corrupt one). False when the file
  // cannot be read. For callers that walk many keys at once.
  [[nodiscard]] bool ReadAll(LRegistryDocument* document) const;
  // Several changes as one: under the writers' lock, reads the file, lets
  // `edit` change the document, and replaces the file when `edit` returns
  // true (false leaves it untouched). False when the file could not be read
  // or written, or `edit` declined.
  [[nodiscard]] bool Edit(const std::function<bool(LRegistryDocument&)>& edit) const;

private:
  enum class Load : uint8_t { kLoaded, kMissing, kUnreadable, kCorrupt };
  Load Read(const std::string& path, LRegistryDocument* document) const;
  // Reads for a query; a corrupt file is set aside. False when unreadable.
  bool ReadForQuery(LRegistryDocument* document) const;
  template <typename Change>
  LRegistryStatus Modify(Change change) const;

  std::string path_;  // empty: follow the environment for root_
  LRegistryRoot root_ = LRegistryRoot::kCurrentUser;
  bool writable_ = true;
};

}  // namespace aurivo
