// LFindPlayWindow: find recordings in one folder, play them at normal, slow
// or fast speed, and hand them to the file actions.
//
// The window is a thin face over findplay/: the search, the filter read
// from the controls, sort order, column widths, command states, next and
// previous track and every file action live there; here they are shown.
// It owns the embedded play dialog and supplies its sound (LPlayOwner).
//
// Controls, toolbar buttons, menu items and shortcuts carry their command
// number as objectName ("100", "1001", ...), so tests and Command() share one
// number space with the user's clicks and keys.
//
// Everything here runs on the user-interface thread.
#pragma once

#include <QDialog>
#include <QFileSystemWatcher>
#include <QPointer>
#include <QTimer>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/core/Notify.h"
#include "app/core/SettingsStore.h"
#include "app/models/PlayDialogModel.h"
#include "app/window/PlayDialog.h"
#include "findplay/FindPlayModel.h"
#include "findplay/RecordingSearch.h"
#include "net/CloudProvider.h"

class QAction;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTabWidget;
class QToolBar;
class QTreeWidget;
class QTreeWidgetItem;
class QVBoxLayout;

namespace aurivo {

class LWindowActionUi;

// Commands (and control identifiers) of the Find & Play window.
namespace findplay_command {
inline constexpr int kList = 100;
inline constexpr int kTabs = 501;
inline constexpr int kBackup = 1000;
inline constexpr int kPlay = 1001;
inline constexpr int kEdit = 1003;
inline constexpr int kSaveAs = 1005;
inline constexpr int kDelete = 1006;
inline constexpr int kBurn = 1007;
inline constexpr int kConvert = 1008;
inline constexpr int kTranscribe = 1009;
inline constexpr int kLaunchEditor = 1011;
inline constexpr int kLaunchBurner = 1012;
inline constexpr int kLaunchConverter = 1013;
inline constexpr int kEmail = 1014;
inline constexpr int kRename = 1016;
inline constexpr int kPlayRow = 1021;  // double-click
inline constexpr int kTabChanged = 1024;
inline constexpr int kSearchAgain = 1034;
inline constexpr int kSelectAll = 1035;
inline constexpr int kUpload = 1040;
inline constexpr int kUploadDropbox = 1042;
inline constexpr int kUploadGoogle = 1043;
inline constexpr int kUploadOneDrive = 1044;
inline constexpr int kFolderSettings = 1069;
inline constexpr int kFilterSettings = 1070;
inline constexpr int kPlaybackSettings = 1071;
inline constexpr int kPlaySlow = 2001;
inline constexpr int kPlayFast = 2002;
// Folder page.
inline constexpr int kUseDefaultFolder = 201;
inline constexpr int kUseOtherFolder = 202;
inline constexpr int kOtherFolder = 203;
inline constexpr int kBrowseOtherFolder = 204;
inline constexpr int kSearchButton = 205;
inline constexpr int kDefaultFolder = 209;
inline constexpr int kBrowseDefaultFolder = 210;
inline constexpr int kOpenFolder = 211;
// View-filter page.
inline constexpr int kTextLabel = 121;
inline constexpr int kTextColumn = 122;
inline constexpr int kUseText = 123;
inline constexpr int kText = 124;
inline constexpr int kUseDates = 130;
inline constexpr int kFromLabel = 126;
inline constexpr int kFrom = 401;
inline constexpr int kToLabel = 128;
inline constexpr int kTo = 406;
inline constexpr int kDurationLabel = 140;
inline constexpr int kDurationMode = 141;
inline constexpr int kHours = 142;
inline constexpr int kHoursLabel = 143;
inline constexpr int kMinutes = 144;
inline constexpr int kMinutesLabel = 145;
inline constexpr int kSeconds = 146;
inline constexpr int kSecondsLabel = 147;
// Playback-options page.
inline constexpr int kDeviceLabel = 261;
inline constexpr int kDevice = 262;
inline constexpr int kSlowHint = 263;
inline constexpr int kFastHint = 264;
inline constexpr int kSlowLabel = 265;
inline constexpr int kSlowSpeed = 266;
inline constexpr int kFastLabel = 268;
inline constexpr int kFastSpeed = 269;
}  // namespace findplay_command

// The folder watcher's changes are gathered for this long before searching.
inline constexpr int kFolderChangeDelayMs = 250;

class LFindPlayWindow final : public QDialog, public LPlayOwner {
  Q_OBJECT

public:
  // Makes the play dialog's transport; null: the player on the sound server.
  using LTransportFactory = std::function<std::unique_ptr<LPlayTransport>()>;

  // `loop` carries the player's events; `owner`, when given, receives the
  // backup's completion notification.
  LFindPlayWindow(LSettingsStore& store, LNotifyLoop& loop, QWidget* parent = nullptr, LNotifyTarget* owner = nullptr,
                  LTransportFactory transports = {});
  ~LFindPlayWindow() override;

  // Carries out a command as its button, menu item, key or notification would.
  void Command(int id);
  // Rebuilds the list from the folder and the filter controls.
  void Search();

  // --- state, as the window shows it ---
  [[nodiscard]] const std::vector<LRecordingRow>& Rows() const { return rows_; }
  [[nodiscard]] QString StatusText() const;
  [[nodiscard]] std::string Folder() const;
  [[nodiscard]] LCommandStates States() const;
  [[nodiscard]] LSortOrder SortOrder() const { return sort_; }
  [[nodiscard]] int SearchCount() const { return searches_; }
  [[nodiscard]] LPlayDlgModeless* PlayDialog() const { return playDialog_; }
  [[nodiscard]] const std::string& PlayingPath() const { return playPath_; }
  [[nodiscard]] QTreeWidget* List() const { return list_; }
  // The balloon text last shown at the end-date picker (empty: none).
  [[nodiscard]] const QString& Balloon() const { return balloon_; }
  // The context menu as it would pop up now.
  [[nodiscard]] QMenu* ContextMenu();

  // --- LPlayOwner ---
  LSoundSourceRef OpenPlaySource() override;
  std::string PlayTitle() override { return playTitle_; }
  uint32_t PlayOwnerFlags() override { return kFindPlayOwnerFlags; }
  int64_t PlayStartOffsetMs() override { return playOffset_; }
  void SetPlayResult(int32_t code) override { playResult_ = code; }

signals:
  // A search finished and the list shows its result.
  void searched();

protected:
  // Esc and the close button end here: the play dialog closes and every
  // setting is stored.
  void done(int result) override;
  void keyPressEvent(QKeyEvent* event) override;

private:
  void CreateControls();
  void CreateActions();
  QWidget* CreateFolderPage();
  QWidget* CreateFilterPage();
  QWidget* CreatePlaybackPage();
  QAction* AddCommand(int id, const char* menuText, const char* toolbarText, const char* tip,
                      std::initializer_list<QKeySequence> keys = {});
  void LoadSettings();
  void SaveSettings();
  void ApplyColumnWidths();
  void FillList();
  void RefreshStates();
  void RefreshEnabling();
  void OnSortClicked(int column);
  void OnFolderChanged();

  // Rows as the actions see them.
  [[nodiscard]] std::vector<int> SelectedRows() const;
  [[nodiscard]] int FocusedRow() const;
  [[nodiscard]] std::string RowPath(int row) const;
  [[nodiscard]] std::vector<std::string> SelectedPaths() const;
  [[nodiscard]] LFilterControls FilterControls() const;

  void Play(bool speedRestart);
  void PlayAtSpeed(QSpinBox* field);
  void PlayRow(size_t row);
  void ClosePlayDialog();
  void OnPlayMessage(unsigned message);

  void SaveAs();
  void StartRename();
  void FinishRename(QTreeWidgetItem* item);
  void DeleteSelection();
  void Backup();
  void Burn();
  void RunCompanion(int id);
  void ChooseFolder(QLineEdit* edit);
  void RunFolderSettings();
  void RunFilterSettings();
  void RunPlaybackSettings();
  void PopUpUploadMenu();
  void Upload(LCloudKind kind);

  LSettingsStore& store_;
  LNotifyLoop& loop_;
  LNotifyTarget* owner_;
  LTransportFactory transports_;
  std::unique_ptr<LWindowActionUi> ui_;
  LRecordingLengthCache lengths_;
  std::vector<LRecordingRow> rows_;  // in the list's order
  LSortOrder sort_;
  int searches_ = 0;
  QString balloon_;
  bool filling_ = false;
  bool loaded_ = false;
  bool closed_ = false;
  int renamingRow_ = -1;
  std::string renameOldName_;

  // Playback.
  QPointer<LPlayDlgModeless> playDialog_;
  std::string playPath_;
  std::string playTitle_;
  int64_t playOffset_ = 0;
  int32_t playResult_ = 0;

  QFileSystemWatcher watcher_;
  QTimer changeTimer_;

  QToolBar* toolbar_ = nullptr;
  QMenu* menu_ = nullptr;
  QTreeWidget* list_ = nullptr;
  QTabWidget* tabs_ = nullptr;
  QLabel* status_ = nullptr;
  QVBoxLayout* playArea_ = nullptr;
  // Folder page.
  QRadioButton* useDefault_ = nullptr;
  QRadioButton* useOther_ = nullptr;
  QLineEdit* defaultFolder_ = nullptr;
  QLineEdit* otherFolder_ = nullptr;
  QPushButton* browseDefault_ = nullptr;
  QPushButton* browseOther_ = nullptr;
  QPushButton* openFolder_ = nullptr;
  // View-filter page.
  QCheckBox* useText_ = nullptr;
  QComboBox* textColumn_ = nullptr;
  QLabel* textLabel_ = nullptr;
  QLineEdit* text_ = nullptr;
  QCheckBox* useDates_ = nullptr;
  QLabel* fromLabel_ = nullptr;
  QLabel* toLabel_ = nullptr;
  QDateEdit* from_ = nullptr;
  QDateEdit* to_ = nullptr;
  QComboBox* durationMode_ = nullptr;
  QLineEdit* hours_ = nullptr;
  QLineEdit* minutes_ = nullptr;
  QLineEdit* seconds_ = nullptr;
  std::vector<QWidget*> durationFields_;
  // Playback-options page.
  QComboBox* device_ = nullptr;
  QSpinBox* slow_ = nullptr;
  QSpinBox* fast_ = nullptr;
};

}  // namespace aurivo
