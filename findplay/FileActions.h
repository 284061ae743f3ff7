// The file actions on the selected recordings: save as, rename, delete to
// the trash, open the folder, and the check that a row's file still exists.
//
// Each action takes the selection's paths and the window's folder, asks and
// tells through an LFileActionUi, and leaves the list to the window (which
// searches again where the action says so). Copies write under a temporary
// name and rename into place, so a failed or cancelled copy leaves nothing
// under the target's name.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/core/SettingsStore.h"
#include "findplay/ActionUi.h"

namespace aurivo {

// Free space below which a single save checks the file's size against it.
inline constexpr int64_t kSaveSpaceCheckBytes = int64_t(4) << 30;
// Longest name the validator accepts, in UTF-16 units.
inline constexpr size_t kMaxFileNameUnits = 260;

// "%s 경로에서 파일 찾을 수 없음" for a row whose file has gone (play and
// the actions that need the file); nullopt while it exists.
[[nodiscard]] std::optional<LActionMessage> MissingFileMessage(const std::string& path);

// The save dialog's single file type for a file's extension ("Wave (*.wav)").
[[nodiscard]] std::string FileTypeDescription(const std::string& path);

// Save as with one row: what the save dialog needs, or why not to show it.
struct LSaveAsOnePlan {
  bool showDialog = false;           // false: stop (message shown when there is one)
  std::optional<LActionMessage> message;
  std::string folder;                // "SaveFolder", else the documents folder
  std::string fileName;
  std::string fileType;
};
[[nodiscard]] LSaveAsOnePlan PlanSaveAsOne(const std::string& source, const LSettingsStore& store);
// After the dialog: stores the chosen folder as "SaveFolder" and copies in
// the progress window "레코딩 저장". Same path as the source: nothing.
LActionResult SaveAsOne(const std::string& source, const std::string& chosenPath, const LSettingsStore& store,
                        LFileActionUi& ui);
// Save as with several rows, into the folder chosen in
// "레코딩을 폴더에 저장...".
LActionResult SaveAsMany(const std::vector<std::string>& sources, const std::string& folder,
                         const LSettingsStore& store, LFileActionUi& ui);
// The folder chooser's start: "SaveFolder", else the documents folder.
[[nodiscard]] std::string SaveFolder(const LSettingsStore& store);

// The rename validator: the message for an invalid name, nullopt when valid.
[[nodiscard]] std::optional<std::string> ValidateFileName(const std::string& name);

struct LRenameOutcome {
  bool restoreOldName = false;  // put the old name back into the row
  bool searchAgain = false;     // the list must be searched again
  std::string newPath;          // set when the file was renamed
};
// The end of the row's label editing: `typedName` for the row whose file is
// folder + oldName + format.
LRenameOutcome RenameRecording(const std::string& folder, const std::string& oldName, const std::string& format,
                               const std::string& typedName, LFileActionUi& ui);

struct LDeleteOutcome {
  std::vector<std::string> trashed;
  std::vector<std::string> failed;  // each also shown as "Unable to delete: %s"
};
// After the window's confirmation: moves the existing files among `paths`
// to the trash, in order; the first failure ends the deletion. The window
// searches again afterwards.
LDeleteOutcome DeleteRecordings(const std::vector<std::string>& paths, LFileActionUi& ui);

// Opens `folder` in the file manager; a missing folder gets
// "이 폴더는 존재하지 않습니다. …" (caption "잘못된 폴더"). False when not opened.
bool OpenRecordingsFolder(const std::string& folder, LFileActionUi& ui);

// Copies one file in the progress window's terms: fractions of `share`
// added to `base`, cancel between blocks.
LActionResult CopyWithProgress(const std::string& source, const std::string& target, LFileActionUi& ui,
                               double base = 0.0, double share = 1.0);

// The file name part of a path.
[[nodiscard]] std::string FileNameOf(const std::string& path);

}  // namespace aurivo
