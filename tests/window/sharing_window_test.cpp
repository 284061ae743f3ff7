// E-mailing and uploading a recording from the Find & Play window, end to
// end on the offscreen platform: a real SMTP server (aiosmtpd) receives the
// message, whose attachment is parsed back; local fakes of the three cloud
// storages receive the uploads; the modal dialogs are answered through
// their controls as a user would.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "app/CommandLine.h"
#include "app/RecordingTarget.h"
#include "app/core/NotifyCodes.h"
#include "app/core/SettingsKeys.h"
#include "app/models/CloudUpload.h"
#include "app/models/EmailModels.h"
#include "app/window/FindPlayWindow.h"
#include "app/window/NotifyPump.h"
#include "app/window/SharingDialogs.h"
#include "findplay/FindPlayFixtures.h"
#include "net/HttpClient.h"
#include "support/CloudFake.h"
#include "support/PulseServer.h"
#include "support/SmtpFakes.h"
#include "window/support/ModalDriver.h"

namespace aurivo {
namespace {

namespace cmd = findplay_command;
using namespace settings;

// Reads the file in binary as one string; a file that cannot be opened gives an empty string.
std::string ReadWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

template <class W>
W* Control(QWidget& window, int id) {
  // Finds a child whose object name is the decimal identifier, reporting the identifier when none
  // exists.
  auto* widget = window.findChild<W*>(QString::number(id));
  EXPECT_NE(widget, nullptr) << "control " << id;
  return widget;
}

// Notification target that records each message code posted to it; the upload test expects exactly
// one, the upload-done code.
struct OwnerTarget final : LNotifyTarget {
  using LNotifyTarget::LNotifyTarget;
  void OnMessage(LNotifyMessage& message) override { messages.push_back(message.message); }
  std::vector<uint32_t> messages;
};

// Answers modal windows by their title and kind, passing over the others
// (the progress windows that come and go between them).
enum class Kind { kDialog, kBox, kProgress };
// Every 10 ms it looks at the active modal window and handles only the first expectation that is
// still pending. A window with another title or kind is left alone, so expectations must be listed
// in the order the windows appear.
class TitledDriver {
public:
  struct Seen {
    std::string title;
    std::string text;
  };
  TitledDriver() {
    timer_.setInterval(10);
    QObject::connect(&timer_, &QTimer::timeout, [this] { Poll(); });
    timer_.start();
  }
  void Expect(std::string_view title, Kind kind, std::function<void(QWidget&)> action) {
    expected_.push_back({std::string(title), kind, std::move(action)});
  }
  [[nodiscard]] size_t Pending() const { return expected_.size(); }
  [[nodiscard]] const std::vector<Seen>& Handled() const { return handled_; }

private:
  struct Expected {
    std::string title;
    Kind kind;
    std::function<void(QWidget&)> action;
  };
  void Poll() {
    QWidget* modal = QApplication::activeModalWidget();
    // `last_` keeps one window from being handled twice while its action waits to run. Because it
    // is a QPointer, it clears once that window is destroyed.
    if (!modal || !modal->isVisible() || modal == last_.data() || expected_.empty()) return;
    auto* box = qobject_cast<QMessageBox*>(modal);
    // A QMessageBox counts as a box, a QProgressDialog as progress, and anything else as a dialog;
    // `Expect` must name the same kind.
    const Kind kind = box ? Kind::kBox : qobject_cast<QProgressDialog*>(modal) ? Kind::kProgress : Kind::kDialog;
    if (modal->windowTitle().toStdString() != expected_.front().title || kind != expected_.front().kind) return;
    last_ = modal;
    // Only message boxes record a text; for other windows the text stays empty.
    handled_.push_back({modal->windowTitle().toStdString(), box ? box->text().toStdString() : std::string()});
    // The action is taken out and the expectation removed before it runs, so the next poll already
    // matches against the following expectation.
    auto action = std::move(expected_.front().action);
    expected_.erase(expected_.begin());
    // With `modal` as context, the action runs from the window's own event loop and is dropped if
    // the window goes away first.
    QTimer::singleShot(0, modal, [modal, action = std::move(action)] { action(*modal); });
  }
  QTimer timer_;
  QPointer<QWidget> last_;
  std::vector<Expected> expected_;
  std::vector<Seen> handled_;
};

test::TestCertificates& Certificates() {
  // A function-local static, created on the first call and shared by every test in the process.
  static test::TestCertificates certificates;
  return certificates;
}

class SharingWindowTest : public ::testing::Test {
protected:
  // Made before any private home, whose temporary folder goes with each test.
  static void SetUpTestSuite() { (void)Certificates(); }

  void SetUp() override {
    ASSERT_TRUE(Certificates().Ok());
    Certificates().Trust();
    folder_ = home_.File("recordings");
    ASSERT_TRUE(CreateFolderPath(folder_));
    Set(store_, kDefaultRecordFolder, folder_);
    // A real WAV (the list shows only readable recordings) with noise appended
    // past its data, so every byte value crosses the wire.
    recording_ = folder_ + "/2024-02-05 방송 녹음.wav";
    // The 3 s WAV keeps the recording readable for the list; the 70001 extra bytes come from a
    // fixed seed, so every run sends the same bytes.
    ASSERT_TRUE(test::WriteWav(recording_, 44100 * 3));
    std::ofstream out(recording_, std::ios::binary | std::ios::app);
    std::mt19937 random(5);
    for (int i = 0; i < 70001; ++i) out.put(static_cast<char>(random()));
    out.close();
    // The exact bytes every attachment and upload must reproduce.
    bytes_ = ReadWhole(recording_);
  }

  // Commands act on the list's current item, so the single recording is selected after the window
  // has had up to 2 s to become active.
  std::unique_ptr<LFindPlayWindow> OpenWithRecordingSelected(OwnerTarget* owner = nullptr) {
    auto window = std::make_unique<LFindPlayWindow>(store_, queue_, nullptr, owner);
    window->show();
    test::RunLoopUntil([&] { return window->isActiveWindow(); }, 2000);
    EXPECT_EQ(window->List()->topLevelItemCount(), 1);
    window->List()->setCurrentItem(window->List()->topLevelItem(0));
    return window;
  }

  void StoreSmtpSettings(int port) {
    // With the settings marked as viewed and SMTP chosen over MAPI, sending goes straight to the
    // send-to dialog. The user and password match the fake's `--auth` pair, and SSL is off because
    // the fake speaks plain SMTP.
    ASSERT_TRUE(Set(store_, kSetViewed, true));
    ASSERT_TRUE(Set(store_, kUseMapi, false));
    ASSERT_TRUE(Set(store_, kUseSmtpHost, true));
    ASSERT_TRUE(Set(store_, kMailSmtpHost, "127.0.0.1:" + std::to_string(port)));
    ASSERT_TRUE(Set(store_, kSmtpUserName, "user"));
    ASSERT_TRUE(Set(store_, kSmtpPassword, "secret"));
    ASSERT_TRUE(Set(store_, kReplyToEmail, "me@example.net"));
    ASSERT_TRUE(Set(store_, kUseSsl, false));
  }

  // Types the address into the send-to dialog and presses "전송".
  static std::function<void(QWidget&)> SendTo(const QString& address) {
    // Acts inside the dialog's own event loop; pressing the button lets the dialog go on to send.
    return [address](QWidget& dialog) {
      Control<QLineEdit>(dialog, email_control::kAddressEdit)->setText(address);
      test::PressButton(dialog, QStringLiteral("전송"));
    };
  }

  // The received message parsed back with Python's e-mail package; the
  // attachment's bytes written to `attachmentOut`.
  std::string ParseBack(const std::string& eml, const std::string& attachmentOut) {
    const std::string script = home_.File("parse.py");
    // The script prints To, From, the first attachment's file name and the number of attachments,
    // separated by " | ", and writes that attachment's decoded content to the second path.
    std::ofstream(script) << "import email, email.policy, sys\n"
                             "m = email.message_from_binary_file(open(sys.argv[1], 'rb'), policy=email.policy.default)\n"
                             "parts = [p for p in m.iter_attachments()]\n"
                             "open(sys.argv[2], 'wb').write(parts[0].get_content())\n"
                             "print(m['To'], '|', m['From'], '|', parts[0].get_filename(), '|', len(parts), end='')\n";
    const std::string out = home_.File("parse.out");
    // The paths are single-quoted because the shell splits on spaces. On failure, the returned
    // text carries the script's output, so a mismatch shows why.
    if (test::RunCommand("/usr/bin/python3 '" + script + "' '" + eml + "' '" + attachmentOut + "' > '" + out +
                         "' 2>&1") != 0)
      return "parse failed: " + ReadWhole(out);
    return ReadWhole(out);
  }

  test::PrivateHome home_;
  test::PulseServer server_;
  LNotifyQueue queue_;
  LQtNotifyPump pump_{queue_};
  LSettingsStore store_;
  std::string folder_;
  std::string recording_;
  std::string bytes_;
};

TEST_F(SharingWindowTest, RecordingIsEmailedThroughSmtpWithTheAttachmentByteIdentical) {
  struct Case {
    const char* name;
    bool settingsConfirmed;  // false: the settings dialog comes first and is filled in
  };
  for (const Case c : {Case{"stored settings", true}, Case{"settings dialog first", false}}) {
    SCOPED_TRACE(c.name);
    // The fake only accepts the login user:secret.
    test::SmtpFake smtp({"real", "--auth", "user:secret"});
    ASSERT_GT(smtp.Port(), 0) << smtp.Output();
    if (c.settingsConfirmed) {
      StoreSmtpSettings(smtp.Port());
    } else {
      // Unviewed settings with MAPI chosen make the send show the settings dialog.
      ASSERT_TRUE(Set(store_, kSetViewed, false));
      ASSERT_TRUE(Set(store_, kUseMapi, true));
    }
    auto window = OpenWithRecordingSelected();
    TitledDriver driver;
    // Expectations match in order, so in the second case the send-to dialog is answered first and
    // the settings dialog after it.
    driver.Expect(email_text::kSendToTitle, Kind::kDialog, SendTo(QStringLiteral("you@example.com")));
    bool sslTickedByProvider = false;
    if (!c.settingsConfirmed) {
      driver.Expect(email_text::kSettingsTitle, Kind::kDialog, [&](QWidget& dialog) {
        namespace id = email_control;
        // The SMTP fields follow radio 106; the reply field follows 106 or 117.
        EXPECT_FALSE(Control<QComboBox>(dialog, id::kHostCombo)->isEnabled());
        EXPECT_FALSE(Control<QLineEdit>(dialog, id::kReplyEdit)->isEnabled());
        Control<QRadioButton>(dialog, id::kSmtpRadio)->click();
        EXPECT_TRUE(Control<QComboBox>(dialog, id::kHostCombo)->isEnabled());
        EXPECT_TRUE(Control<QCheckBox>(dialog, id::kDownSendCheck)->isEnabled());
        EXPECT_TRUE(Control<QLineEdit>(dialog, id::kReplyEdit)->isEnabled());
        auto* host = Control<QComboBox>(dialog, id::kHostCombo);
        ASSERT_GT(host->count(), 0);
        // Choosing a provider entry that is not on port 25 asks for TLS.
        for (int i = 0; i < host->count(); ++i) {
          if (host->itemText(i).contains(QStringLiteral(":25"))) continue;
          Control<QCheckBox>(dialog, id::kUseSslCheck)->setChecked(false);
          host->setCurrentIndex(i);
          emit host->activated(i);
          sslTickedByProvider = Control<QCheckBox>(dialog, id::kUseSslCheck)->isChecked();
          break;
        }
        // The entry is then replaced with the fake's loopback address, and SSL is turned off again
        // for the plain-text fake.
        host->setEditText(QStringLiteral("127.0.0.1:%1").arg(smtp.Port()));
        Control<QLineEdit>(dialog, id::kUserEdit)->setText(QStringLiteral("user"));
        Control<QLineEdit>(dialog, id::kPasswordEdit)->setText(QStringLiteral("secret"));
        Control<QCheckBox>(dialog, id::kUseSslCheck)->setChecked(false);
        Control<QLineEdit>(dialog, id::kReplyEdit)->setText(QStringLiteral("me@example.net"));
        test::SaveScreenshot(dialog, QStringLiteral("email-settings"));
        test::PressButton(dialog, QStringLiteral("확인"));
      });
    }
    // Returns only after every modal window has been answered and closed, so the checks below see
    // the finished send.
    window->Command(cmd::kEmail);

    EXPECT_EQ(driver.Pending(), 0u);
    if (!c.settingsConfirmed) {
      EXPECT_TRUE(sslTickedByProvider);
      EXPECT_TRUE(Get(store_, kSetViewed));
      EXPECT_EQ(Get(store_, kMailSmtpHost), "127.0.0.1:" + std::to_string(smtp.Port()));
    }
    EXPECT_EQ(Get(store_, kEmailTo), "you@example.com");
    const auto messages = smtp.Messages();
    ASSERT_EQ(messages.size(), 1u) << smtp.Output();
    const std::string attachment = home_.File("attachment.bin");
    // From is the stored reply address, and the non-ASCII file name survives encoding. The final 1
    // means exactly one attachment.
    EXPECT_EQ(ParseBack(messages[0], attachment), "you@example.com | me@example.net | 2024-02-05 방송 녹음.wav | 1");
    // Compared with `EXPECT_TRUE` so that a mismatch does not print both strings of over 300 kB.
    EXPECT_TRUE(ReadWhole(attachment) == bytes_);
    window->close();
  }
}

TEST_F(SharingWindowTest, SendToDialogRefusesABadAddressAndStaysAfterAFailedSend) {
  // The fake answers its greeting with 554, so every send fails.
  test::SmtpFake smtp({"scripted", "--fail", "greeting:554"});
  ASSERT_GT(smtp.Port(), 0) << smtp.Output();
  StoreSmtpSettings(smtp.Port());
  auto window = OpenWithRecordingSelected();
  TitledDriver driver;
  QString firstBalloon, secondBalloon;
  // A local part starting with a dot is refused on the spot: the dialog stays.
  driver.Expect(email_text::kSendToTitle, Kind::kDialog, [&](QWidget& dialog) {
    SendTo(QStringLiteral(".you@example.com"))(dialog);
    // The refused address leaves a balloon text on the edit and keeps the dialog open, so the
    // second address is typed into the same dialog.
    firstBalloon = Control<QLineEdit>(dialog, email_control::kAddressEdit)->property("balloon").toString();
    SendTo(QStringLiteral("you@example.com"))(dialog);
  });
  // The failure arrives as a message box carrying the progress title; accepting it brings the
  // send-to dialog back.
  driver.Expect(email_text::kProgressTitle, Kind::kBox, [](QWidget& box) { qobject_cast<QMessageBox*>(&box)->accept(); });
  driver.Expect(email_text::kSendToTitle, Kind::kDialog, [&](QWidget& dialog) {
    secondBalloon = Control<QLineEdit>(dialog, email_control::kAddressEdit)->property("balloon").toString();
    test::PressButton(dialog, QStringLiteral("취소"));
  });
  window->Command(cmd::kEmail);

  EXPECT_EQ(driver.Pending(), 0u);
  EXPECT_EQ(firstBalloon.toStdString(), email_text::kInvalidAddress);
  ASSERT_EQ(driver.Handled().size(), 3u);
  // The failure text names the host and the server's code.
  EXPECT_EQ(driver.Handled()[1].text, "메일 서버 응답 없음: 127.0.0.1 (554)");
  EXPECT_EQ(secondBalloon.toStdString(), email_text::kCannotSend);
  EXPECT_TRUE(smtp.Messages().empty());
}

TEST_F(SharingWindowTest, CancelInTheProgressWindowStopsAHangingSendAndClosesTheDialog) {
  // The fake stops answering once it receives MAIL, so the send waits indefinitely.
  test::SmtpFake smtp({"scripted", "--hang", "MAIL"});
  ASSERT_GT(smtp.Port(), 0) << smtp.Output();
  StoreSmtpSettings(smtp.Port());
  auto window = OpenWithRecordingSelected();
  TitledDriver driver;
  driver.Expect(email_text::kSendToTitle, Kind::kDialog, SendTo(QStringLiteral("you@example.com")));
  bool stillTurning = false;
  driver.Expect(email_text::kProgressTitle, Kind::kProgress, [&](QWidget& progress) {
    // The loop keeps running while the worker waits on the server; press
    // Cancel once the hang has been reached.
    QPointer<QWidget> guard(&progress);
    // Runs the loop inside the progress window's action until the fake has logged a MAIL command,
    // using the helper's default time limit.
    stillTurning = test::RunLoopUntil([&] {
      for (const std::string& line : smtp.Commands())
        if (line.rfind("MAIL", 0) == 0) return true;
      return false;
    });
    // The progress window may have closed while the loop ran; Cancel is pressed only if it still
    // exists.
    if (guard) test::PressButton(*guard, QStringLiteral("취소"));
  });
  window->Command(cmd::kEmail);

  EXPECT_TRUE(stillTurning);
  EXPECT_EQ(driver.Pending(), 0u);
  // No message box after a cancel, and no window left open.
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  EXPECT_TRUE(smtp.Messages().empty());
}

// Which file the fake stored for an upload of `name` into the folder "Music".
std::string StoredUpload(const test::CloudFake& fake, LCloudKind kind, const std::string& name) {
  // Returns an empty string when no stored file is found for the kind.
  switch (kind) {
    case LCloudKind::kDropbox: return fake.StoredFile("dropbox/Music/" + name);
    case LCloudKind::kOneDrive: return fake.StoredFile("onedrive/Music/" + name);
    case LCloudKind::kGoogleDrive:
      // Drive keeps files by id; the one that is not metadata or the folder.
      for (const auto& entry : std::filesystem::directory_iterator(fake.StoredFile("drive"))) {
        const std::string path = entry.path().string();
        if (path.ends_with(".json")) continue;
        return path;
      }
  }
  return {};
}

TEST_F(SharingWindowTest, RecordingIsUploadedToEachStorageThroughTheUploadDialog) {
  struct Case {
    LCloudKind kind;
    int command;
    bool signIn;  // false: stored tokens; true: the browser round trip
  };
  const Case cases[] = {{LCloudKind::kDropbox, cmd::kUploadDropbox, false},
                        {LCloudKind::kGoogleDrive, cmd::kUploadGoogle, false},
                        {LCloudKind::kOneDrive, cmd::kUploadOneDrive, false},
                        {LCloudKind::kDropbox, cmd::kUploadDropbox, true},
                        {LCloudKind::kOneDrive, cmd::kUploadOneDrive, true}};
  const std::string name = "2024-02-05 방송 녹음.wav";
  for (const Case& c : cases) {
    const std::string service(CloudName(c.kind));
    SCOPED_TRACE(service + (c.signIn ? " sign-in" : " stored tokens"));
    // A new fake for each case, pointed at by the store; the tokens cleared below keep one case's
    // sign-in from carrying into the next.
    test::CloudFake fake(Certificates());
    ASSERT_GT(fake.Port(), 0);
    fake.PointAt(store_);
    // No sign-in left from the case before.
    (void)Set(store_, kDropboxToken, "");
    (void)Set(store_, kGoogleAccessToken, "");
    (void)Set(store_, kGoogleRefreshToken, "");
    (void)Set(store_, kMicrosoftAccessToken, "");
    (void)Set(store_, kMicrosoftRefreshToken, "");
    if (!c.signIn) {
      // Stored access tokens that expire an hour from now.
      const int32_t expires = static_cast<int32_t>(CloudNow() + 3600);
      ASSERT_TRUE(Set(store_, kDropboxToken, "good-dropbox-stored"));
      ASSERT_TRUE(Set(store_, kGoogleAccessToken, "good-google-stored"));
      ASSERT_TRUE(Set(store_, kGoogleRefreshToken, "refresh-google"));
      ASSERT_TRUE(Set(store_, kGoogleAccessTokenExpires, expires));
      ASSERT_TRUE(Set(store_, kGoogleGrantedScopes, "https://www.googleapis.com/auth/drive.file"));
      ASSERT_TRUE(Set(store_, kMicrosoftAccessToken, "good-ms-stored"));
      ASSERT_TRUE(Set(store_, kMicrosoftRefreshToken, "refresh-ms"));
      ASSERT_TRUE(Set(store_, kMicrosoftAccessTokenExpires, expires));
    }
    test::FakeBrowser browser;
    LCloudUrlListener listener;  // the shared set, as the program's URL entry uses it
    LUrlDispatcher urls;
    // The listener is added here and removed at the end of each case, so each case's dispatcher
    // holds only its own listener.
    urls.Add(listener);
    test::RecordingTarget sink;

    OwnerTarget owner(queue_);
    auto window = OpenWithRecordingSelected(&owner);
    TitledDriver driver;
    if (c.signIn) {
      // Plays the browser while the sign-in's progress window waits: the
      // page the program opened redirects to an "orvel.aurivo:" address,
      // which a second start of the program hands over.
      driver.Expect(CloudText(cloud_text::kAuthorizingTitle, service), Kind::kProgress, [&](QWidget&) {
        const std::string opened = browser.Opened();
        LNoProgress quiet;
        LHttpClient client(quiet);
        std::string page;
        (void)client.Get(opened, "", "", &page);
        const std::vector<std::string> strings = {"aurivo", page};
        HandleCommandLine(strings, true, sink, &urls);
      });
    }
    std::vector<std::string> folders, shownEntries;
    QString title, proposed;
    driver.Expect(CloudText(cloud_text::kDialogTitle, service), Kind::kDialog, [&](QWidget& dialog) {
      title = dialog.windowTitle();
      // The proposed upload name is the recording's own file name.
      proposed = dialog.findChild<QLineEdit*>(upload_control::kName)->text();
      auto* entries = dialog.findChild<QListWidget*>(upload_control::kEntries);
      ASSERT_NE(entries, nullptr);
      QListWidgetItem* music = nullptr;
      for (int i = 0; i < entries->count(); ++i) {
        if (entries->item(i)->text() == QStringLiteral("Music")) music = entries->item(i);
      }
      ASSERT_NE(music, nullptr);
      folders.push_back(dialog.findChild<QLabel*>(upload_control::kFolder)->text().toStdString());
      if (c.kind == LCloudKind::kDropbox && !c.signIn) test::SaveScreenshot(dialog, QStringLiteral("cloud-upload"));
      // Into "Music": the listing runs off the loop and fills the list anew.
      emit entries->itemActivated(music);
      folders.push_back(dialog.findChild<QLabel*>(upload_control::kFolder)->text().toStdString());
      for (int i = 0; i < entries->count(); ++i) shownEntries.push_back(entries->item(i)->text().toStdString());
      // Upload closes the dialog. `Command` then returns, and the file is already held by the
      // fake.
      test::PressButton(dialog, QStringLiteral("업로드"));
    });
    window->Command(c.command);

    EXPECT_EQ(driver.Pending(), 0u);
    EXPECT_EQ(title.toStdString(), CloudText(cloud_text::kDialogTitle, service));
    EXPECT_EQ(proposed.toStdString(), name);
    ASSERT_EQ(folders.size(), 2u);
    EXPECT_NE(folders[0], folders[1]);
    EXPECT_TRUE(folders[1].ends_with("Music")) << folders[1];
    EXPECT_EQ(shownEntries.at(0), "..");
    EXPECT_TRUE(ReadWhole(StoredUpload(fake, c.kind, name)) == bytes_) << StoredUpload(fake, c.kind, name);
    // The done message comes through the notification queue, so the loop runs for up to 5 s until
    // it arrives.
    EXPECT_TRUE(test::RunLoopUntil([&] { return !owner.messages.empty(); }, 5000));
    EXPECT_EQ(owner.messages, std::vector<uint32_t>{SessionMessage(SessionCode::UploadDone)});
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    // Removed before the dispatcher and listener go out of scope at the end of the case.
    urls.Remove(listener);
    window->close();
  }
}

}  // namespace
}  // namespace aurivo
