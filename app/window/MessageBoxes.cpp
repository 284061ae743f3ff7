/*
 * Builds modal message boxes that show the caller's button captions. Each button's objectName is
 * set to its caption through AddButton. ShowMessage offers one accept button as the default, and
 * AskTwoButtons reports whether the yes button was the one clicked.
 */
#include "app/window/MessageBoxes.h"

#include <QPushButton>

namespace aurivo {
namespace {

QPushButton* AddButton(QMessageBox& box, const QString& caption, QMessageBox::ButtonRole role) {
  QPushButton* button = box.addButton(caption, role);
  button->setObjectName(caption);
  return button;
}

}  // namespace

void ShowMessage(QWidget* parent, const QString& title, const QString& text, QMessageBox::Icon icon) {
  QMessageBox box(icon, title, text, QMessageBox::NoButton, parent);
  box.setDefaultButton(AddButton(box, QStringLiteral("확인"), QMessageBox::AcceptRole));
  box.exec();
}

bool AskTwoButtons(QWidget* parent, const QString& title, const QString& text, const QString& yes, const QString& no,
                   QMessageBox::Icon icon) {
  QMessageBox box(icon, title, text, QMessageBox::NoButton, parent);
  QPushButton* yesButton = AddButton(box, yes, QMessageBox::YesRole);
  QPushButton* noButton = AddButton(box, no, QMessageBox::NoRole);
  box.setDefaultButton(yesButton);
  box.setEscapeButton(noButton);
  box.exec();
  // Escape and the close box press the escape button, so either of them returns false.
  return box.clickedButton() == yesButton;
}

}  // namespace aurivo
