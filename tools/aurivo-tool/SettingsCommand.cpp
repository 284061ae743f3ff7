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
// the value is missing (nothing is printed) or the store could not be changed.
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "app/SettingsStore.h"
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

int Get(const std::string& section, const std::string& key) {
  LRegistryValue value;
  const LRegistryStatus status =
      LRegistryFile(LRegistryRoot::kCurrentUser).GetValue(LSettingsStore::SectionPath(section), key, &value);
  if (status == LRegistryStatus::kNotFound) return kExitFailed;
  if (status != LRegistryStatus::kOk) return Fail(kExitFailed, "cannot read the settings");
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

  if (verb == "get") return Get(section, args[2]);
  if (verb == "set")
    return store.SetText(section, args[2], args[3]) ? kExitOk : Fail(kExitFailed, "cannot write the settings");
  if (verb == "delete") return store.DeleteValue(section, args[2]) ? kExitOk : kExitFailed;
  if (verb == "delete-section") return store.DeleteSection(section) ? kExitOk : kExitFailed;
  if (verb == "get-protected") {
    const std::optional<std::string> value = store.GetProtectedLong(section, args[2]);
    if (!value) return kExitFailed;
    PrintValue(*value);
    return kExitOk;
  }
  return store.SetProtectedLong(section, args[2], args[3]) ? kExitOk : Fail(kExitFailed, "cannot write the settings");
}

LCommandRegistrar reg("settings", &Run);

}  // namespace

}  // namespace aurivo::tool
