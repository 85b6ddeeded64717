// The main window of the print service, its tray icon and the service states.
//
// Start, Stop and Exit move the service between Running and Stopped; the 3000 ms timer
// repaints the printer panel and runs the watchdog. The window is a view: the running
// state, the connections, Start, Stop, the watchdog and the counts live in
// CookhubService, which the program makes and the window follows.
#pragma once

#include "engine/service_state.h"
#include "service/cookhub_service.h"
#include "settings/set_con_startup.h"

#include <QPointer>
#include <QSystemTrayIcon>
#include <QWidget>

#include <array>
#include <functional>
#include <memory>

class QLabel;
class QMenu;
class QTimer;
class QToolButton;

namespace cookhub {

class BalloonNotes;
class TrayBalloon;

class TFMain : public QWidget {
    Q_OBJECT

  public:
    // Runs FormCreate: the window, the tray icon and the tick. The service's start-up
    // (its connection, schema and Start) is the service's own: `main` asks it, and this
    // window shows what came of it (showStartUp).
    explicit TFMain(CookhubService& service, QWidget* parent = nullptr);
    ~TFMain() override;

    // What the service's start-up came to: the counts in the panel, a warning for a
    // failed schema step, and without a connection the warning and the connection
    // dialog (or, with nobody at hand, the retry of the stored settings).
    void showStartUp(const CookhubService::StartUp& startUp);

    void btnBeginClick();  // Start
    void btnEndClick();    // Stop
    void btn_ExitClick();  // Exit, with its question
    void btn6Click();      // hide

    // Before a settings window opens: "格式设置" and "参数设置" ask to stop a running
    // service (`ask`), "连接设置" stops it without asking. False when the operator keeps
    // the service running, and then nothing opens. A service waiting for the database
    // (after an outage, or for the stored connection) stops waiting without a question:
    // nothing may start it under the open window.
    bool stopForSettings(bool ask);
    void btn_TestClick();  // run parameters
    void btn7Click();      // connection dialog
    // "格式设置": the format settings window, with the service stopped.
    void btn2Click();
    void btn4Click();  // the print history, while the service goes on

    // Runs whenever the connection changes (the dialog, the retry): the schema step and
    // the counts.
    void FormShow();
    void UpdateSql(bool force);
    void GetPrintInfo();
    void showCounts();  // the service's last day count on the status panel

    // The 3000 ms tick: panel refresh, then the watchdog.
    void tmr1Timer();

    // The backup switch of panel button `index`: the question, the printer choice,
    // the choice into PrintList and the caption.
    void btn36Click(int index);
    // Test seam: picks a printer from the list (index, or -1 for none).
    using PrinterChooser = std::function<int(QWidget* parent, const QStringList& printers)>;
    void setPrinterChooser(PrinterChooser chooser) { choosePrinter_ = std::move(chooser); }

    // The status monitor's balloon notes: the tray's, or standard error without one.
    BalloonNotes& balloon();

    // Tray icon mouse notices.
    void trayActivated(QSystemTrayIcon::ActivationReason reason);
    void showFromTray();

    bool isServiceRunning() const { return service_.isRunning(); }
    // The stored connection being tried again until it works, to start the service
    // then; null when nothing waits for it.
    ConnectionRetry* connectionRetry() const { return retry_; }
    CookhubService& service() { return service_; }
    QSystemTrayIcon* trayIcon() const { return tray_; }
    QString statusPanelText() const;

  Q_SIGNALS:
    void exitRequested();

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    void FormCreate();
    void buildWindow();
    void emptyPanel();
    void showService();  // buttons and tray icon after the service's state
    void openConnectionAfterFailure();
    // Whether the service is meant to run: running, or waiting to start again.
    bool meantToRun() const;
    // Opens a settings window (`window` runs it modally) on the stopped service and,
    // when the service was meant to run, starts it again once the window is closed.
    void withServiceStopped(bool ask, const std::function<void()>& window);
    void retryConnection();
    void dropRetry();

    CookhubService& service_;
    ServiceState& state_;

    QToolButton* btnEnd = nullptr;
    QToolButton* btnBegin = nullptr;
    QToolButton* btn2 = nullptr;
    QToolButton* btn_Test = nullptr;
    QToolButton* btn4 = nullptr;
    QToolButton* btn6 = nullptr;
    QToolButton* btn7 = nullptr;
    QToolButton* btn_Exit = nullptr;

    QWidget* panelBar_ = nullptr;
    std::array<QToolButton*, 10> panelButtons_{};
    QLabel* statusPanel_ = nullptr;
    QSystemTrayIcon* tray_ = nullptr;
    QMenu* trayMenu_ = nullptr;
    QTimer* tmr1 = nullptr;
    std::unique_ptr<TrayBalloon> balloon_;
    PrinterChooser choosePrinter_;
    QPointer<QWidget> history_;  // the history window while it is open
    QPointer<ConnectionRetry> retry_;
    int retryGeneration_ = 0;  // which retry may still start the service
};

}  // namespace cookhub
