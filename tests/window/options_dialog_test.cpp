// The recording options dialog on the offscreen platform: the controls and
// what they start with, the enabling rule, the checks on OK with their
// message boxes, what OK saves and what Cancel leaves, the folder browser,
// and the microphone list from a private sound server.
#include "app/window/OptionsDialog.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QTabWidget>
#include <QTimer>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>

#include "app/core/SettingsKeys.h"
#include "app/models/OptionsModel.h"
#include "app/window/ToolkitTexts.h"
#include "platform/RegistryFile.h"
#include "support/PulseServer.h"
#include "support/ScriptedCapture.h"
#include "support/TempDir.h"
#include "window/support/ModalDriver.h"

namespace aurivo {
namespace {

using test::LModalDriver;
using test::LSeenModal;
using test::PressButton;

namespace id = options_control;

// Builds the QString from the view's pointer and explicit length, so the text need not end in a
// null byte, and multibyte Korean paths survive as UTF-8.
QString Q(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

// Looks up a dialog control by its object name, which is the decimal control number, e.g. 5
// becomes "5". A missing control records a failure that names the number, and the caller gets
// nullptr.
template <class Widget>
Widget* Control(QWidget& dialog, int control) {
  auto* widget = dialog.findChild<Widget*>(QString::number(control));
  EXPECT_NE(widget, nullptr) << "control " << control;
  return widget;
}


// The message boxes among the modal windows a driver saw (the dialog itself
// shows up there too, between the boxes).
std::vector<LSeenModal> Boxes(const std::vector<LSeenModal>& seen) {
  // Keeps the order the driver saw the windows in. Every window whose title differs from the
  // dialog's counts as a box, so other modal windows would be kept here as well.
  std::vector<LSeenModal> boxes;
  for (const LSeenModal& modal : seen)
    if (modal.title != QStringLiteral("Aurivo 옵션")) boxes.push_back(modal);
  return boxes;
}

// LModalDriver tells modal windows apart by address, and two boxes opened one
// right after the other from the same function may share one. This answers
// the box that follows `previous`: it waits until `previous` is gone and a
// box is up, presses `button` on it, then runs `then` on the modal window
// that is left (the dialog).
void AnswerFollowingBox(QWidget& previous, const QString& button, std::vector<LSeenModal>* seen,
                        std::function<void(QWidget&)> then) {
  // The timer is parented to the application, not to `previous` or the box, so it survives both.
  // It removes itself with deleteLater once `then` has been queued.
  auto* poll = new QTimer(qApp);
  // The QPointer becomes null only when `previous` is destroyed. Merely hiding the earlier box is
  // not enough to move on.
  QPointer<QWidget> gone(&previous);
  // The timeout lambda is copied by value, so the answered flag lives in shared storage to carry
  // across ticks.
  auto answered = std::make_shared<bool>(false);
  QObject::connect(poll, &QTimer::timeout, poll, [=] {
    QWidget* modal = QApplication::activeModalWidget();
    // Waits until the earlier box is destroyed and some modal window is visible. Any other tick
    // does nothing.
    if (!gone.isNull() || !modal || !modal->isVisible()) return;
    auto* box = qobject_cast<QMessageBox*>(modal);
    // First phase: the first message box that comes up is recorded and answered once. The press is
    // queued to the event loop, so this poll handler returns before the box closes.
    if (!*answered && box) {
      *answered = true;
      seen->push_back({box->windowTitle(), box->text()});
      QTimer::singleShot(0, box, [box, button] { PressButton(*box, button); });
    } else if (*answered && !box) {
      poll->deleteLater();
      QTimer::singleShot(0, modal, [modal, then] { then(*modal); });
    }
  });
  // Checks every 10 ms until both phases are done.
  poll->start(10);
}

// Gives each test its own temporary directory, a settings store on files in it, and a scripted
// capture device.
class OptionsDialogTest : public testing::Test {
protected:
  // Overwrites any inherited values, so the default folder and codec file are created inside this
  // test's directory.
  void SetUp() override {
    // The default recordings folder and WavCodec.wff live below these.
    setenv("XDG_DATA_HOME", dir_.File("data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", dir_.File("config").c_str(), 1);
  }
  // Cleared so that tests run later in the same process do not inherit this test's directories.
  void TearDown() override {
    unsetenv("XDG_DATA_HOME");
    unsetenv("XDG_CONFIG_HOME");
  }

  // Runs the dialog over the queued answers. A window still open after 20 s
  // is closed, so a test that waits for a box that never comes fails
  // instead of hanging.
  bool Run(LCaptureDevice& capture) {
    // The guard lives on the stack, so it dies when Run returns and cannot fire during a later
    // test.
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [] {
      ADD_FAILURE() << "a modal window was left open";
      // Rejects every visible top-level QDialog, message boxes included. This unwinds nested modal
      // loops, so RunOptions returns instead of blocking.
      for (QWidget* window : QApplication::topLevelWidgets())
        if (auto* dialog = qobject_cast<QDialog*>(window); dialog && dialog->isVisible()) dialog->reject();
    });
    guard.start(20000);
    // No parent window. The tests treat true as OK having saved and false as the dialog ending
    // without saving.
    return RunOptions(nullptr, store_, capture);
  }
  bool Run() { return Run(capture_); }

  // The ASSERTs stop only this helper on failure, not the calling test.
  void StoreSettings(std::string_view folder, int format, bool logvault, std::string_view server,
                     std::string_view code) {
    using namespace settings;
    ASSERT_TRUE(Set(store_, kRecordingsFolder, folder));
    ASSERT_TRUE(Set(store_, kRecordingFormat, format));
    ASSERT_TRUE(Set(store_, kRecordToLogvault, logvault));
    ASSERT_TRUE(Set(store_, kLogvaultServer, server));
    ASSERT_TRUE(Set(store_, kLogvaultCode, code));
  }

  // The registry file is read again on each call, so comparing two snapshots shows whether
  // anything in it was written.
  std::string Registry() const { return test::ReadFileText(dir_.File("registry.txt")); }

  std::string MakeFolder(const std::string& name) const {
    const std::string path = dir_.File(name);
    std::filesystem::create_directories(path);
    return path;
  }

  test::TempDir dir_;
  // Two file-backed registries with different flags. The tests compare and read back only
  // registry.txt.
  LSettingsStore store_{std::make_shared<LRegistryFile>(dir_.File("registry.txt"), true),
                        std::make_shared<LRegistryFile>(dir_.File("machine.txt"), false)};
  // A fresh shared state gives a capture list whose only microphone entry is the default input, as
  // the first test checks.
  test::ScriptedCaptureDevice capture_{std::make_shared<test::ScriptedCaptureDevice::Shared>()};
};

TEST_F(OptionsDialogTest, ShowsTheStoredSettingsUnderTheirTexts) {
  // Shown as stored; the folder is only checked on OK (and looks tidy in the
  // screenshot).
  const std::string folder = "/home/user/음악/녹음";
  // The folder need not exist, since it is only checked on OK. The server text holds two hosts
  // separated by a semicolon and is shown unchanged.
  StoreSettings(folder, kRecordingFormatMp3, false, "lv1.example.com;lv2.example.com", "비밀-123");
  LModalDriver driver;
  driver.Handle([&](QWidget& dialog) {
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Aurivo 옵션"));
    auto* tabs = dialog.findChild<QTabWidget*>();
    ASSERT_NE(tabs, nullptr);
    ASSERT_EQ(tabs->count(), 1);
    EXPECT_EQ(tabs->tabText(0), QStringLiteral("일반"));

    struct Row {
      int control;
      const char* text;
    };
    // Each row pairs a control number with the exact label text it must show. The control number
    // is streamed on failure to tell the rows apart.
    for (const Row row : {Row{id::kFolderLabel, "레코딩 폴더:"}, Row{id::kFormatLabel, "출력 형식:"},
                          Row{id::kServerLabel, "Logvault 서버:"}, Row{id::kCodeLabel, "Logvault 액세스 코드:"},
                          Row{id::kMicrophoneLabel, "마이크 입력 장치:"}})
      EXPECT_EQ(Control<QLabel>(dialog, row.control)->text(), QString::fromUtf8(row.text)) << row.control;
    for (const Row row : {Row{id::kFolderBrowse, "..."}, Row{id::kEncoderSettings, "설정 변경..."},
                          Row{id::kLogvaultCheck, "Logvault 멀티라인 통화 기록 시스템에 레코딩"}})
      EXPECT_EQ(Control<QAbstractButton>(dialog, row.control)->text(), QString::fromUtf8(row.text)) << row.control;
    for (const Row row : {Row{id::kRecordingGroup, "레코딩"}, Row{id::kDeviceGroup, "장치"}})
      EXPECT_EQ(Control<QGroupBox>(dialog, row.control)->title(), QString::fromUtf8(row.text)) << row.control;
    EXPECT_TRUE(Control<QLabel>(dialog, id::kLogvaultLink)->text().contains(QStringLiteral(" Logvault에 대해 자세히 보기")));
    // The dialog buttons are found by an object name equal to their caption.
    for (const char* caption : {"확인", "취소", "도움말"})
      EXPECT_NE(dialog.findChild<QPushButton*>(QString::fromUtf8(caption)), nullptr) << caption;

    EXPECT_EQ(Control<QLineEdit>(dialog, id::kFolderEdit)->text(), Q(folder));
    auto* format = Control<QComboBox>(dialog, id::kFormatList);
    ASSERT_EQ(format->count(), 2);
    EXPECT_EQ(format->itemText(0), QStringLiteral("wav"));
    EXPECT_EQ(format->itemText(1), QStringLiteral("mp3"));
    // The list order matches the format constants: wav at index 0 and mp3 at index 1, so the
    // stored constant is the index.
    EXPECT_EQ(format->currentIndex(), kRecordingFormatMp3);
    EXPECT_FALSE(Control<QCheckBox>(dialog, id::kLogvaultCheck)->isChecked());
    EXPECT_EQ(Control<QLineEdit>(dialog, id::kServerEdit)->text(), QStringLiteral("lv1.example.com;lv2.example.com"));
    auto* code = Control<QLineEdit>(dialog, id::kCodeEdit);
    EXPECT_EQ(code->text(), QStringLiteral("비밀-123"));
    EXPECT_EQ(code->echoMode(), QLineEdit::Password);
    // The streaming entry of the capture list is not offered as a microphone.
    auto* microphone = Control<QComboBox>(dialog, id::kMicrophoneList);
    // The scripted device's list holds the default input and the streaming entry, and only the
    // default input is offered here.
    ASSERT_EQ(microphone->count(), 1);
    EXPECT_EQ(microphone->itemText(0), Q(kDefaultInputName));

    test::SaveScreenshot(dialog, QStringLiteral("options-dialog"));
    PressButton(dialog, QStringLiteral("취소"));
  });
  // Cancel makes Run return false. A pending count of zero confirms that every queued handler ran.
  EXPECT_FALSE(Run());
  EXPECT_EQ(driver.Pending(), 0u);
}

TEST_F(OptionsDialogTest, LogvaultCheckBoxSwitchesBetweenFolderAndServerControls) {
  // Stored with Logvault on, so the dialog starts with the server fields enabled and the folder
  // fields disabled.
  StoreSettings(MakeFolder("rec"), kRecordingFormatWav, true, "", "");
  LModalDriver driver;
  driver.Handle([&](QWidget& dialog) {
    const auto expectEnabled = [&](bool logvault, const char* when) {
      for (int control : {id::kFolderEdit, id::kFolderBrowse, id::kFormatList, id::kEncoderSettings})
        EXPECT_EQ(Control<QWidget>(dialog, control)->isEnabled(), !logvault) << control << " " << when;
      for (int control : {id::kServerEdit, id::kCodeEdit})
        EXPECT_EQ(Control<QWidget>(dialog, control)->isEnabled(), logvault) << control << " " << when;
    };
    auto* check = Control<QCheckBox>(dialog, id::kLogvaultCheck);
    EXPECT_TRUE(check->isChecked());
    expectEnabled(true, "as stored");
    // click() goes through the button's signals the way a user's click does, so the enabling rule
    // is exercised.
    check->click();
    expectEnabled(false, "cleared");
    // A format change while Logvault is off must not re-enable or disable anything.
    Control<QComboBox>(dialog, id::kFormatList)->setCurrentIndex(kRecordingFormatMp3);
    expectEnabled(false, "after a format change");
    check->click();
    expectEnabled(true, "checked again");
    PressButton(dialog, QStringLiteral("취소"));
  });
  EXPECT_FALSE(Run());
}

// Both Logvault fields empty: the server is reported first, then, once it is
// filled, the access code; each box leaves the focus in its field and saves
// nothing.
TEST_F(OptionsDialogTest, EmptyLogvaultFieldsAreReportedServerFirst) {
  StoreSettings(MakeFolder("rec"), kRecordingFormatWav, true, "", "");
  // A snapshot of the registry file, compared at the end to prove that neither failed OK wrote
  // anything.
  const std::string before = Registry();
  LModalDriver driver;
  // The windows come in this order: dialog, box, dialog, box, dialog. Each failed OK returns to
  // the dialog instead of closing it.
  driver.Handle([](QWidget& dialog) { PressButton(dialog, QStringLiteral("확인")); });
  driver.Answer(QStringLiteral("확인"));
  driver.Handle([](QWidget& dialog) {
    // After the first box, the focus sits in the server field that the box complained about.
    EXPECT_EQ(dialog.focusWidget(), Control<QWidget>(dialog, id::kServerEdit));
    Control<QLineEdit>(dialog, id::kServerEdit)->setText(QStringLiteral("lv.example.com"));
    PressButton(dialog, QStringLiteral("확인"));
  });
  driver.Answer(QStringLiteral("확인"));
  driver.Handle([](QWidget& dialog) {
    // With the server filled, the second check fails on the code, and the focus moves to the code
    // field.
    EXPECT_EQ(dialog.focusWidget(), Control<QWidget>(dialog, id::kCodeEdit));
    PressButton(dialog, QStringLiteral("취소"));
  });
  EXPECT_FALSE(Run());
  const auto boxes = Boxes(driver.Seen());
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].title, QStringLiteral("잘못된 항목"));
  EXPECT_EQ(boxes[0].text, QStringLiteral("Logvault 서버 세부 정보를 입력하십시오."));
  EXPECT_EQ(boxes[1].title, QStringLiteral("잘못된 항목"));
  EXPECT_EQ(boxes[1].text, QStringLiteral("Logvault 액세스 코드 세부 정보를 입력하십시오."));
  // Neither failed OK wrote anything.
  EXPECT_EQ(Registry(), before);
}

// With the Logvault recorder chosen the folder edit is disabled, yet a
// missing folder is still caught; "취소" keeps the dialog and makes nothing.
TEST_F(OptionsDialogTest, DisabledFolderIsStillChecked) {
  // A path under the temporary directory that is never created, with a non-ASCII name.
  const std::string missing = dir_.File("없는 폴더");
  StoreSettings(missing, kRecordingFormatWav, true, "lv.example.com", "1234");
  const std::string before = Registry();
  LModalDriver driver;
  driver.Handle([](QWidget& dialog) {
    EXPECT_FALSE(Control<QWidget>(dialog, id::kFolderEdit)->isEnabled());
    PressButton(dialog, QStringLiteral("확인"));
  });
  // The folder box offers "제작" to make the folder. "취소" refuses it.
  driver.Handle([](QWidget& box) {
    EXPECT_NE(box.findChild<QPushButton*>(QStringLiteral("제작")), nullptr);
    PressButton(box, QStringLiteral("취소"));
  });
  // Refusing returns to the dialog, which stays open until it is cancelled.
  driver.Handle([](QWidget& dialog) { PressButton(dialog, QStringLiteral("취소")); });
  EXPECT_FALSE(Run());
  const auto boxes = Boxes(driver.Seen());
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].title, QStringLiteral("잘못된 폴더"));
  EXPECT_EQ(boxes[0].text,
            QStringLiteral("귀하가 선택한 기본 레코딩 폴더는 %1 존재하지 않습니다. 지금 만들시겠습니까?").arg(Q(missing)));
  // Refusal must leave the disk untouched as well as the registry.
  EXPECT_FALSE(std::filesystem::exists(missing));
  EXPECT_EQ(Registry(), before);
}

// A missing folder under a missing parent is not made in one step: the
// dialog says it cannot be made and stays open.
TEST_F(OptionsDialogTest, FolderUnderAMissingParentCannotBeMade) {
  StoreSettings(MakeFolder("rec"), kRecordingFormatWav, false, "", "");
  const std::string before = Registry();
  // Neither "parent" nor "child" exists, so making the folder needs two levels.
  const std::string missing = dir_.File("parent/child");
  std::vector<LSeenModal> following;
  bool cancelled = false;
  LModalDriver driver;
  driver.Handle([&](QWidget& dialog) {
    Control<QLineEdit>(dialog, id::kFolderEdit)->setText(Q(missing));
    PressButton(dialog, QStringLiteral("확인"));
  });
  driver.Handle([&](QWidget& box) {
    // Set up before "제작" is pressed, because the "cannot make" box may open at the ask box's
    // address, and the driver could not tell the two boxes apart.
    AnswerFollowingBox(box, QStringLiteral("확인"), &following, [&](QWidget& dialog) {
      cancelled = PressButton(dialog, QStringLiteral("취소"));
    });
    // Pressing "제작" makes the dialog try to create the folder. That fails here, and the following
    // box reports it.
    PressButton(box, QStringLiteral("제작"));
  });
  EXPECT_FALSE(Run());
  EXPECT_TRUE(cancelled);
  ASSERT_EQ(following.size(), 1u);
  EXPECT_EQ(following[0].title, QStringLiteral("폴더를 만들 수 없습니다."));
  EXPECT_EQ(following[0].text, QStringLiteral("폴더 %1 만들 수 없습니다.").arg(Q(missing)));
  // The parent was not created either, so creation does not build missing parents.
  EXPECT_FALSE(std::filesystem::exists(dir_.File("parent")));
  EXPECT_EQ(Registry(), before);
}

TEST_F(OptionsDialogTest, CancelLeavesEverySettingAsItWas) {
  StoreSettings(MakeFolder("rec"), kRecordingFormatWav, false, "old.example.com", "old");
  const std::string before = Registry();
  LModalDriver driver;
  driver.Handle([&](QWidget& dialog) {
    // The other folder really exists, so no folder box would appear even on OK; only Cancel is
    // tested here.
    Control<QLineEdit>(dialog, id::kFolderEdit)->setText(Q(MakeFolder("other")));
    Control<QComboBox>(dialog, id::kFormatList)->setCurrentIndex(kRecordingFormatMp3);
    Control<QCheckBox>(dialog, id::kLogvaultCheck)->click();
    Control<QLineEdit>(dialog, id::kServerEdit)->setText(QStringLiteral("new.example.com"));
    Control<QLineEdit>(dialog, id::kCodeEdit)->setText(QStringLiteral("new"));
    PressButton(dialog, QStringLiteral("취소"));
  });
  EXPECT_FALSE(Run());
  EXPECT_EQ(Registry(), before);
}

// OK after "제작": the folder is made and every key of the page is written,
// the microphone choice with the channel value it was stored with.
TEST_F(OptionsDialogTest, OkMakesTheFolderAndSavesEveryKey) {
  StoreSettings(MakeFolder("rec"), kRecordingFormatWav, false, "", "");
  // The stored device name is absent from the capture list, while channel value 3 should outlive
  // the name.
  ASSERT_TRUE(Set(store_, settings::kRecordInDevice, LSoundDeviceChoice{"Gone Device", 3}));
  const std::string folder = dir_.File("새 녹음");
  LModalDriver driver;
  driver.Handle([&](QWidget& dialog) {
    Control<QLineEdit>(dialog, id::kFolderEdit)->setText(Q(folder));
    Control<QComboBox>(dialog, id::kFormatList)->setCurrentIndex(kRecordingFormatMp3);
    Control<QCheckBox>(dialog, id::kLogvaultCheck)->click();
    Control<QLineEdit>(dialog, id::kServerEdit)->setText(QStringLiteral("lv.example.com:7070"));
    Control<QLineEdit>(dialog, id::kCodeEdit)->setText(QStringLiteral("코드 42"));
    PressButton(dialog, QStringLiteral("확인"));
  });
  // Agrees to make the missing folder, so OK can go on to save.
  driver.Answer(QStringLiteral("제작"));
  EXPECT_TRUE(Run());
  EXPECT_TRUE(std::filesystem::is_directory(folder));

  struct Row {
    std::string_view section;
    std::string_view key;
    std::string expected;
  };
  // The folder is written under two sections. The unknown stored device is saved as the default
  // input, with its channel value 3 kept, and mp3 is written as "1".
  for (const Row& row : {Row{"Settings", "RecordingsFolder", folder}, Row{"FindPlay", "DefaultRecordFolder", folder},
                         Row{"Settings", "RecordInDeviceName", std::string(kDefaultInputName)},
                         Row{"Settings", "RecordInDeviceNameChannel", "3"}, Row{"Settings", "RecordingFormat", "1"},
                         Row{"Settings", "RecordToLogvault", "1"},
                         Row{"Settings", "LogvaultServer", "lv.example.com:7070"},
                         Row{"Settings", "LogvaultCode", "코드 42"}})
    EXPECT_EQ(store_.GetText(row.section, row.key, "(missing)"), row.expected) << row.section << "/" << row.key;
}

// The settings read texts of up to 259 UTF-16 units; the Logvault fields take
// no more, so a long server list is not saved only to read back as empty.
TEST_F(OptionsDialogTest, LogvaultFieldsHoldNoMoreThanTheSettingsReadBack) {
  StoreSettings(MakeFolder("rec"), kRecordingFormatWav, true, "", "");
  // Holds what each field shows after the long text is set, read back before OK.
  QString shown[2];
  LModalDriver driver;
  driver.Handle([&](QWidget& dialog) {
    const int fields[2] = {id::kServerEdit, id::kCodeEdit};
    for (int i = 0; i < 2; ++i) {
      auto* edit = Control<QLineEdit>(dialog, fields[i]);
      // "서버a" is 3 UTF-16 units, so 100 repeats make 300. The field keeps the first 259.
      edit->setText(QStringLiteral("서버a").repeated(100));
      shown[i] = edit->text();
    }
    PressButton(dialog, QStringLiteral("확인"));
  });
  EXPECT_TRUE(Run());
  // Both fields show exactly 259 units, which the settings can read back, and the store returns
  // the same text.
  for (const QString& text : shown) EXPECT_EQ(text.size(), 259);
  EXPECT_EQ(Q(Get(store_, settings::kLogvaultServer)), shown[0]);
  EXPECT_EQ(Q(Get(store_, settings::kLogvaultCode)), shown[1]);
}

// The browser opens at the folder in the edit (or the nearest folder above
// it that exists) and the chosen folder replaces the text.
TEST_F(OptionsDialogTest, FolderBrowserReplacesTheFolder) {
  const std::string start = MakeFolder("start");
  const std::string chosen = MakeFolder("chosen");
  struct Row {
    std::string inEdit;
    std::string opensAt;
  };
  // In the second row the edit names a folder two levels below an existing one. The browser falls
  // back to `start`, the nearest folder that exists.
  for (const Row& row : {Row{start, start}, Row{start + "/missing/deeper", start}}) {
    StoreSettings(row.inEdit, kRecordingFormatWav, false, "", "");
    QString title;
    QString openedAt;
    QString afterwards;
    LModalDriver driver;
    driver.Handle([](QWidget& dialog) { Control<QAbstractButton>(dialog, id::kFolderBrowse)->click(); });
    driver.Handle([&](QWidget& modal) {
      auto* browser = qobject_cast<QFileDialog*>(&modal);
      ASSERT_NE(browser, nullptr);
      title = browser->windowTitle();
      openedAt = browser->directory().absolutePath();
      // Picks the other folder in the browser before accepting it, so the edit must change from
      // what it held.
      browser->setDirectory(Q(chosen));
      // accept is invoked as a slot through the meta-object system, as the dialog's own button
      // would do.
      QMetaObject::invokeMethod(browser, "accept");
    });
    driver.Handle([&](QWidget& dialog) {
      afterwards = Control<QLineEdit>(dialog, id::kFolderEdit)->text();
      PressButton(dialog, QStringLiteral("취소"));
    });
    EXPECT_FALSE(Run());
    EXPECT_EQ(title, QStringLiteral("레코딩의 대상 폴더를 선택하십시오..."));
    EXPECT_EQ(openedAt, Q(row.opensAt)) << row.inEdit;
    EXPECT_EQ(afterwards, Q(chosen)) << row.inEdit;
  }
}

// The folder chooser is the toolkit's own dialog; its texts are Korean like
// the options dialog that opens it.
TEST_F(OptionsDialogTest, FolderChooserSpeaksKorean) {
  // Installed before the dialog opens, so the toolkit's own file dialog takes the Korean texts.
  InstallToolkitTexts();
  StoreSettings(MakeFolder("start"), kRecordingFormatWav, false, "", "");
  QStringList texts;
  LModalDriver driver;
  driver.Handle([](QWidget& dialog) { Control<QAbstractButton>(dialog, id::kFolderBrowse)->click(); });
  driver.Handle([&](QWidget& modal) {
    // Collects label texts, button texts and tooltips, the column headers of the visible item
    // views, and the file-type list's current text.
    for (const QLabel* label : modal.findChildren<QLabel*>()) texts << label->text();
    for (const QAbstractButton* button : modal.findChildren<QAbstractButton*>())
      texts << button->text() << button->toolTip();
    for (const QAbstractItemView* view : modal.findChildren<QAbstractItemView*>()) {
      // Hidden views and views without a model are skipped, so only the headers on show are
      // checked.
      if (!view->isVisible() || !view->model()) continue;
      for (int column = 0; column < view->model()->columnCount(); ++column)
        texts << view->model()->headerData(column, Qt::Horizontal).toString();
    }
    // Only the file-type list is read, picked out by the object name the toolkit's dialog gives
    // it.
    for (const QComboBox* list : modal.findChildren<QComboBox*>())
      if (list->objectName() == QStringLiteral("fileTypeCombo")) texts << list->currentText();
    QMetaObject::invokeMethod(&modal, "reject");
  });
  driver.Handle([](QWidget& dialog) { PressButton(dialog, QStringLiteral("취소")); });
  EXPECT_FALSE(Run());
  for (const char* expected : {"찾는 위치:", "폴더:", "파일 형식:", "선택(&C)", "취소", "뒤로", "상위 폴더", "새 폴더 만들기",
                               "목록 보기", "자세히 보기", "이름", "수정한 날짜"})
    EXPECT_TRUE(texts.contains(QString::fromUtf8(expected))) << expected << "\n" << texts.join(QLatin1Char('|')).toStdString();
  // Each text is a copy, so removing the mnemonic leaves the collected list unchanged.
  for (QString text : texts) {
    text.remove(QRegularExpression(QStringLiteral("\\(&.\\)")));  // Korean mnemonics: "선택(&C)"
    bool latin = false;
    // Flags any ASCII letter. The mnemonic is removed first, because the "C" in "선택(&C)" would
    // otherwise count.
    for (const QChar c : text) latin |= (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) || (c >= QLatin1Char('a') && c <= QLatin1Char('z'));
    EXPECT_FALSE(latin) << text.toStdString();
  }
}

// The model's checks alone, in order: which prompts come, what they say,
// whether anything is saved and whether the folder is there afterwards.
TEST(OptionsModel, ChecksRunInOrderAndSaveOnlyWhenAllPass) {
  // The folder states the model must tell apart: present, absent with its parent, absent with its
  // parent, a file in the way, and no path at all.
  enum class Folder { kExists, kMissing, kMissingParent, kRegularFile, kEmpty };
  struct Row {
    const char* name;
    bool logvault;
    const char* server;
    const char* code;
    Folder folder;
    bool create;                          // the answer to "잘못된 폴더"
    std::vector<std::string> prompts;     // "<control>|<title>|<text>" or "ask|<title>|<text>|<yes>|<no>"
    bool saved;
  };
  // "@" stands for the row's folder path and is filled in per row before comparing.
  const std::string ask = "ask|잘못된 폴더|귀하가 선택한 기본 레코딩 폴더는 @ 존재하지 않습니다. 지금 만들시겠습니까?|제작|취소";
  // The leading number is the control passed to Tell. The "cannot make" message carries control 0.
  const std::string cannot = "0|폴더를 만들 수 없습니다.|폴더 @ 만들 수 없습니다.";
  const std::vector<Row> rows = {
      {"server before code and folder", true, "", "", Folder::kMissing, true,
       {"119|잘못된 항목|Logvault 서버 세부 정보를 입력하십시오."}, false},
      {"code after server", true, "lv", "", Folder::kMissing, true,
       {"121|잘못된 항목|Logvault 액세스 코드 세부 정보를 입력하십시오."}, false},
      {"fields unused without Logvault", false, "", "", Folder::kExists, true, {}, true},
      {"folder made on agreement", true, "lv", "42", Folder::kMissing, true, {ask}, true},
      {"folder refused", false, "", "", Folder::kMissing, false, {ask}, false},
      {"parent missing", false, "", "", Folder::kMissingParent, true, {ask, cannot}, false},
      {"a file in the way", false, "", "", Folder::kRegularFile, true, {ask, cannot}, false},
      {"no folder at all", false, "", "", Folder::kEmpty, true, {ask, cannot}, false},
  };

  // Records each Tell and Ask in call order, in the same string form as the rows. Every Ask
  // returns the row's answer.
  class RecordingPrompts final : public LOptionsPrompts {
  public:
    explicit RecordingPrompts(bool create) : create_(create) {}
    void Tell(int control, std::string_view title, std::string_view text) override {
      said.push_back(std::to_string(control) + "|" + std::string(title) + "|" + std::string(text));
    }
    bool Ask(std::string_view title, std::string_view text, std::string_view yes, std::string_view no) override {
      said.push_back("ask|" + std::string(title) + "|" + std::string(text) + "|" + std::string(yes) + "|" +
                     std::string(no));
      return create_;
    }
    std::vector<std::string> said;

  private:
    bool create_;
  };

  for (const Row& row : rows) {
    test::TempDir dir;
    LSettingsStore store(std::make_shared<LRegistryFile>(dir.File("registry.txt"), true),
                         std::make_shared<LRegistryFile>(dir.File("machine.txt"), false));
    test::ScriptedCaptureDevice capture(std::make_shared<test::ScriptedCaptureDevice::Shared>());
    std::string folder;
    // The paths are built per row inside that row's own temporary directory. kEmpty leaves the
    // folder as an empty string.
    switch (row.folder) {
      case Folder::kExists: folder = dir.Path(); break;
      case Folder::kMissing: folder = dir.File("new"); break;
      case Folder::kMissingParent: folder = dir.File("a/b"); break;
      // A regular file sits at the folder path, so making a folder there must fail.
      case Folder::kRegularFile: folder = dir.File("file"); std::ofstream(folder) << "x"; break;
      case Folder::kEmpty: break;
    }
    LOptionsModel model(store, capture);
    // The microphone is left at the first list position. The format is always wav, since these
    // rows vary only the checks.
    LOptionsValues values{folder, kRecordingFormatWav, row.logvault, row.server, row.code, 0};
    RecordingPrompts prompts(row.create);
    EXPECT_EQ(model.ValidateAndSave(values, prompts), row.saved) << row.name;

    std::vector<std::string> expected;
    for (std::string prompt : row.prompts) {
      // Replaces only the first "@", which is the only one each prompt holds.
      if (const size_t at = prompt.find('@'); at != std::string::npos) prompt.replace(at, 1, folder);
      expected.push_back(prompt);
    }
    EXPECT_EQ(prompts.said, expected) << row.name;
    // Both folder keys must appear exactly when the row saves.
    EXPECT_EQ(store.Exists("Settings", "RecordingsFolder"), row.saved) << row.name;
    EXPECT_EQ(store.Exists("FindPlay", "DefaultRecordFolder"), row.saved) << row.name;
    // The empty case is checked against a fixed absolute path instead of the empty string. The
    // folder must exist exactly when the row saves.
    const bool isFolder = std::filesystem::is_directory(folder.empty() ? std::string("/nonexistent") : folder);
    EXPECT_EQ(isFolder, row.saved) << row.name;
  }
}

// What the page starts with on an empty or odd store.
TEST(OptionsModel, LoadTakesDefaultsAndShowsUnknownFormatsAsWav) {
  test::TempDir dir;
  setenv("XDG_DATA_HOME", dir.File("data").c_str(), 1);
  LSettingsStore store(std::make_shared<LRegistryFile>(dir.File("registry.txt"), true),
                       std::make_shared<LRegistryFile>(dir.File("machine.txt"), false));
  test::ScriptedCaptureDevice capture(std::make_shared<test::ScriptedCaptureDevice::Shared>());
  // The default lies below XDG_DATA_HOME, which is set just above to the test's own directory.
  const std::string defaultFolder = dir.File("data") + "/Orvel Software/Aurivo/Recordings";

  LOptionsModel model(store, capture);
  // Load on an empty store gives the default folder, wav, Logvault off, empty fields and the first
  // microphone, and it creates the default folder as it loads.
  EXPECT_EQ(model.Load(), (LOptionsValues{defaultFolder, kRecordingFormatWav, false, "", "", 0}));
  EXPECT_TRUE(std::filesystem::is_directory(defaultFolder));

  struct Row {
    const char* stored;
    int32_t shown;
  };
  // Only "1" shows as mp3. Zero, out-of-range values, negatives and non-numeric text all show as
  // wav.
  for (const Row row : {Row{"1", kRecordingFormatMp3}, Row{"0", kRecordingFormatWav}, Row{"2", kRecordingFormatWav},
                        Row{"-1", kRecordingFormatWav}, Row{"mp3", kRecordingFormatWav}}) {
    ASSERT_TRUE(store.SetText("Settings", "RecordingFormat", row.stored));
    EXPECT_EQ(model.Load().recordingFormat, row.shown) << row.stored;
  }
  // Cleared so later tests do not see this directory.
  unsetenv("XDG_DATA_HOME");
}

// Against a private sound server: the microphone list is the capture list
// without "Record Streaming Audio" (an input calling itself so included),
// the stored choice is selected, and OK stores the chosen input by name.
class OptionsDeviceTest : public OptionsDialogTest {
protected:
  void SetUp() override {
    OptionsDialogTest::SetUp();
    // Skips instead of failing where no private server can be started.
    if (!server_.Running()) GTEST_SKIP() << "pulseaudio cannot start here";
  }
  test::PulseServer server_;
};

TEST_F(OptionsDeviceTest, ListsInputsWithoutTheStreamSourceAndSavesTheChoice) {
  // Two null sources with chosen descriptions. A negative module index would mean loading failed.
  ASSERT_GE(server_.LoadModule("module-null-source source_name=usb \"description='USB Mic'\""), 0);
  ASSERT_GE(server_.LoadModule("module-null-source source_name=rsa \"description='Record Streaming Audio'\""), 0);
  // A real capture device that reads the private server's inputs.
  auto capture = CreateCaptureDevice();
  // Five capture names, of which the microphone list below shows three.
  ASSERT_EQ(capture->CaptureNames().size(), 5u);
  StoreSettings(MakeFolder("rec"), kRecordingFormatWav, false, "", "");
  // The stored choice names an existing input with channel value 3.
  ASSERT_TRUE(Set(store_, settings::kRecordInDevice, LSoundDeviceChoice{"Sine source at 440 Hz", 3}));

  QStringList items;
  int selected = -1;
  LModalDriver driver;
  driver.Handle([&](QWidget& dialog) {
    auto* microphone = Control<QComboBox>(dialog, id::kMicrophoneList);
    for (int i = 0; i < microphone->count(); ++i) items << microphone->itemText(i);
    selected = microphone->currentIndex();
    // Index 2 is "USB Mic" in the list checked below.
    microphone->setCurrentIndex(2);
    PressButton(dialog, QStringLiteral("확인"));
  });
  EXPECT_TRUE(Run(*capture));
  EXPECT_EQ(items, (QStringList{Q(kDefaultInputName), QStringLiteral("Sine source at 440 Hz"), QStringLiteral("USB Mic")}));
  // Index 1 shows that the stored name was found and selected.
  EXPECT_EQ(selected, 1);
  // The new name is saved with the channel value 3 that the earlier choice carried.
  EXPECT_EQ(Get(store_, settings::kRecordInDevice), (LSoundDeviceChoice{"USB Mic", 3}));
  // Loading the saved choice resolves it to the plain kind at position 2, with channel 3.
  EXPECT_EQ(LoadDeviceSelection(*capture, store_, settings::kRecordInDevice),
            (LSoundDeviceSpec{kDeviceKindPlain, 2, 3, 0}));

  // The model's record of a list position: index and family with the kept
  // channel value.
  LOptionsModel model(store_, *capture);
  // A fresh model finds the saved input again at list position 2.
  ASSERT_EQ(model.Load().microphone, 2);
  // Every list position keeps the same channel value; only the index changes.
  EXPECT_EQ(model.MicrophoneSpec(0), (LSoundDeviceSpec{kDeviceKindPlain, 0, 3, 0}));
  EXPECT_EQ(model.MicrophoneSpec(2), (LSoundDeviceSpec{kDeviceKindPlain, 2, 3, 0}));
}

}  // namespace
}  // namespace aurivo

namespace aurivo {
namespace {

// "설정 변경..." opens the encoder settings of the format chosen in the list
// at that moment, not of the stored one.
TEST_F(OptionsDialogTest, EncoderSettingsFollowTheChosenFormat) {
  struct Row {
    int format;
    const char* title;
  };
  for (const Row row : {Row{kRecordingFormatWav, "Wave 인코더 옵션"}, Row{kRecordingFormatMp3, "MP3 인코더 옵션"}}) {
    SCOPED_TRACE(row.title);
    // The stored format is always the other one, so the title proves the list's current choice is
    // used.
    StoreSettings(MakeFolder("rec"), row.format == kRecordingFormatWav ? kRecordingFormatMp3 : kRecordingFormatWav,
                  false, "", "");
    LModalDriver driver;
    driver.Handle([&](QWidget& dialog) {
      Control<QComboBox>(dialog, id::kFormatList)->setCurrentIndex(row.format);
      // The encoder dialog runs modally inside click(), so the next line runs only after the
      // driver's answer closed it.
      Control<QAbstractButton>(dialog, id::kEncoderSettings)->click();  // returns once the driver cancelled it
      PressButton(dialog, QStringLiteral("취소"));
    });
    // Cancels the encoder settings window.
    driver.Answer(QStringLiteral("취소"));
    EXPECT_FALSE(Run());
    // The driver saw two windows: the options dialog first and the encoder dialog second.
    ASSERT_EQ(driver.Seen().size(), 2u);
    EXPECT_EQ(driver.Seen()[1].title, QString::fromUtf8(row.title));
  }
}

}  // namespace
}  // namespace aurivo
