// Which suite program a context-menu command offers for a selection, and
// what choosing it starts. Pure functions over one read of the registry
// (see verbhost/SuiteKeys.h for the keys), so a menu costs one file read.
//
// Candidates of an extension key are its subkeys in enumeration order
// (RegistrySubkeys). Installed ones ("Install", an integer) rank by that
// value, suggestions ("Priority", a decimal fraction) by theirs; a
// candidate is only taken when its value is strictly greater than the best
// so far, starting from 0, so the first of equals wins and values of 0 or
// less never do. A candidate with "Install" is of the installed kind only.
//   first command:  the best installed candidate, else the best suggestion
//   second command: the second-best installed one when there are two; with
//                   one installed, the best suggestion; with none, the
//                   second-best suggestion
// A value that cannot be read (missing where needed, binary, longer than
// kCommandFieldUnits UTF-16 units) leaves the command hidden.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/RegistryFile.h"

namespace aurivo {

enum class LCommandRank : uint8_t { kFirst, kSecond };

// A command's fields as the menu shows it; an empty text means hidden.
struct LVerbCommand {
  std::string verb;        // the candidate's subkey name
  std::string text;        // "Text"
  std::string path;        // "Path"; empty for a suggestion
  std::string parameters;  // "Param", or for a suggestion "ExtApp"

  [[nodiscard]] bool Shown() const { return !text.empty(); }
};

// The text after the last dot of the file name in `path`, or the whole name
// when it has no dot ("/a/b.c/README" → "README", "x.tar.gz" → "gz").
[[nodiscard]] std::string ExtensionOfPath(std::string_view path);
// The extension's key, or empty when `extension` cannot name one key (empty,
// holding a backslash or a control character): a file name never reaches
// another key than its own extension's.
[[nodiscard]] std::string ExtensionKeyPath(std::string_view extension);

// The candidate `rank` picks under `extensionKey`. False (and `*command`
// cleared) when there is no such candidate or a field cannot be read.
[[nodiscard]] bool ChooseCommand(const LRegistryDocument& document, std::string_view extensionKey, LCommandRank rank,
                                 LVerbCommand* command);

// The command for a selection: the first path whose extension key exists
// decides. Hidden (empty text) when none has a key or its choice fails.
[[nodiscard]] LVerbCommand FindCommand(const LRegistryDocument& document, const std::vector<std::string>& paths,
                                       LCommandRank rank);

// The executable of an installed suite program: "Path" of the last subkey
// of the programs key whose "Built" is a number above 0. Empty when none.
[[nodiscard]] std::string SuiteProgramPath(const LRegistryDocument& document);

// Splits a parameter text into arguments: blanks separate them outside
// double quotes; a quoted run is taken literally without its quotes. False
// for an unbalanced quote.
[[nodiscard]] bool SplitParameters(std::string_view text, std::vector<std::string>* arguments);

// The programs choosing `command` starts, one argument list per selected
// item whose extension key holds the command's verb: the program, its split
// parameters, then the item's path as one argument (as if written in double
// quotes after a blank, but safe for any name). A suggestion starts the
// installed suite program with "-extfind" and the suggested program's
// identifier. Empty when the command is hidden or nothing can be started.
[[nodiscard]] std::vector<std::vector<std::string>> CommandStarts(const LRegistryDocument& document,
                                                                  const LVerbCommand& command,
                                                                  const std::vector<std::string>& paths);

}  // namespace aurivo
