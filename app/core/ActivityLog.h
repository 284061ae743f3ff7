// The activity log: one line per background event, with the local time.
//
// Each line goes to the log's view (the main window's list, or standard
// output when headless) and, while file logging is on, is appended as
// "%s %s\r\n" (time "%.2d:%.2d:%.2d", then the text) to the day's file
// "%.4d-%.2d-%.2d Aurivo Log.txt" in the Logs folder. The file is reopened
// when the day changes. Any thread may add a line; one process-wide lock
// serialises them, so lines never interleave.
#pragma once

#include <cstdio>
#include <ctime>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

namespace aurivo {

// Receives each line as it is logged (on the thread that added it, under the
// log's lock): the time text, the line's text and whether it is an error.
using LActivityView = std::function<void(std::string_view time, std::string_view text, bool error)>;

class LActivityLog {
public:
  // `folder` empty: the Logs folder of the program data base, looked up when
  // the first file is opened.
  explicit LActivityLog(std::string folder = {});
  ~LActivityLog();
  LActivityLog(const LActivityLog&) = delete;
  LActivityLog& operator=(const LActivityLog&) = delete;

  void SetView(LActivityView view);
  // Logging to the file is on from start-up to exit; off closes the file.
  void SetFileLogging(bool on);

  void Add(std::string_view text) { AddLine(text, false); }
  void AddError(std::string_view text) { AddLine(text, true); }
  void AddLine(std::string_view text, bool error);

  // "%.4d-%.2d-%.2d Aurivo%s Log.txt" with an empty variant text.
  [[nodiscard]] static std::string DayFileName(const std::tm& local);
  [[nodiscard]] static std::string TimeText(const std::tm& local);
  // The file of the day now open (empty while none is).
  [[nodiscard]] std::string CurrentFilePath() const;

  // The view headless runs use: "<time> <text>" on standard output, error
  // lines marked with "!" after the time. Flushed per line.
  static void PrintToStdout(std::string_view time, std::string_view text, bool error);

private:
  void OpenDayFileLocked(const std::tm& local);

  mutable std::mutex lock_;
  std::string folder_;
  LActivityView view_;
  bool fileLogging_ = false;
  std::FILE* file_ = nullptr;
  std::string filePath_;
  int fileDay_ = -1;  // day of the month of the open file
};

}  // namespace aurivo
