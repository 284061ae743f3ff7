/*
 * Builds the command lines for the companion programs and starts them. Each call carries an
 * identifier for finding the executable, an action handed over in the environment, a display name
 * for messages, and its arguments in two forms: one text for the log and a list given to the
 * spawn. AddWords and AddQuoted keep both forms in step. LaunchCompanion turns a call into a
 * detached process and reports a missing or failed start through the optional ui.
 */
#include "findplay/Companions.h"

#include "codecs/Mp3EncodeSink.h"
#include "findplay/FindPlayTexts.h"
#include "findplay/RecordingSearch.h"
#include "platform/DetachedSpawn.h"
#include "platform/Process.h"

namespace aurivo {

namespace text = findplay_text;

namespace {

std::string Quoted(const std::string& value) { return "\"" + value + "\""; }

LCompanionCall Call(const char* identifier, const char* action, const char* displayName) {
  return LCompanionCall{identifier, action, displayName, {}, {}};
}

// Appends a plain word (or several, blank-separated) to both forms.
void AddWords(LCompanionCall& call, const std::string& words) {
  // A blank joins the new text only after existing text; the words are then split on single blanks
  // and empty pieces from doubled blanks dropped, so "-clear -show" adds two arguments.
  call.commandLine += (call.commandLine.empty() ? "" : " ") + words;
  size_t start = 0;
  while (start < words.size()) {
    const size_t end = words.find(' ', start);
    const std::string word = words.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (!word.empty()) call.arguments.push_back(word);
    if (end == std::string::npos) break;
    start = end + 1;
  }
}

void AddQuoted(LCompanionCall& call, const std::string& value) {
  // The quotes appear only in the log text; the argument list gets the raw value, so a path with
  // blanks or quotes stays one argument.
  call.commandLine += (call.commandLine.empty() ? "" : " ") + Quoted(value);
  call.arguments.push_back(value);
}

}  // namespace

LCompanionCall EditCall(const std::string& path) {
  LCompanionCall call = Call("Sonedit", "RunEdit", "Sonedit");
  // The edit call replaces both forms outright with the bare path, without quotes.
  call.commandLine = path;
  call.arguments = {path};
  return call;
}

LCompanionCall ConvertCall(const std::vector<std::string>& paths) {
  LCompanionCall call = Call("Formashift", "Load", "Formashift");
  AddWords(call, "-clear -show");
  for (const std::string& path : paths) AddQuoted(call, path);
  return call;
}

LCompanionCall TranscribeCall(const std::string& path) {
  LCompanionCall call = Call("Typistry", "Run", "Typistry");
  AddQuoted(call, path);
  return call;
}

LCompanionCall BurnCall(const std::string& discType, const std::string& listPath) {
  LCompanionCall call = Call("Discwright", "CopyCD", "Discwright");
  AddWords(call, "-clear -show -type " + discType + " -label RECORDINGBACKUP -list");
  AddQuoted(call, listPath);
  AddWords(call, "-burn -exit");
  return call;
}

LCompanionCall BackupBurnCall(const std::string& listPath) { return BurnCall("data", listPath); }

std::string LauncherTitle(const LCompanionCall& call) { return std::string(text::kLauncherTitle) + call.displayName; }

LLaunchResult LaunchCompanion(const LCompanionCall& call, LFileActionUi* ui) {
  // An empty path from LocateComponent means the companion is missing.
  const std::string executable = LocateComponent(call.identifier);
  if (executable.empty()) {
    if (ui)
      ui->ShowMessage({FormatText(FormatText(text::kCompanionMissing, call.displayName), call.displayName),
                       LauncherTitle(call), LMessageIcon::kError});
    return LLaunchResult::kMissing;
  }
  // The executable comes first, followed by the call's arguments; the action reaches the child
  // only through the environment entry.
  std::vector<std::string> arguments = {executable};
  arguments.insert(arguments.end(), call.arguments.begin(), call.arguments.end());
  if (!SpawnDetached(arguments, {std::string(kCompanionActionVariable) + "=" + call.action})) {
    if (ui)
      ui->ShowMessage({FormatText(text::kCompanionFailed, call.displayName), LauncherTitle(call),
                       LMessageIcon::kError});
    return LLaunchResult::kFailed;
  }
  return LLaunchResult::kStarted;
}

size_t TranscribeFiles(const std::vector<std::string>& paths, LFileActionUi* ui) {
  size_t started = 0;
  for (const std::string& path : paths) {
    // Files that no longer exist are skipped and not counted; the first launch that does not start
    // ends the loop, so the count holds only the files started before it.
    if (!IsExistingFile(path)) continue;
    if (LaunchCompanion(TranscribeCall(path), ui) != LLaunchResult::kStarted) break;
    ++started;
  }
  return started;
}

}  // namespace aurivo
