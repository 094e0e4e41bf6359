/*
 * Alternates checking `done` with pumping Qt events for at most 10 ms and sleeping 2 ms.
 */
#include "turn_until.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QThread>
#include <QtWidgets/QApplication>

namespace mirte::testing {

bool TurnUntil(const std::function<bool()>& done, int limit_ms) {
  QElapsedTimer waited;
  waited.start();
  while (!done()) {
    // `done` is tested before the deadline, so a late success still returns true.
    if (waited.elapsed() > limit_ms) return false;
    QApplication::processEvents(QEventLoop::AllEvents, 10);
    QThread::msleep(2);
  }
  return true;
}

}  // namespace mirte::testing
