// Compress and back up: the selected recordings copied or re-encoded into a
// folder, or gathered for a data disc that the companion burner writes.
//
// Outputs are written under a hidden temporary name in the destination and
// renamed into place when complete, so a failure or a cancel never leaves a
// partial file under a target's name.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/core/SettingsStore.h"
#include "findplay/ActionUi.h"

namespace aurivo {

// The backup formats, in the order of the dialog's combo.
enum LBackupFormat : int {
  kBackupCopy = 0,
  kBackupMp3Cbr64 = 1,
  kBackupMp3Cbr128 = 2,
  kBackupMp3Cbr320 = 3,
  kBackupWavPcm = 4,
  kBackupWavGsm = 5,
};
inline constexpr int kBackupFormatCount = 6;

// The MP3 bit rate of a format (kbit/s), 0 for the others.
[[nodiscard]] int BackupBitRate(int format);
// The target's file name: the extension replaced by ".mp3" (1-3) or ".wav"
// (4-5), unchanged for a copy.
[[nodiscard]] std::string BackupTargetName(const std::string& fileName, int format);
// "대상 폴더에 같은 이름의 기존 파일이 있음: …" for `target`.
[[nodiscard]] std::string BackupOverwriteText(const std::string& target);

// The dialog's values ("Backup" section).
struct LBackupSettings {
  bool toDisc = false;
  std::string folder;
  int format = kBackupCopy;
  bool hideMessage = false;
};
[[nodiscard]] LBackupSettings LoadBackupSettings(const LSettingsStore& store);
// "기본값 복원": folder backup, empty folder, format 0, the question shown again.
[[nodiscard]] LBackupSettings DefaultBackupSettings();

// The checks of "백업" after the overwrite question: the MP3 encoder for the
// MP3 formats, a folder for a folder backup. Stores the settings and returns
// nullopt when the run may start; otherwise the message to show (the dialog
// stays open).
[[nodiscard]] std::optional<LActionMessage> ConfirmBackupSettings(const LBackupSettings& settings,
                                                                  const LSettingsStore& store);

struct LBackupRequest {
  int format = kBackupCopy;
  bool toDisc = false;
  std::string folder;  // the destination of a folder backup
  std::vector<std::string> files;
};

struct LBackupOutcome {
  LActionResult result = LActionResult::kDone;
  std::optional<LActionMessage> message;  // shown through the ui as well
  std::vector<std::string> written;       // targets made
  std::vector<std::string> skipped;       // existing targets left alone
  std::string listPath;                   // disc backup: "iso.txt"
};

// The backup run in the progress window "파일 압축...". Questions about
// existing targets go to the ui (folder backup only).
LBackupOutcome RunBackup(const LBackupRequest& request, LFileActionUi& ui);

// The folders the run works in, inside the program's data folder.
[[nodiscard]] std::string BackupDiscFolder();  // ".../Temp"
[[nodiscard]] std::string BackupCopyFolder();  // ".../TempCopy"

}  // namespace aurivo
