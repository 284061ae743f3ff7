// The Find & Play window on the offscreen platform with a real Qt loop, a
// private sound server, generated recordings in a temporary home (WAV, and
// MP3 through the real lame), the real trash under a temporary
// XDG_DATA_HOME, and the main window that opens it.
#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDialog>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>
#include <QToolBar>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "app/core/ActivityLog.h"
#include "app/core/NotifyCodes.h"
#include "app/core/SettingsKeys.h"
#include "app/window/FindPlayDialogs.h"
#include "app/window/FindPlayWindow.h"
#include "app/window/MainWindow.h"
#include "app/window/NotifyPump.h"
#include "codecs/OpenRecording.h"
#include "engine/TimeText.h"
#include "findplay/FindPlayFixtures.h"
#include "platform/FileFacts.h"
#include "platform/Process.h"
#include "platform/Trash.h"
#include "support/PulseServer.h"
#include "window/support/ModalDriver.h"

namespace aurivo {
namespace {

namespace cmd = findplay_command;
using Names = std::vector<std::string>;

// Finds a child widget whose object name is the control's number in decimal text, so id 1001 looks
// for "1001". A missing control records a non-fatal failure naming the id and returns null.
template <class W>
W* Control(QWidget& window, int id) {
  auto* widget = window.findChild<W*>(QString::number(id));
  EXPECT_NE(widget, nullptr) << "control " << id;
  return widget;
}

// Same lookup for actions. Each command's QAction carries its command number as its object name,
// and the toolbar and menu tests rely on this.
QAction* Action(QWidget& window, int id) {
  auto* action = window.findChild<QAction*>(QString::number(id));
  EXPECT_NE(action, nullptr) << "command " << id;
  return action;
}

// Reads the window's own row model rather than the tree widget. This is the order the window's
// commands act on, and it must follow the visible order after every sort.
Names NameColumn(const LFindPlayWindow& window) {
  Names names;
  for (const auto& row : window.Rows()) names.push_back(row.columns[kColumnName]);
  return names;
}

// Reads the visible text of column 0 top to bottom, which is what the user sees. Comparing it with
// NameColumn shows whether the model and the view agree.
Names ListNames(const LFindPlayWindow& window) {
  Names names;
  for (int i = 0; i < window.List()->topLevelItemCount(); ++i)
    names.push_back(window.List()->topLevelItem(i)->text(0).toStdString());
  return names;
}

// Receives what the window posts to its owner.
struct OwnerTarget final : LNotifyTarget {
  using LNotifyTarget::LNotifyTarget;
  // Keeps each posted message code in arrival order. Delivery goes through the queue and the Qt
  // pump, so tests wait in the loop before reading the list.
  void OnMessage(LNotifyMessage& message) override { messages.push_back(message.message); }
  std::vector<uint32_t> messages;
};

// Converts the recording's end frame to milliseconds at its own sample rate. For example, 441000
// frames at 44100 Hz give 10000 ms. An unusable or missing file gives -1, so a length check
// against a real duration fails instead of reading garbage.
int64_t LengthMs(const std::string& path) {
  LSoundSourceRef source = OpenRecording(path);
  return source->Usable() ? FramesToMs(source->End(), source->SampleRate()) : -1;
}

// Every test gets a private home, its own sound server, a notification queue pumped by the Qt
// loop, and a settings store shared with the window. Members are built in declaration order, and
// pump_ takes queue_, so queue_ must stay declared above it.
class FindPlayWindowTest : public ::testing::Test {
protected:
  // Creates the recordings folder in the private home and stores it as the default record folder.
  // The window searches this folder when it opens. A failed ASSERT here ends SetUp before any test
  // body runs.
  void SetUp() override {
    folder_ = home_.File("recordings");
    ASSERT_TRUE(CreateFolderPath(folder_));
    Set(store_, settings::kDefaultRecordFolder, folder_);
  }

  std::string Path(const std::string& name) const { return folder_ + "/" + name; }

  // Three WAVs: 2 s, 10 s and 61 s; names that sort differently by bytes and logically.
  void MakeThree() {
    // The second argument is a frame count. At 44100 Hz, 44100*2 frames make the 2 s take. By
    // bytes, "Take 10" < "Take 100" < "take 9", because 'T' sorts before 't'. The logical order
    // expected later is take 9, Take 10, Take 100.
    ASSERT_TRUE(test::WriteWav(Path("Take 10.wav"), 44100 * 2));
    ASSERT_TRUE(test::WriteWav(Path("take 9.wav"), 44100 * 10));
    // Mono at 8000 Hz: 8000*61 = 488000 frames, which is 61 s, shown later as 0:01:01.
    ASSERT_TRUE(test::WriteWav(Path("Take 100.wav"), 8000 * 61, 8000, 1));
  }

  // With show set, the window is shown and activated, and the loop runs for up to 2000 ms until it
  // is active. Keyboard shortcuts and focus checks depend on this. A timeout is not itself a
  // failure. The owner, if given, receives the window's posted notifications.
  std::unique_ptr<LFindPlayWindow> Open(OwnerTarget* owner = nullptr, bool show = true) {
    auto window = std::make_unique<LFindPlayWindow>(store_, queue_, nullptr, owner);
    if (show) {
      window->show();
      window->activateWindow();
      test::RunLoopUntil([&] { return window->isActiveWindow(); }, 2000);
    }
    return window;
  }

  test::PrivateHome home_;
  // The sound server is private to the test. Tests that need real playback skip when it is not
  // running.
  test::PulseServer server_;
  LNotifyQueue queue_;
  // Delivers queue_ messages through the Qt event loop, so posted notifications arrive only while
  // the loop runs.
  LQtNotifyPump pump_{queue_};
  // Shared by the window and the test. What the window writes on closing or after a dialog can be
  // read back here directly.
  LSettingsStore store_;
  // The default recordings folder inside the private home, set by SetUp.
  std::string folder_;
};

TEST_F(FindPlayWindowTest, ListShowsSixColumnsLogicalSortRowColoursAndTheCount) {
  MakeThree();
  auto window = Open();
  // The Korean texts here and below are the window's user-visible strings, compared byte for byte.
  EXPECT_EQ(window->windowTitle().toStdString(), "레코딩 찾기 및 재생");
  QTreeWidget* list = Control<QTreeWidget>(*window, cmd::kList);
  ASSERT_EQ(list->columnCount(), 6);
  const char* titles[] = {"이름", "지속시간", "형식", "제작일", "크기(MB)", "레코딩 위치"};
  for (int c = 0; c < 6; ++c) EXPECT_EQ(list->headerItem()->text(c).toStdString(), titles[c]);
  // Extended selection allows multi-row selections, which the command-enabling test uses.
  EXPECT_EQ(list->selectionMode(), QAbstractItemView::ExtendedSelection);

  // Logical order compares the digit runs as numbers and ignores case, so 9 < 10 < 100.
  EXPECT_EQ(ListNames(*window), (Names{"take 9", "Take 10", "Take 100"}));
  // The status line counts the rows that passed the search and filter.
  EXPECT_EQ(window->StatusText().toStdString(), "3 레코딩들이 발견됨");
  QTreeWidgetItem* first = list->topLevelItem(0);
  // Durations show as H:MM:SS, so 10 s reads 0:00:10.
  EXPECT_EQ(first->text(1).toStdString(), "0:00:10");
  EXPECT_EQ(first->text(2).toStdString(), ".wav");
  EXPECT_EQ(first->text(5).toStdString(), Path("take 9.wav"));
  EXPECT_EQ(list->topLevelItem(2)->text(1).toStdString(), "0:01:01");
  // Even rows on light grey, odd rows on the list's own background; the name left, the rest centred.
  for (int row = 0; row < 3; ++row)
    for (int c = 0; c < 6; ++c)
      EXPECT_EQ(list->topLevelItem(row)->background(c).color() == QColor(244, 244, 244), row % 2 == 0) << row;
  // Alignment also carries vertical flags. Masking keeps only the horizontal part for the
  // comparison.
  EXPECT_EQ(first->textAlignment(0) & Qt::AlignHorizontal_Mask, Qt::AlignLeft);
  EXPECT_EQ(first->textAlignment(3) & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
  // After a search the first row is current even though nothing is selected.
  EXPECT_EQ(list->currentItem(), first) << "the first row has the focus after a search";

  // Header clicks: the same column turns the order round; another column sorts ascending.
  const struct {
    // The header section to click.
    int column;
    // The names expected in both the view and the row model after this click.
    Names order;
    // The indicator the header should then show.
    Qt::SortOrder indicator;
  } clicks[] = {
      {0, {"Take 100", "Take 10", "take 9"}, Qt::DescendingOrder},
      {0, {"take 9", "Take 10", "Take 100"}, Qt::AscendingOrder},
      {1, {"Take 10", "take 9", "Take 100"}, Qt::AscendingOrder},
      {1, {"Take 100", "take 9", "Take 10"}, Qt::DescendingOrder},
  };
  // The clicks below run in sequence, and each one depends on the sort state the previous one
  // left.
  QHeaderView* header = list->header();
  // The list starts ascending by name, so the first click on column 0 reverses it and the second
  // restores it. Column 1 then sorts ascending by length (2 s, 10 s, 61 s), and a second click
  // reverses that.
  for (const auto& click : clicks) {
    // The midpoint of the section in viewport coordinates, vertically centred in the header, so
    // the click lands on that section.
    const QPoint at(header->sectionViewportPosition(click.column) + header->sectionSize(click.column) / 2,
                    header->height() / 2);
    QTest::mouseClick(header->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    EXPECT_EQ(ListNames(*window), click.order) << click.column;
    // The commands act on Rows(), so a row model left in the old order would make Play or Delete
    // hit a different file than the one shown.
    EXPECT_EQ(NameColumn(*window), click.order) << "the actions see the list's order";
    EXPECT_EQ(header->sortIndicatorSection(), click.column);
    EXPECT_EQ(header->sortIndicatorOrder(), click.indicator);
    // Banding is laid out again after each sort, so whatever row ends up first is still grey.
    EXPECT_EQ(list->topLevelItem(0)->background(0).color(), QColor(244, 244, 244));
  }
}

TEST_F(FindPlayWindowTest, EveryFilterControlSearchesAtOnce) {
  MakeThree();
  auto window = Open();
  auto* useText = Control<QCheckBox>(*window, cmd::kUseText);
  auto* column = Control<QComboBox>(*window, cmd::kTextColumn);
  auto* text = Control<QLineEdit>(*window, cmd::kText);
  auto* mode = Control<QComboBox>(*window, cmd::kDurationMode);
  auto* hours = Control<QLineEdit>(*window, cmd::kHours);
  auto* minutes = Control<QLineEdit>(*window, cmd::kMinutes);
  auto* seconds = Control<QLineEdit>(*window, cmd::kSeconds);
  auto* useDates = Control<QCheckBox>(*window, cmd::kUseDates);
  auto* from = Control<QDateEdit>(*window, cmd::kFrom);
  auto* to = Control<QDateEdit>(*window, cmd::kTo);
  // Text-column choices as the cases use them: 0 is the name, 1 the duration, 2 the format, and 4
  // the size in MB.
  ASSERT_EQ(column->count(), 5);
  EXPECT_EQ(column->itemText(4).toStdString(), "크기(MB)");
  // The date range defaults to today, shown as ISO dates.
  EXPECT_EQ(from->date(), QDate::currentDate());
  EXPECT_EQ(from->displayFormat(), QStringLiteral("yyyy-MM-dd"));
  // Captured once so that every case compares against the same day.
  const QDate today = QDate::currentDate();

  const struct {
    const char* what;
    bool useText;
    int column;
    const char* text;
    // Duration mode as the cases use it: 0 means no duration filter, 1 means at most, and 2 means
    // at least the H:M:S given.
    int mode;
    const char* h;
    const char* m;
    const char* s;
    bool dates;
    QDate from, to;
    Names found;
    // The count is followed by a singular form for exactly one recording and a plural form for 0,
    // 2 or 3, as the cases show.
    const char* status;
  } cases[] = {
      {"name contains 10", true, 0, "10", 0, "0", "0", "0", false, today, today, {"Take 10", "Take 100"},
       "2 레코딩들이 발견됨"},
      {"text off lists all", false, 0, "10", 0, "0", "0", "0", false, today, today,
       {"take 9", "Take 10", "Take 100"}, "3 레코딩들이 발견됨"},
      {"format WAV ignores case", true, 2, "WAV", 0, "0", "0", "0", false, today, today,
       {"take 9", "Take 10", "Take 100"}, "3 레코딩들이 발견됨"},
      {"duration column", true, 1, "0:01:", 0, "0", "0", "0", false, today, today, {"Take 100"},
       "1 레코딩이 발견됨"},
      {"at most 0:00:10", false, 0, "", 1, "0", "0", "10", false, today, today, {"take 9", "Take 10"},
       "2 레코딩들이 발견됨"},
      {"at least 0:01:00", false, 0, "", 2, "0", "1", "0", false, today, today, {"Take 100"},
       "1 레코딩이 발견됨"},
      {"at least with all zero lists all", false, 0, "", 2, "0", "0", "0", false, today, today,
       {"take 9", "Take 10", "Take 100"}, "3 레코딩들이 발견됨"},
      {"made today", false, 0, "", 0, "0", "0", "0", true, today, today, {"take 9", "Take 10", "Take 100"},
       "3 레코딩들이 발견됨"},
      {"from tomorrow", false, 0, "", 0, "0", "0", "0", true, today.addDays(1), today.addDays(2), {},
       "0 레코딩들이 발견됨"},
      {"until yesterday", false, 0, "", 0, "0", "0", "0", true, today.addDays(-3), today.addDays(-1), {},
       "0 레코딩들이 발견됨"},
  };
  // Every case sets all controls, so nothing from the previous case carries over. For example, "at
  // most 0:00:10" keeps take 9 (10 s, so the bound is inclusive) and Take 10 (2 s), and drops the
  // 61 s take. "0:01:" in the duration column matches only 0:01:01.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each control's own signal runs the search; the last one decides.
    useText->setChecked(c.useText);
    // The checkbox's command is also sent after setChecked, as a click would, so that the
    // dependent controls and the search follow the new state.
    window->Command(cmd::kUseText);
    column->setCurrentIndex(c.column);
    text->setText(QString::fromUtf8(c.text));
    mode->setCurrentIndex(c.mode);
    hours->setText(QString::fromUtf8(c.h));
    minutes->setText(QString::fromUtf8(c.m));
    seconds->setText(QString::fromUtf8(c.s));
    useDates->setChecked(c.dates);
    window->Command(cmd::kUseDates);
    to->setDate(c.to);
    from->setDate(c.from);
    // After the last change of the case the list, the status and an empty balloon must all match.
    // A valid final range leaves no warning behind.
    EXPECT_EQ(ListNames(*window), c.found);
    EXPECT_EQ(window->StatusText().toStdString(), c.status);
    EXPECT_TRUE(window->Balloon().isEmpty());
  }

  // One change, one search.
  useDates->setChecked(false);
  window->Command(cmd::kUseDates);
  mode->setCurrentIndex(1);
  int before = window->SearchCount();
  seconds->setText(QStringLiteral("7"));
  // A single edit to one duration field runs exactly one search.
  EXPECT_EQ(window->SearchCount(), before + 1);
  // At most 0:00:07: the 2 s take passes, while the 10 s and 61 s takes fail.
  EXPECT_EQ(ListNames(*window), Names{"Take 10"});

  // Capped duration fields are written back; an inverted range shows the balloon on the filter page.
  auto* tabs = Control<QTabWidget>(*window, cmd::kTabs);
  mode->setCurrentIndex(1);
  // Out-of-range fields are capped and written back into the edits: 1234 hours becomes 999, and 75
  // minutes becomes 59.
  hours->setText(QStringLiteral("1234"));
  minutes->setText(QStringLiteral("75"));
  EXPECT_EQ(hours->text(), QStringLiteral("999"));
  EXPECT_EQ(minutes->text(), QStringLiteral("59"));
  useDates->setChecked(true);
  window->Command(cmd::kUseDates);
  // Starting on page 0 shows that the warning itself switches the tabs to page 1.
  tabs->setCurrentIndex(0);
  // The last case left From at today minus 3, so To at today minus 5 is an inverted range. The
  // window is expected to warn and list nothing.
  to->setDate(today.addDays(-5));
  EXPECT_EQ(window->Balloon().toStdString(), "'날짜 까지'는 '날짜로 부터' 뒤에 와야 함");
  EXPECT_EQ(tabs->currentIndex(), 1);
  EXPECT_TRUE(window->Rows().empty());
  // Enter in the text edit searches.
  useText->click();
  ASSERT_TRUE(text->isEnabled());
  before = window->SearchCount();
  QTest::keyClick(text, Qt::Key_Return);
  EXPECT_EQ(window->SearchCount(), before + 1);
}

TEST_F(FindPlayWindowTest, ControlsAndCommandsAreEnabledByTheirRules) {
  MakeThree();
  auto window = Open();
  // Looks up the control by number and reports whether it is enabled. A missing control also
  // records a failure through Control.
  const auto enabled = [&](int id) { return Control<QWidget>(*window, id)->isEnabled(); };
  // Checkboxes, the duration mode and the folder radios.
  for (int id : {cmd::kTextLabel, cmd::kTextColumn, cmd::kText}) EXPECT_FALSE(enabled(id)) << id;
  Control<QCheckBox>(*window, cmd::kUseText)->click();
  for (int id : {cmd::kTextLabel, cmd::kTextColumn, cmd::kText}) EXPECT_TRUE(enabled(id)) << id;
  for (int id : {cmd::kFromLabel, cmd::kToLabel, cmd::kFrom, cmd::kTo}) EXPECT_FALSE(enabled(id)) << id;
  Control<QCheckBox>(*window, cmd::kUseDates)->click();
  for (int id : {cmd::kFromLabel, cmd::kToLabel, cmd::kFrom, cmd::kTo}) EXPECT_TRUE(enabled(id)) << id;
  const int durationIds[] = {cmd::kHours, cmd::kHoursLabel, cmd::kMinutes, cmd::kMinutesLabel, cmd::kSeconds,
                             cmd::kSecondsLabel};
  for (int id : durationIds) EXPECT_FALSE(enabled(id)) << id;
  // Only the duration mode gates the H:M:S fields: mode 2 enables them and mode 0 disables them
  // again.
  Control<QComboBox>(*window, cmd::kDurationMode)->setCurrentIndex(2);
  for (int id : durationIds) EXPECT_TRUE(enabled(id)) << id;
  Control<QComboBox>(*window, cmd::kDurationMode)->setCurrentIndex(0);
  for (int id : durationIds) EXPECT_FALSE(enabled(id)) << id;

  // Page 0 holds the folder choice. Its default-folder controls and the other-folder controls are
  // enabled as the radios choose.
  window->findChild<QTabWidget*>()->setCurrentIndex(0);
  for (int id : {cmd::kDefaultFolder, cmd::kBrowseDefaultFolder, cmd::kOpenFolder}) EXPECT_TRUE(enabled(id)) << id;
  for (int id : {cmd::kOtherFolder, cmd::kBrowseOtherFolder}) EXPECT_FALSE(enabled(id)) << id;
  // Switching to the empty other-folder path searches at once and leaves no rows.
  Control<QRadioButton>(*window, cmd::kUseOtherFolder)->click();
  for (int id : {cmd::kDefaultFolder, cmd::kBrowseDefaultFolder, cmd::kOpenFolder}) EXPECT_FALSE(enabled(id)) << id;
  for (int id : {cmd::kOtherFolder, cmd::kBrowseOtherFolder}) EXPECT_TRUE(enabled(id)) << id;
  EXPECT_TRUE(window->Rows().empty()) << "the empty alternative folder was searched";
  EXPECT_EQ(window->StatusText().toStdString(), "0 레코딩들이 발견됨");
  // With no rows there is nothing to select or save. Search again stays enabled so the folder can
  // be rescanned.
  EXPECT_FALSE(Action(*window, cmd::kSelectAll)->isEnabled());
  EXPECT_FALSE(Action(*window, cmd::kSaveAs)->isEnabled());
  EXPECT_TRUE(Action(*window, cmd::kSearchAgain)->isEnabled());
  // Back on the default folder the three takes return for the selection checks below.
  Control<QRadioButton>(*window, cmd::kUseDefaultFolder)->click();
  ASSERT_EQ(window->Rows().size(), 3u);

  // Commands by the selection: none, one, two rows.
  QTreeWidget* list = window->List();
  const struct {
    std::vector<int> rows;
    // play: enabled by any selection. single: needs exactly one selected row. focused: enabled
    // while a current row exists, even with no selection.
    bool play, single, focused;
  } selections[] = {{{}, false, false, true}, {{1}, true, true, true}, {{0, 2}, true, false, true}};
  for (const auto& s : selections) {
    // Starts each case from no selection without moving the current item.
    list->clearSelection();
    for (int row : s.rows) list->topLevelItem(row)->setSelected(true);
    SCOPED_TRACE(s.rows.size());
    EXPECT_EQ(Action(*window, cmd::kPlay)->isEnabled(), s.play);
    // Edit, rename and e-mail act on exactly one file, so two selected rows disable them.
    for (int id : {cmd::kEdit, cmd::kRename, cmd::kEmail}) EXPECT_EQ(Action(*window, id)->isEnabled(), s.single) << id;
    for (int id : {cmd::kSaveAs, cmd::kBackup, cmd::kBurn, cmd::kTranscribe, cmd::kConvert, cmd::kDelete})
      EXPECT_EQ(Action(*window, id)->isEnabled(), s.focused) << id;
    // Select all depends only on rows being present.
    EXPECT_TRUE(Action(*window, cmd::kSelectAll)->isEnabled());
  }
}

TEST_F(FindPlayWindowTest, ToolbarMenuAndKeysCarryTheirCommandNumbers) {
  MakeThree();
  auto window = Open();
  const struct {
    int id;
    const char* menu;     // nullptr: not in the context menu
    const char* toolbar;  // nullptr: not on the toolbar
    // Tooltips are checked only for toolbar entries.
    const char* tip;
    // The full ordered shortcut list. An empty list means the command must have no key.
    std::vector<QKeySequence> keys;
  } commands[] = {
      {1001, "재생(&P)", "재생", "선택한 레코딩을 재생", {QKeySequence(Qt::Key_F9)}},
      {1003, "오디오 편집(&E)...", "편집", "선택한 레코딩을 편집", {QKeySequence(Qt::CTRL | Qt::Key_E)}},
      {1005, "새이름으로 저장(&S)...", "새이름으로 저장", "새 위치에서 선택한 레코딩 선택",
       {QKeySequence(Qt::CTRL | Qt::Key_S)}},
      {1014, "지금 이메일로 전송(&N)...", "이메일", "선택한 레코딩 이메일로 공유", {QKeySequence(Qt::CTRL | Qt::Key_N)}},
      {1007, "파일을 CD-ROM에 굽기...", "굽기", "선택한 레코딩을 CD-ROM에 복사", {QKeySequence(Qt::CTRL | Qt::Key_B)}},
      {1000, "압축 및 파일 백업...", "백업", "CD 또는 폴더로 압축 및 복사", {QKeySequence(Qt::CTRL | Qt::Key_G)}},
      {1008, "사운드 파일 형식 변환...", "변환", "이 파일을 다른 형식으로 변환", {QKeySequence(Qt::CTRL | Qt::Key_M)}},
      {1009, "Typistry로 바꿔 쓰다...", "구술 표기", "Typistry로 구술 표기", {QKeySequence(Qt::CTRL | Qt::Key_T)}},
      {1006, "삭제(&D)", "삭제", "선택한 레코딩을 삭제",
       {QKeySequence(Qt::CTRL | Qt::Key_Delete), QKeySequence(Qt::CTRL | Qt::Key_Backspace)}},
      {1035, "전체 선택", nullptr, nullptr, {QKeySequence(Qt::CTRL | Qt::Key_A)}},
      {1016, "이름 변경", nullptr, nullptr, {QKeySequence(Qt::Key_F2)}},
      {1040, nullptr, "업로드", "클라우드에 선택한 레코딩 업로드", {}},
      {1034, "새 레코딩을 위해 다시 검색", nullptr, nullptr, {QKeySequence(Qt::Key_F5)}},
      {1069, nullptr, "폴더", "출력 폴더를 선택합니다", {}},
      {1070, nullptr, "필터 보기", "필터 설정 변경", {}},
      {2001, nullptr, nullptr, nullptr, {QKeySequence(Qt::CTRL | Qt::Key_L)}},
      {2002, nullptr, nullptr, nullptr, {QKeySequence(Qt::CTRL | Qt::Key_F)}},
  };
  // The window's only toolbar is taken as the first one found.
  QToolBar* toolbar = window->findChild<QToolBar*>();
  for (const auto& c : commands) {
    SCOPED_TRACE(c.id);
    QAction* action = Action(*window, c.id);
    ASSERT_NE(action, nullptr);
    // Menu texts keep the '&' mnemonic marker, so they can differ from the toolbar labels checked
    // below.
    if (c.menu) EXPECT_EQ(action->text().toStdString(), c.menu);
    if (c.toolbar) {
      // The toolbar shows the icon text, a shorter label than the menu entry.
      EXPECT_EQ(action->iconText().toStdString(), c.toolbar);
      EXPECT_EQ(action->toolTip().toStdString(), c.tip);
      EXPECT_TRUE(toolbar->actions().contains(action));
    }
    // Compared as an ordered list, so an extra, missing or reordered key fails. Delete must carry
    // both Ctrl+Delete and Ctrl+Backspace in that order.
    EXPECT_EQ(action->shortcuts(), QList<QKeySequence>(c.keys.begin(), c.keys.end()));
  }
  // The upload button's pop-up.
  QMenu* upload = Action(*window, 1040)->menu();
  ASSERT_NE(upload, nullptr);
  Names uploadTexts;
  // Each entry is recorded as its command number and text. The expected order is 1043, 1044, 1042,
  // which is not numeric.
  for (QAction* a : upload->actions()) uploadTexts.push_back(a->objectName().toStdString() + " " + a->text().toStdString());
  EXPECT_EQ(uploadTexts, (Names{"1043 구글 드라이브에 업로드", "1044 원드라이브에 업로드", "1042 드롭박스에 업로드"}));

  // The context menu's order.
  QMenu* menu = window->ContextMenu();
  EXPECT_EQ(menu->title().toStdString(), "레코딩(&R)");
  Names items;
  // Separators become "-", submenus are named by their title, and plain actions by their command
  // number.
  for (QAction* a : menu->actions())
    items.push_back(a->isSeparator() ? "-" : a->menu() ? a->menu()->title().toStdString() : a->objectName().toStdString());
  EXPECT_EQ(items, (Names{"1001", "1003", "1005", "1014", "1007", "1000", "1008", "1009", "1006", "1035", "1016", "-",
                          "공유", "-", "1034", "-", "실행(&L)"}));
  Names launch;
  // The launch submenu is found by its object name.
  for (QAction* a : window->findChild<QMenu*>(QStringLiteral("launchMenu"))->actions())
    launch.push_back(a->objectName().toStdString() + " " + a->text().toStdString());
  EXPECT_EQ(launch, (Names{"1011 Sonedit 사운드 편집기", "1012 Discwright CD 레코더", "1013 Formashift 사운드 형식 변환기"}));

  // Keys reach their commands through the toolkit's shortcut handling.
  QTreeWidget* list = window->List();
  // Shortcuts reach the commands only through a focused widget in the active window.
  list->setFocus();
  // Ctrl+A selects all three rows.
  QTest::keyClick(list, Qt::Key_A, Qt::ControlModifier);
  EXPECT_EQ(list->selectedItems().size(), 3);
  const int before = window->SearchCount();
  // F5 runs one more search.
  QTest::keyClick(list, Qt::Key_F5);
  EXPECT_EQ(window->SearchCount(), before + 1);
  // The hints name the speed keys.
  EXPECT_EQ(Control<QLabel>(*window, cmd::kSlowHint)->text().toStdString(),
            "'Ctrl+L'을 눌러 선택한 파일을 느린 속도로 재생합니다.");
  EXPECT_EQ(Control<QLabel>(*window, cmd::kFastHint)->text().toStdString(),
            "'Ctrl+F'을 눌러 선택한 파일을 빠른 속도로 재생합니다.");
  // Esc closes the window.
  QTest::keyClick(list, Qt::Key_Escape);
  EXPECT_FALSE(window->isVisible());
}

TEST_F(FindPlayWindowTest, EverySettingIsStoredOnClosingAndRestoredOnOpening) {
  MakeThree();
  const std::string other = home_.File("other");
  ASSERT_TRUE(CreateFolderPath(other));
  ASSERT_TRUE(test::WriteWav(other + "/elsewhere.wav", 441));
  // Stored column keys are 1-based, so Col2 holds the width of column index 1. A stored value wins
  // over the computed width.
  store_.SetInt("FindPlay", "Col2", 77);  // a stored width replaces the computed one
  {
    // The window is closed and destroyed at the end of this block. Closing is when the window
    // stores its settings.
    auto window = Open();
    EXPECT_EQ(window->List()->columnWidth(1), 77);
    EXPECT_GT(window->List()->columnWidth(0), 0);
    // The path is set before the radio is clicked, so the search that the click starts already
    // sees it.
    Control<QLineEdit>(*window, cmd::kOtherFolder)->setText(QString::fromStdString(other));
    Control<QRadioButton>(*window, cmd::kUseOtherFolder)->click();
    EXPECT_EQ(ListNames(*window), Names{"elsewhere"});
    // Tab index 2 is expected back on reopening.
    window->findChild<QTabWidget*>()->setCurrentIndex(2);
    Control<QSpinBox>(*window, cmd::kSlowSpeed)->setValue(40);
    Control<QSpinBox>(*window, cmd::kFastSpeed)->setValue(220);
    // Column 0 is stored as Col1=123.
    window->List()->setColumnWidth(0, 123);
    // Emitting the header signal twice on column 1 sorts it ascending and then descending. This is
    // stored as column 1 with ascend 0.
    window->List()->header()->sectionClicked(1);
    window->List()->header()->sectionClicked(1);
    // Only the size is restored and checked later: 900 by 600.
    window->setGeometry(40, 50, 900, 600);
    window->close();
  }
  const struct {
    const char* section;
    const char* key;
    const char* value;
  } stored[] = {{"FindPlay", "UseRecordFolder", "1"}, {"FindPlay", "RecordFolder", nullptr},
                {"FindPlay", "DefaultRecordFolder", nullptr}, {"FindWindow", "Tab", "2"},
                {"FindPlay", "SlowSpeed", "40"},      {"FindPlay", "FastSpeed", "220"},
                {"FindPlay", "Col1", "123"},          {"FindPlay", "Col2", "77"},
                {"Settings", "findPlay", "1"},        {"Settings", "findPlayAscend", "0"},
                {"FindPlayDlg", "Width", "900"},      {"FindPlayDlg", "Height", "600"}};
  for (const auto& s : stored) {
    SCOPED_TRACE(std::string(s.section) + "/" + s.key);
    EXPECT_TRUE(store_.Exists(s.section, s.key));
    if (s.value) EXPECT_EQ(store_.GetText(s.section, s.key, ""), s.value);
  }
  EXPECT_EQ(Get(store_, settings::kRecordFolder), other);
  EXPECT_EQ(Get(store_, settings::kDefaultRecordFolder), folder_);
  // Closing also leaves a player device entry in the store.
  EXPECT_TRUE(store_.Exists("Player", "Device"));

  // A fresh window reads back everything the first one stored.
  auto window = Open();
  EXPECT_TRUE(Control<QRadioButton>(*window, cmd::kUseOtherFolder)->isChecked());
  EXPECT_EQ(window->findChild<QTabWidget*>()->currentIndex(), 2);
  EXPECT_EQ(Control<QSpinBox>(*window, cmd::kSlowSpeed)->value(), 40);
  EXPECT_EQ(Control<QSpinBox>(*window, cmd::kFastSpeed)->value(), 220);
  EXPECT_EQ(window->List()->columnWidth(0), 123);
  // The sort is restored from the stored column and direction, without a header click.
  EXPECT_EQ(window->SortOrder().column, 1);
  EXPECT_FALSE(window->SortOrder().ascending);
  EXPECT_EQ(window->size(), QSize(900, 600));
  // The view filter is not stored by the window: it opens with its defaults.
  EXPECT_FALSE(Control<QCheckBox>(*window, cmd::kUseText)->isChecked());
  EXPECT_EQ(Control<QComboBox>(*window, cmd::kDurationMode)->currentIndex(), 0);
  EXPECT_FALSE(store_.Exists("ViewFilterDlg", "FindWhat"));
}

TEST_F(FindPlayWindowTest, FilesComingAndGoingSearchAgain) {
  MakeThree();
  auto window = Open();
  ASSERT_EQ(window->Rows().size(), 3u);
  ASSERT_TRUE(test::WriteWav(Path("new one.wav"), 441));
  // The folder is watched, so a new WAV triggers a search within 5000 ms without any command.
  EXPECT_TRUE(test::RunLoopUntil([&] { return window->Rows().size() == 4; }, 5000));
  ASSERT_EQ(unlink(Path("Take 10.wav").c_str()), 0);
  ASSERT_EQ(unlink(Path("take 9.wav").c_str()), 0);
  // Removing two takes leaves Take 100 and the new file.
  EXPECT_TRUE(test::RunLoopUntil([&] { return window->Rows().size() == 2; }, 5000));
  EXPECT_EQ(window->StatusText().toStdString(), "2 레코딩들이 발견됨");
  // Files that are not recordings come and go without listing.
  ASSERT_TRUE(test::WriteWav(Path("notes.txt"), 441));
  // The predicate is never true, so this is a fixed 600 ms wait that gives any rescan time to run
  // before the count is read.
  test::RunLoopUntil([] { return false; }, 600);
  EXPECT_EQ(window->Rows().size(), 2u);
}

TEST_F(FindPlayWindowTest, CompactSettingsDialogsStoreWhatTheyHold) {
  MakeThree();
  auto window = Open();
  {
    // View filter: an end before the start keeps the dialog open with the balloon.
    test::LModalDriver driver;
    driver.Handle([](QWidget& dialog) {
      dialog.findChild<QCheckBox*>(QStringLiteral("130"))->setChecked(true);
      dialog.findChild<QDateEdit*>(QStringLiteral("401"))->setDate(QDate(2024, 5, 10));
      dialog.findChild<QDateEdit*>(QStringLiteral("406"))->setDate(QDate(2024, 5, 9));
      test::PressButton(dialog, QStringLiteral("1"));
      // An inverted date range keeps the dialog open and shows the warning in its balloon
      // property, without a separate message box.
      EXPECT_TRUE(dialog.isVisible());
      EXPECT_EQ(dialog.property("balloon").toString().toStdString(), "'날짜 까지'는 '날짜로 부터' 뒤에 와야 함");
      // Moving the end to 2030-01-02 makes the range valid.
      dialog.findChild<QDateEdit*>(QStringLiteral("406"))->setDate(QDate(2030, 1, 2));
      dialog.findChild<QCheckBox*>(QStringLiteral("123"))->setChecked(true);
      dialog.findChild<QComboBox*>(QStringLiteral("122"))->setCurrentIndex(0);
      dialog.findChild<QLineEdit*>(QStringLiteral("124"))->setText(QStringLiteral("100"));
      // The second press is accepted and closes the dialog.
      test::PressButton(dialog, QStringLiteral("1"));
    });
    // Runs the dialog modally. The handler above runs inside this call.
    window->Command(cmd::kFilterSettings);
    // The balloon is not a modal of its own, so only one dialog is seen.
    EXPECT_EQ(driver.Seen().size(), 1u);
    EXPECT_EQ(driver.Seen()[0].title.toStdString(), "필터 보기");
  }
  // The dates are stored as ISO text.
  EXPECT_EQ(store_.GetText("ViewFilterDlg", "From", ""), "2024-05-10");
  EXPECT_EQ(store_.GetText("ViewFilterDlg", "To", ""), "2030-01-02");
  EXPECT_EQ(store_.GetText("ViewFilterDlg", "FindWhat", ""), "100");
  // Of the three takes, only Take 100 contains "100".
  EXPECT_EQ(ListNames(*window), Names{"Take 100"}) << "the confirmed filter applies to the list";

  {
    test::LModalDriver driver;
    driver.Handle([](QWidget& dialog) {
      // The two speed spin boxes are set to 25 and 300.
      dialog.findChild<QSpinBox*>(QStringLiteral("266"))->setValue(25);
      dialog.findChild<QSpinBox*>(QStringLiteral("269"))->setValue(300);
      test::PressButton(dialog, QStringLiteral("1"));
    });
    window->Command(cmd::kPlaybackSettings);
  }
  EXPECT_EQ(Get(store_, settings::kSlowSpeed), 25);
  EXPECT_EQ(Get(store_, settings::kFastSpeed), 300);
  // Confirming the dialog also updates the window's own fast-speed spin box.
  EXPECT_EQ(Control<QSpinBox>(*window, cmd::kFastSpeed)->value(), 300);

  // Folder: only a folder that exists is stored.
  const struct {
    std::string folder;
    bool stored;
  } folders[] = {{home_.File("missing"), false}, {home_.File("data"), true}};
  for (const auto& f : folders) {
    test::LModalDriver driver;
    driver.Handle([&](QWidget& dialog) {
      dialog.findChild<QLineEdit*>(QStringLiteral("209"))->setText(QString::fromStdString(f.folder));
      test::PressButton(dialog, QStringLiteral("1"));
    });
    window->Command(cmd::kFolderSettings);
    // The stored default equals the entered folder only for the one that exists.
    EXPECT_EQ(Get(store_, settings::kDefaultRecordFolder) == f.folder, f.stored) << f.folder;
  }
}

TEST_F(FindPlayWindowTest, AFileGoneSinceTheSearchIsReportedWhenPlayed) {
  MakeThree();
  auto window = Open();
  // In extended selection, setting the current item also selects it, so the selection is cleared
  // to keep only the focus.
  window->List()->setCurrentItem(window->List()->topLevelItem(1));
  window->List()->clearSelection();
  const std::string path = Path("Take 10.wav");
  // The file is removed after the search, so its row remains listed.
  ASSERT_EQ(unlink(path.c_str()), 0);
  test::LModalDriver driver;
  // Queues the button text to press in the next message box.
  driver.Answer("확인");
  // Play needs a selection, so no message box appears and the queued answer stays pending.
  window->Command(cmd::kPlay);  // nothing selected: play needs a selection
  EXPECT_EQ(driver.Seen().size(), 0u);
  window->List()->topLevelItem(1)->setSelected(true);
  window->Command(cmd::kPlay);
  ASSERT_EQ(driver.Seen().size(), 1u);
  // The title contains two spaces as shown.
  EXPECT_EQ(driver.Seen()[0].title.toStdString(), "Aurivo  오디오 스트림 녹화기");
  EXPECT_EQ(driver.Seen()[0].text.toStdString(), path + " 경로에서 파일 찾을 수 없음");
  // A missing file opens no play dialog.
  EXPECT_EQ(window->PlayDialog(), nullptr);
}

TEST_F(FindPlayWindowTest, BackupPostsItsCompletionToTheOwner) {
  MakeThree();
  const std::string out = home_.File("backup");
  ASSERT_TRUE(CreateFolderPath(out));
  // The owner target is registered on the same queue the window posts to.
  OwnerTarget owner(queue_);
  auto window = Open(&owner);
  // In logical order row 0 is "take 9", the 10 s take.
  window->List()->topLevelItem(0)->setSelected(true);
  test::LModalDriver driver;
  driver.Handle([&](QWidget& dialog) {
    EXPECT_EQ(dialog.windowTitle().toStdString(), "오디오 백업");
    dialog.findChild<QRadioButton*>(QStringLiteral("105"))->setChecked(true);
    dialog.findChild<QLineEdit*>(QStringLiteral("109"))->setText(QString::fromStdString(out));
    // Combo index 4 is read back from the store below as the compression setting.
    dialog.findChild<QComboBox*>(QStringLiteral("115"))->setCurrentIndex(4);
    test::PressButton(dialog, QStringLiteral("1"));
  });
  // Answers the overwrite confirmation that follows the backup dialog.
  driver.Answer("백업");  // "이전의 모든 백업들은 덮어쓰기될 것입니다. …"
  window->Command(cmd::kBackup);
  // Every queued answer was used.
  EXPECT_EQ(driver.Pending(), 0u);
  // The backup dialog is seen first and the confirmation second.
  ASSERT_GE(driver.Seen().size(), 2u);
  EXPECT_EQ(driver.Seen()[1].title.toStdString(), "파일들은 덮어쓰기 될 것임");
  // The 10 s take is written to the backup folder under its own name.
  EXPECT_EQ(LengthMs(out + "/take 9.wav"), 10000);
  // The completion arrives through the queue and the Qt pump, so the loop runs until the owner has
  // it.
  ASSERT_TRUE(test::RunLoopUntil([&] { return !owner.messages.empty(); }, 3000));
  // Exactly one message, with this code, reaches the owner.
  EXPECT_EQ(owner.messages, std::vector<uint32_t>{40858});
  EXPECT_EQ(Get(store_, settings::kBackupCompression), 4);
  EXPECT_EQ(Get(store_, settings::kBackupCompressFolder), out);
}

// Next and previous track as the play dialog asks for them (0x80CB, 0x80CC).
TEST_F(FindPlayWindowTest, NextAndPreviousTrackFollowTheList) {
  // Real playback needs the private sound server.
  if (!server_.Running()) GTEST_SKIP() << "pulseaudio cannot start here";
  MakeThree();
  auto window = Open();
  // Logical order, so row index maps to a name.
  const Names order = NameColumn(*window);  // take 9, Take 10, Take 100
  const struct {
    int startRow;
    unsigned message;
    int playedRow;
  } cases[] = {{0, 0x80CB, 1}, {1, 0x80CB, 2}, {2, 0x80CB, 2}, {2, 0x80CC, 1}, {0, 0x80CC, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.startRow) + " " + std::to_string(c.message));
    // The current row picks what Play starts.
    window->List()->setCurrentItem(window->List()->topLevelItem(c.startRow));
    window->Command(cmd::kPlay);
    ASSERT_NE(window->PlayDialog(), nullptr);
    EXPECT_EQ(window->PlayingPath(), Path(order[size_t(c.startRow)] + ".wav"));
    // Each play dialog opened from this window is expected to carry these owner flags.
    EXPECT_EQ(window->PlayDialog()->Model().OwnerFlags(), 0xE1u);
    // The dialog's request is sent to the window as a command number.
    window->Command(int(c.message));
    EXPECT_EQ(window->PlayingPath(), Path(order[size_t(c.playedRow)] + ".wav"));
    // The list's current row follows the track that is now playing.
    EXPECT_EQ(window->List()->currentItem(), window->List()->topLevelItem(c.playedRow));
  }
  // The dialog's own end button, pressed twice, reaches the next row.
  window->List()->setCurrentItem(window->List()->topLevelItem(0));
  window->Command(cmd::kPlay);
  // The end button is only pressed once playback is running.
  ASSERT_TRUE(test::RunLoopUntil([&] { return window->PlayDialog()->Model().Playing(); }, 5000));
  // A QPointer becomes null if the dialog is deleted after the first press, which ends the loop.
  QPointer<LPlayDlgModeless> first = window->PlayDialog();
  for (int press = 0; press < 2 && first; ++press)
    test::PressButton(*first, QString::number(play_control::kEnd));
  // The second press moves playback to row 1.
  EXPECT_TRUE(test::RunLoopUntil([&] { return window->PlayingPath() == Path(order[1] + ".wav"); }, 3000));
}

// The user's path: Find & Play from the main window, a recording found by
// text, date and duration, played at normal, fast and slow speed (each
// speed change going on from where playback was), renamed, backed up to
// MP3 through the backup dialog, and moved to the trash.
TEST_F(FindPlayWindowTest, FromTheMainWindowFindPlayRenameBackUpAndTrash) {
  if (!server_.Running()) GTEST_SKIP() << "pulseaudio cannot start here";
  // The MP3 recording and backup need the lame encoder.
  if (!test::HaveProgram("lame")) GTEST_SKIP() << "lame is not installed";
  MakeThree();
  // An 8 s MP3 next to the three WAVs.
  ASSERT_TRUE(test::WriteMp3(Path("Interview.mp3"), 8.0));
  const std::string out = home_.File("backup");
  ASSERT_TRUE(CreateFolderPath(out));
  // The activity log lives in the private home.
  LActivityLog log{home_.File("logs")};
  // The main window shares the queue and the store with everything the test reads.
  LMainWindow main(queue_, store_, log);
  main.Begin();
  main.RestorePlacement();

  test::LModalDriver driver;
  // An ASSERT inside the handler returns only from the lambda, so this flag proves that the walk
  // reached its end.
  bool walked = false;
  driver.Handle([&](QWidget& modal) {
    // The modal the main window opens must be the Find & Play window itself.
    auto* window = qobject_cast<LFindPlayWindow*>(&modal);
    ASSERT_NE(window, nullptr);
    window->activateWindow();
    test::RunLoopUntil([&] { return window->isActiveWindow(); }, 2000);
    QTreeWidget* list = window->List();
    // The three WAVs plus the MP3.
    ASSERT_EQ(window->Rows().size(), 4u);

    // Find: the name, today's date, at least 0:00:05.
    Control<QCheckBox>(*window, cmd::kUseText)->click();
    Control<QLineEdit>(*window, cmd::kText)->setText(QStringLiteral("view"));
    Control<QCheckBox>(*window, cmd::kUseDates)->click();
    // At least 5 s: the 8 s MP3 passes. The name text "view" already leaves it alone.
    Control<QComboBox>(*window, cmd::kDurationMode)->setCurrentIndex(2);
    Control<QLineEdit>(*window, cmd::kSeconds)->setText(QStringLiteral("5"));
    ASSERT_EQ(ListNames(*window), Names{"Interview"});
    // 8 s shows as 0:00:08.
    EXPECT_EQ(list->topLevelItem(0)->text(1).toStdString(), "0:00:08");
    EXPECT_EQ(list->topLevelItem(0)->text(2).toStdString(), ".mp3");
    EXPECT_EQ(window->StatusText().toStdString(), "1 레코딩이 발견됨");

    // Play at normal speed (F9).
    list->setFocus();
    QTest::keyClick(list, Qt::Key_F9);
    ASSERT_NE(window->PlayDialog(), nullptr);
    // Normal play stores speed 100.
    EXPECT_EQ(Get(store_, settings::kCurrentSpeed), 100);
    // The loop waits until playback passes 1.5 s, so the speed changes below have a position to
    // continue from.
    ASSERT_TRUE(test::RunLoopUntil([&] { return window->PlayDialog()->Model().PositionMs() > 1500; }, 8000));
    // Page 1 is the one shown in the screenshot.
    Control<QTabWidget>(*window, cmd::kTabs)->setCurrentIndex(1);
    test::SaveScreenshot(*window, QStringLiteral("findplay-window"));

    // Ctrl+F: fast, from where it was; Ctrl+L: slow, from there on.
    const struct {
      Qt::Key key;
      int speed;
    } speeds[] = {{Qt::Key_F, 150}, {Qt::Key_L, 50}};
    for (const auto& s : speeds) {
      SCOPED_TRACE(s.speed);
      // Kept to show that a new dialog replaces the old one.
      QPointer<LPlayDlgModeless> before = window->PlayDialog();
      QTest::keyClick(list, s.key, Qt::ControlModifier);
      EXPECT_EQ(Get(store_, settings::kCurrentSpeed), s.speed);
      // The position reached is stored as the start offset. After at least 1.5 s of playback it
      // must exceed 1000 ms.
      const int offset = Get(store_, settings::kPlayOffset);
      EXPECT_GT(offset, 1000);
      ASSERT_NE(window->PlayDialog(), nullptr);
      EXPECT_NE(window->PlayDialog(), before.data()) << "a new dialog plays";
      ASSERT_TRUE(test::RunLoopUntil([&] { return window->PlayDialog()->Model().Playing(); }, 5000));
      // The new dialog starts at the stored offset, allowing 50 ms of tolerance.
      EXPECT_GE(window->PlayDialog()->Model().PositionMs(), offset - 50);
      // Playback must then move at least 300 ms past the offset.
      ASSERT_TRUE(test::RunLoopUntil(
          [&] { return window->PlayDialog()->Model().PositionMs() > offset + 300; }, 8000));
    }
    // F9 again plays the recording from its beginning at normal speed.
    QTest::keyClick(list, Qt::Key_F9);
    EXPECT_EQ(Get(store_, settings::kCurrentSpeed), 100);
    // F9 always starts from 0.
    EXPECT_EQ(window->PlayStartOffsetMs(), 0);

    // Rename in place (F2, type, Enter).
    QTest::keyClick(list, Qt::Key_F2);
    // Starting the rename closes the play dialog first.
    EXPECT_EQ(window->PlayDialog(), nullptr) << "nothing holds the file while it is renamed";
    // The in-place editor is a line edit inside the list's viewport.
    auto* editor = list->viewport()->findChild<QLineEdit*>();
    ASSERT_NE(editor, nullptr);
    // Only the name is typed. The file keeps its .mp3 extension, as checked below.
    editor->setText(QStringLiteral("Interview 2024"));
    QTest::keyClick(editor, Qt::Key_Return);
    // The rename completes through the loop, so the test waits for the new name in the list.
    ASSERT_TRUE(test::RunLoopUntil([&] { return ListNames(*window) == Names{"Interview 2024"}; }, 3000));
    const std::string renamed = Path("Interview 2024.mp3");
    EXPECT_TRUE(PathExists(renamed));
    EXPECT_FALSE(PathExists(Path("Interview.mp3")));

    // Back up to MP3 128 kbit/s in a folder.
    driver.Handle([&](QWidget& dialog) {
      EXPECT_EQ(dialog.windowTitle().toStdString(), "오디오 백업");
      dialog.findChild<QRadioButton*>(QStringLiteral("105"))->setChecked(true);
      dialog.findChild<QLineEdit*>(QStringLiteral("109"))->setText(QString::fromStdString(out));
      // Combo index 2 is the MP3 128 kbit/s choice named above.
      dialog.findChild<QComboBox*>(QStringLiteral("115"))->setCurrentIndex(2);
      test::SaveScreenshot(dialog, QStringLiteral("backup-dialog"));
      test::PressButton(dialog, QStringLiteral("1"));
    });
    // Answers the overwrite confirmation.
    driver.Answer("백업");
    // The modal dialogs may leave focus elsewhere, and shortcuts reach only the active window.
    window->activateWindow();
    ASSERT_TRUE(test::RunLoopUntil([&] { return window->isActiveWindow(); }, 2000));
    QTest::keyClick(list, Qt::Key_G, Qt::ControlModifier);
    EXPECT_EQ(driver.Pending(), 0u);
    const int64_t length = LengthMs(out + "/Interview 2024.mp3");
    // The MP3 copy must be 8 s long, within 100 ms.
    EXPECT_NEAR(double(length), 8000.0, 100.0);

    // Delete: the recording goes to the trash.
    window->activateWindow();
    ASSERT_TRUE(test::RunLoopUntil([&] { return window->isActiveWindow(); }, 2000));
    // Answers the delete confirmation.
    driver.Answer("삭제");
    QTest::keyClick(list, Qt::Key_Delete, Qt::ControlModifier);
    EXPECT_EQ(driver.Pending(), 0u);
    EXPECT_FALSE(PathExists(renamed));
    // The trash lives under XDG_DATA_HOME, which is home/data, in the freedesktop layout: the file
    // goes to files/ and a .trashinfo record goes to info/.
    EXPECT_TRUE(PathExists(home_.File("data/Trash/files/Interview 2024.mp3")));
    const std::string info = test::ReadFileText(home_.File("data/Trash/info/Interview 2024.mp3.trashinfo"));
    // The info file records the original path in encoded form.
    EXPECT_NE(info.find("Path=" + EncodeTrashPath(renamed)), std::string::npos) << info;
    EXPECT_TRUE(window->Rows().empty());
    EXPECT_EQ(window->StatusText().toStdString(), "0 레코딩들이 발견됨");
    walked = true;
    // Esc closes the window, which ends the modal command started below.
    QTest::keyClick(list, Qt::Key_Escape);
  });
  // Opens the Find & Play window as a modal. The handler above walks the whole path before Command
  // returns.
  main.Command(307);
  EXPECT_TRUE(walked);
  EXPECT_EQ(driver.Pending(), 0u);
  // Afterwards no dialog is open, and the main window no longer holds the Find & Play window.
  EXPECT_FALSE(main.Control().DialogOpen());
  EXPECT_EQ(main.FindPlay(), nullptr);
}

}  // namespace
}  // namespace aurivo
