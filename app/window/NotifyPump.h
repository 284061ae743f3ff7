// Delivers an LNotifyQueue's messages inside the Qt event loop.
//
// The queue's handle is readable exactly while messages wait, so a socket
// notifier on it wakes the loop and the pump delivers them on the GUI thread
// in the order posted. A quit taken from the queue ends the Qt loop with its
// exit code, so LCommandTarget::CloseNow() works the same with and without a
// window.
#pragma once

#include <QObject>
#include <QSocketNotifier>

#include "app/core/Notify.h"

namespace aurivo {

class LQtNotifyPump final : public QObject {
  Q_OBJECT

public:
  // Create on the GUI thread after the QApplication; `queue` outlives the pump.
  explicit LQtNotifyPump(LNotifyQueue& queue, QObject* parent = nullptr);

private:
  void OnReady();

  LNotifyQueue& queue_;
  QSocketNotifier notifier_;
};

}  // namespace aurivo
