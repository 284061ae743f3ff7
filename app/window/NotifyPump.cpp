/*
 * Pumps the queue whenever its handle turns readable, and once a quit is taken stops listening and
 * ends the Qt loop with the queue's exit code.
 */
#include "app/window/NotifyPump.h"

#include <QCoreApplication>

namespace aurivo {

LQtNotifyPump::LQtNotifyPump(LNotifyQueue& queue, QObject* parent)
    : QObject(parent), queue_(queue), notifier_(queue.Handle(), QSocketNotifier::Read) {
  connect(&notifier_, &QSocketNotifier::activated, this, &LQtNotifyPump::OnReady);
}

void LQtNotifyPump::OnReady() {
  queue_.Pump();
  if (queue_.QuitTaken()) {
    notifier_.setEnabled(false);  // nothing is delivered after a quit
    QCoreApplication::exit(queue_.ExitCode());
  }
}

}  // namespace aurivo
