// The Find & Play window's smaller dialogs: the file actions' messages,
// questions and progress window (LWindowActionUi), the backup dialog
// "오디오 백업", and the compact settings dialogs for the folder, the view
// filter and the playback speeds. Controls carry their identifiers as
// objectName; buttons of message boxes carry their captions.
#pragma once

#include <QString>

#include <memory>
#include <string_view>

#include "app/core/SettingsStore.h"
#include "findplay/ActionUi.h"

class QProgressDialog;
class QWidget;

namespace aurivo {

[[nodiscard]] inline QString Q(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// The file actions' side of the window: message boxes over `parent`, and a
// modal progress window with a Cancel button ("취소") that keeps the loop
// running while a copy or a backup works on the user-interface thread.
class LWindowActionUi final : public LFileActionUi {
public:
  explicit LWindowActionUi(QWidget& parent);
  ~LWindowActionUi() override;

  void ShowMessage(const LActionMessage& message) override;
  LRepeatableAnswer AskOverwriteSaved() override;
  LRepeatableAnswer AskOverwriteBackup(const std::string& text) override;
  bool AskOverwriteRenamed() override;
  void BeginProgress(std::string_view title) override;
  void SetProgress(double fraction) override;
  void SetStatus(std::string_view text) override;
  [[nodiscard]] bool CancelRequested() override;
  void EndProgress() override;

private:
  QWidget& parent_;
  std::unique_ptr<QProgressDialog> progress_;
};

// "취소", the progress window's button.
inline constexpr std::string_view kCancelText = "취소";

// The compact settings dialogs (commands 1069-1071), modal over `parent`;
// true when confirmed with OK (what they hold is then stored).
bool RunFolderSettingsDialog(QWidget* parent, const LSettingsStore& store);
bool RunViewFilterDialog(QWidget* parent, const LSettingsStore& store);
bool RunPlaybackOptionsDialog(QWidget* parent, const LSettingsStore& store);
// "오디오 백업": true when "백업" was confirmed and its checks passed (the
// choices are then stored in the "Backup" section).
bool RunBackupDialog(QWidget* parent, const LSettingsStore& store);

}  // namespace aurivo
