/*
 * Reports cancellation once the worker thread is asked to stop.
 */
#include "net/HttpProgress.h"

#include "app/core/WorkerThread.h"

namespace aurivo {

bool LWorkerStopProgress::IsCancelled() { return thread_.IsStopRequested(); }

}  // namespace aurivo
