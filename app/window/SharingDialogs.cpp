/*
 * Builds and runs the sharing dialogs: the e-mail settings form, the send-to-address form, and the
 * cloud upload flow with its folder browser. Network work never runs on the user-interface thread:
 * RunOffThread hands it to a worker while the caller's event loop keeps turning, and the worker
 * reaches back to widgets only through OnUiThread or queued calls. LWorkerProgress is the shared
 * bridge, a progress window owned by the user-interface thread whose Cancel flag and progress
 * setters the worker may use. RunCloudUpload puts the whole upload run on a worker, so
 * LCloudUploadWindowUi must marshal every prompt, progress window and folder dialog back to the
 * user-interface thread.
 */
#include "app/window/SharingDialogs.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QEventLoop>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QProgressDialog>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QToolTip>
#include <QVBoxLayout>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <thread>

#include "app/models/CloudUpload.h"
#include "app/models/EmailModels.h"
#include "app/window/FindPlayDialogs.h"
#include "app/window/HelpPage.h"
#include "app/window/MessageBoxes.h"
#include "net/MailSender.h"
#include "platform/MailProgram.h"
#include "platform/Shell.h"

namespace aurivo {
namespace {

// Gives a control its numeric identifier as objectName, which is how Tell finds a control to focus
// by its number.
template <class W>
W* Named(W* widget, int id) {
  widget->setObjectName(QString::number(id));
  return widget;
}

// Runs `work` on a worker thread while this (the user-interface) thread
// keeps its loop turning; returns when the work has ended.
void RunOffThread(const std::function<void()>& work) {
  // The local loop keeps repaints, Cancel clicks and queued progress updates flowing while the
  // caller waits.
  QEventLoop loop;
  std::thread worker([&] {
    work();
    // The quit is posted as an event to the loop's thread, so it is not lost even if the work ends
    // before exec starts; the loop then returns and join cannot block for long.
    QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
  });
  loop.exec();
  // Joining keeps `loop` and everything `work` captured by reference alive until the worker has
  // finished with them.
  worker.join();
}

// Runs `call` on the user-interface thread and waits for it; called from a worker.
void OnUiThread(const std::function<void()>& call) {
  // Blocks the worker until the call has run; calling this from the user-interface thread itself
  // would deadlock, so it is only for workers.
  QMetaObject::invokeMethod(qApp, call, Qt::BlockingQueuedConnection);
}

// A progress window with Cancel ("취소") over a worker's operation. The
// window lives on the user-interface thread; the worker talks to it
// through the progress interface, which never blocks except for messages.
class LWorkerProgress final : public LCloudProgress {
public:
  // User-interface thread.
  void Open(QWidget* parent, const QString& title) {
    // The window is made once and reused: a second Open only retitles it, rewinds it to 0 and
    // clears the Cancel flag.
    if (!dialog_) {
      dialog_ = new QProgressDialog(parent);
      dialog_->setAttribute(Qt::WA_DeleteOnClose, false);
      dialog_->setObjectName(QStringLiteral("progress"));
      dialog_->setCancelButtonText(Q(kCancelText));
      // With auto-close and auto-reset off, reaching the maximum leaves the window showing until
      // Close.
      dialog_->setAutoClose(false);
      dialog_->setAutoReset(false);
      // Progress runs in thousandths, so SetProgress(0.25) shows 250 of 1000.
      dialog_->setRange(0, 1000);
      // A zero minimum duration shows the window at once rather than after a delay.
      dialog_->setMinimumDuration(0);
      dialog_->setMinimumWidth(380);
      dialog_->setWindowModality(Qt::ApplicationModal);
      // Cancel only sets the flag; the worker sees it at its next IsCancelled poll.
      QObject::connect(dialog_, &QProgressDialog::canceled, dialog_, [this] { cancelled_ = true; });
    }
    cancelled_ = false;
    dialog_->setWindowTitle(title);
    dialog_->setValue(0);
    dialog_->show();
  }
  void Close() {
    if (dialog_) {
      dialog_->hide();  // at once: the next modal window must not find it
      // deleteLater rather than delete, because queued updates may still be in flight; their
      // QPointer copies will then find null.
      dialog_->deleteLater();
    }
    // After Close, Window() returns null and worker updates fall silent until the next Open.
    dialog_ = nullptr;
  }
  [[nodiscard]] QWidget* Window() const { return dialog_; }

  // Worker thread.
  [[nodiscard]] bool IsCancelled() override { return cancelled_.load(); }
  void SetText(const std::string& text, bool) override {
    // A guarded copy is captured so an update that arrives after Close or deletion does nothing.
    QPointer<QProgressDialog> dialog = dialog_;
    QMetaObject::invokeMethod(qApp, [dialog, text = Q(text)] {
      if (dialog) dialog->setLabelText(text);
    }, Qt::QueuedConnection);
  }
  void SetProgress(double fraction) override {
    QPointer<QProgressDialog> dialog = dialog_;
    // Out-of-range fractions are clamped first: 1.7 becomes 1000 and -0.2 becomes 0.
    const int value = static_cast<int>(std::clamp(fraction, 0.0, 1.0) * 1000);
    QMetaObject::invokeMethod(qApp, [dialog, value] {
      if (dialog) dialog->setValue(value);
    }, Qt::QueuedConnection);
  }
  void Reset() override { SetProgress(0); }
  void ShowMessage(const std::string& text) override {
    // Blocks the worker until the user dismisses the message, so `text` captured by reference
    // stays valid.
    OnUiThread([&] {
      aurivo::ShowMessage(dialog_, dialog_ ? dialog_->windowTitle() : QString(), Q(text));
    });
  }

private:
  QPointer<QProgressDialog> dialog_;
  std::atomic<bool> cancelled_{false};
};

void ShowBalloon(QWidget* at, std::string_view text) {
  // The text is also kept in the "balloon" property, where it can be read back after the tooltip
  // fades; OnSend clears it before each attempt.
  at->setProperty("balloon", Q(text));
  // The tooltip appears at the widget's bottom-left corner, just under it.
  QToolTip::showText(at->mapToGlobal(QPoint(0, at->height())), Q(text), at);
}

// ---------------------------------------------------------------------------
// "이메일 설정"

class LEmailSettingsDialog final : public QDialog, private LEmailPrompts {
public:
  LEmailSettingsDialog(QWidget* parent, const LSettingsStore& store, bool (*available)())
      : QDialog(parent), model_(store, available ? available : &MailProgramAvailable) {
    setObjectName(QStringLiteral("LEmailSettingsDialog"));
    setWindowTitle(Q(email_text::kSettingsTitle));
    namespace id = email_control;
    namespace tx = email_text;
    auto* method = Named(new QGroupBox(Q(tx::kMethodGroup), this), id::kMethodGroup);
    program_ = Named(new QRadioButton(Q(tx::kMailProgramRadio), method), id::kMailProgramRadio);
    smtp_ = Named(new QRadioButton(Q(tx::kSmtpRadio), method), id::kSmtpRadio);
    direct_ = Named(new QRadioButton(Q(tx::kDirectRadio), method), id::kDirectRadio);
    auto* radios = new QButtonGroup(this);
    // Grouping the three radios makes them mutually exclusive.
    for (QRadioButton* r : {program_, smtp_, direct_}) radios->addButton(r);

    hostLabel_ = Named(new QLabel(Q(tx::kHostLabel), method), id::kHostLabel);
    host_ = Named(new QComboBox(method), id::kHostCombo);
    host_->setEditable(true);
    // The provider list is only a set of suggestions; typed text is never added as an item.
    host_->setInsertPolicy(QComboBox::NoInsert);
    for (const std::string& entry : MailProviderEntries()) host_->addItem(Q(entry));
    userLabel_ = Named(new QLabel(Q(tx::kUserLabel), method), id::kUserLabel);
    user_ = Named(new QLineEdit(method), id::kUserEdit);
    passwordLabel_ = Named(new QLabel(Q(tx::kPasswordLabel), method), id::kPasswordLabel);
    password_ = Named(new QLineEdit(method), id::kPasswordEdit);
    password_->setEchoMode(QLineEdit::Password);
    ssl_ = Named(new QCheckBox(Q(tx::kUseSslCheck), method), id::kUseSslCheck);
    downSend_ = Named(new QCheckBox(Q(tx::kDownSendCheck), method), id::kDownSendCheck);

    auto* grid = new QGridLayout(method);
    grid->addWidget(program_, 0, 0, 1, 3);
    grid->addWidget(smtp_, 1, 0, 1, 3);
    // Column 0 is an empty indent, so the SMTP fields sit under the SMTP radio while the direct
    // radio below them spans all columns again.
    grid->setColumnMinimumWidth(0, 20);
    grid->addWidget(hostLabel_, 2, 1);
    grid->addWidget(host_, 2, 2);
    grid->addWidget(userLabel_, 3, 1);
    grid->addWidget(user_, 3, 2);
    grid->addWidget(passwordLabel_, 4, 1);
    grid->addWidget(password_, 4, 2);
    grid->addWidget(ssl_, 5, 1, 1, 2);
    grid->addWidget(downSend_, 6, 1, 1, 2);
    grid->addWidget(direct_, 7, 0, 1, 3);

    auto* reply = Named(new QGroupBox(Q(tx::kReplyGroup), this), id::kReplyGroup);
    replyLabel_ = Named(new QLabel(Q(tx::kReplyLabel), reply), id::kReplyLabel);
    reply_ = Named(new QLineEdit(reply), id::kReplyEdit);
    auto* replyRow = new QHBoxLayout(reply);
    replyRow->addWidget(replyLabel_);
    replyRow->addWidget(reply_, 1);

    auto* buttons = new QDialogButtonBox(this);
    // The buttons get objectNames "1" and "2" in the same numeric scheme as the other controls.
    QPushButton* ok = buttons->addButton(QStringLiteral("확인"), QDialogButtonBox::AcceptRole);
    ok->setObjectName(QStringLiteral("1"));
    ok->setDefault(true);
    buttons->addButton(Q(tx::kCancelButton), QDialogButtonBox::RejectRole)->setObjectName(QStringLiteral("2"));
    QPushButton* help = buttons->addButton(Q(tx::kHelpButton), QDialogButtonBox::HelpRole);
    connect(buttons, &QDialogButtonBox::accepted, this, [this] { OnOk(); });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // Whether the help page opened is ignored.
    connect(help, &QPushButton::clicked, this, [] { [[maybe_unused]] const bool opened = OpenWithDesktop(kHelpPage); });

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(method);
    layout->addWidget(reply);
    layout->addWidget(buttons);

    const LEmailSettingsValues values = model_.Load();
    (values.method == MailMethod::kSmtp ? smtp_ : values.method == MailMethod::kDirect ? direct_ : program_)
        ->setChecked(true);
    // Clearing the index first shows the stored host text as typed, even when it matches none of
    // the provider entries.
    host_->setCurrentIndex(-1);
    host_->setEditText(Q(values.hostText));
    user_->setText(Q(values.userName));
    password_->setText(Q(values.password));
    ssl_->setChecked(values.useSsl);
    downSend_->setChecked(values.downSend);
    reply_->setText(Q(values.replyTo));

    // The toggle handlers are connected only after the saved values are loaded, so loading fires
    // no Enable calls; the one explicit Enable below sets the initial state.
    for (QRadioButton* r : {program_, smtp_, direct_}) connect(r, &QRadioButton::toggled, this, [this] { Enable(); });
    // A chosen provider asks for TLS unless it names the plain port.
    connect(host_, &QComboBox::activated, this, [this](int index) {
      // `activated` fires only on a user's choice, not on the setEditText above; this can tick the
      // box but never unticks it.
      if (TicksSecureConnection(host_->itemText(index).toStdString())) ssl_->setChecked(true);
    });
    Enable();
  }

private:
  [[nodiscard]] MailMethod Method() const {
    // Falls back to the mail program when neither of the other radios is checked.
    return smtp_->isChecked() ? MailMethod::kSmtp : direct_->isChecked() ? MailMethod::kDirect : MailMethod::kMailProgram;
  }
  void Enable() {
    const LEmailSettingsEnabling enabling = EmailSettingsEnabling(Method());
    // The SMTP fields and their labels are switched together, as are the reply field and its
    // label, from the model's rule for the chosen method.
    for (QWidget* w : std::initializer_list<QWidget*>{host_, hostLabel_, user_, userLabel_, password_, passwordLabel_,
                                                      ssl_, downSend_})
      w->setEnabled(enabling.smtpFields);
    for (QWidget* w : std::initializer_list<QWidget*>{reply_, replyLabel_}) w->setEnabled(enabling.reply);
  }
  void OnOk() {
    LEmailSettingsValues values;
    values.method = Method();
    values.hostText = host_->currentText().toStdString();
    values.userName = user_->text().toStdString();
    values.password = password_->text().toStdString();
    values.useSsl = ssl_->isChecked();
    values.downSend = downSend_->isChecked();
    values.replyTo = reply_->text().toStdString();
    // The model reports any problem through Tell on this dialog; the dialog stays open unless
    // validation and saving succeed.
    if (model_.ValidateAndSave(values, *this)) accept();
  }
  void Tell(int control, std::string_view title, std::string_view text) override {
    // An empty title uses the dialog's own window title.
    aurivo::ShowMessage(this, title.empty() ? windowTitle() : Q(title), Q(text));
    if (control == 0) return;
    // Control 0 means no field to focus; otherwise the numeric objectName set by Named finds the
    // offending control.
    if (auto* widget = findChild<QWidget*>(QString::number(control))) widget->setFocus();
  }

  LEmailSettingsModel model_;
  QRadioButton* program_;
  QRadioButton* smtp_;
  QRadioButton* direct_;
  QLabel* hostLabel_;
  QComboBox* host_;
  QLabel* userLabel_;
  QLineEdit* user_;
  QLabel* passwordLabel_;
  QLineEdit* password_;
  QCheckBox* ssl_;
  QCheckBox* downSend_;
  QLabel* replyLabel_;
  QLineEdit* reply_;
};

// ---------------------------------------------------------------------------
// "이메일 주소로 보내기"

class LSendToDialog final : public QDialog {
public:
  LSendToDialog(QWidget* parent, const LSettingsStore& store, const std::string& recordingPath)
      : QDialog(parent), store_(store), model_(store, recordingPath) {
    setObjectName(QStringLiteral("LSendToDialog"));
    setWindowTitle(Q(email_text::kSendToTitle));
    auto* label = new QLabel(Q(email_text::kAddressLabel), this);
    address_ = Named(new QLineEdit(this), email_control::kAddressEdit);
    // The field starts with the address the model loads.
    address_->setText(Q(model_.Load()));
    address_->setMinimumWidth(320);
    auto* settingsButton = Named(new QPushButton(Q(email_text::kSettingsButton), this), email_control::kSettingsButton);
    settingsButton->setAutoDefault(false);

    auto* buttons = new QDialogButtonBox(this);
    QPushButton* send = buttons->addButton(Q(email_text::kSendButton), QDialogButtonBox::AcceptRole);
    send->setObjectName(QStringLiteral("1"));
    send->setDefault(true);
    buttons->addButton(Q(email_text::kCancelButton), QDialogButtonBox::RejectRole)->setObjectName(QStringLiteral("2"));
    QPushButton* help = buttons->addButton(Q(email_text::kHelpButton), QDialogButtonBox::HelpRole);
    connect(buttons, &QDialogButtonBox::accepted, this, [this] { OnSend(); });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(help, &QPushButton::clicked, this, [] { [[maybe_unused]] const bool opened = OpenWithDesktop(kHelpPage); });
    // The result is ignored here; OnSend checks the settings again itself.
    connect(settingsButton, &QPushButton::clicked, this, [this] { (void)RunEmailSettingsDialog(this, store_); });

    auto* row = new QHBoxLayout;
    row->addWidget(label);
    row->addWidget(address_, 1);
    row->addWidget(settingsButton);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(row);
    layout->addWidget(buttons);
  }

private:
  void OnSend() {
    address_->setProperty("balloon", QString());
    // Confirm may ask for the settings first; after the settings dialog is accepted, the address
    // is confirmed once more, and a cancelled settings dialog leaves this dialog open untouched.
    SendToStep step = model_.Confirm(address_->text().toStdString());
    if (step == SendToStep::kShowSettings) {
      if (!RunEmailSettingsDialog(this, store_)) return;
      step = model_.Confirm(address_->text().toStdString());
    }
    if (step == SendToStep::kInvalidAddress) return ShowBalloon(address_, email_text::kInvalidAddress);
    // Only kReady goes on to send.
    if (step != SendToStep::kReady) return;  // the settings are still unconfirmed

    LWorkerProgress progress;
    progress.Open(this, Q(email_text::kProgressTitle));
    MailResult result = MailResult::kFailed;
    std::string message;
    // Message and settings are read on this thread before the worker starts; the settings are then
    // moved into the sender on the worker.
    const LMailMessage mail = model_.Message();
    LMailSettings settings = LoadMailSettings(store_);
    RunOffThread([&] {
      LMailSender sender(std::move(settings), progress);
      result = sender.Send(mail);
      message = sender.Message();
    });
    // The failure text is shown over the progress window, before Close, so it stays in front of
    // it.
    if (result == MailResult::kFailed && !message.empty()) aurivo::ShowMessage(progress.Window(), Q(email_text::kProgressTitle), Q(message));
    progress.Close();
    // The model decides from the result whether the dialog closes; otherwise the address field
    // shows a balloon and the dialog stays for another try.
    if (LSendToModel::CloseAfter(result)) return accept();
    ShowBalloon(address_, email_text::kCannotSend);
  }

  const LSettingsStore& store_;
  LSendToModel model_;
  QLineEdit* address_;
};

// ---------------------------------------------------------------------------
// The upload dialog

class LCloudUploadDialog final : public QDialog {
public:
  LCloudUploadDialog(QWidget* parent, LCloudUploadDialogModel& model) : QDialog(parent), model_(model) {
    setObjectName(QStringLiteral("LCloudUploadDialog"));
    setWindowTitle(Q(model.Title()));
    auto* heading = new QLabel(Q(cloud_text::kDialogHeading), this);
    QFont bold = heading->font();
    bold.setBold(true);
    heading->setFont(bold);
    auto* prompt = new QLabel(Q(cloud_text::kDialogPrompt), this);
    folder_ = new QLabel(this);
    // These controls are named from upload_control constants rather than numbers.
    folder_->setObjectName(QString::fromLatin1(upload_control::kFolder));
    entries_ = new QListWidget(this);
    entries_->setObjectName(QString::fromLatin1(upload_control::kEntries));
    entries_->setMinimumSize(420, 220);
    name_ = new QLineEdit(Q(model.ProposedName()), this);
    name_->setObjectName(QString::fromLatin1(upload_control::kName));
    type_ = new QComboBox(this);
    type_->setObjectName(QString::fromLatin1(upload_control::kType));
    for (const LCloudFileType& t : model.Types()) type_->addItem(Q(t.label));
    // The initial type is taken as a row index, so the model's Types() order must match its
    // InitialType value.
    type_->setCurrentIndex(static_cast<int>(model.InitialType()));

    auto* form = new QGridLayout;
    form->addWidget(new QLabel(Q(cloud_text::kFileNameLabel), this), 0, 0);
    form->addWidget(name_, 0, 1);
    form->addWidget(new QLabel(Q(cloud_text::kFileTypeLabel), this), 1, 0);
    form->addWidget(type_, 1, 1);
    auto* buttons = new QDialogButtonBox(this);
    QPushButton* upload = buttons->addButton(Q(cloud_text::kUploadButton), QDialogButtonBox::AcceptRole);
    upload->setObjectName(QStringLiteral("1"));
    upload->setDefault(true);
    buttons->addButton(Q(kCancelText), QDialogButtonBox::RejectRole)->setObjectName(QStringLiteral("2"));
    connect(buttons, &QDialogButtonBox::accepted, this, [this] { OnUpload(); });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(heading);
    layout->addWidget(prompt);
    layout->addWidget(folder_);
    layout->addWidget(entries_, 1);
    layout->addLayout(form);
    layout->addWidget(buttons);

    connect(entries_, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
      const int index = item->data(Qt::UserRole).toInt();
      // Each item holds its index into model_.Entries(), or kUp for the parent row; clicking a
      // file copies its name into the name field, and clicking a folder or ".." changes nothing.
      if (index >= 0 && !model_.Entries()[static_cast<size_t>(index)].folder) name_->setText(item->text());
    });
    // Activation (double-click or Enter) opens a folder, goes up, or uploads to the chosen file
    // name.
    connect(entries_, &QListWidget::itemActivated, this, [this](QListWidgetItem* item) { OnActivated(item); });
    Fill();
  }

private:
  // Marks the ".." row; no real entry index is negative.
  static constexpr int kUp = -1;

  void Fill() {
    entries_->clear();
    const LCloudFolder& folder = model_.Folder();
    // The root folder has an empty path and is shown as "/".
    folder_->setText(Q(folder.path.empty() ? std::string("/") : folder.path));
    // A ".." row appears only when there is a folder to go back to, so OnActivated's pop always
    // has an entry.
    if (!history_.empty()) {
      auto* up = new QListWidgetItem(style()->standardIcon(QStyle::SP_FileDialogToParent), QStringLiteral(".."), entries_);
      up->setData(Qt::UserRole, kUp);
    }
    // Folders first, then files, each in the storage's order.
    for (bool folders : {true, false}) {
      for (size_t i = 0; i < model_.Entries().size(); ++i) {
        const LCloudEntry& entry = model_.Entries()[i];
        if (entry.folder != folders) continue;
        auto* item = new QListWidgetItem(style()->standardIcon(folders ? QStyle::SP_DirIcon : QStyle::SP_FileIcon),
                                         Q(entry.name), entries_);
        // The stored index is the position in the model's list, not the row: for entries [file a,
        // folder b] the rows are "..", b holding 1, a holding 0.
        item->setData(Qt::UserRole, static_cast<int>(i));
      }
    }
  }
  void OnActivated(QListWidgetItem* item) {
    const int index = item->data(Qt::UserRole).toInt();
    LCloudFolder next;
    if (index == kUp) {
      // Going up returns to the folder saved when this one was entered.
      next = history_.back();
      history_.pop_back();
    } else {
      const LCloudEntry& entry = model_.Entries()[static_cast<size_t>(index)];
      // Activating a file acts like the Upload button.
      if (!entry.folder) return OnUpload();
      // The current folder is saved before opening the new one, so ".." can come back to it.
      history_.push_back(model_.Folder());
      next = {entry.path, entry.id};
    }
    // Listing is network work: off this thread, with its own small progress window.
    LWorkerProgress progress;
    progress.Open(this, windowTitle());
    int result = kCloudFailed;
    // This dialog runs on the user-interface thread, so the listing gets its own worker and
    // progress window here.
    RunOffThread([&] { result = model_.Open(next, progress); });
    progress.Close();
    (void)result;  // a failure has shown its message; the model keeps what it could list
    // The list is redrawn from whatever folder and entries the model now holds.
    Fill();
  }
  void OnUpload() {
    std::string message, caption;
    // With no type selected the index is -1 and is clamped to type 0.
    if (model_.Accept(name_->text().toStdString(), static_cast<size_t>(std::max(0, type_->currentIndex())), &message,
                      &caption))
      return accept();
    // On refusal the model has filled in caption and text; focus goes back to the name for
    // correction.
    aurivo::ShowMessage(this, Q(caption), Q(message));
    name_->setFocus();
  }

  LCloudUploadDialogModel& model_;
  std::vector<LCloudFolder> history_;
  QLabel* folder_;
  QListWidget* entries_;
  QLineEdit* name_;
  QComboBox* type_;
};

// The window's side of an upload run; called on the run's worker thread.
class LCloudUploadWindowUi final : public LCloudUploadUi {
public:
  // `findPlay` may be null or may be destroyed during the run; the guarded pointer then turns
  // RaiseFindPlay into nothing and gives other windows no parent.
  explicit LCloudUploadWindowUi(QWidget* findPlay) : findPlay_(findPlay) {}
  // Runs on the user-interface thread, after the worker has ended, so any window still open is
  // closed directly.
  ~LCloudUploadWindowUi() { progress_.Close(); }

  LCloudProgress& BeginProgress(const std::string& title) override {
    OnUiThread([&] { progress_.Open(findPlay_, Q(title)); });
    // The worker reports through the returned object, whose setters are safe to call off the
    // user-interface thread.
    return progress_;
  }
  void EndProgress() override {
    OnUiThread([&] { progress_.Close(); });
  }
  void RaiseFindPlay() override {
    OnUiThread([&] {
      if (!findPlay_) return;
      findPlay_->raise();
      findPlay_->activateWindow();
    });
  }
  bool ChooseDestination(LCloudUploadDialogModel& model) override {
    // The first listing under the progress window, so Cancel reaches it.
    QString title = Q(model.Title());
    OnUiThread([&] { progress_.Open(findPlay_, title); });
    // The listing runs on this worker while the user-interface loop keeps turning, so the progress
    // window's Cancel is live.
    const int listed = model.Open(model.Folder(), progress_);
    bool accepted = false;
    OnUiThread([&] {
      progress_.Close();
      // A cancelled listing ends the choice as declined without showing the dialog; a failed one
      // still shows it with what the model holds.
      if (listed == kCloudCancelled) return;
      LCloudUploadDialog dialog(findPlay_, model);
      // The modal dialog runs entirely inside the blocking call, so the worker waits until the
      // user finishes browsing.
      accepted = dialog.exec() == QDialog::Accepted;
    });
    return accepted;
  }
  void ShowMessage(const std::string& text, const std::string& caption) override {
    OnUiThread([&] { aurivo::ShowMessage(findPlay_, Q(caption), Q(text)); });
  }

private:
  QPointer<QWidget> findPlay_;
  LWorkerProgress progress_;
};

}  // namespace

bool RunEmailSettingsDialog(QWidget* parent, const LSettingsStore& store, bool (*mailProgramAvailable)()) {
  LEmailSettingsDialog dialog(parent, store, mailProgramAvailable);
  // True only when the user pressed OK and the model validated and saved the values.
  return dialog.exec() == QDialog::Accepted;
}

void RunSendToDialog(QWidget* parent, const LSettingsStore& store, const std::string& recordingPath) {
  LSendToDialog dialog(parent, store, recordingPath);
  (void)dialog.exec();
}

int RunCloudUpload(QWidget* findPlay, LCloudKind kind, const LSettingsStore& store,
                   const std::vector<std::string>& recordings, LNotifyTarget* parent) {
  std::unique_ptr<LCloudProvider> provider = MakeCloudProvider(kind, store);
  // An unknown or unavailable provider fails at once, before any window opens.
  if (!provider) return kCloudFailed;
  LCloudUploadWindowUi ui(findPlay);
  // `ui` and `run` live on this thread's stack and outlive the worker, since RunOffThread joins
  // before returning.
  LCloudUploadRun run(*provider, store, parent);
  int result = kCloudFailed;
  // The whole run, listings and upload included, runs on a worker; every window it needs is
  // brought back to this thread through `ui`.
  RunOffThread([&] { result = run.Run(recordings, ui); });
  return result;
}

}  // namespace aurivo
