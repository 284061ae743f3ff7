/*
 * Asks for a stream address in an editable list filled from the recent-address history. Address()
 * trims the typed text. accept() refuses an empty result with a message, and otherwise pushes the
 * text onto the history before closing. RunOpenAddress returns that same trimmed text only when
 * the dialog was accepted.
 */
#include "app/window/OpenAddressDialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/core/SettingsKeys.h"
#include "app/window/MessageBoxes.h"

namespace aurivo {
namespace {

const QString kTitle = QStringLiteral("스트림의 URL을 입력하십시오...");

}  // namespace

LOpenAddressDialog::LOpenAddressDialog(QWidget* owner, const LSettingsStore& store)
    : QDialog(owner), store_(store), address_(new QComboBox(this)) {
  setWindowTitle(kTitle);
  address_->setObjectName(QStringLiteral("address"));
  address_->setEditable(true);
  address_->setInsertPolicy(QComboBox::NoInsert);
  // Typing stops at kMaxAddressUnits UTF-16 units.
  address_->lineEdit()->setMaxLength(kMaxAddressUnits);
  for (const std::string& entry : LRecentList(store_, std::string(settings::kRecentUrlSection)).Load())
    address_->addItem(QString::fromStdString(entry));
  // Starts with no entry chosen, so the edit opens empty instead of showing the newest address.
  address_->setCurrentIndex(-1);
  address_->setMinimumContentsLength(40);

  auto* buttons = new QDialogButtonBox(this);
  QPushButton* ok = buttons->addButton(QStringLiteral("확인"), QDialogButtonBox::AcceptRole);
  QPushButton* cancel = buttons->addButton(QStringLiteral("취소"), QDialogButtonBox::RejectRole);
  ok->setObjectName(ok->text());
  cancel->setObjectName(cancel->text());
  ok->setDefault(true);
  connect(buttons, &QDialogButtonBox::accepted, this, &LOpenAddressDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &LOpenAddressDialog::reject);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(new QLabel(kTitle, this));
  layout->addWidget(address_);
  layout->addWidget(buttons);
}

QString LOpenAddressDialog::Address() const { return address_->currentText().trimmed(); }

void LOpenAddressDialog::accept() {
  // Input made only of blanks trims to empty and is refused as well.
  if (Address().isEmpty()) {
    ShowMessage(this, QStringLiteral("잘못된 항목"), QStringLiteral("실행하려는 URL을 입력해야 합니다."));
    address_->setFocus();
    return;
  }
  // The history is written only here, so a cancelled dialog never records an address.
  LRecentList(store_, std::string(settings::kRecentUrlSection)).Push(Address().toStdString());
  QDialog::accept();
}

std::optional<std::string> RunOpenAddress(QWidget* owner, const LSettingsStore& store) {
  LOpenAddressDialog dialog(owner, store);
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  return dialog.Address().toStdString();
}

}  // namespace aurivo
