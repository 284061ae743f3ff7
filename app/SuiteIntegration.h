// The program's place in the maker's suite: it registers itself among the
// suite's programs, offers the suite's other programs for the file types
// they handle while they are not installed, installs and removes the
// file-manager extension (libverbhost.so with verbhost-menu in their home
// folder, and the file managers' hooks), and answers "-extfind".
//
// At every start the program registers itself, rewrites its suggestions and
// installs the extension when its home lacks the library. "-installer"
// does all of that and always reinstalls the extension; "-uninstall" takes
// the program out of the suite, and the extension and the suggestions too
// when no other suite program remains. Those options, and "-extfind", act
// only as the first argument, and end the process.
//
// The suite keys are in the current user's registry (verbhost/SuiteKeys.h).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/FileManagerHooks.h"
#include "platform/RegistryFile.h"

namespace aurivo {

inline constexpr std::string_view kOptionInstaller = "-installer";
inline constexpr std::string_view kOptionUninstall = "-uninstall";

// This program in the suite: its key name and its build time ("Built").
inline constexpr std::string_view kSuiteProgramName = "Aurivo";
inline constexpr int32_t kProgramBuildTime = 1744829942;

// One of the suite's other programs.
struct LSuiteProgram {
  std::string_view menuText;    // "Text" of its suggestions
  std::string_view identifier;  // "ExtApp"; also its key under Programs and Components
};

// A verb the suite offers for file types: its key name, its extensions
// (comma-separated, without dots), its priority and its program.
struct LSuiteVerb {
  std::string_view verb;
  std::string_view extensions;
  double priority;
  size_t program;  // index into SuitePrograms()
};

[[nodiscard]] std::span<const LSuiteProgram> SuitePrograms();
[[nodiscard]] std::span<const LSuiteVerb> SuiteVerbs();

// "Software\Orvel Software\Suite\Programs\Aurivo".
[[nodiscard]] std::string SuiteProgramKey();
// The extension's home: <shared suite folder>/verbhost.
[[nodiscard]] std::string VerbHostHome();
// The file managers' labels of the two commands.
[[nodiscard]] const std::array<std::string, kFileManagerCommands>& FileManagerLabels();

// True when a suite program is installed: its key under the suite's
// programs, or its companion key (current user, then `machine` when given),
// names an existing "Path".
[[nodiscard]] bool IsSuiteProgramInstalled(const LRegistryDocument& user, const LRegistry* machine,
                                           std::string_view identifier);

// Registers this program (at `programPath`) among the suite's programs and
// rewrites its suggestions, in one change of the registry file (none when
// nothing differs). False when the registry could not be written.
[[nodiscard]] bool RegisterInSuite(const LRegistryFile& user, const LRegistry* machine, const std::string& programPath);

enum class LExtensionInstall : uint8_t {
  kInstalled,         // the files were copied and the hooks written
  kAlreadyInstalled,  // the home held the library; nothing was done
  kNoLibrary,         // the program's folder holds no library to install
  kFailed,            // a file could not be written
};

// Copies libverbhost.so and verbhost-menu from `programFolder` into the
// extension's home and writes the hooks, when the home lacks the library or
// `force` is set.
[[nodiscard]] LExtensionInstall InstallVerbHost(const std::string& programFolder, bool force);

// Takes this program out of the suite; when no other suite program remains,
// removes the extension's home, the hooks and the suggestions. False when
// something could not be removed.
[[nodiscard]] bool UninstallFromSuite(const LRegistryFile& user);

// The maker's download page for a suite program.
[[nodiscard]] std::string DownloadPageAddress(std::string_view identifier);
// The activity-log line of "-extfind".
[[nodiscard]] std::string ExtFindLogText(std::string_view identifier, std::string_view file);

// The start's registration: RegisterInSuite and InstallVerbHost for the
// program in `programFolder`. Failures are left for the next start.
void RegisterAtStartup(const std::string& programFolder);

// Carries out "-installer", "-uninstall" or "-extfind NAME [FILE]" when it
// is strings[1] (the program path first), and returns the process's exit
// code; nothing when strings[1] is none of them.
[[nodiscard]] std::optional<int> RunSuiteOption(std::span<const std::string> strings, const std::string& programFolder);

}  // namespace aurivo
