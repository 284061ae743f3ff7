#include "platform/RegistryFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <map>
#include <mutex>
#include <utility>

#include "platform/File.h"
#include "platform/Folders.h"
#include "platform/Utf8.h"

namespace aurivo {

namespace {

constexpr const char* kRegistryFileName = "registry.txt";
constexpr const char* kMachineRegistryDefault = "/etc/xdg/Orvel Software/registry.txt";
// A non-empty value of this variable replaces the machine default path; an empty one counts as
// unset.
constexpr const char* kMachineRegistryVariable = "AURIVO_MACHINE_REGISTRY";

// A file descriptor closed on every path out.
class LFileHandle {
public:
  explicit LFileHandle(int fd = -1) : fd_(fd) {}
  ~LFileHandle() {
    if (fd_ >= 0) close(fd_);
  }
  LFileHandle(const LFileHandle&) = delete;
  LFileHandle& operator=(const LFileHandle&) = delete;
  [[nodiscard]] int Get() const { return fd_; }
  // Hands the descriptor to the caller; the destructor then closes nothing.
  int Release() { return std::exchange(fd_, -1); }

private:
  int fd_;
};

// Holds an exclusive flock() on "<file>.lock" while alive.
class LWriterLock {
public:
  explicit LWriterLock(const std::string& registryPath)
      : handle_(open((registryPath + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600)) {
    if (handle_.Get() < 0) return;
    int result;
    // Retried when a signal interrupts the wait; any other error leaves locked_ false.
    do result = flock(handle_.Get(), LOCK_EX);
    while (result != 0 && errno == EINTR);
    locked_ = result == 0;
  }
  [[nodiscard]] bool Locked() const { return locked_; }

private:
  LFileHandle handle_;
  bool locked_ = false;
};

// Holds a shared flock() on "<file>.lock" while alive, when that file exists
// (a read never creates anything; before the first write there is nothing
// to wait for, and a rename swaps whole files anyway).
class LReaderLock {
public:
  explicit LReaderLock(const std::string& registryPath)
      : handle_(open((registryPath + ".lock").c_str(), O_RDONLY | O_CLOEXEC)) {
    // Without a lock file, or when flock() fails, the read goes ahead without a lock.
    if (handle_.Get() < 0) return;
    int result;
    do result = flock(handle_.Get(), LOCK_SH);
    while (result != 0 && errno == EINTR);
  }

private:
  LFileHandle handle_;
};

// The copies set aside, until someone takes them (to tell the user).
struct LSetAsideRecord {
  std::mutex lock;
  std::vector<std::string> copies;
};

LSetAsideRecord& SetAsideRecord() {
  // A function-local static: built on first use, with thread-safe initialization.
  static LSetAsideRecord record;
  return record;
}

// Moves a corrupt file aside to "<file>.corrupt-YYYYMMDDTHHMMSSZ[-N]".
bool SetAside(const std::string& path) {
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%SZ", &utc);
  const std::string base = path + ".corrupt-" + stamp;
  // Tries the bare stamp, then "-1" up to "-99"; false when all 100 names are taken.
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string target = attempt ? base + "-" + std::to_string(attempt) : base;
    struct stat st;
    // lstat(), so a dangling symbolic link also counts as a name taken.
    if (lstat(target.c_str(), &st) == 0) continue;
    // A failed rename gives up at once rather than trying further names.
    if (rename(path.c_str(), target.c_str()) != 0) return false;
    LSetAsideRecord& record = SetAsideRecord();
    std::lock_guard guard(record.lock);
    // Recorded only once the file has really moved.
    record.copies.push_back(target);
    return true;
  }
  return false;
}

LRegistryKeyRecord* FindKey(LRegistryDocument& document, std::string_view path) {
  // Linear search with ASCII case folding; the first matching record wins.
  for (LRegistryKeyRecord& key : document)
    if (SameRegistryName(key.path, path)) return &key;
  return nullptr;
}

const LRegistryNamedValue* FindValue(const LRegistryDocument& document, std::string_view path, std::string_view name) {
  for (const LRegistryKeyRecord& key : document) {
    // Goes on through every record with the same folded path, so a value in a later duplicate key
    // record is still found.
    if (!SameRegistryName(key.path, path)) continue;
    for (const LRegistryNamedValue& entry : key.values)
      if (SameRegistryName(entry.name, name)) return &entry;
  }
  return nullptr;
}

}  // namespace

std::string RegistryFilePath(LRegistryRoot root) {
  if (root == LRegistryRoot::kLocalMachine) {
    const char* overridden = std::getenv(kMachineRegistryVariable);
    return overridden && *overridden ? std::string(overridden) : std::string(kMachineRegistryDefault);
  }
  // The current-user file sits in the config folder.
  return MakerConfigFolder() + "/" + kRegistryFileName;
}

std::vector<std::string> TakeSetAsideRegistryCopies() {
  LSetAsideRecord& record = SetAsideRecord();
  std::lock_guard guard(record.lock);
  // Empties the record, so each copy is handed out once.
  return std::exchange(record.copies, {});
}

LRegistryFile::LRegistryFile(LRegistryRoot root) : root_(root), writable_(root == LRegistryRoot::kCurrentUser) {}

LRegistryFile::LRegistryFile(std::string path, bool writable) : path_(std::move(path)), writable_(writable) {}

// An explicit path wins; otherwise the path is derived from the root on every call, so a changed
// environment variable takes effect.
std::string LRegistryFile::Path() const { return path_.empty() ? RegistryFilePath(root_) : path_; }

LRegistryFile::Load LRegistryFile::Read(const std::string& path, LRegistryDocument* document) const {
  // Cleared first, so on any failure the document is empty.
  document->clear();
  LFileHandle file(open(path.c_str(), O_RDONLY | O_CLOEXEC));
  // Only a missing file counts as kMissing; every other open failure is kUnreadable.
  if (file.Get() < 0) return errno == ENOENT ? Load::kMissing : Load::kUnreadable;
  struct stat st;
  // Directories, FIFOs and other non-regular files are refused.
  if (fstat(file.Get(), &st) != 0 || !S_ISREG(st.st_mode)) return Load::kUnreadable;
  if (st.st_size < 0 || static_cast<uint64_t>(st.st_size) > kMaxRegistryFileBytes) return Load::kUnreadable;
  std::string text;
  text.resize(static_cast<size_t>(st.st_size));
  size_t filled = 0;
  for (;;) {  // read to the end even if the size changed meanwhile, up to the limit
    if (filled == text.size()) {
      // At the limit a one-byte probe decides: end of file accepts the text, while a further byte
      // or an error makes the file unreadable rather than silently truncated.
      if (text.size() >= kMaxRegistryFileBytes) {
        char probe;
        const ssize_t more = read(file.Get(), &probe, 1);
        if (more == 0) break;
        return Load::kUnreadable;
      }
      // Grows by 4096 bytes at a time, never past the limit.
      text.resize(std::min(kMaxRegistryFileBytes, text.size() + 4096));
    }
    const ssize_t n = read(file.Get(), text.data() + filled, text.size() - filled);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Load::kUnreadable;
    if (n == 0) break;
    filled += static_cast<size_t>(n);
  }
  text.resize(filled);
  return ParseRegistryText(text, document) ? Load::kLoaded : Load::kCorrupt;
}

bool LRegistryFile::ReadForQuery(LRegistryDocument* document) const {
  const std::string path = Path();
  Load load;
  {
    // The shared lock ends with this block, before the writers' lock below is taken; flock() locks
    // on two descriptors of one file would make the exclusive request wait on the process's own
    // shared lock.
    LReaderLock lock(path);
    load = Read(path, document);
  }
  switch (load) {
    case Load::kLoaded:
    // A missing file reads as an empty registry.
    case Load::kMissing: return true;
    case Load::kUnreadable: return false;
    case Load::kCorrupt: break;
  }
  // Set the damaged file aside under the writers' lock, after checking that
  // no writer replaced it in the meantime. A read-only root is left alone.
  if (writable_) {
    LWriterLock lock(path);
    // Reading again under the writers' lock confirms the file is still damaged; without the lock
    // nothing is moved.
    if (lock.Locked() && Read(path, document) == Load::kCorrupt) SetAside(path);
  }
  // A damaged file reads as empty rather than as a failure; what the second Read left in the
  // document is discarded.
  document->clear();
  return true;
}

// Runs `change(document)` → status on a freshly read document under the
// writers' lock; writes the result back when the change reports kOk.
template <typename Change>
LRegistryStatus LRegistryFile::Modify(Change change) const {
  if (!writable_) return LRegistryStatus::kFailed;
  const std::string path = Path();
  // The folder is made before locking, since the lock file lives beside the registry file.
  if (!CreateFolderPath(ParentFolder(path))) return LRegistryStatus::kFailed;
  LWriterLock lock(path);
  if (!lock.Locked()) return LRegistryStatus::kFailed;
  LRegistryDocument document;
  switch (Read(path, &document)) {
    case Load::kLoaded:
    case Load::kMissing: break;
    case Load::kUnreadable: return LRegistryStatus::kFailed;  // never overwrite what we cannot read
    case Load::kCorrupt:
      // Damaged content is dropped only once it has been moved aside; when the move fails nothing
      // is written.
      if (!SetAside(path)) return LRegistryStatus::kFailed;
      document.clear();
      break;
  }
  const LRegistryStatus status = change(document);
  // kNotFound or kFailed from the change leaves the file untouched.
  if (status != LRegistryStatus::kOk) return status;
  return ReplaceFileContents(path, FormatRegistryText(document)) ? LRegistryStatus::kOk : LRegistryStatus::kFailed;
}

LRegistryStatus LRegistryFile::GetValue(std::string_view keyPath, std::string_view name, LRegistryValue* value) const {
  if (!IsValidRegistryKeyPath(keyPath)) return LRegistryStatus::kFailed;
  LRegistryDocument document;
  if (!ReadForQuery(&document)) return LRegistryStatus::kFailed;
  const LRegistryNamedValue* entry = FindValue(document, keyPath, name);
  if (!entry) return LRegistryStatus::kNotFound;
  // `value` may be null; ValueExists relies on that to ask for the status only.
  if (value) *value = entry->value;
  return LRegistryStatus::kOk;
}

bool LRegistryFile::SetValue(std::string_view keyPath, std::string_view name, const LRegistryValue& value) const {
  // Checked before any locking, so invalid input never touches the file.
  if (!IsValidRegistryKeyPath(keyPath) || !IsValidUtf8(name)) return false;
  if (value.type == LRegistryValueType::kText && !IsValidUtf8(value.data)) return false;
  return Modify([&](LRegistryDocument& document) {
           return SetRegistryValue(document, keyPath, name, value) ? LRegistryStatus::kOk : LRegistryStatus::kFailed;
         }) == LRegistryStatus::kOk;
}

LRegistryStatus LRegistryFile::DeleteValue(std::string_view keyPath, std::string_view name) const {
  if (!IsValidRegistryKeyPath(keyPath)) return LRegistryStatus::kFailed;
  return Modify([&](LRegistryDocument& document) {
    LRegistryKeyRecord* key = FindKey(document, keyPath);
    if (!key) return LRegistryStatus::kNotFound;
    for (auto it = key->values.begin(); it != key->values.end(); ++it) {
      if (SameRegistryName(it->name, name)) {
        key->values.erase(it);  // the key itself stays, as an empty key
        return LRegistryStatus::kOk;
      }
    }
    return LRegistryStatus::kNotFound;
  });
}

LRegistryStatus LRegistryFile::DeleteKey(std::string_view keyPath) const {
  if (!IsValidRegistryKeyPath(keyPath)) return LRegistryStatus::kFailed;
  return Modify([&](LRegistryDocument& document) {
    // When no record is at or below the path, the result is kNotFound and nothing is written.
    return DeleteRegistryKey(document, keyPath) ? LRegistryStatus::kOk : LRegistryStatus::kNotFound;
  });
}

bool LRegistryFile::Edit(const std::function<bool(LRegistryDocument&)>& edit) const {
  // A false from `edit` maps to kNotFound, so Modify writes nothing, and Edit returns false both
  // for a refused edit and for a failed write.
  return Modify([&](LRegistryDocument& document) { return edit(document) ? LRegistryStatus::kOk : LRegistryStatus::kNotFound; }) ==
         LRegistryStatus::kOk;
}

bool SetRegistryValue(LRegistryDocument& document, std::string_view keyPath, std::string_view name,
                      const LRegistryValue& value) {
  if (!IsValidRegistryKeyPath(keyPath) || !IsValidUtf8(name)) return false;
  if (value.type == LRegistryValueType::kText && !IsValidUtf8(value.data)) return false;
  LRegistryKeyRecord* key = FindKey(document, keyPath);
  if (!key) {
    // A new key is appended with its path spelled as given.
    document.push_back(LRegistryKeyRecord{std::string(keyPath), {}});
    key = &document.back();
  }
  for (LRegistryNamedValue& entry : key->values) {
    if (SameRegistryName(entry.name, name)) {
      // Replaces type and data; the existing name keeps its original case.
      entry.value = value;
      return true;
    }
  }
  key->values.push_back(LRegistryNamedValue{std::string(name), value});
  return true;
}

bool DeleteRegistryKey(LRegistryDocument& document, std::string_view keyPath) {
  const size_t before = document.size();
  // Removes the key and every key below it, so deleting "A\B" also removes "A\B\C".
  std::erase_if(document, [&](const LRegistryKeyRecord& key) { return IsRegistryPathAtOrBelow(key.path, keyPath); });
  return document.size() != before;
}

bool LRegistryFile::KeyExists(std::string_view keyPath) const {
  if (!IsValidRegistryKeyPath(keyPath)) return false;
  LRegistryDocument document;
  if (!ReadForQuery(&document)) return false;
  for (const LRegistryKeyRecord& key : document)
    if (IsRegistryPathAtOrBelow(key.path, keyPath)) return true;
  return false;
}

bool LRegistryFile::ReadAll(LRegistryDocument* document) const { return ReadForQuery(document); }

std::vector<LRegistrySubkey> RegistrySubkeys(const LRegistryDocument& document, std::string_view keyPath) {
  std::map<std::string, LRegistrySubkey> found;  // by folded name
  for (const LRegistryKeyRecord& key : document) {
    // Skips keyPath itself and needs at least one character after the separator: for "A", "A\B" (3
    // characters, more than 2) passes.
    if (key.path.size() <= keyPath.size() + 1 || !IsRegistryPathAtOrBelow(key.path, keyPath)) continue;
    // Skips keyPath and its separator, leaving the child's name first.
    const std::string_view rest = std::string_view(key.path).substr(keyPath.size() + 1);
    const size_t separator = rest.find('\\');
    const std::string_view name = rest.substr(0, separator);
    std::string folded(name);
    for (char& c : folded)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    LRegistrySubkey& entry = found[folded];
    // The first spelling met is the one reported.
    if (entry.name.empty()) entry.name = std::string(name);
    // Only a record naming the child itself is linked; a child seen only through deeper keys gets
    // no record here.
    if (separator == std::string_view::npos && !entry.key) entry.key = &key;
  }
  std::vector<LRegistrySubkey> subkeys;
  subkeys.reserve(found.size());
  // The map's order lists the subkeys sorted by folded name.
  for (auto& [folded, entry] : found) subkeys.push_back(std::move(entry));
  return subkeys;
}

const LRegistryValue* FindRegistryValue(const LRegistryKeyRecord& key, std::string_view name) {
  for (const LRegistryNamedValue& entry : key.values)
    if (SameRegistryName(entry.name, name)) return &entry.value;
  return nullptr;
}

bool LRegistryFile::ValueExists(std::string_view keyPath, std::string_view name) const {
  return GetValue(keyPath, name, nullptr) == LRegistryStatus::kOk;
}

}  // namespace aurivo
