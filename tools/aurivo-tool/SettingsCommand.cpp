// aurivo-tool settings: read and change the current user's settings from
// scripts. The store follows XDG_CONFIG_HOME like the program does.
//
//   settings get SECTION KEY              prints the text value
//   settings set SECTION KEY VALUE
//   settings delete SECTION KEY           the value, else its protected "_" twin
//   settings delete-section SECTION       the section with everything below it
//   settings get-protected SECTION KEY    prints the deciphered value
//   settings set-protected SECTION KEY VALUE
//
// Values are printed as they are, followed by a newline. Exit status 1 means
// the value (or section) is missing, or the store could not be read or
// changed: nothing goes to standard output then, and one line to standard
// error says which.
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "app/core/SettingsStore.h"
#include "platform/RegistryFile.h"
#include "tools/aurivo-tool/Commands.h"

namespace aurivo::tool {

namespace {

constexpr const char* kUsage =
    "usage: aurivo-tool settings get|set|delete|delete-section|get-protected|set-protected SECTION [KEY [VALUE]]";

void PrintValue(const std::string& value) {
  std::fwrite(value.data(), 1, value.size(), stdout);
  std::fputc('\n', stdout);
}

std::string StorePath() { return RegistryFilePath(LRegistryRoot::kCurrentUser); }

int Unreadable() { return Fail(kExitFailed, "cannot read the settings in '" + StorePath() + "'"); }

// Why a value (a section when `key` is empty) was not found or not changed:
// the store cannot be read, the value is not there, or the store refused
// the change.
int Explain(const std::string& section, const std::string& key, const std::string& what, bool changing) {
  const LRegistryFile registry(LRegistryRoot::kCurrentUser);
  const std::string path = LSettingsStore::SectionPath(section);
  // Any query tells a store that cannot be read.
  if (registry.GetValue(path, key.empty() ? std::string("?") : key, nullptr) == LRegistryStatus::kFailed)
    return Unreadable();
  const bool present = key.empty() ? registry.KeyExists(path)
                                   : registry.ValueExists(path, key) || registry.ValueExists(path, "_" + key);
  if (!present) return Fail(kExitFailed, "no " + what + " in the settings");
  return Fail(kExitFailed, changing ? "cannot change the settings in '" + StorePath() + "'"
                                    : "cannot read " + what + " (it cannot be deciphered)");
}

int Get(const std::string& section, const std::string& key) {
  LRegistryValue value;
  const LRegistryStatus status =
      LRegistryFile(LRegistryRoot::kCurrentUser).GetValue(LSettingsStore::SectionPath(section), key, &value);
  if (status == LRegistryStatus::kNotFound)
    return Fail(kExitFailed, "no value '" + key + "' in section '" + section + "' in the settings");
  if (status != LRegistryStatus::kOk) return Unreadable();
  if (value.type != LRegistryValueType::kText) return Fail(kExitFailed, "'" + key + "' is not a text value");
  const size_t nul = value.data.find('\0');
  PrintValue(nul == std::string::npos ? value.data : value.data.substr(0, nul));
  return kExitOk;
}

int Run(const std::vector<std::string>& args) {
  if (args.empty()) return Fail(kExitUsage, kUsage);
  const std::string& verb = args[0];
  const LSettingsStore store;
  const size_t needed = verb == "delete-section"                      ? 2
                        : (verb == "set" || verb == "set-protected") ? 4
                                                                     : 3;
  const bool known = verb == "get" || verb == "set" || verb == "delete" || verb == "delete-section" ||
                     verb == "get-protected" || verb == "set-protected";
  if (!known) return Fail(kExitUsage, "unknown settings command '" + verb + "'\n" + kUsage);
  if (args.size() != needed) return Fail(kExitUsage, kUsage);
  const std::string& section = args[1];
  if (section.empty()) return Fail(kExitUsage, "the section name is empty");
  if (!IsValidRegistryKeyPath(LSettingsStore::SectionPath(section)))
    return Fail(kExitUsage, "'" + section + "' is not a section name (empty parts between backslashes)");
  const std::string key = args.size() > 2 ? args[2] : std::string();
  const std::string value = "value '" + key + "' in section '" + section + "'";
  const std::string cannotWrite = "cannot write the settings in '" + StorePath() + "'";

  if (verb == "get") return Get(section, key);
  if (verb == "set") return store.SetText(section, key, args[3]) ? kExitOk : Fail(kExitFailed, cannotWrite);
  if (verb == "delete") return store.DeleteValue(section, key) ? kExitOk : Explain(section, key, value, true);
  if (verb == "delete-section")
    return store.DeleteSection(section) ? kExitOk : Explain(section, {}, "section '" + section + "'", true);
  if (verb == "get-protected") {
    const std::optional<std::string> text = store.GetProtectedLong(section, key);
    if (!text) return Explain(section, "_" + key, "protected " + value, false);
    PrintValue(*text);
    return kExitOk;
  }
  return store.SetProtectedLong(section, key, args[3]) ? kExitOk : Fail(kExitFailed, cannotWrite);
}

LCommandRegistrar reg("settings", &Run);

}  // namespace

}  // namespace aurivo::tool
