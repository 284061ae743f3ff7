/*
 * Reads and writes program settings as registry values under kSettingsRootPath\<section>, in a
 * per-user registry and a per-machine one held as shared LRegistry objects. Numbers and flags are
 * stored as text and parsed back on read. Protected values are encrypted with ProtectText and
 * stored as binary under "_" + key. Short text reads go through ReadLimited, which turns
 * over-long, missing or non-text values into the caller's default. LRecentList keeps a
 * most-recent-first list in "Item 1", "Item 2", … plus a "Count" value, using only the store's own
 * text and number calls.
 */
#include "app/core/SettingsStore.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <utility>

#include "platform/ProtectedData.h"
#include "platform/RegistryFile.h"
#include "platform/Utf8.h"

namespace aurivo {

namespace {

// DeleteValue also falls back to this prefixed name, so a protected key can be deleted by its bare
// name.
constexpr std::string_view kProtectedPrefix = "_";
constexpr std::string_view kChannelSuffix = "Channel";
constexpr std::string_view kRecentCount = "Count";

std::string ProtectedName(std::string_view key) { return std::string(kProtectedPrefix) + std::string(key); }

// For root R and program P this gives "R\P\Settings".
std::string OtherProgramPath(std::string_view root, std::string_view program) {
  return std::string(root) + "\\" + std::string(program) + "\\Settings";
}

// Text up to an embedded NUL, as a zero-terminated string ends there.
std::string UpToNul(std::string text) {
  const size_t nul = text.find('\0');
  if (nul != std::string::npos) text.resize(nul);
  return text;
}

// The leading decimal number: optional white space, an optional sign, digits.
// Out-of-range numbers saturate, as the C library's conversions do.
int32_t LeadingNumber(std::string_view text) {
  // Worked examples: "  -12x" gives -12, "abc" gives 0, "99999999999" gives INT32_MAX, and
  // "-2147483648" gives INT32_MIN.
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  int64_t value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = value * 10 + (text[i] - '0');
    // The cap is 2^31 rather than INT32_MAX, so that negating it lands exactly on INT32_MIN. It
    // also keeps value * 10 far inside int64_t.
    if (value > int64_t{INT32_MAX} + 1) value = int64_t{INT32_MAX} + 1;  // keeps the product in range
  }
  if (negative) value = -value;
  if (value > INT32_MAX) return INT32_MAX;
  if (value < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(value);
}

// Items are numbered from 1, for example "Item 3".
std::string RecentItemName(int32_t index) { return "Item " + std::to_string(index); }

}  // namespace

LSettingsStore::LSettingsStore()
    : user_(std::make_shared<LRegistryFile>(LRegistryRoot::kCurrentUser)),
      machine_(std::make_shared<LRegistryFile>(LRegistryRoot::kLocalMachine)) {}

// Any two LRegistry implementations may be supplied. Neither may be null, because every accessor
// dereferences them.
LSettingsStore::LSettingsStore(std::shared_ptr<const LRegistry> user, std::shared_ptr<const LRegistry> machine)
    : user_(std::move(user)), machine_(std::move(machine)) {}

std::string LSettingsStore::SectionPath(std::string_view section) {
  return std::string(kSettingsRootPath) + "\\" + std::string(section);
}

// The value is rejected whole, not truncated, when its UTF-16 length plus the terminator exceeds
// kSettingsReadUnits. A text of kSettingsReadUnits - 1 units fits, and one unit more yields
// nullopt.
std::optional<std::string> LSettingsStore::ReadLimited(const LRegistry& registry, std::string_view path,
                                                       std::string_view key) const {
  LRegistryValue value;
  if (registry.GetValue(path, key, &value) != LRegistryStatus::kOk) return std::nullopt;
  if (value.type != LRegistryValueType::kText) return std::nullopt;
  // Stored length in UTF-16 units with the terminator must fit the buffer.
  if (Utf16Length(value.data) + 1 > kSettingsReadUnits) return std::nullopt;
  return UpToNul(std::move(value.data));
}

std::string LSettingsStore::GetText(std::string_view section, std::string_view key, std::string_view defaultText) const {
  std::optional<std::string> text = ReadLimited(*user_, SectionPath(section), key);
  return text ? std::move(*text) : std::string(defaultText);
}

bool LSettingsStore::SetText(std::string_view section, std::string_view key, std::string_view text) const {
  return user_->SetText(SectionPath(section), key, text);
}

// Only an empty or absent value gives the default. Text such as "abc" is parsed and gives 0, not
// the default.
int32_t LSettingsStore::GetInt(std::string_view section, std::string_view key, int32_t defaultValue) const {
  const std::string text = GetText(section, key);
  return text.empty() ? defaultValue : LeadingNumber(text);
}

bool LSettingsStore::SetInt(std::string_view section, std::string_view key, int32_t value) const {
  return SetText(section, key, std::to_string(value));
}

// Only the first character counts. "0" and "00" are false, while "1", "yes" and "-1" are true.
bool LSettingsStore::GetBool(std::string_view section, std::string_view key, bool defaultValue) const {
  const std::string text = GetText(section, key);
  return text.empty() ? defaultValue : text.front() != '0';
}

bool LSettingsStore::SetBool(std::string_view section, std::string_view key, bool value) const {
  return SetText(section, key, value ? "1" : "0");
}

// Absent and stored-empty both return "", which is why callers that need the difference also call
// Exists.
std::string LSettingsStore::GetLongText(std::string_view section, std::string_view key) const {
  LRegistryValue value;
  if (user_->GetValue(SectionPath(section), key, &value) != LRegistryStatus::kOk) return {};
  if (value.type != LRegistryValueType::kText) return {};
  return UpToNul(std::move(value.data));
}

bool LSettingsStore::Exists(std::string_view section, std::string_view key) const {
  return user_->ValueExists(SectionPath(section), key);
}

// The plain name is tried first. The protected name is tried only when the plain one is not found,
// so if both exist only the plain value is removed.
bool LSettingsStore::DeleteValue(std::string_view section, std::string_view key) const {
  const std::string path = SectionPath(section);
  const LRegistryStatus status = user_->DeleteValue(path, key);
  if (status != LRegistryStatus::kNotFound) return status == LRegistryStatus::kOk;
  return user_->DeleteValue(path, ProtectedName(key)) == LRegistryStatus::kOk;
}

bool LSettingsStore::DeleteSection(std::string_view section) const {
  if (section.empty()) return false;
  // An invalid path ("", "A\\", "\\") is refused by the registry, so a
  // malformed name can never reach the program's own key.
  return user_->DeleteKey(SectionPath(section)) == LRegistryStatus::kOk;
}

// The value must be binary, and a failed UnprotectText yields nullopt, not partial text.
std::optional<std::string> LSettingsStore::ReadProtected(std::string_view section, std::string_view key) const {
  LRegistryValue value;
  if (user_->GetValue(SectionPath(section), ProtectedName(key), &value) != LRegistryStatus::kOk) return std::nullopt;
  if (value.type != LRegistryValueType::kBinary) return std::nullopt;
  std::string text;
  if (!UnprotectText(value.data, &text)) return std::nullopt;
  return text;
}

// This is the same cap that SetProtected applies on write, so a long value written by
// SetProtectedLong reads back shortened here.
std::optional<std::string> LSettingsStore::GetProtected(std::string_view section, std::string_view key) const {
  std::optional<std::string> text = ReadProtected(section, key);
  if (text) text = std::string(Utf8Prefix(*text, kProtectedTextBytes));
  return text;
}

bool LSettingsStore::SetProtected(std::string_view section, std::string_view key, std::string_view text) const {
  // The text is cut first, then passed through the long path, so the UTF-8 check still applies.
  return SetProtectedLong(section, key, Utf8Prefix(text, kProtectedTextBytes));
}

std::optional<std::string> LSettingsStore::GetProtectedLong(std::string_view section, std::string_view key) const {
  return ReadProtected(section, key);
}

bool LSettingsStore::SetProtectedLong(std::string_view section, std::string_view key, std::string_view text) const {
  if (!IsValidUtf8(text)) return false;
  return user_->SetBinary(SectionPath(section), ProtectedName(key), ProtectText(text));
}

// The machine variants use the same limited text read and the same section paths, against the
// per-machine registry.
std::string LSettingsStore::GetTextMachine(std::string_view section, std::string_view key,
                                           std::string_view defaultText) const {
  std::optional<std::string> text = ReadLimited(*machine_, SectionPath(section), key);
  return text ? std::move(*text) : std::string(defaultText);
}

bool LSettingsStore::SetTextMachine(std::string_view section, std::string_view key, std::string_view text) const {
  return machine_->SetText(SectionPath(section), key, text);
}

bool LSettingsStore::DeleteValueMachine(std::string_view section, std::string_view key) const {
  return machine_->DeleteValue(SectionPath(section), key) == LRegistryStatus::kOk;
}

// For key "SoundInDevice" the channel is read from "SoundInDeviceChannel", and an absent channel
// reads as 0.
LSoundDeviceChoice LSettingsStore::GetDevice(std::string_view section, std::string_view key,
                                             std::string_view defaultName) const {
  const std::string channelKey = std::string(key) + std::string(kChannelSuffix);
  return LSoundDeviceChoice{GetText(section, key, defaultName), GetInt(section, channelKey, 0)};
}

bool LSettingsStore::SetDevice(std::string_view section, std::string_view key, const LSoundDeviceChoice& device) const {
  const std::string channelKey = std::string(key) + std::string(kChannelSuffix);
  // The name is written first, and the channel write is attempted even if the name write failed.
  const bool nameStored = SetText(section, key, device.name);
  return SetInt(section, channelKey, device.channel) && nameStored;
}

// Each call builds a temporary LRecentList over this store, and no list state persists between
// calls.
bool LSettingsStore::PushRecent(std::string_view section, std::string_view text) const {
  return LRecentList(*this, std::string(section)).Push(text);
}

std::vector<std::string> LSettingsStore::LoadRecent(std::string_view section) const {
  return LRecentList(*this, std::string(section)).Load();
}

std::string LSettingsStore::GetOtherProgramText(std::string_view program, std::string_view key,
                                                std::string_view defaultText, bool olderRoot) const {
  const std::string roots[] = {OtherProgramPath("Software\\Orvel Software", program),
                               OtherProgramPath("Software\\Brelmark", program)};
  // The search order is the first root in the machine registry, then the first root in the user
  // registry, then the second root in the same order when olderRoot is set. The first readable
  // value wins.
  for (size_t r = 0; r < (olderRoot ? 2u : 1u); ++r) {
    for (const LRegistry* registry : {machine_.get(), user_.get()}) {
      if (std::optional<std::string> text = ReadLimited(*registry, roots[r], key)) return std::move(*text);
    }
  }
  return std::string(defaultText);
}

// This uses the same root and registry order as GetOtherProgramText, but only checks that the key
// exists.
bool LSettingsStore::OtherProgramSettingsExist(std::string_view program, bool olderRoot) const {
  const std::string roots[] = {OtherProgramPath("Software\\Orvel Software", program),
                               OtherProgramPath("Software\\Brelmark", program)};
  for (size_t r = 0; r < (olderRoot ? 2u : 1u); ++r)
    for (const LRegistry* registry : {machine_.get(), user_.get()})
      if (registry->KeyExists(roots[r])) return true;
  return false;
}

// The list holds a reference to the store, so the store must outlive it.
LRecentList::LRecentList(const LSettingsStore& store, std::string section)
    : store_(store), section_(std::move(section)) {}

bool LRecentList::Push(std::string_view text) const {
  // Empty text is accepted without writing anything.
  if (text.empty()) return true;
  // A hand-edited count outside 0..9 is taken as its nearest valid value.
  const int32_t count = std::clamp(store_.GetInt(section_, kRecentCount, 0), 0, kMaxEntries);
  std::string carry(text);
  // Trace with items B,A and count 2. Pushing C writes C, B, A into items 1 to 3 and sets count to
  // 3. Pushing A instead writes A into item 1 and B into item 2, then stops at the old A, so the
  // list becomes A,B.
  for (int32_t i = 1;; ++i) {
    std::string old = store_.GetText(section_, RecentItemName(i), "");
    // A failed write returns false at once and leaves the earlier items already shifted.
    if (!store_.SetText(section_, RecentItemName(i), carry)) return false;
    if (old == carry || old == text) return true;  // the earlier copy is overwritten
    // The loop has now written one item past the old count, so the list grew by one.
    if (i - 1 >= count) return store_.SetInt(section_, kRecentCount, count + 1);
    if (i == kMaxEntries) return true;  // the oldest entry falls off
    carry = std::move(old);
  }
}

// A missing item reads as "", as does an item too long for the short read. The vector therefore
// always has exactly the clamped count of entries.
std::vector<std::string> LRecentList::Load() const {
  const int32_t count = std::clamp(store_.GetInt(section_, kRecentCount, 0), 0, kMaxEntries);
  std::vector<std::string> entries;
  entries.reserve(static_cast<size_t>(count));
  for (int32_t i = 1; i <= count; ++i) entries.push_back(store_.GetText(section_, RecentItemName(i), ""));
  return entries;
}

}  // namespace aurivo
