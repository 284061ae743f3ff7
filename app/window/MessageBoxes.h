// Message boxes with the program's own texts and button captions.
//
// Every box is modal to `parent` and returns once the user answered; the
// objectName of each button is its caption, so tests can press it by text.
#pragma once

#include <QMessageBox>
#include <QString>

namespace aurivo {

// One "확인" button (the caption of a plain acknowledgement).
void ShowMessage(QWidget* parent, const QString& title, const QString& text,
                 QMessageBox::Icon icon = QMessageBox::Warning);

// Two buttons with the given captions; true when `yes` was chosen. Escape
// and closing the box count as `no`.
[[nodiscard]] bool AskTwoButtons(QWidget* parent, const QString& title, const QString& text, const QString& yes,
                                 const QString& no, QMessageBox::Icon icon = QMessageBox::Question);

}  // namespace aurivo
