/*
 * Runs the startup repairs. It lists the regular files with a .wav extension directly in the
 * recordings folder and repairs each one the WAV repair reports as open-ended. Each repaired path
 * gets a log line. Then every settings copy the registry layer set aside gets an error line.
 */
#include "app/models/StartupChecks.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "app/core/SettingsKeys.h"
#include "codecs/WavRepair.h"
#include "platform/Folders.h"
#include "platform/RegistryFile.h"

namespace aurivo {

namespace {

bool HasWavExtension(const std::filesystem::path& path) {
  std::string extension = path.extension().string();
  // Only ASCII letters are lowered, so ".WAV" and ".Wav" both match.
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
  return extension == ".wav";
}

}  // namespace

std::vector<std::string> RepairInterruptedRecordings(const std::string& folder) {
  std::vector<std::string> candidates;
  std::error_code error;
  // The error_code overloads never throw. A missing or unreadable folder ends the scan with
  // whatever was collected, possibly nothing.
  for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    std::error_code typeError;
    // A failing type check counts as "not a regular file", so that entry is skipped instead of
    // stopping the loop.
    if (it->is_regular_file(typeError) && HasWavExtension(it->path())) candidates.push_back(it->path().string());
  }
  // Sorting by full path string gives the name order the header promises.
  std::sort(candidates.begin(), candidates.end());
  std::vector<std::string> repaired;
  for (const std::string& path : candidates)
    if (RepairOpenEndedWav(path) == LWavRepairResult::kRepaired) repaired.push_back(path);
  return repaired;
}

void RunStartupChecks(const LSettingsStore& store, LActivityLog& log) {
  // The stored folder without making the default one: nothing was recorded
  // where nothing exists.
  std::string folder = store.GetText(settings::kRecordingsFolder.section, settings::kRecordingsFolder.key);
  // An empty stored folder falls back to RecordingsFolder().
  if (folder.empty()) folder = RecordingsFolder();
  for (const std::string& path : RepairInterruptedRecordings(folder))
    log.Add(std::string(startup_text::kRecordingRepaired) + path);
  // The reads so far (the window's, the folder's) are where a damaged file
  // would have been found.
  for (const std::string& copy : TakeSetAsideRegistryCopies())
    log.AddError(std::string(startup_text::kSettingsSetAside) + copy);
}

}  // namespace aurivo
