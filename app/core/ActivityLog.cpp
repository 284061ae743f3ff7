/*
 * Implements the activity log. AddLine reads the clock and formats the time before taking the
 * lock. Under the lock it hands the line to the view and, while file logging is on, appends it to
 * the day's file, which OpenDayFileLocked opens on demand. SetFileLogging(false) closes that file
 * and resets the remembered day, so the next line after logging is switched back on opens the file
 * afresh; the destructor does the same.
 */
#include "app/core/ActivityLog.h"

#include <cstdio>

#include "platform/Folders.h"

namespace aurivo {

LActivityLog::LActivityLog(std::string folder) : folder_(std::move(folder)) {}

LActivityLog::~LActivityLog() { SetFileLogging(false); }

void LActivityLog::SetView(LActivityView view) {
  std::lock_guard guard(lock_);
  view_ = std::move(view);
}

void LActivityLog::SetFileLogging(bool on) {
  std::lock_guard guard(lock_);
  fileLogging_ = on;
  if (!on && file_) {
    std::fclose(file_);
    file_ = nullptr;
    filePath_.clear();
    // -1 matches no tm_mday, so the next logged line always goes through a fresh open.
    fileDay_ = -1;
  }
}

std::string LActivityLog::DayFileName(const std::tm& local) {
  char name[64];
  // The trailing "%s" takes an empty variant text, e.g. "2024-03-07 Aurivo Log.txt" for the 7th of
  // March 2024.
  std::snprintf(name, sizeof name, "%.4d-%.2d-%.2d Aurivo%s Log.txt", local.tm_year + 1900, local.tm_mon + 1,
                local.tm_mday, "");
  return name;
}

std::string LActivityLog::TimeText(const std::tm& local) {
  char text[16];
  std::snprintf(text, sizeof text, "%.2d:%.2d:%.2d", local.tm_hour, local.tm_min, local.tm_sec);
  return text;
}

std::string LActivityLog::CurrentFilePath() const {
  std::lock_guard guard(lock_);
  return filePath_;
}

void LActivityLog::OpenDayFileLocked(const std::tm& local) {
  // The open file is kept while its day of the month matches; when the day changes, e.g. from 13
  // to 14, it is closed and the new day's file is opened.
  if (file_ && fileDay_ == local.tm_mday) return;
  if (file_) std::fclose(file_);
  file_ = nullptr;
  filePath_.clear();
  const std::string folder = folder_.empty() ? LogsFolder() : folder_;
  // A log that cannot be written must not stop the program: the view still
  // gets every line, and the next line tries the file again.
  if (!CreateFolderPath(folder)) return;
  const std::string path = folder + "/" + DayFileName(local);
  // Append mode in binary keeps earlier lines of the same day and writes the "\r\n" endings
  // unchanged.
  file_ = std::fopen(path.c_str(), "ab");
  if (!file_) return;
  filePath_ = path;
  fileDay_ = local.tm_mday;
}

void LActivityLog::AddLine(std::string_view text, bool error) {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  const std::string time = TimeText(local);

  std::lock_guard guard(lock_);
  if (view_) view_(time, text, error);
  if (!fileLogging_) return;
  OpenDayFileLocked(local);
  if (!file_) return;
  std::fprintf(file_, "%s %.*s\r\n", time.c_str(), static_cast<int>(text.size()), text.data());
  // Flushing after each line leaves every logged line in the file even if the process ends without
  // closing it.
  std::fflush(file_);
}

void LActivityLog::PrintToStdout(std::string_view time, std::string_view text, bool error) {
  std::printf("%.*s %s%.*s\n", static_cast<int>(time.size()), time.data(), error ? "! " : "",
              static_cast<int>(text.size()), text.data());
  std::fflush(stdout);
}

}  // namespace aurivo
