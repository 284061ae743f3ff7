// What the suite's programs and the file-manager extension agree on: the
// registry keys through which each program offers itself for file
// extensions, the extension's class identifiers and the names of its files.
//
// Under "Software\Orvel Software\Suite\Extensions\<extension>" (the
// extension without its dot) each subkey is one candidate program, named by
// its verb identifier, with text values:
//   "Install"   installed program: an integer; the higher wins
//   "Priority"  suggested program (not installed): a decimal fraction; the higher wins
//   "Text"      the menu text
//   "Path"      installed program: the executable
//   "Param"     installed program: the arguments before the file path
//   "ExtApp"    suggested program: its identifier
// Under "Software\Orvel Software\Suite\Programs" each subkey is an installed
// suite program with "Path" (its executable) and "Built" (its build time in
// Unix seconds).
#pragma once

#include <cstddef>
#include <string_view>

#include "verbhost/ComAbi.h"

namespace aurivo {

inline constexpr std::string_view kSuiteExtensionsKey = "Software\\Orvel Software\\Suite\\Extensions";
inline constexpr std::string_view kSuiteProgramsKey = "Software\\Orvel Software\\Suite\\Programs";

inline constexpr std::string_view kSuiteInstallValue = "Install";
inline constexpr std::string_view kSuitePriorityValue = "Priority";
inline constexpr std::string_view kSuiteTextValue = "Text";
inline constexpr std::string_view kSuitePathValue = "Path";
inline constexpr std::string_view kSuiteParamValue = "Param";
inline constexpr std::string_view kSuiteExtAppValue = "ExtApp";
inline constexpr std::string_view kSuiteBuiltValue = "Built";

// A suite program started with this option, the missing program's
// identifier and a file helps the user find the missing program.
inline constexpr std::string_view kExtFindOption = "-extfind";

// The command texts and paths are read as into a 260-unit UTF-16 buffer:
// a value of more than 259 UTF-16 code units cannot be read.
inline constexpr size_t kCommandFieldUnits = 259;

// The two command classes: the best candidate and the runner-up.
inline constexpr com::GUID CLSID_VerbHostFirstCommand = {
    0x7FE8210F, 0xC670, 0x45C8, {0x82, 0x47, 0x16, 0xBB, 0x36, 0x01, 0xA5, 0xF7}};
inline constexpr com::GUID CLSID_VerbHostSecondCommand = {
    0x8BECB8A4, 0x20D5, 0x4B97, {0x89, 0xD9, 0xFC, 0x7D, 0xAE, 0x16, 0xBB, 0xBE}};
// Their runtime class names, for activation by name.
inline constexpr std::string_view kVerbHostFirstCommandClass = "OrvelSoftware.VerbHost.FirstCommand";
inline constexpr std::string_view kVerbHostSecondCommandClass = "OrvelSoftware.VerbHost.SecondCommand";

// The commands' icon: the desktop theme's generic program icon, index 0.
inline constexpr std::string_view kVerbHostIcon = "application-x-executable,0";

// The extension's files, and its home below the shared suite folder.
inline constexpr std::string_view kVerbHostLibraryName = "libverbhost.so";
inline constexpr std::string_view kVerbHostMenuName = "verbhost-menu";
inline constexpr std::string_view kVerbHostHomeName = "verbhost";

}  // namespace aurivo
