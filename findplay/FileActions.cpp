/*
 * Carries out save-as, rename, delete-to-trash and open-folder on selected recordings. It talks to
 * the user only through LFileActionUi and returns outcomes the window acts on. Saving one file
 * takes two calls: PlanSaveAsOne checks space and fills the dialog's defaults, then SaveAsOne runs
 * with the chosen path. SaveAsMany loops over sources and prompts before overwriting. Both save
 * paths copy through CopyWithProgress, which drives the progress bar, polls for cancellation and
 * turns CopyFileAtomically's result into an LActionResult. The settings store's save-folder key is
 * the only shared state. The save functions write it and SaveFolder reads it back.
 */
#include "findplay/FileActions.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <utility>

#include "app/core/SettingsKeys.h"
#include "findplay/FindPlayTexts.h"
#include "findplay/LogicalCompare.h"
#include "findplay/RecordingSearch.h"
#include "platform/File.h"
#include "platform/FileCopy.h"
#include "platform/FileFacts.h"
#include "platform/Folders.h"
#include "platform/Process.h"
#include "platform/Shell.h"
#include "platform/Trash.h"
#include "platform/Utf8.h"

namespace aurivo {

namespace text = findplay_text;

namespace {

// Passing each byte as unsigned char keeps bytes above 0x7F from reaching std::tolower as negative
// values, which would be undefined.
std::string AsciiLower(std::string value) {
  std::transform(value.begin(), value.end(), value.begin(), [](unsigned char c) { return std::tolower(c); });
  return value;
}

std::string Join(const std::string& folder, const std::string& name) {
  if (!folder.empty() && folder.back() == '/') return folder + name;
  return folder + "/" + name;
}

// Names only the file part of the source, not its folder.
LActionMessage CannotSave(const std::string& source) {
  return {FormatText(text::kCannotSave, FileNameOf(source)), std::string(text::kCannotCopyCaption),
          LMessageIcon::kError};
}

}  // namespace

// Only '/' counts as a separator. "/a/b.wav" gives "b.wav", a path without '/' is returned whole,
// and a trailing '/' gives an empty name.
std::string FileNameOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::optional<LActionMessage> MissingFileMessage(const std::string& path) {
  if (IsExistingFile(path)) return std::nullopt;
  return LActionMessage{FormatText(text::kFileNotFoundAt, path), std::string(text::kProgramCaption),
                        LMessageIcon::kError};
}

// Matching is on the lower-cased extension, so ".WAV" finds "Wave (*.wav)". The keys carry the
// leading dot, so RecordingFormat's result must carry it too for any match.
std::string FileTypeDescription(const std::string& path) {
  static const std::array<std::pair<std::string_view, std::string_view>, 23> kTypes = {{
      {".wav", "Wave (*.wav)"},
      {".mp3", "MPEG Layer-3 (*.mp3)"},
      {".wma", "Windows Media Audio (*.wma)"},
      {".ogg", "Ogg Vorbis (*.ogg)"},
      {".aif", "Apple AIFF(*.aif, *.aiff, *.aifc)"},
      {".aiff", "Apple AIFF(*.aif, *.aiff, *.aifc)"},
      {".aifc", "Apple AIFF(*.aif, *.aiff, *.aifc)"},
      {".au", "Sun AU (*.au)"},
      {".flac", "FLAC (*.flac)"},
      {".aac", "AAC (*.aac)"},
      {".m4a", "MPEG-4 Audio (*.m4a)"},
      {".gsm", "GSM (*.gsm)"},
      {".vox", "Dialogic Vox (*.vox)"},
      {".raw", "Raw Audio (*.raw)"},
      {".rss", "RSS Podcast Audio (*.rss)"},
      {".m3u", "M3U Playlist File (*.m3u)"},
      {".pls", "PLS Playlist File (*.pls)"},
      {".wpl", "WPL Playlist File (*.wpl)"},
      {".amr", "AMR Narrowband Audio (*.amr)"},
      {".mpc", "Musepack Audio (*.mpc)"},
      {".ape", "Monkey's Audio Codec (*.ape)"},
      {".spx", "Speex (*.spx)"},
      {"", ""},
  }};
  const std::string extension = AsciiLower(RecordingFormat(path));
  for (const auto& [known, description] : kTypes)
    if (!known.empty() && extension == known) return std::string(description);
  return std::string(text::kAllFilesType);
}

std::string SaveFolder(const LSettingsStore& store) {
  std::string folder = Get(store, settings::kSaveFolder);
  return folder.empty() ? DocumentsFolder() : folder;
}

LActionResult CopyWithProgress(const std::string& source, const std::string& target, LFileActionUi& ui, double base,
                               double share) {
  const LCopyResult result = CopyFileAtomically(source, target, [&](uint64_t copied, uint64_t total) {
    // The bar moves from base to base + share. Example: base 0.5, share 0.25, half copied gives
    // 0.5 + 0.25 × 0.5 = 0.625. A zero total reports the full share at once.
    ui.SetProgress(base + share * (total ? double(copied) / double(total) : 1.0));
    // Returning false asks the copy to stop between blocks once the user cancels.
    return !ui.CancelRequested();
  });
  // The cast maps by numeric value, so the enumerators of LCopyResult and LActionResult must stay
  // aligned.
  return static_cast<LActionResult>(result);
}

LSaveAsOnePlan PlanSaveAsOne(const std::string& source, const LSettingsStore& store) {
  LSaveAsOnePlan plan;
  LFileFacts facts;
  // An unreadable or non-regular source returns the default plan: no dialog and no message.
  if (!ReadFileFacts(source, &facts) || !facts.regular) return plan;
  plan.folder = SaveFolder(store);
  const int64_t free = FreeBytes(plan.folder);
  // A negative FreeBytes means the space is unknown, and the check is skipped. The check also runs
  // only when less than 4 GiB is free. Example: 1 GiB free and a 1.5 GiB file gives the no-space
  // message. With 8 GiB free, no size is compared. A file exactly as large as the free space is
  // refused.
  if (free >= 0 && free < kSaveSpaceCheckBytes && facts.size >= uint64_t(free)) {
    plan.message = LActionMessage{std::string(text::kNoSpace), std::string(text::kSaveFailedCaption),
                                  LMessageIcon::kError};
    return plan;
  }
  plan.showDialog = true;
  plan.fileName = FileNameOf(source);
  plan.fileType = FileTypeDescription(source);
  return plan;
}

LActionResult SaveAsOne(const std::string& source, const std::string& chosenPath, const LSettingsStore& store,
                        LFileActionUi& ui) {
  // The chosen folder is remembered before anything else, even when the copy turns out to be a
  // no-op or fails.
  Set(store, settings::kSaveFolder, ParentFolder(chosenPath));
  // Equal strings are caught first. IsSameFile catches differently written paths to the same file,
  // which would otherwise be copied onto themselves.
  if (chosenPath == source || IsSameFile(chosenPath, source)) return LActionResult::kDone;
  ui.BeginProgress(text::kSaveProgressTitle);
  const LActionResult result = CopyWithProgress(source, chosenPath, ui);
  ui.EndProgress();
  // Only failure gets a message; a cancelled copy ends silently.
  if (result == LActionResult::kFailed) ui.ShowMessage(CannotSave(source));
  return result;
}

LActionResult SaveAsMany(const std::vector<std::string>& sources, const std::string& folder,
                         const LSettingsStore& store, LFileActionUi& ui) {
  std::string tooLarge;
  bool overwriteAll = false;
  LActionResult outcome = LActionResult::kDone;
  for (const std::string& source : sources) {
    LFileFacts facts;
    const bool known = ReadFileFacts(source, &facts);
    // The free space is read again for each file, so space used by earlier copies in the loop
    // counts against later ones.
    const int64_t free = FreeBytes(folder);
    // Files whose size cannot be read are still attempted. A file too large for the free space is
    // listed and skipped without ending the loop.
    if (known && free >= 0 && facts.size >= uint64_t(free)) {
      tooLarge += FileNameOf(source) + "\n";
      continue;
    }
    const std::string target = Join(folder, FileNameOf(source));
    if (target == source || IsSameFile(target, source)) continue;
    // Once the user answers yes with repeat-for-all, later existing targets are overwritten
    // without asking. Any answer other than yes cancels every remaining file.
    if (PathExists(target) && !overwriteAll) {
      const LRepeatableAnswer answer = ui.AskOverwriteSaved();
      if (answer.answer != LAnswer::kYes) {
        outcome = LActionResult::kCancelled;
        break;
      }
      overwriteAll = answer.repeatForAll;
    }
    ui.BeginProgress(text::kSaveProgressTitle);
    const LActionResult result = CopyWithProgress(source, target, ui);
    ui.EndProgress();
    if (result == LActionResult::kCancelled) {
      outcome = result;
      break;
    }
    // A failed copy shows its message and the loop goes on. The outcome stays kFailed even if
    // later copies succeed.
    if (result == LActionResult::kFailed) {
      ui.ShowMessage(CannotSave(source));
      outcome = result;
    }
  }
  // The folder is stored even when the loop was cancelled.
  Set(store, settings::kSaveFolder, folder);
  if (!tooLarge.empty()) {
    ui.ShowMessage({FormatText(text::kNoSpaceFor, tooLarge), std::string(text::kSaveFailedCaption),
                    LMessageIcon::kError});
    // Skipped large files turn a clean run into kFailed but leave kCancelled as it is.
    if (outcome == LActionResult::kDone) outcome = LActionResult::kFailed;
  }
  return outcome;
}

std::optional<std::string> ValidateFileName(const std::string& name) {
  if (name.empty()) return std::string(text::kNameEmpty);
  // Length is counted in UTF-16 units, so a Hangul syllable counts 1 and a character outside the
  // BMP counts 2.
  if (Utf16Length(name) > kMaxFileNameUnits) return std::string(text::kNameTooLong);
  if (name.back() == ' ' || name.back() == '.') return std::string(text::kNameTrailing);
  if (name.front() == '.') return std::string(text::kNameLeadingDot);
  for (unsigned char c : name)
    if (c < 0x20) return std::string(text::kNameControl);
  if (name.find_first_of("<>:\"/\\|?*") != std::string::npos) return std::string(text::kNameSpecial);
  // Device names stay reserved on the media and shared folders recordings
  // travel to, also with an extension ("con.wav").
  std::string stem = name.substr(0, name.find('.'));
  while (!stem.empty() && stem.back() == ' ') stem.pop_back();
  // The stem is the text before the first dot, with trailing spaces removed. "CON .wav" becomes
  // "con" and is refused, while "console.wav" stays "console" and passes.
  stem = AsciiLower(stem);
  static constexpr std::array<std::string_view, 4> kDevices = {"con", "prn", "aux", "nul"};
  const bool device = std::find(kDevices.begin(), kDevices.end(), stem) != kDevices.end();
  // Only a single digit 1 to 9 after "com" or "lpt" counts. "com0" and "com10" are accepted.
  const bool port = stem.size() == 4 && (stem.starts_with("com") || stem.starts_with("lpt")) && stem[3] >= '1' &&
                    stem[3] <= '9';
  if (device || port) return std::string(text::kNameReserved);
  return std::nullopt;
}

LRenameOutcome RenameRecording(const std::string& folder, const std::string& oldName, const std::string& format,
                               const std::string& typedName, LFileActionUi& ui) {
  LRenameOutcome outcome;
  const size_t first = typedName.find_first_not_of(" \t");
  const size_t last = typedName.find_last_not_of(" \t");
  // Only spaces and tabs are trimmed. "  take 2\t" becomes "take 2", and an all-blank entry
  // becomes empty.
  const std::string name = first == std::string::npos ? std::string() : typedName.substr(first, last - first + 1);
  const std::string caption(text::kRenameCaption);
  if (name.empty()) {
    ui.ShowMessage({std::string(text::kNameRequired), caption, LMessageIcon::kError});
    outcome.restoreOldName = true;
    return outcome;
  }
  if (const auto invalid = ValidateFileName(name)) {
    ui.ShowMessage({*invalid, caption, LMessageIcon::kError});
    outcome.restoreOldName = true;
    return outcome;
  }
  const std::string oldPath = Join(folder, oldName + format);
  const std::string newPath = Join(folder, name + format);
  // Paths that are equal after FoldText count as unchanged. Nothing is moved, and the row just
  // gets its old name back.
  if (FoldText(oldPath) == FoldText(newPath)) {
    outcome.restoreOldName = true;
    return outcome;
  }
  // Declining to overwrite still asks for a new search as well as restoring the old name.
  if (PathExists(newPath) && !ui.AskOverwriteRenamed()) {
    outcome.restoreOldName = true;
    outcome.searchAgain = true;
    return outcome;
  }
  if (!MoveFileReplacing(oldPath, newPath)) {
    ui.ShowMessage({std::string(text::kRenameFailed), std::string(text::kWarningCaption), LMessageIcon::kError});
    outcome.restoreOldName = true;
    return outcome;
  }
  // On success restoreOldName stays false and the caller receives the new full path.
  outcome.searchAgain = true;
  outcome.newPath = newPath;
  return outcome;
}

LDeleteOutcome DeleteRecordings(const std::vector<std::string>& paths, LFileActionUi& ui) {
  LDeleteOutcome outcome;
  std::vector<std::string> collected;
  // Paths that no longer exist are dropped here and never reported.
  for (const std::string& path : paths)
    if (PathExists(path)) collected.push_back(path);
  for (const std::string& path : collected) {
    // The first path the trash refuses ends the loop. Every later path is left in place.
    if (!MoveToTrash(path)) break;
    outcome.trashed.push_back(path);
  }
  for (const std::string& path : collected) {
    // Failure is judged by whether the file still exists afterwards, not by MoveToTrash's result.
    // Each remaining path gets its own message with its full path.
    if (!PathExists(path)) continue;
    outcome.failed.push_back(path);
    ui.ShowMessage({FormatText(text::kUnableToDelete, path), std::string(text::kDeleteCaption),
                    LMessageIcon::kError});
  }
  return outcome;
}

bool OpenRecordingsFolder(const std::string& folder, LFileActionUi& ui) {
  // The empty check comes first, so an unset folder gets the missing-folder message. A failure of
  // OpenWithDesktop itself returns false without a message.
  if (folder.empty() || !IsExistingFolder(folder)) {
    ui.ShowMessage({std::string(text::kFolderMissing), std::string(text::kFolderMissingCaption),
                    LMessageIcon::kError});
    return false;
  }
  return OpenWithDesktop(folder);
}

}  // namespace aurivo
