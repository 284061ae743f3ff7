// The companion launcher: starts the maker's companion programs (editor
// Sonedit, converter Formashift, transcriber Typistry, burner Discwright)
// with the command lines the file actions give them.
//
// A companion's executable is the text value "Path" under
// "Software\Orvel Software\Components\<identifier>" (current user, then
// machine). It is started with posix_spawn, never through a shell; the
// command-line text is kept for the log, and the arguments are the pieces of
// that text as its quoting splits it, built piece by piece so that a path
// holding blanks or quotes stays one argument. The action name reaches the
// program as the environment variable AURIVO_COMPANION_ACTION. When the
// companion is missing, one message naming it is shown and nothing else
// happens.
#pragma once

#include <string>
#include <vector>

#include "findplay/ActionUi.h"

namespace aurivo {

inline constexpr const char* kCompanionActionVariable = "AURIVO_COMPANION_ACTION";

struct LCompanionCall {
  std::string identifier;   // "Discwright"
  std::string action;       // "CopyCD"
  std::string displayName;  // shown in the launcher's title and messages
  std::string commandLine;  // the arguments as one text, for the log
  std::vector<std::string> arguments;
};

enum class LLaunchResult : uint8_t { kStarted, kMissing, kFailed };

// Edit (1003): the file's path, unquoted, as one argument.
[[nodiscard]] LCompanionCall EditCall(const std::string& path);
// Convert (1008): "-clear -show" and each file quoted.
[[nodiscard]] LCompanionCall ConvertCall(const std::vector<std::string>& paths);
// Transcribe (1009): one quoted file.
[[nodiscard]] LCompanionCall TranscribeCall(const std::string& path);
// Burn (1007, 1012): disc type "audio" or "data" and the list file.
[[nodiscard]] LCompanionCall BurnCall(const std::string& discType, const std::string& listPath);
// Backup to disc: a data disc of the list file.
[[nodiscard]] LCompanionCall BackupBurnCall(const std::string& listPath);

// The launcher window's title: "실행하기 " and the program's name.
[[nodiscard]] std::string LauncherTitle(const LCompanionCall& call);

// Starts the companion. kMissing and kFailed show the launcher's message
// through `ui` (when given).
LLaunchResult LaunchCompanion(const LCompanionCall& call, LFileActionUi* ui);

// Transcribes each existing file in turn, stopping at the first failure.
// The number of files started.
size_t TranscribeFiles(const std::vector<std::string>& paths, LFileActionUi* ui);

}  // namespace aurivo
