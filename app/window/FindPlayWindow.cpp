/*
 * Lists the recordings found in a chosen folder, narrows them with the filter page, and lets the
 * user play, rename, delete, save, burn, back up, upload or send them to companion programs. The
 * constructor builds the controls, then the actions, loads the stored settings and runs a first
 * search. Search turns the filter controls into a filter, fills rows_ from SearchRecordings,
 * rebuilds the tree through FillList, and watches the folder so file changes trigger a delayed new
 * search. Actions and most control signals funnel into Command(id), which checks LCommandStates
 * before dispatching. filling_ mutes signal reactions while the code rewrites controls itself,
 * closed_ makes everything inert after done(), and at most one embedded play dialog lives in
 * playArea_, closed before any search or file action.
 */
#include "app/window/FindPlayWindow.h"

#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateEdit>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSpinBox>
#include <QStyle>
#include <QTabWidget>
#include <QToolBar>
#include <QToolButton>
#include <QToolTip>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "app/core/NotifyCodes.h"
#include "app/core/SettingsKeys.h"
#include "app/window/FindPlayDialogs.h"
#include "app/window/MessageBoxes.h"
#include "app/window/PlayDialog.h"
#include "app/window/SharingDialogs.h"
#include "codecs/OpenRecording.h"
#include "engine/SpeedChain.h"
#include "engine/TimeText.h"
#include "findplay/Backup.h"
#include "findplay/Companions.h"
#include "findplay/DiscLists.h"
#include "findplay/FileActions.h"
#include "findplay/FindPlayTexts.h"
#include "platform/FileFacts.h"
#include "platform/Folders.h"
#include "platform/Shell.h"

namespace aurivo {
namespace {

namespace cmd = findplay_command;
namespace text = findplay_text;

constexpr char kWindowTitle[] = "레코딩 찾기 및 재생";
// Store section for the window's position, size and maximized flag, read by LoadSettings and
// written by SaveSettings.
constexpr std::string_view kPlacementSection = "FindPlayDlg";
// Opened with the desktop's default handler when F1 is pressed; the result is ignored.
constexpr char kHelpTopic[] = "https://www.orvelsoftware.com/aurivo/help/findandplay";

// Background for rows with an even index (0, 2, 4 …), giving the list its stripes.
const QColor kEvenRowColour(244, 244, 244);

// Object names are the decimal command id, e.g. id 42 becomes "42"; every findChild lookup of an
// action by id depends on this.
QString ObjectName(int id) { return QString::number(id); }

// Names a freshly created widget and hands it back, so creating and naming fit in one expression.
template <class W>
W* Named(W* widget, int id) {
  widget->setObjectName(ObjectName(id));
  return widget;
}

QLabel* Label(const char* text, int id, QWidget* parent) { return Named(new QLabel(QString::fromUtf8(text), parent), id); }

// "'%s'을 눌러 …" with the shortcut's name: the modifier names and the key.
QString HintText(std::string_view format, const QKeySequence& key) {
  // Only the first chord of the sequence is described; a multi-chord shortcut would show just its
  // first part.
  const QKeyCombination combination = key[0];
  const Qt::KeyboardModifiers modifiers = combination.keyboardModifiers();
  // Modifier names are always built in the order Ctrl, Alt, Shift, followed by the key's own text,
  // so Ctrl+L gives "Ctrl+L"; other modifiers are not named.
  const std::string name = std::string(modifiers & Qt::ControlModifier ? "Ctrl+" : "") +
                           (modifiers & Qt::AltModifier ? "Alt+" : "") + (modifiers & Qt::ShiftModifier ? "Shift+" : "") +
                           QKeySequence(combination.key()).toString().toStdString();
  // FormatText puts the shortcut name in place of the format's "%s".
  return Q(FormatText(format, name));
}

LDay DayOfDate(const QDate& date) { return LDay{date.year(), date.month(), date.day()}; }

}  // namespace

// ---------------------------------------------------------------------------

LFindPlayWindow::LFindPlayWindow(LSettingsStore& store, LNotifyLoop& loop, QWidget* parent, LNotifyTarget* owner,
                                 LTransportFactory transports)
    : QDialog(parent),
      store_(store),
      loop_(loop),
      owner_(owner),
      transports_(std::move(transports)),
      ui_(std::make_unique<LWindowActionUi>(*this)) {
  // Identifies the window itself; its controls are named by command id instead.
  setObjectName(QStringLiteral("LFindPlayWindow"));
  setWindowTitle(QString::fromUtf8(kWindowTitle));
  setWindowFlag(Qt::WindowMaximizeButtonHint, true);
  setWindowFlag(Qt::WindowContextHelpButtonHint, false);
  setSizeGripEnabled(true);
  // The controls must exist before CreateActions adds buttons to toolbar_ and before LoadSettings
  // writes into the fields.
  CreateControls();
  CreateActions();

  // Single-shot and restarted on each change, so a burst of folder notifications yields one search
  // kFolderChangeDelayMs after the last one.
  changeTimer_.setSingleShot(true);
  changeTimer_.setInterval(kFolderChangeDelayMs);
  connect(&changeTimer_, &QTimer::timeout, this, [this] {
    // A timeout that fires after done() has closed the window does not search.
    if (!closed_) Search();
  });
  connect(&watcher_, &QFileSystemWatcher::directoryChanged, this, [this] { changeTimer_.start(); });

  // loaded_ stays false while settings are written into the controls, so their change signals do
  // not search; one explicit search follows instead.
  LoadSettings();
  loaded_ = true;
  Search();
  // Enables or disables the folder, text, date and duration fields to match the loaded check boxes
  // and radio buttons.
  RefreshEnabling();
}

LFindPlayWindow::~LFindPlayWindow() {
  // No delayed search may run while the window is being destroyed.
  changeTimer_.stop();
  // An embedded play dialog still held is deleted here, since ClosePlayDialog only runs from
  // done() and the file actions.
  if (playDialog_) delete playDialog_.data();
}

// --- controls ---

void LFindPlayWindow::CreateControls() {
  toolbar_ = new QToolBar(this);
  toolbar_->setObjectName(QStringLiteral("toolbar"));
  toolbar_->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
  toolbar_->setIconSize(QSize(24, 24));

  // A flat table: every item is top level, one per entry of rows_, in the same order, so a tree
  // index is also an index into rows_.
  list_ = Named(new QTreeWidget(this), cmd::kList);
  list_->setColumnCount(kRecordingColumnCount);
  QStringList titles;
  for (std::string_view title : text::kColumnTitles) titles << Q(title);
  list_->setHeaderLabels(titles);
  list_->setRootIsDecorated(false);
  list_->setUniformRowHeights(true);
  list_->setAllColumnsShowFocus(true);
  // Several rows can be selected; SelectedPaths uses them all, and falls back to the focused row
  // when none is selected.
  list_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  list_->setSelectionBehavior(QAbstractItemView::SelectRows);
  // Labels are edited through F2 and the menu only; a double-click plays.
  list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  list_->setContextMenuPolicy(Qt::CustomContextMenu);
  // The header is clickable for OnSortClicked, which sorts rows_ itself; the tree's own sorting is
  // never enabled.
  list_->header()->setSectionsClickable(true);
  list_->header()->setSortIndicatorShown(true);
  list_->header()->setStretchLastSection(false);
  // First column left aligned and the rest centred, the same alignment FillList gives the cells.
  list_->headerItem()->setTextAlignment(0, Qt::AlignLeft | Qt::AlignVCenter);
  for (int c = 1; c < kRecordingColumnCount; ++c) list_->headerItem()->setTextAlignment(c, Qt::AlignCenter);
  connect(list_->header(), &QHeaderView::sectionClicked, this, &LFindPlayWindow::OnSortClicked);
  // Both selection and focus feed CommandStates, so a change of either refreshes which actions are
  // enabled.
  connect(list_, &QTreeWidget::itemSelectionChanged, this, &LFindPlayWindow::RefreshStates);
  connect(list_, &QTreeWidget::currentItemChanged, this, &LFindPlayWindow::RefreshStates);
  // A double-click plays without the play-state check that the kPlay command makes.
  connect(list_, &QTreeWidget::itemDoubleClicked, this, [this] { Command(cmd::kPlayRow); });
  connect(list_, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* item, int column) {
    // Rewrites done by the code (filling_) and edits of columns other than the name are not
    // renames.
    if (filling_ || column != kColumnName) return;
    // The row index, not the item pointer, is captured, because a search may delete the item
    // before the deferred call runs.
    const int row = list_->indexOfTopLevelItem(item);
    // After the editor has let go of the item: a search deletes it.
    QTimer::singleShot(0, this, [this, row] {
      // The list may have shrunk in between; an out-of-range row is dropped and the item is
      // fetched again by index.
      if (row < 0 || size_t(row) >= rows_.size()) return;
      if (auto* current = list_->topLevelItem(row)) FinishRename(current);
    });
  });
  connect(list_, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
    // ContextMenu refreshes the enabled states before the shared menu pops up under the cursor.
    ContextMenu()->popup(list_->viewport()->mapToGlobal(at));
  });

  tabs_ = Named(new QTabWidget(this), cmd::kTabs);
  tabs_->addTab(CreateFolderPage(), QStringLiteral("폴더"));
  tabs_->addTab(CreateFilterPage(), QStringLiteral("필터 보기"));
  tabs_->addTab(CreatePlaybackPage(), QStringLiteral("재생 옵션"));
  // Routed through Command like every other control, where it deliberately does nothing.
  connect(tabs_, &QTabWidget::currentChanged, this, [this] { Command(cmd::kTabChanged); });

  // Shows the status text of the last search, readable through StatusText.
  status_ = new QLabel(this);
  status_->setObjectName(QStringLiteral("status"));

  auto* playHolder = new QWidget(this);
  playHolder->setObjectName(QStringLiteral("playArea"));
  // Holds the embedded play dialog that Play adds and ClosePlayDialog removes.
  playArea_ = new QVBoxLayout(playHolder);
  playArea_->setContentsMargins(0, 0, 0, 0);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(6, 0, 6, 6);
  layout->setSpacing(4);
  layout->addWidget(toolbar_);
  // Stretch factor 1: the list takes all height the other rows leave over.
  layout->addWidget(list_, 1);
  layout->addWidget(tabs_);
  layout->addWidget(playHolder);
  layout->addWidget(status_);

  // No button becomes the default, so Enter never presses one; keyPressEvent swallows Enter for
  // the same reason.
  for (QPushButton* button : findChildren<QPushButton*>()) button->setAutoDefault(false);
}

QWidget* LFindPlayWindow::CreateFolderPage() {
  // Created without a parent; addTab reparents it to the tab widget.
  auto* page = new QWidget;
  useDefault_ = Named(new QRadioButton(QStringLiteral("이 컴퓨터에 기본으로 내정된 레코딩 폴더 사용:"), page),
                      cmd::kUseDefaultFolder);
  defaultFolder_ = Named(new QLineEdit(page), cmd::kDefaultFolder);
  browseDefault_ = Named(new QPushButton(QStringLiteral("..."), page), cmd::kBrowseDefaultFolder);
  useOther_ = Named(new QRadioButton(QStringLiteral("대체 또는 네트워크 레코딩 폴더 사용:"), page), cmd::kUseOtherFolder);
  otherFolder_ = Named(new QLineEdit(page), cmd::kOtherFolder);
  browseOther_ = Named(new QPushButton(QStringLiteral("..."), page), cmd::kBrowseOtherFolder);
  openFolder_ = Named(new QPushButton(QStringLiteral("폴더 열기..."), page), cmd::kOpenFolder);
  auto* searchButton = Named(new QPushButton(QStringLiteral("새 레코딩을 위해 다시 검색"), page), cmd::kSearchButton);
  // Makes the two radio buttons mutually exclusive.
  auto* group = new QButtonGroup(page);
  group->addButton(useDefault_);
  group->addButton(useOther_);
  for (QPushButton* b : {browseDefault_, browseOther_}) b->setFixedWidth(32);

  // clicked, not toggled: only user clicks reach Command, so setChecked in LoadSettings starts no
  // search.
  connect(useDefault_, &QRadioButton::clicked, this, [this] { Command(cmd::kUseDefaultFolder); });
  connect(useOther_, &QRadioButton::clicked, this, [this] { Command(cmd::kUseOtherFolder); });
  connect(browseDefault_, &QPushButton::clicked, this, [this] { Command(cmd::kBrowseDefaultFolder); });
  connect(browseOther_, &QPushButton::clicked, this, [this] { Command(cmd::kBrowseOtherFolder); });
  connect(openFolder_, &QPushButton::clicked, this, [this] { Command(cmd::kOpenFolder); });
  connect(searchButton, &QPushButton::clicked, this, [this] { Command(cmd::kSearchButton); });

  // Row 0 radio over three columns, row 1 default folder with browse and open, row 2 radio, row 3
  // other folder with browse and search; column 0 takes the extra width.
  auto* grid = new QGridLayout(page);
  grid->addWidget(useDefault_, 0, 0, 1, 3);
  grid->addWidget(defaultFolder_, 1, 0);
  grid->addWidget(browseDefault_, 1, 1);
  grid->addWidget(openFolder_, 1, 2);
  grid->addWidget(useOther_, 2, 0, 1, 3);
  grid->addWidget(otherFolder_, 3, 0);
  grid->addWidget(browseOther_, 3, 1);
  grid->addWidget(searchButton, 3, 2);
  grid->setColumnStretch(0, 1);
  return page;
}

QWidget* LFindPlayWindow::CreateFilterPage() {
  auto* page = new QWidget;
  useText_ = Named(new QCheckBox(QStringLiteral("다음에서 찾기:"), page), cmd::kUseText);
  textColumn_ = Named(new QComboBox(page), cmd::kTextColumn);
  // Only the first kTextColumnCount column titles are offered, so the combo index equals the
  // column index.
  for (int c = 0; c < kTextColumnCount; ++c) textColumn_->addItem(Q(text::kColumnTitles[size_t(c)]));
  textLabel_ = Label("텍스트:", cmd::kTextLabel, page);
  text_ = Named(new QLineEdit(page), cmd::kText);

  useDates_ = Named(new QCheckBox(QStringLiteral("기간의 (yyyy-mm-dd 형식 사용) 레코딩 보기:"), page), cmd::kUseDates);
  fromLabel_ = Label("시작일:", cmd::kFromLabel, page);
  toLabel_ = Label("종료일:", cmd::kToLabel, page);
  // Both pickers start at today; stored dates replace them only through RunFilterSettings.
  from_ = Named(new QDateEdit(QDate::currentDate(), page), cmd::kFrom);
  to_ = Named(new QDateEdit(QDate::currentDate(), page), cmd::kTo);
  for (QDateEdit* picker : {from_, to_}) {
    picker->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    picker->setCalendarPopup(true);
  }

  auto* durationLabel = Label("다음으로 레코딩 표시: ", cmd::kDurationLabel, page);
  durationMode_ = Named(new QComboBox(page), cmd::kDurationMode);
  for (std::string_view mode : text::kDurationModes) durationMode_->addItem(Q(mode));
  // Free text, parsed by FilterFromControls, which may ask Search to rewrite them.
  hours_ = Named(new QLineEdit(QStringLiteral("0"), page), cmd::kHours);
  minutes_ = Named(new QLineEdit(QStringLiteral("0"), page), cmd::kMinutes);
  seconds_ = Named(new QLineEdit(QStringLiteral("0"), page), cmd::kSeconds);
  for (QLineEdit* field : {hours_, minutes_, seconds_}) field->setFixedWidth(48);
  auto* hoursLabel = Label("HH:", cmd::kHoursLabel, page);
  auto* minutesLabel = Label("MM:", cmd::kMinutesLabel, page);
  auto* secondsLabel = Label("SS:", cmd::kSecondsLabel, page);
  // Fields and their labels grouped so RefreshEnabling switches them together and the layout
  // places them in one row.
  durationFields_ = {hours_, hoursLabel, minutes_, minutesLabel, seconds_, secondsLabel};

  // Live filtering: every edit searches again, except during loading or while the code is
  // rewriting fields.
  auto searchNow = [this] {
    if (loaded_ && !filling_) Search();
  };
  // The check boxes go through Command so that enabling is refreshed before the search.
  connect(useText_, &QCheckBox::clicked, this, [this] { Command(cmd::kUseText); });
  connect(useDates_, &QCheckBox::clicked, this, [this] { Command(cmd::kUseDates); });
  connect(textColumn_, &QComboBox::currentIndexChanged, this, searchNow);
  connect(text_, &QLineEdit::textChanged, this, searchNow);
  // Enter searches too; the dialog-level keyPressEvent keeps it from reaching any button.
  connect(text_, &QLineEdit::returnPressed, this, searchNow);
  connect(from_, &QDateEdit::dateChanged, this, searchNow);
  connect(to_, &QDateEdit::dateChanged, this, searchNow);
  // The mode decides whether the duration fields are enabled, so enabling is refreshed before
  // searching.
  connect(durationMode_, &QComboBox::currentIndexChanged, this, [this, searchNow] {
    RefreshEnabling();
    searchNow();
  });
  for (QLineEdit* field : {hours_, minutes_, seconds_}) connect(field, &QLineEdit::textChanged, this, searchNow);

  auto* grid = new QGridLayout(page);
  grid->addWidget(useText_, 0, 0);
  grid->addWidget(textColumn_, 0, 1);
  grid->addWidget(textLabel_, 0, 2);
  grid->addWidget(text_, 0, 3, 1, 6);
  grid->addWidget(useDates_, 1, 0, 1, 2);
  grid->addWidget(fromLabel_, 1, 2);
  grid->addWidget(from_, 1, 3, 1, 2);
  grid->addWidget(toLabel_, 1, 5);
  grid->addWidget(to_, 1, 6, 1, 3);
  grid->addWidget(durationLabel, 2, 0);
  grid->addWidget(durationMode_, 2, 1, 1, 2);
  auto* fields = new QHBoxLayout;
  for (QWidget* w : durationFields_) fields->addWidget(w);
  fields->addStretch();
  grid->addLayout(fields, 2, 3, 1, 6);
  grid->setColumnStretch(8, 1);
  return page;
}

QWidget* LFindPlayWindow::CreatePlaybackPage() {
  auto* page = new QWidget;
  auto* deviceLabel = Label("사운드 재생 장치:", cmd::kDeviceLabel, page);
  device_ = Named(new QComboBox(page), cmd::kDevice);
  auto* slowLabel = Label("가변 속도 느리게 (%):", cmd::kSlowLabel, page);
  slow_ = Named(new QSpinBox(page), cmd::kSlowSpeed);
  // Percent ranges keep slow below 100 and fast above 100; QSpinBox clamps any value set outside
  // them.
  slow_->setRange(10, 99);
  auto* fastLabel = Label("가변 속도 빠르게 (%):", cmd::kFastLabel, page);
  fast_ = Named(new QSpinBox(page), cmd::kFastSpeed);
  fast_->setRange(101, 500);
  // The hints name the same Ctrl+L and Ctrl+F shortcuts that CreateActions gives kPlaySlow and
  // kPlayFast.
  auto* slowHint = Named(new QLabel(HintText("'%s'을 눌러 선택한 파일을 느린 속도로 재생합니다.",
                                             QKeySequence(Qt::CTRL | Qt::Key_L)),
                                    page),
                         cmd::kSlowHint);
  auto* fastHint = Named(new QLabel(HintText("'%s'을 눌러 선택한 파일을 빠른 속도로 재생합니다.",
                                             QKeySequence(Qt::CTRL | Qt::Key_F)),
                                    page),
                         cmd::kFastHint);
  auto* grid = new QGridLayout(page);
  grid->addWidget(deviceLabel, 0, 0);
  grid->addWidget(device_, 0, 1, 1, 2);
  grid->addWidget(slowLabel, 1, 0);
  grid->addWidget(slow_, 1, 1);
  grid->addWidget(slowHint, 1, 2);
  grid->addWidget(fastLabel, 2, 0);
  grid->addWidget(fast_, 2, 1);
  grid->addWidget(fastHint, 2, 2);
  grid->setColumnStretch(2, 1);
  return page;
}

QAction* LFindPlayWindow::AddCommand(int id, const char* menuText, const char* toolbarText, const char* tip,
                                     std::initializer_list<QKeySequence> keys) {
  // Menu text falls back to the toolbar text, then to an empty caption for shortcut-only actions.
  auto* action = new QAction(QString::fromUtf8(menuText ? menuText : toolbarText ? toolbarText : ""), this);
  action->setObjectName(ObjectName(id));
  // iconText is what the toolbar shows under the icon, shorter than the menu text.
  if (toolbarText) action->setIconText(QString::fromUtf8(toolbarText));
  if (tip) action->setToolTip(QString::fromUtf8(tip));
  if (keys.size() > 0) {
    action->setShortcuts(QList<QKeySequence>(keys));
    // WindowShortcut: the keys work anywhere in this window but not in other windows.
    action->setShortcutContext(Qt::WindowShortcut);
  }
  addAction(action);  // its keys work wherever the focus is in the window
  // Every action, whatever its origin, ends up in Command with its id.
  connect(action, &QAction::triggered, this, [this, id] { Command(id); });
  return action;
}

void LFindPlayWindow::CreateActions() {
  QStyle* s = style();
  const auto icon = [s](QStyle::StandardPixmap p) { return s->standardIcon(p); };
  // Table of the nine main commands; each becomes a window action with shortcuts, a toolbar
  // button, and later a menu entry.
  const struct {
    int id;
    const char* menu;
    const char* bar;
    const char* tip;
    std::initializer_list<QKeySequence> keys;
    QStyle::StandardPixmap pixmap;
  } commands[] = {
      {cmd::kPlay, "재생(&P)", "재생", "선택한 레코딩을 재생", {QKeySequence(Qt::Key_F9)}, QStyle::SP_MediaPlay},
      {cmd::kEdit, "오디오 편집(&E)...", "편집", "선택한 레코딩을 편집", {QKeySequence(Qt::CTRL | Qt::Key_E)},
       QStyle::SP_FileDialogDetailedView},
      {cmd::kSaveAs, "새이름으로 저장(&S)...", "새이름으로 저장", "새 위치에서 선택한 레코딩 선택",
       {QKeySequence(Qt::CTRL | Qt::Key_S)}, QStyle::SP_DialogSaveButton},
      {cmd::kEmail, "지금 이메일로 전송(&N)...", "이메일", "선택한 레코딩 이메일로 공유",
       {QKeySequence(Qt::CTRL | Qt::Key_N)}, QStyle::SP_MessageBoxInformation},
      {cmd::kBurn, "파일을 CD-ROM에 굽기...", "굽기", "선택한 레코딩을 CD-ROM에 복사", {QKeySequence(Qt::CTRL | Qt::Key_B)},
       QStyle::SP_DriveCDIcon},
      {cmd::kBackup, "압축 및 파일 백업...", "백업", "CD 또는 폴더로 압축 및 복사", {QKeySequence(Qt::CTRL | Qt::Key_G)},
       QStyle::SP_DriveHDIcon},
      {cmd::kConvert, "사운드 파일 형식 변환...", "변환", "이 파일을 다른 형식으로 변환",
       {QKeySequence(Qt::CTRL | Qt::Key_M)}, QStyle::SP_BrowserReload},
      {cmd::kTranscribe, "Typistry로 바꿔 쓰다...", "구술 표기", "Typistry로 구술 표기", {QKeySequence(Qt::CTRL | Qt::Key_T)},
       QStyle::SP_FileDialogContentsView},
      {cmd::kDelete, "삭제(&D)", "삭제", "선택한 레코딩을 삭제",
       {QKeySequence(Qt::CTRL | Qt::Key_Delete), QKeySequence(Qt::CTRL | Qt::Key_Backspace)}, QStyle::SP_TrashIcon},
  };
  // Toolbar order follows the table order.
  for (const auto& c : commands) {
    QAction* action = AddCommand(c.id, c.menu, c.bar, c.tip, c.keys);
    action->setIcon(icon(c.pixmap));
    toolbar_->addAction(action);
  }

  // The upload button has no menu text; it only opens the menu of the three cloud targets.
  QAction* upload = AddCommand(cmd::kUpload, nullptr, "업로드", "클라우드에 선택한 레코딩 업로드");
  upload->setIcon(icon(QStyle::SP_ArrowUp));
  auto* uploadMenu = new QMenu(this);
  uploadMenu->setObjectName(QStringLiteral("uploadMenu"));
  uploadMenu->addAction(AddCommand(cmd::kUploadGoogle, "구글 드라이브에 업로드", nullptr, nullptr));
  uploadMenu->addAction(AddCommand(cmd::kUploadOneDrive, "원드라이브에 업로드", nullptr, nullptr));
  uploadMenu->addAction(AddCommand(cmd::kUploadDropbox, "드롭박스에 업로드", nullptr, nullptr));
  upload->setMenu(uploadMenu);
  toolbar_->addAction(upload);
  // InstantPopup: pressing the button opens the target menu at once instead of triggering the
  // action.
  if (auto* button = qobject_cast<QToolButton*>(toolbar_->widgetForAction(upload)))
    button->setPopupMode(QToolButton::InstantPopup);
  toolbar_->addSeparator();
  // Settings buttons use the same text in menu and toolbar and have no shortcuts.
  const struct {
    int id;
    const char* bar;
    const char* tip;
    QStyle::StandardPixmap pixmap;
  } settingsCommands[] = {{cmd::kFolderSettings, "폴더", "출력 폴더를 선택합니다", QStyle::SP_DirIcon},
                          {cmd::kFilterSettings, "필터 보기", "필터 설정 변경", QStyle::SP_FileDialogListView},
                          {cmd::kPlaybackSettings, "재생 옵션", "재생 옵션", QStyle::SP_MediaVolume}};
  for (const auto& c : settingsCommands) {
    QAction* action = AddCommand(c.id, c.bar, c.bar, c.tip);
    action->setIcon(icon(c.pixmap));
    toolbar_->addAction(action);
  }

  // These actions have no toolbar button; they live in the menu or exist only for their shortcuts.
  AddCommand(cmd::kSelectAll, "전체 선택", nullptr, nullptr, {QKeySequence(Qt::CTRL | Qt::Key_A)});
  AddCommand(cmd::kRename, "이름 변경", nullptr, nullptr, {QKeySequence(Qt::Key_F2)});
  AddCommand(cmd::kSearchAgain, "새 레코딩을 위해 다시 검색", nullptr, nullptr, {QKeySequence(Qt::Key_F5)});
  // Shortcut-only: the slow and fast playback commands have no caption anywhere.
  AddCommand(cmd::kPlaySlow, nullptr, nullptr, nullptr, {QKeySequence(Qt::CTRL | Qt::Key_L)});
  AddCommand(cmd::kPlayFast, nullptr, nullptr, nullptr, {QKeySequence(Qt::CTRL | Qt::Key_F)});
  AddCommand(cmd::kLaunchEditor, "Sonedit 사운드 편집기", nullptr, nullptr);
  AddCommand(cmd::kLaunchBurner, "Discwright CD 레코더", nullptr, nullptr);
  AddCommand(cmd::kLaunchConverter, "Formashift 사운드 형식 변환기", nullptr, nullptr);

  menu_ = new QMenu(QStringLiteral("레코딩(&R)"), this);
  menu_->setObjectName(QStringLiteral("recordingsMenu"));
  // Looks actions up by id among the window's direct children, which holds because AddCommand
  // parents and names each action.
  const auto action = [this](int id) { return findChild<QAction*>(ObjectName(id), Qt::FindDirectChildrenOnly); };
  for (int id : {cmd::kPlay, cmd::kEdit, cmd::kSaveAs, cmd::kEmail, cmd::kBurn, cmd::kBackup, cmd::kConvert,
                 cmd::kTranscribe, cmd::kDelete, cmd::kSelectAll, cmd::kRename})
    menu_->addAction(action(id));
  menu_->addSeparator();
  // The share submenu reuses the very actions of the upload button's menu, so enabling and
  // triggering stay in step.
  QMenu* share = menu_->addMenu(QStringLiteral("공유"));
  share->setObjectName(QStringLiteral("shareMenu"));
  for (int id : {cmd::kUploadGoogle, cmd::kUploadOneDrive, cmd::kUploadDropbox}) share->addAction(action(id));
  menu_->addSeparator();
  menu_->addAction(action(cmd::kSearchAgain));
  menu_->addSeparator();
  QMenu* launch = menu_->addMenu(QStringLiteral("실행(&L)"));
  launch->setObjectName(QStringLiteral("launchMenu"));
  for (int id : {cmd::kLaunchEditor, cmd::kLaunchBurner, cmd::kLaunchConverter}) launch->addAction(action(id));
}

QMenu* LFindPlayWindow::ContextMenu() {
  // The single menu is shared, so its enabled states are refreshed each time it is shown.
  RefreshStates();
  return menu_;
}

// --- settings ---

void LFindPlayWindow::LoadSettings() {
  // Fallback chain for the default folder: its own key, then the general recording folder, then
  // the platform's recordings folder.
  std::string defaultFolder = Get(store_, settings::kDefaultRecordFolder);
  if (defaultFolder.empty()) defaultFolder = Get(store_, settings::kRecordingFolder);
  if (defaultFolder.empty()) defaultFolder = DefaultRecordingsFolder();
  defaultFolder_->setText(QString::fromStdString(defaultFolder));
  otherFolder_->setText(QString::fromStdString(Get(store_, settings::kRecordFolder)));
  (Get(store_, settings::kUseRecordFolder) ? useOther_ : useDefault_)->setChecked(true);

  // Restores the sort column and direction used by every search.
  sort_ = LoadSortOrder(store_);
  // setValue clamps a stored speed into the spin box range, e.g. a stored 5 shows as 10.
  slow_->setValue(Get(store_, settings::kSlowSpeed));
  fast_->setValue(Get(store_, settings::kFastSpeed));

  {
    // The device combo stays silent while it is filled.
    const QSignalBlocker quiet(device_);
    const std::unique_ptr<LSoundDevices> devices = CreateSoundDevices();
    for (const std::string& name : devices->PlaybackNames()) device_->addItem(QString::fromStdString(name));
    const QString stored = QString::fromStdString(Get(store_, settings::kPlayerDevice));
    // A stored device no longer present is inserted at the top and selected, so SaveSettings
    // writes it back unchanged rather than losing it.
    const int index = device_->findText(stored);
    if (index >= 0) device_->setCurrentIndex(index);
    else if (!stored.isEmpty()) device_->insertItem(0, stored), device_->setCurrentIndex(0);
  }

  // Placement: where the user left it, else centred over the owner.
  const std::string_view section = kPlacementSection;
  QScreen* screen = QGuiApplication::primaryScreen();
  // Without a primary screen a 1024×768 area is assumed.
  const QRect desktop = screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
  // Stored sizes are raised to at least 480×360; with nothing stored the window is 820×600.
  const int width = std::max(store_.GetInt(section, settings::kPlacementWidth, 820), 480);
  const int height = std::max(store_.GetInt(section, settings::kPlacementHeight, 600), 360);
  // Centred on the available area, e.g. 1920×1080 at the origin with 820×600 gives x =
  // (1920−820)/2 = 550, y = (1080−600)/2 = 240.
  QRect placement(desktop.x() + (desktop.width() - width) / 2, desktop.y() + (desktop.height() - height) / 2, width,
                  height);
  // A stored position is used only when X exists; a missing Y keeps the centred y.
  if (store_.Exists(section, settings::kPlacementX))
    placement.moveTo(store_.GetInt(section, settings::kPlacementX, placement.x()),
                     store_.GetInt(section, settings::kPlacementY, placement.y()));
  // A position entirely outside the available area is recentred rather than leaving the window off
  // screen.
  if (!desktop.intersects(placement)) placement.moveCenter(desktop.center());
  setGeometry(placement);
  // Maximized only after setGeometry, so the stored rectangle becomes the normal geometry to
  // return to.
  if (store_.GetBool(section, settings::kPlacementMaximized, false)) setWindowState(Qt::WindowMaximized);

  // A stored tab index out of range is clamped to an existing page.
  const int tab = std::clamp(Get(store_, settings::kFindWindowTab), 0, tabs_->count() - 1);
  tabs_->setCurrentIndex(tab);
  // Lays the window out now so the viewport has its real width before column widths are derived
  // from it.
  layout()->activate();
  ApplyColumnWidths();
}

void LFindPlayWindow::ApplyColumnWidths() {
  // The larger of viewport width and window width minus 20 covers a viewport not yet sized.
  const int client = std::max(list_->viewport()->width(), width() - 20);
  // Stored widths are scaled by the average character width to fit the client width.
  const auto widths = ColumnWidths(store_, list_->fontMetrics().averageCharWidth(), client);
  for (int c = 0; c < kRecordingColumnCount; ++c) list_->setColumnWidth(c, widths[size_t(c)]);
}

void LFindPlayWindow::SaveSettings() {
  Set(store_, settings::kUseRecordFolder, useOther_->isChecked());
  Set(store_, settings::kDefaultRecordFolder, defaultFolder_->text().toStdString());
  Set(store_, settings::kRecordFolder, otherFolder_->text().toStdString());
  Set(store_, settings::kFindWindowTab, tabs_->currentIndex());
  std::vector<int> widths;
  // At most 32 widths are stored, one per column.
  for (int c = 0; c < list_->columnCount() && c < 32; ++c) widths.push_back(list_->columnWidth(c));
  SaveColumnWidths(store_, widths);
  SaveSortOrder(store_, sort_);
  // An empty device name does not overwrite the stored device.
  if (!device_->currentText().isEmpty()) Set(store_, settings::kPlayerDevice, device_->currentText().toStdString());
  // Commits text typed into a spin box but not yet parsed, so the stored speed matches what is
  // shown.
  slow_->interpretText();
  fast_->interpretText();
  Set(store_, settings::kSlowSpeed, slow_->value());
  Set(store_, settings::kFastSpeed, fast_->value());

  const std::string_view section = kPlacementSection;
  const bool maximized = isMaximized();
  // When maximized the normal rectangle is stored, so the next opening restores the size it would
  // un-maximize to; an empty one falls back to the current geometry.
  QRect normal = maximized ? normalGeometry() : geometry();
  if (normal.isEmpty()) normal = geometry();
  store_.SetInt(section, settings::kPlacementX, normal.x());
  store_.SetInt(section, settings::kPlacementY, normal.y());
  store_.SetInt(section, settings::kPlacementWidth, normal.width());
  store_.SetInt(section, settings::kPlacementHeight, normal.height());
  store_.SetBool(section, settings::kPlacementMaximized, maximized);
}

void LFindPlayWindow::done(int result) {
  // done() may be called more than once (close, Escape, accept); closing work runs only the first
  // time.
  if (!closed_) {
    closed_ = true;
    changeTimer_.stop();
    ClosePlayDialog();
    SaveSettings();
  }
  QDialog::done(result);
}

void LFindPlayWindow::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_F1) {
    [[maybe_unused]] const bool opened = OpenWithDesktop(kHelpTopic);
    // F1 is consumed whether or not the help could be opened.
    return event->accept();
  }
  // Enter belongs to the text edit (it searches), never to a button.
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) return event->accept();
  // Other keys keep the dialog's handling, e.g. Escape still closes the window.
  QDialog::keyPressEvent(event);
}

// --- the search and the list ---

std::string LFindPlayWindow::Folder() const {
  // The folder of whichever radio button is checked, taken as typed.
  return (useOther_->isChecked() ? otherFolder_ : defaultFolder_)->text().toStdString();
}

// Snapshots the filter page as plain values for FilterFromControls and the filter dialog.
LFilterControls LFindPlayWindow::FilterControls() const {
  LFilterControls c;
  c.useText = useText_->isChecked();
  c.textColumn = textColumn_->currentIndex();
  c.text = text_->text().toStdString();
  c.useDates = useDates_->isChecked();
  // An invalid date leaves its bound empty instead of passing a bad day.
  if (from_->date().isValid()) c.from = DayOfDate(from_->date());
  if (to_->date().isValid()) c.to = DayOfDate(to_->date());
  c.durationMode = durationMode_->currentIndex();
  c.hours = hours_->text().toStdString();
  c.minutes = minutes_->text().toStdString();
  c.seconds = seconds_->text().toStdString();
  return c;
}

void LFindPlayWindow::Search() {
  // Rows and paths are about to change, so the play dialog for the old list is closed first.
  ClosePlayDialog();
  // The wait cursor is restored below; nothing in between returns early.
  QGuiApplication::setOverrideCursor(Qt::WaitCursor);
  const LFilterFromControls read = FilterFromControls(FilterControls());
  // Dates in the wrong order switch to the filter page (index 1) and show the warning under the
  // end picker; balloon_ keeps the text.
  if (read.showDateBalloon) {
    if (tabs_->currentIndex() != 1) tabs_->setCurrentIndex(1);
    balloon_ = Q(text::kInvertedDates);
    if (to_->isVisible()) QToolTip::showText(to_->mapToGlobal(QPoint(0, to_->height())), balloon_, to_);
  } else {
    balloon_.clear();
  }
  {
    const bool wasFilling = filling_;
    // filling_ keeps the rewritten duration fields from searching again; the previous value is
    // restored so nested fills keep their own guard.
    filling_ = true;
    QLineEdit* fields[] = {hours_, minutes_, seconds_};
    for (size_t i = 0; i < 3; ++i)
      if (read.duration.rewrite[i]) fields[i]->setText(QString::fromStdString(read.duration.texts[i]));
    filling_ = wasFilling;
  }

  // lengths_ is handed over so the search can reuse recording lengths it already knows.
  LSearchResult result = SearchRecordings(Folder(), read.filter, sort_.column, sort_.ascending, &lengths_);
  rows_ = std::move(result.rows);
  FillList();
  status_->setText(QString::fromStdString(result.statusText));
  // After a search the first row is focused with nothing selected, so commands act on it through
  // the focused-row fallback.
  if (!rows_.empty()) {
    list_->clearSelection();
    list_->setCurrentItem(list_->topLevelItem(0));
  }
  QGuiApplication::restoreOverrideCursor();
  // Counts completed searches.
  ++searches_;

  // Watch the folder searched, so that files coming and going search again.
  const QString folder = QString::fromStdString(Folder());
  const QStringList watched = watcher_.directories();
  // Only one folder is watched at a time, replaced only when the folder changed; a folder that
  // does not exist leaves nothing watched, so the next search tries again.
  if (watched.size() != 1 || watched.front() != folder) {
    if (!watched.isEmpty()) watcher_.removePaths(watched);
    if (IsExistingFolder(Folder())) watcher_.addPath(folder);
  }
  RefreshStates();
  // Emitted after the list, status and states are all up to date.
  emit searched();
}

void LFindPlayWindow::FillList() {
  // filling_ stops itemChanged from being read as renames and RefreshStates from running for each
  // inserted item.
  const bool wasFilling = filling_;
  filling_ = true;
  // The tree is rebuilt with painting off and all items added in one call.
  list_->setUpdatesEnabled(false);
  list_->clear();
  QList<QTreeWidgetItem*> items;
  items.reserve(qsizetype(rows_.size()));
  for (size_t i = 0; i < rows_.size(); ++i) {
    auto* item = new QTreeWidgetItem;
    for (int c = 0; c < kRecordingColumnCount; ++c) {
      item->setText(c, QString::fromStdString(rows_[i].columns[size_t(c)]));
      item->setTextAlignment(c, c == kColumnName ? (Qt::AlignLeft | Qt::AlignVCenter) : Qt::AlignCenter);
      // i % 2 == 0 shades rows 0, 2, 4 …, so the first row is always shaded.
      if (i % 2 == 0) item->setBackground(c, kEvenRowColour);
    }
    // Editable so StartRename can open an editor; with edit triggers off, F2 and the menu are the
    // only way in.
    item->setFlags(item->flags() | Qt::ItemIsEditable);
    items.push_back(item);
  }
  list_->addTopLevelItems(items);
  // The indicator only shows sort_; the rows already arrive in that order.
  list_->header()->setSortIndicator(sort_.column, sort_.ascending ? Qt::AscendingOrder : Qt::DescendingOrder);
  list_->setUpdatesEnabled(true);
  filling_ = wasFilling;
}

void LFindPlayWindow::OnSortClicked(int column) {
  // Clicking the sorted column flips its direction; another column starts ascending.
  if (column == sort_.column) sort_.ascending = !sort_.ascending;
  else sort_ = LSortOrder{column, true};
  // Focus is remembered by path, because reordering changes every row index.
  const int focused = FocusedRow();
  const std::string focusedPath = focused >= 0 ? rows_[size_t(focused)].path : std::string();
  // Re-sorts the rows in memory without searching the folder again.
  SortRecordingRows(rows_, sort_.column, sort_.ascending);
  FillList();
  // Restores focus to the same recording; the selection is not restored.
  for (size_t i = 0; i < rows_.size(); ++i)
    if (rows_[i].path == focusedPath) list_->setCurrentItem(list_->topLevelItem(int(i)));
  RefreshStates();
}

QString LFindPlayWindow::StatusText() const { return status_->text(); }

// Indices in ascending list order.
std::vector<int> LFindPlayWindow::SelectedRows() const {
  std::vector<int> rows;
  for (int i = 0; i < list_->topLevelItemCount(); ++i)
    if (list_->topLevelItem(i)->isSelected()) rows.push_back(i);
  return rows;
}

int LFindPlayWindow::FocusedRow() const {
  QTreeWidgetItem* item = list_->currentItem();
  // -1 when no item is current.
  return item ? list_->indexOfTopLevelItem(item) : -1;
}

std::string LFindPlayWindow::RowPath(int row) const {
  // An out-of-range row yields an empty path.
  if (row < 0 || size_t(row) >= rows_.size()) return {};
  std::string folder = Folder();
  // A '/' is added only when the folder lacks one; the name and format columns are then joined
  // directly.
  if (!folder.empty() && folder.back() != '/') folder += '/';
  return folder + rows_[size_t(row)].columns[kColumnName] + rows_[size_t(row)].columns[kColumnFormat];
}

std::vector<std::string> LFindPlayWindow::SelectedPaths() const {
  std::vector<std::string> paths;
  for (int row : SelectedRows()) paths.push_back(RowPath(row));
  // With no selection, the focused row alone stands for the selection.
  if (paths.empty() && FocusedRow() >= 0) paths.push_back(RowPath(FocusedRow()));
  return paths;
}

LCommandStates LFindPlayWindow::States() const {
  // The selection count, whether a row is focused, and the row count decide which commands are
  // available.
  return CommandStates(SelectedRows().size(), FocusedRow() >= 0, rows_.size());
}

void LFindPlayWindow::RefreshStates() {
  // Skipped during fills; the fill's end state is refreshed by the caller.
  if (filling_) return;
  const LCommandStates states = States();
  const auto enable = [this](int id, bool on) {
    if (auto* action = findChild<QAction*>(ObjectName(id), Qt::FindDirectChildrenOnly)) action->setEnabled(on);
  };
  enable(cmd::kPlay, states.play);
  // Edit, rename and e-mail follow the single-file state; the file actions below follow the
  // focused-file state.
  for (int id : {cmd::kEdit, cmd::kRename, cmd::kEmail}) enable(id, states.singleFile);
  for (int id : {cmd::kSaveAs, cmd::kBackup, cmd::kBurn, cmd::kTranscribe, cmd::kConvert, cmd::kDelete})
    enable(id, states.focusedFile);
  enable(cmd::kSelectAll, states.selectAll);
  enable(cmd::kSearchAgain, states.searchAgain);
}

void LFindPlayWindow::RefreshEnabling() {
  const bool text = useText_->isChecked();
  for (QWidget* w : std::initializer_list<QWidget*>{textLabel_, textColumn_, text_}) w->setEnabled(text);
  const bool dates = useDates_->isChecked();
  for (QWidget* w : std::initializer_list<QWidget*>{fromLabel_, toLabel_, from_, to_}) w->setEnabled(dates);
  // Duration fields matter only when the mode asks for a bound, not in the kDurationAny mode.
  const bool duration = durationMode_->currentIndex() != kDurationAny;
  for (QWidget* w : durationFields_) w->setEnabled(duration);
  const bool other = useOther_->isChecked();
  // The default folder's row, including its open button, is usable only while the default folder
  // is chosen.
  for (QWidget* w : std::initializer_list<QWidget*>{defaultFolder_, browseDefault_, openFolder_}) w->setEnabled(!other);
  for (QWidget* w : std::initializer_list<QWidget*>{otherFolder_, browseOther_}) w->setEnabled(other);
}

// --- commands ---

void LFindPlayWindow::Command(int id) {
  // After done() no command runs, including deferred ones from the play dialog.
  if (closed_) return;
  // The states are computed once, before any command changes the list.
  const LCommandStates states = States();
  switch (id) {
    case cmd::kPlay:
      if (!states.play) break;
      // Normal play always resets the speed to 100%, so a previous slow or fast speed does not
      // carry over.
      Set(store_, settings::kCurrentSpeed, 100);
      Play(false);
      break;
    // From a double-click: plays without checking the play state.
    case cmd::kPlayRow:
      Set(store_, settings::kCurrentSpeed, 100);
      Play(false);
      break;
    case cmd::kPlaySlow:
      PlayAtSpeed(slow_);
      break;
    case cmd::kPlayFast:
      PlayAtSpeed(fast_);
      break;
    case cmd::kEdit:
    case cmd::kConvert:
    case cmd::kTranscribe:
    case cmd::kLaunchEditor:
    case cmd::kLaunchConverter:
      // Edit needs exactly one file, convert and transcribe a focused file; the two launch
      // commands run in any state.
      if ((id == cmd::kEdit && !states.singleFile) ||
          ((id == cmd::kConvert || id == cmd::kTranscribe) && !states.focusedFile))
        break;
      RunCompanion(id);
      break;
    case cmd::kSaveAs:
      if (states.focusedFile) SaveAs();
      break;
    case cmd::kEmail:
      // Shares the focused row's file only.
      if (states.singleFile) RunSendToDialog(this, store_, RowPath(FocusedRow()));
      break;
    case cmd::kUpload:
      PopUpUploadMenu();
      break;
    case cmd::kUploadDropbox:
      Upload(LCloudKind::kDropbox);
      break;
    case cmd::kUploadGoogle:
      Upload(LCloudKind::kGoogleDrive);
      break;
    case cmd::kUploadOneDrive:
      Upload(LCloudKind::kOneDrive);
      break;
    case cmd::kBurn:
      if (states.focusedFile) Burn();
      break;
    case cmd::kLaunchBurner:
      // The launch command does not check the focused-file state; Burn itself returns when nothing
      // is selected or focused.
      Burn();
      break;
    case cmd::kBackup:
      if (states.focusedFile) Backup();
      break;
    case cmd::kDelete:
      if (states.focusedFile) DeleteSelection();
      break;
    case cmd::kSelectAll:
      if (states.selectAll) list_->selectAll();
      break;
    case cmd::kRename:
      if (states.singleFile) StartRename();
      break;
    case cmd::kSearchAgain:
    case cmd::kSearchButton:
    case cmd::kUseText:
    case cmd::kUseDates:
    case cmd::kUseDefaultFolder:
    case cmd::kUseOtherFolder:
      // These commands change what is searched or how, so enabling is refreshed and the list
      // searched again.
      RefreshEnabling();
      Search();
      break;
    case cmd::kBrowseDefaultFolder:
      ChooseFolder(defaultFolder_);
      break;
    case cmd::kBrowseOtherFolder:
      ChooseFolder(otherFolder_);
      break;
    case cmd::kOpenFolder:
      (void)OpenRecordingsFolder(defaultFolder_->text().toStdString(), *ui_);
      break;
    case cmd::kFolderSettings:
      RunFolderSettings();
      break;
    case cmd::kFilterSettings:
      RunFilterSettings();
      break;
    case cmd::kPlaybackSettings:
      RunPlaybackSettings();
      break;
    case cmd::kTabChanged:
      // Only the selected page's controls show; the tab is stored on closing.
      break;
    // The play dialog's next and previous requests arrive as commands whose id is the message
    // code.
    case kPlayNextTrackMessage:
    case kPlayPreviousTrackMessage:
      OnPlayMessage(unsigned(id));
      break;
    default:
      break;
  }
}

// --- playback ---

LSoundSourceRef LFindPlayWindow::OpenPlaySource() {
  // Opens the file chosen by Play and applies the offset and current speed.
  LSoundSourceRef source = OpenRecording(playPath_);
  // An unusable source is returned as is, without seeking or speed change.
  if (!source->Usable()) return source;
  // A positive offset, set when switching speed, seeks to the position in milliseconds, converted
  // to frames at the source's sample rate.
  if (playOffset_ > 0) source->Seek(MsToFrames(playOffset_, source->SampleRate()));
  return BuildSpeedChain(std::move(source), Get(store_, settings::kCurrentSpeed));
}

void LFindPlayWindow::Play(bool speedRestart) {
  // Plays the focused row; without focus nothing happens.
  const int row = FocusedRow();
  if (row < 0) return;
  const std::string path = RowPath(row);
  // A missing file is reported and the dialog already playing is left alone.
  if (const auto missing = MissingFileMessage(path)) {
    ui_->ShowMessage(*missing);
    return;
  }
  ClosePlayDialog();
  playPath_ = path;
  playTitle_ = rows_[size_t(row)].columns[kColumnName];
  // Only a speed restart resumes from the stored offset, with a negative value treated as 0; every
  // other play starts at the beginning.
  playOffset_ = speedRestart ? std::max(0, Get(store_, settings::kPlayOffset)) : 0;
  playResult_ = 0;
  // A new dialog each time, with transports only when a factory was given.
  auto* dialog = new LPlayDlgModeless(*this, loop_, store_, nullptr, transports_ ? transports_() : nullptr);
  playArea_->addWidget(dialog);
  playDialog_ = dialog;
  connect(dialog, &LPlayDlgModeless::parentMessage, this, [this](unsigned message) {
    // After the dialog's own handler has returned: the next one replaces it.
    QTimer::singleShot(0, this, [this, message] { Command(int(message)); });
  });
  // Shown inside the play area, below the filter tabs.
  dialog->show();
}

void LFindPlayWindow::PlayAtSpeed(QSpinBox* field) {
  const int row = FocusedRow();
  if (row < 0) return;
  // Commits typed text and redisplays the clamped value before the speed is stored.
  field->interpretText();
  const int speed = field->value();
  field->setValue(speed);
  // Stored before Play so OpenPlaySource builds the chain at this speed.
  Set(store_, settings::kCurrentSpeed, speed);
  bool restart = false;
  // A restart applies only while the same file is open and playing or paused.
  if (playDialog_ && !playDialog_->Model().Closed() && playPath_ == RowPath(row)) {
    LPlayDialogModel& model = playDialog_->Model();
    if (model.Playing() || model.Paused()) {
      // The position is capped at INT32_MAX to fit the setting, e.g. 90 000 ms is stored as is and
      // playback resumes 90 s in at the new speed.
      Set(store_, settings::kPlayOffset, int32_t(std::min<int64_t>(model.PositionMs(), INT32_MAX)));
      restart = true;
    }
  }
  Play(restart);
}

void LFindPlayWindow::PlayRow(size_t row) {
  // A row beyond the list does nothing.
  auto* item = list_->topLevelItem(int(row));
  if (!item) return;
  // Exactly that row ends up selected and focused, then it plays at 100%.
  list_->clearSelection();
  list_->setCurrentItem(item);
  item->setSelected(true);
  list_->scrollToItem(item);
  Set(store_, settings::kCurrentSpeed, 100);
  Play(false);
}

void LFindPlayWindow::OnPlayMessage(unsigned message) {
  // Neighbour of the file now playing, looked up by its path in rows_; at either end there is none
  // and nothing plays.
  const std::optional<size_t> row = message == kPlayNextTrackMessage ? NextTrackRow(rows_, playPath_)
                                                                      : PreviousTrackRow(rows_, playPath_);
  if (row) PlayRow(*row);
}

void LFindPlayWindow::ClosePlayDialog() {
  if (!playDialog_) return;
  LPlayDlgModeless* dialog = playDialog_.data();
  // Cleared first, so a call made while the dialog closes finds no dialog.
  playDialog_ = nullptr;
  dialog->close();
  dialog->hide();
  playArea_->removeWidget(dialog);
  // Deleted later because the dialog may be the sender of the signal being handled.
  dialog->deleteLater();
}

// --- file actions ---

void LFindPlayWindow::SaveAs() {
  ClosePlayDialog();
  const std::vector<int> selected = SelectedRows();
  // Several selected rows are saved into a chosen folder; otherwise the focused row is saved on
  // its own.
  if (selected.size() > 1) {
    const QString folder = QFileDialog::getExistingDirectory(
        this, Q(text::kChooseSaveFolderTitle), QString::fromStdString(SaveFolder(store_)),
        QFileDialog::ShowDirsOnly | QFileDialog::DontUseNativeDialog);
    // A cancelled folder choice saves nothing.
    if (folder.isEmpty()) return;
    (void)SaveAsMany(SelectedPaths(), folder.toStdString(), store_, *ui_);
    return;
  }
  const std::string source = RowPath(FocusedRow());
  const LSaveAsOnePlan plan = PlanSaveAsOne(source, store_);
  // The plan's message is shown even when the file dialog still follows.
  if (plan.message) ui_->ShowMessage(*plan.message);
  if (!plan.showDialog) return;
  // Starts in the planned folder and name with the planned file type as filter.
  const QString chosen = QFileDialog::getSaveFileName(
      this, QString(), QString::fromStdString(plan.folder + "/" + plan.fileName), QString::fromStdString(plan.fileType),
      nullptr, QFileDialog::DontUseNativeDialog);
  // A cancelled dialog saves nothing; failures of the save are reported through ui_.
  if (chosen.isEmpty()) return;
  (void)SaveAsOne(source, chosen.toStdString(), store_, *ui_);
}

void LFindPlayWindow::StartRename() {
  const int row = FocusedRow();
  if (row < 0) return;
  ClosePlayDialog();
  // The edit is committed through itemChanged, which leads to FinishRename.
  list_->editItem(list_->topLevelItem(row), kColumnName);
}

void LFindPlayWindow::FinishRename(QTreeWidgetItem* item) {
  const int row = list_->indexOfTopLevelItem(item);
  if (row < 0 || size_t(row) >= rows_.size()) return;
  const std::string oldName = rows_[size_t(row)].columns[kColumnName];
  const std::string typed = item->text(kColumnName).toStdString();
  // Leaving the name unchanged renames nothing.
  if (typed == oldName) return;
  ClosePlayDialog();
  const LRenameOutcome outcome =
      RenameRecording(Folder(), oldName, rows_[size_t(row)].columns[kColumnFormat], typed, *ui_);
  // A refused rename puts the old name back under filling_, so this write is not taken for another
  // rename.
  if (outcome.restoreOldName) {
    const bool wasFilling = filling_;
    filling_ = true;
    item->setText(kColumnName, QString::fromStdString(oldName));
    filling_ = wasFilling;
  }
  // A search rebuilds the list with the file's new name.
  if (outcome.searchAgain) Search();
}

void LFindPlayWindow::DeleteSelection() {
  // A real selection is required here; focus alone does not delete.
  if (SelectedRows().empty()) return;
  // The caption also labels the confirming button; any other answer deletes nothing.
  if (!AskTwoButtons(this, Q(text::kDeleteCaption), Q(text::kDeleteQuestion), Q(text::kDeleteCaption),
                     Q(text::kDeleteNo)))
    return;
  ClosePlayDialog();
  // The focused index is remembered to put focus back after the list shrinks.
  const int focused = FocusedRow();
  (void)DeleteRecordings(SelectedPaths(), *ui_);
  Search();
  if (list_->topLevelItemCount() > 0 && focused >= 0) {
    // Focus goes to the same index or the last row, e.g. deleting row 5 of 6 leaves 5 rows and
    // focuses row min(5, 4) = 4.
    QTreeWidgetItem* item = list_->topLevelItem(std::min(focused, list_->topLevelItemCount() - 1));
    list_->clearSelection();
    list_->setCurrentItem(item);
    list_->scrollToItem(item);
  }
}

void LFindPlayWindow::Backup() {
  const std::vector<std::string> files = SelectedPaths();
  // The dialog stores its choices; cancelling it or a failed check backs up nothing.
  if (files.empty() || !RunBackupDialog(this, store_)) return;
  ClosePlayDialog();
  // The choices are read back from the store, where the dialog left them.
  const LBackupSettings chosen = LoadBackupSettings(store_);
  const LBackupOutcome outcome = RunBackup({chosen.format, chosen.toDisc, chosen.folder, files}, *ui_);
  // The owner is told only of a backup that finished and only when there is an owner.
  if (outcome.result == LActionResult::kDone && owner_)
    (void)owner_->PostMessage(SessionMessage(SessionCode::BackupDone));
}

void LFindPlayWindow::Burn() {
  const std::vector<std::string> files = SelectedPaths();
  if (files.empty()) return;
  QMessageBox box(QMessageBox::Question, Q(text::kDiscTypeCaption), Q(text::kDiscTypeQuestion), QMessageBox::NoButton,
                  this);
  QPushButton* audio = box.addButton(Q(text::kBurnAudioButton), QMessageBox::YesRole);
  QPushButton* data = box.addButton(Q(text::kBurnDataButton), QMessageBox::NoRole);
  QPushButton* cancel = box.addButton(QMessageBox::Cancel);
  // The buttons carry their captions as object names.
  for (QPushButton* b : {audio, data, cancel}) b->setObjectName(b->text());
  // Escape answers Cancel; any answer other than audio or data burns nothing.
  box.setEscapeButton(cancel);
  box.exec();
  const QAbstractButton* clicked = box.clickedButton();
  if (clicked != audio && clicked != data) return;
  ClosePlayDialog();
  (void)BurnRecordings(files, Folder(), clicked == audio ? "audio" : "data", *ui_);
}

void LFindPlayWindow::RunCompanion(int id) {
  ClosePlayDialog();
  const std::vector<std::string> files = SelectedPaths();
  switch (id) {
    case cmd::kEdit:
      // Opens the first file in the editor; the list is searched again afterwards.
      if (!files.empty()) (void)LaunchCompanion(EditCall(files.front()), ui_.get());
      Search();
      break;
    case cmd::kLaunchEditor: {
      // With no files the editor starts with no file: its arguments and command line are cleared.
      LCompanionCall call = EditCall(files.empty() ? std::string() : files.front());
      if (files.empty()) call.arguments.clear(), call.commandLine.clear();
      (void)LaunchCompanion(call, ui_.get());
      break;
    }
    case cmd::kConvert:
    case cmd::kLaunchConverter:
      (void)LaunchCompanion(ConvertCall(files), ui_.get());
      break;
    case cmd::kTranscribe:
      (void)TranscribeFiles(files, ui_.get());
      break;
    default:
      break;
  }
}

void LFindPlayWindow::ChooseFolder(QLineEdit* edit) {
  const QString chosen = QFileDialog::getExistingDirectory(this, QStringLiteral("레코딩 폴더의 위치를 찾아서 재생..."),
                                                           edit->text(),
                                                           QFileDialog::ShowDirsOnly | QFileDialog::DontUseNativeDialog);
  // A cancelled choice leaves the field unchanged.
  if (chosen.isEmpty()) return;
  // The chosen folder is searched even when it is not the folder in use.
  edit->setText(chosen);
  Search();
}

void LFindPlayWindow::RunFolderSettings() {
  // The folder shown is stored first, so the dialog starts from what the window shows.
  Set(store_, settings::kDefaultRecordFolder, defaultFolder_->text().toStdString());
  if (!RunFolderSettingsDialog(this, store_)) return;
  // On OK only the default folder is read back, then searched.
  defaultFolder_->setText(QString::fromStdString(Get(store_, settings::kDefaultRecordFolder)));
  Search();
}

void LFindPlayWindow::RunFilterSettings() {
  if (!RunViewFilterDialog(this, store_)) return;
  // The confirmed filter is the one the list shows from now on.
  const LFilterControls c = LoadViewFilter(store_);
  {
    const bool wasFilling = filling_;
    // filling_ keeps each control write from starting its own search; a single search follows.
    filling_ = true;
    useText_->setChecked(c.useText);
    // Stored indices are clamped, e.g. a column of 99 becomes kTextColumnCount − 1 and the
    // duration mode stays within 0–2.
    textColumn_->setCurrentIndex(std::clamp(c.textColumn, 0, kTextColumnCount - 1));
    text_->setText(QString::fromStdString(c.text));
    useDates_->setChecked(c.useDates);
    // An absent stored date leaves the picker as it is.
    if (c.from) from_->setDate(QDate(c.from->year, c.from->month, c.from->day));
    if (c.to) to_->setDate(QDate(c.to->year, c.to->month, c.to->day));
    durationMode_->setCurrentIndex(std::clamp(c.durationMode, 0, 2));
    hours_->setText(QString::fromStdString(c.hours));
    minutes_->setText(QString::fromStdString(c.minutes));
    seconds_->setText(QString::fromStdString(c.seconds));
    filling_ = wasFilling;
  }
  RefreshEnabling();
  Search();
}

void LFindPlayWindow::RunPlaybackSettings() {
  // Same round trip as the folder dialog: current values out, confirmed values back in; the speeds
  // need no new search.
  Set(store_, settings::kSlowSpeed, slow_->value());
  Set(store_, settings::kFastSpeed, fast_->value());
  if (!RunPlaybackOptionsDialog(this, store_)) return;
  slow_->setValue(Get(store_, settings::kSlowSpeed));
  fast_->setValue(Get(store_, settings::kFastSpeed));
}

void LFindPlayWindow::PopUpUploadMenu() {
  QAction* upload = findChild<QAction*>(ObjectName(cmd::kUpload));
  if (!upload || !upload->menu()) return;
  QWidget* button = toolbar_->widgetForAction(upload);
  // The menu opens below the upload button, or at the cursor when no button exists.
  const QPoint at = button ? button->mapToGlobal(QPoint(0, button->height())) : QCursor::pos();
  upload->menu()->popup(at);
}

void LFindPlayWindow::Upload(LCloudKind kind) {
  const std::vector<std::string> paths = SelectedPaths();
  // Nothing is uploaded without a selected or focused file.
  if (paths.empty()) return;
  (void)RunCloudUpload(this, kind, store_, paths, owner_);
}

}  // namespace aurivo
