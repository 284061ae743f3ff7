/*
 * Registers this program in a per-user registry document that the suite shares. It writes
 * file-manager suggestions only for suite programs that are not installed. It also installs or
 * removes a file-manager extension, made of a library and a menu script, in a shared folder. The
 * kSuiteVerbs rows point into kSuitePrograms by index, and each row's extension list turns into
 * one suggestion key per extension. RegisterInSuite and UninstallFromSuite edit the document
 * through callbacks and report success when the edit was written or was not needed. RunSuiteOption
 * maps the suite's command-line options onto these calls and returns an exit code.
 */
#include "app/SuiteIntegration.h"

#include <charconv>
#include <cstdio>

#include "app/core/ActivityLog.h"
#include "platform/File.h"
#include "platform/Folders.h"
#include "platform/Process.h"
#include "platform/Shell.h"
#include "verbhost/SuiteKeys.h"

namespace aurivo {

namespace {

constexpr std::string_view kComponentsKey = "Software\\Orvel Software\\Components";
constexpr std::string_view kDownloadPage = "https://www.orvelsoftware.com/download/";

// The kSuiteVerbs rows refer to these entries by position, so reordering this table changes which
// program each verb suggests.
constexpr LSuiteProgram kSuitePrograms[] = {
    {"Sonedit 사운드 편집기로 편집", "Sonedit"},
    {"Formashift로 사운드 형식 변환", "Formashift"},
    {"Typistry로 바꿔 쓰기", "Typistry"},
    {"Discwright CD 레코더로 굽기", "Discwright"},
};

// The fields are verb, comma-separated extensions, priority, and index into kSuitePrograms.
constexpr LSuiteVerb kSuiteVerbs[] = {
    {"OrvelSonedit.Edit", "wav,mp3,flac,aif,aiff,ogg,gsm", 1.0, 0},
    {"OrvelFormashift.Convert", "wav,mp3,flac,aif,aiff,ogg,gsm,wma,m4a", 0.9, 1},
    {"OrvelTypistry.Transcribe", "wav,mp3,gsm,m4a", 0.8, 2},
    {"OrvelDiscwright.Burn", "iso,cue", 0.7, 3},
};

bool SameOption(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    const auto fold = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
    if (fold(a[i]) != fold(b[i])) return false;
  }
  return true;
}

template <typename Visit>
void ForEachExtension(std::string_view list, Visit visit) {
  // Empty items are skipped. For "wav,,mp3," the loop visits "wav" and then "mp3", and the
  // trailing comma leaves an empty list that ends the loop.
  while (!list.empty()) {
    const size_t comma = list.find(',');
    const std::string_view extension = list.substr(0, comma);
    if (!extension.empty()) visit(extension);
    // The last item has no comma, and substr(0, npos) has already taken the rest.
    if (comma == std::string_view::npos) break;
    list.remove_prefix(comma + 1);
  }
}

std::string SuggestionKey(std::string_view extension, std::string_view verb) {
  return std::string(kSuiteExtensionsKey) + "\\" + std::string(extension) + "\\" + std::string(verb);
}

// "%.8f" whatever the locale (the toolkit sets the user's, which may use a
// decimal comma that the extension would not read).
std::string PriorityText(double priority) {
  char buffer[64];
  // Fixed notation with 8 digits turns 0.9 into "0.90000000". The fallback is used only if
  // to_chars reports an error.
  const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, priority, std::chars_format::fixed, 8);
  return error == std::errc() ? std::string(buffer, end) : std::string("0.00000000");
}

LRegistryValue Text(std::string_view text) { return LRegistryValue{LRegistryValueType::kText, std::string(text)}; }

bool NamesExistingFile(const LRegistryDocument& document, const std::string& keyPath) {
  for (const LRegistryKeyRecord& key : document) {
    // Only the first key whose name matches is judged. Its path value must be text naming an
    // existing file.
    if (!SameRegistryName(key.path, keyPath)) continue;
    const LRegistryValue* path = FindRegistryValue(key, kSuitePathValue);
    return path && path->type == LRegistryValueType::kText && IsExistingFile(path->data);
  }
  return false;
}

// Sets `document` to this program's registration and suggestions.
void WriteRegistration(LRegistryDocument& document, const LRegistry* machine, const std::string& programPath) {
  const std::string programKey = SuiteProgramKey();
  (void)SetRegistryValue(document, programKey, kSuitePathValue, Text(programPath));
  (void)SetRegistryValue(document, programKey, kSuiteBuiltValue, Text(std::to_string(kProgramBuildTime)));
  // Every verb's suggestions are deleted first, so a program installed since the last run loses
  // them. The next loop then rewrites only the missing programs' suggestions.
  for (const LSuiteVerb& row : kSuiteVerbs)
    ForEachExtension(row.extensions, [&](std::string_view extension) {
      DeleteRegistryKey(document, SuggestionKey(extension, row.verb));
    });
  for (const LSuiteVerb& row : kSuiteVerbs) {
    const LSuiteProgram& program = kSuitePrograms[row.program];
    if (IsSuiteProgramInstalled(document, machine, program.identifier)) continue;
    ForEachExtension(row.extensions, [&](std::string_view extension) {
      const std::string key = SuggestionKey(extension, row.verb);
      (void)SetRegistryValue(document, key, kSuiteTextValue, Text(program.menuText));
      (void)SetRegistryValue(document, key, kSuiteExtAppValue, Text(program.identifier));
      (void)SetRegistryValue(document, key, kSuitePriorityValue, Text(PriorityText(row.priority)));
    });
  }
}

}  // namespace

std::span<const LSuiteProgram> SuitePrograms() { return kSuitePrograms; }
std::span<const LSuiteVerb> SuiteVerbs() { return kSuiteVerbs; }

std::string SuiteProgramKey() { return std::string(kSuiteProgramsKey) + "\\" + std::string(kSuiteProgramName); }

std::string VerbHostHome() { return SharedSuiteFolder() + "/" + std::string(kVerbHostHomeName); }

const std::array<std::string, kFileManagerCommands>& FileManagerLabels() {
  static const std::array<std::string, kFileManagerCommands> labels = {"Orvel 추천 프로그램으로 열기",
                                                                       "Orvel 다른 프로그램으로 열기"};
  return labels;
}

bool IsSuiteProgramInstalled(const LRegistryDocument& user, const LRegistry* machine, std::string_view identifier) {
  const std::string programKey = std::string(kSuiteProgramsKey) + "\\" + std::string(identifier);
  const std::string componentKey = std::string(kComponentsKey) + "\\" + std::string(identifier);
  // The user document is checked under both the programs key and the components key. The machine
  // registry, which may be null, is checked only under components.
  if (NamesExistingFile(user, programKey) || NamesExistingFile(user, componentKey)) return true;
  LRegistryValue path;
  return machine && machine->GetValue(componentKey, kSuitePathValue, &path) == LRegistryStatus::kOk &&
         path.type == LRegistryValueType::kText && IsExistingFile(path.data);
}

bool RegisterInSuite(const LRegistryFile& user, const LRegistry* machine, const std::string& programPath) {
  // Only the registry itself decides "unchanged": a refused edit is not a failure.
  bool unchanged = false;
  const bool written = user.Edit([&](LRegistryDocument& document) {
    const std::string before = FormatRegistryText(document);
    WriteRegistration(document, machine, programPath);
    // Comparing the formatted text before and after is what decides whether the callback asks Edit
    // to write.
    unchanged = FormatRegistryText(document) == before;
    return !unchanged;
  });
  // A document that already holds this registration gives true even though nothing was written.
  return written || unchanged;
}

LExtensionInstall InstallVerbHost(const std::string& programFolder, bool force) {
  const std::string home = VerbHostHome();
  const std::string library = home + "/" + std::string(kVerbHostLibraryName);
  const std::string menu = home + "/" + std::string(kVerbHostMenuName);
  // Without `force`, only the library's presence is checked.
  if (!force && IsExistingFile(library)) return LExtensionInstall::kAlreadyInstalled;
  const std::string sourceLibrary = programFolder + "/" + std::string(kVerbHostLibraryName);
  const std::string sourceMenu = programFolder + "/" + std::string(kVerbHostMenuName);
  if (!IsExistingFile(sourceLibrary) || !IsExistingFile(sourceMenu)) return LExtensionInstall::kNoLibrary;
  (void)RemoveFileManagerHooks(FileManagerLabels());
  if (!CreateFolderPath(home)) return LExtensionInstall::kFailed;
  // Replaced by rename, so a file manager that has the old library loaded keeps its copy.
  const bool copied = (IsSameFile(sourceLibrary, library) || CopyFileReplacing(sourceLibrary, library, 0644)) &&
                      (IsSameFile(sourceMenu, menu) || CopyFileReplacing(sourceMenu, menu, 0755));
  if (!copied) return LExtensionInstall::kFailed;
  return WriteFileManagerHooks(menu, FileManagerLabels()) ? LExtensionInstall::kInstalled : LExtensionInstall::kFailed;
}

bool UninstallFromSuite(const LRegistryFile& user) {
  const LRegistryStatus removed = user.DeleteKey(SuiteProgramKey());
  // Statuses other than kFailed, such as a key that is already gone, let uninstalling go on.
  if (removed == LRegistryStatus::kFailed) return false;
  LRegistryDocument document;
  if (!user.ReadAll(&document)) return false;
  // The document is read after the deletion, so only other programs' keys remain to keep the
  // extension.
  if (!RegistrySubkeys(document, kSuiteProgramsKey).empty()) return true;  // the others still use the extension
  bool clean = RemoveFolderTree(VerbHostHome());
  // The hook removal runs even if removing the folder failed, because the call comes before `&&
  // clean`.
  clean = RemoveFileManagerHooks(FileManagerLabels()) && clean;
  bool unchanged = false;
  const bool written = user.Edit([&](LRegistryDocument& keys) {
    bool changed = false;
    for (const LSuiteVerb& row : kSuiteVerbs)
      ForEachExtension(row.extensions, [&](std::string_view extension) {
        // The call sits before `|| changed` so that every key is deleted, not only those up to the
        // first change.
        changed = DeleteRegistryKey(keys, SuggestionKey(extension, row.verb)) || changed;
      });
    unchanged = !changed;
    return changed;
  });
  return (written || unchanged) && clean;
}

std::string DownloadPageAddress(std::string_view identifier) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string address(kDownloadPage);
  // Each byte outside the unreserved set becomes "%" and two uppercase hex digits; a space gives
  // "%20". The hex digits come from `byte`, which is unsigned.
  for (const char c : identifier) {
    const unsigned char byte = static_cast<unsigned char>(c);
    const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                            c == '.' || c == '_' || c == '~';  // RFC 3986 section 2.3
    if (unreserved) {
      address += c;
    } else {
      address += '%';
      address += kHex[byte >> 4];
      address += kHex[byte & 15];
    }
  }
  return address;
}

std::string ExtFindLogText(std::string_view identifier, std::string_view file) {
  std::string text = std::string(identifier) + " 프로그램이 설치되어 있지 않습니다. 다운로드 페이지를 엽니다";
  // The file name is added in parentheses only when it is given.
  if (!file.empty()) text += " (" + std::string(file) + ")";
  return text;
}

void RegisterAtStartup(const std::string& programFolder) {
  const LRegistryFile user(LRegistryRoot::kCurrentUser);
  const LRegistryFile machine(LRegistryRoot::kLocalMachine);
  (void)RegisterInSuite(user, &machine, programFolder + "/aurivo");
  (void)InstallVerbHost(programFolder, false);
}

std::optional<int> RunSuiteOption(std::span<const std::string> strings, const std::string& programFolder) {
  // Only strings[1] is examined. std::nullopt means the caller goes on with a normal start.
  if (strings.size() < 2) return std::nullopt;
  const std::string_view option = strings[1];
  const LRegistryFile user(LRegistryRoot::kCurrentUser);
  if (SameOption(option, kOptionInstaller)) {
    const LRegistryFile machine(LRegistryRoot::kLocalMachine);
    const bool registered = RegisterInSuite(user, &machine, programFolder + "/aurivo");
    // With `force` set, kAlreadyInstalled cannot come back, so 0 requires both a successful
    // registration and a fresh install.
    const LExtensionInstall installed = InstallVerbHost(programFolder, true);
    if (installed == LExtensionInstall::kInstalled)
      std::printf("aurivo: file-manager extension installed in %s\n", VerbHostHome().c_str());
    else if (installed == LExtensionInstall::kNoLibrary)
      std::fprintf(stderr, "aurivo: %s has no file-manager extension to install\n", programFolder.c_str());
    else
      std::fprintf(stderr, "aurivo: cannot install the file-manager extension in %s\n", VerbHostHome().c_str());
    return registered && installed == LExtensionInstall::kInstalled ? 0 : 1;
  }
  if (SameOption(option, kOptionUninstall)) {
    if (UninstallFromSuite(user)) return 0;
    std::fprintf(stderr, "aurivo: cannot remove everything of the suite's extension\n");
    return 1;
  }
  if (SameOption(option, kExtFindOption)) {
    // A missing identifier or file becomes empty. The page's address is then the download page
    // with nothing appended.
    const std::string identifier = strings.size() > 2 ? strings[2] : std::string();
    const std::string file = strings.size() > 3 ? strings[3] : std::string();
    LActivityLog log;
    log.SetView(LActivityLog::PrintToStdout);
    // File logging is on only for this one line.
    log.SetFileLogging(true);
    log.Add(ExtFindLogText(identifier, file));
    log.SetFileLogging(false);
    (void)OpenWithDesktop(DownloadPageAddress(identifier));
    return 0;
  }
  return std::nullopt;
}

}  // namespace aurivo
