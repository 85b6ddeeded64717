// Tells fronts that the print queue changed, the moment the worker's transaction is
// visible: a ticket committed, or the printing pass that handled tickets. Emitted on
// the worker's thread; receivers on other threads get it queued.
#pragma once

#include <QObject>

namespace cookhub {

class QueueEvents : public QObject {
    Q_OBJECT

  public:
    using QObject::QObject;

  Q_SIGNALS:
    // `tickets` committed tickets, all visible to other connections now.
    void ticketsQueued(int tickets);
    // The printing pass changed ticket states (printed, dropped, timed out).
    void ticketsHandled();
};

}  // namespace cookhub
