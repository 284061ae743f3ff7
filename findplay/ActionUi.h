// What the file actions need from the window: messages, questions and a
// progress window with a Cancel button. The window implements it with its
// dialogs; the command-line tool and the tests with scripted answers.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace aurivo {

// The three results of an operation run in a progress window.
enum class LActionResult : uint8_t { kDone = 0, kCancelled = 1, kFailed = 2 };

enum class LMessageIcon : uint8_t { kNone, kInformation, kWarning, kError };

struct LActionMessage {
  std::string text;
  std::string caption;
  LMessageIcon icon = LMessageIcon::kNone;

  bool operator==(const LActionMessage&) const = default;
};

enum class LAnswer : uint8_t { kYes, kNo, kCancel };

// An answer to a question with a "repeat for all" checkbox.
struct LRepeatableAnswer {
  LAnswer answer = LAnswer::kNo;
  bool repeatForAll = false;
};

class LFileActionUi {
public:
  virtual ~LFileActionUi() = default;

  virtual void ShowMessage(const LActionMessage& message) = 0;
  // Save as, several files: a target exists. Yes / no, with
  // "모든 파일에 이 작업을 반복하기".
  virtual LRepeatableAnswer AskOverwriteSaved() = 0;
  // Backup to a folder: `target` exists. Yes / no / cancel, with the same box.
  virtual LRepeatableAnswer AskOverwriteBackup(const std::string& text) = 0;
  // Rename: the new name exists. True to replace it.
  virtual bool AskOverwriteRenamed() = 0;

  // The progress window: opened with its title, then fractions 0..1 and
  // status lines; CancelRequested() is asked between steps.
  virtual void BeginProgress(std::string_view title) { (void)title; }
  virtual void SetProgress(double fraction) { (void)fraction; }
  virtual void SetStatus(std::string_view text) { (void)text; }
  [[nodiscard]] virtual bool CancelRequested() { return false; }
  virtual void EndProgress() {}
};

}  // namespace aurivo
