// The play dialog: the transport panel of the Find & Play window, a thin
// widget over LPlayDialogModel.
//
// Every control carries its identifier as objectName ("101" … "118") and
// its accessible name. The widget embeds in its owner's layout (the owner
// implements LPlayOwner and listens to parentMessage for the next and
// previous track), or opens on its own as a top-level window. Playback
// starts on the first tick of a 0 ms timer once the widget is shown.
#pragma once

#include <QLabel>
#include <QLineEdit>
#include <QSlider>
#include <QTimer>
#include <QToolButton>
#include <QWidget>

#include <memory>

#include "app/core/Notify.h"
#include "app/core/SettingsStore.h"
#include "app/models/PlayDialogModel.h"
#include "app/window/LevelMeter.h"

class QComboBox;

namespace aurivo {

// The seek bar: a click puts the thumb where it lands (not a page step),
// and holding it drives the preview loop.
class LSeekBar final : public QSlider {
  Q_OBJECT

public:
  explicit LSeekBar(QWidget* parent = nullptr);
  // The thumb value for an x position inside the groove, 0 … maximum.
  [[nodiscard]] int ValueAt(int x) const;

signals:
  void thumbPressed(int value);
  void thumbMoved(int value);
  void thumbReleased();

protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

private:
  bool held_ = false;
};

class LPlayDlgModeless final : public QWidget, private LPlayDialogView {
  Q_OBJECT

public:
  // `transport` null: the player on the sound server, posting to `loop`.
  LPlayDlgModeless(LPlayOwner& owner, LNotifyLoop& loop, const LSettingsStore& store, QWidget* parent = nullptr,
                   std::unique_ptr<LPlayTransport> transport = nullptr);
  ~LPlayDlgModeless() override;

  [[nodiscard]] LPlayDialogModel& Model() { return *model_; }
  [[nodiscard]] LPlayTransport& Transport() { return *transport_; }
  // The speaker icon's state, as drawn.
  [[nodiscard]] LSpeakerIcon SpeakerState() const { return speakerState_; }

signals:
  // 0x80CB (next track) or 0x80CC (previous track) for the owner window.
  void parentMessage(unsigned message);
  // The dialog closed (its result is in the model and with the owner).
  void dialogClosed();

protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void keyReleaseEvent(QKeyEvent* event) override;

private:
  // LPlayDialogView
  void ShowPosition(const std::string& text) override;
  void ShowThumb(int thumb) override;
  void RefreshButtons() override;
  void ResetLevels() override;
  void ShowLevels(const LLevelSet& levels) override;
  void StartSeekTimer() override;
  void StopSeekTimer() override;
  void ShowMessage(std::string_view caption, std::string_view text, bool error) override;
  void CloseDialog() override;
  void SendToParent(uint32_t message) override;

  void Build();
  QToolButton* AddButton(int id, std::string_view name, int icon, bool holdable);
  void ShowVolume(int position);
  void FillDevices();

  std::unique_ptr<LPlayTransport> transport_;
  std::unique_ptr<LPlayDialogModel> model_;
  QLineEdit* title_ = nullptr;
  QComboBox* devices_ = nullptr;
  QSlider* volume_ = nullptr;
  QLabel* speaker_ = nullptr;
  LLevelMeter* meter_ = nullptr;
  QLabel* position_ = nullptr;
  LSeekBar* seek_ = nullptr;
  QTimer seekTimer_;
  bool started_ = false;
  bool closing_ = false;
  LSpeakerIcon speakerState_ = LSpeakerIcon::kHigh;
};

}  // namespace aurivo
