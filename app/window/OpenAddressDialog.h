// "스트림의 URL을 입력하십시오...": asks for the address of a stream to open,
// offering the recently opened ones ("RecentURL").
#pragma once

#include <QDialog>

#include <optional>
#include <string>

#include "app/core/SettingsStore.h"

class QComboBox;

namespace aurivo {

class LOpenAddressDialog final : public QDialog {
  Q_OBJECT

public:
  // Longest address taken, in UTF-16 units (a path's limit).
  static constexpr int kMaxAddressUnits = 259;

  LOpenAddressDialog(QWidget* owner, const LSettingsStore& store);

  // The address as entered, without surrounding blanks.
  [[nodiscard]] QString Address() const;

  // An empty entry is refused with a message and the dialog stays open; any
  // other goes to the front of the history.
  void accept() override;

private:
  const LSettingsStore& store_;
  QComboBox* address_;
};

// Runs the dialog modally; the confirmed address, or nothing when cancelled.
[[nodiscard]] std::optional<std::string> RunOpenAddress(QWidget* owner, const LSettingsStore& store);

}  // namespace aurivo
