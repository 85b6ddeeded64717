// cookhubd's side of the service: what the desktop program's hidden main window does
// at start-up and on its 3-second timer, without any window. It connects, brings the
// queue schema to this version and counts the day before the first Start, starts the
// kitchen display, starts the service, tries the stored connection again until it
// works when the database cannot be reached, and runs the watchdog. Every note a
// person would see goes to standard error, one line each (the journal under systemd).
// It never asks anybody anything and never links Qt Widgets.
#pragma once

#include "settings/set_con_startup.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>

class QTimer;

namespace cookhub {

class CookhubService;
class KitchenDisplay;

class DaemonRun : public QObject {
    Q_OBJECT

  public:
    explicit DaemonRun(CookhubService& service, QObject* parent = nullptr);
    ~DaemonRun() override;

    // Connect, the schema step, the kitchen display, Start, then the watchdog every
    // 3 s. Without a database the service stops and the stored connection is tried
    // again (5 s, doubling, at most 5 minutes) until it works, which starts it.
    void begin();
    // The end asked for (SIGTERM): no further try, the service stops.
    void end();

    // The stored connection being tried again; null when nothing waits for it.
    ConnectionRetry* connectionRetry() const { return retry_; }
    bool displayRunning() const { return display_ != nullptr; }

  private:
    void schemaStep();  // the desktop window's FormShow
    void tellCounts();  // the day count as a line
    void start();
    void watchdog();
    void retryConnection();
    void dropRetry();
    void tellState();

    CookhubService& service_;
    QTimer* tick_;
    QPointer<ConnectionRetry> retry_;
    std::unique_ptr<KitchenDisplay> display_;
    QString toldState_;
};

// One line on standard error, flushed: "<what>: <text>".
void daemonLine(const char* what, const QString& text);

}  // namespace cookhub
