/*
 * Builds the frameless main window: a title strip, a toolbar, a panel of ten printer buttons, a
 * status bar and a tray icon with its menu. Every button and tray entry forwards to the
 * CookhubService, and the service's changed signal repaints the Start/Stop buttons and the tray. A
 * 3000 ms timer copies the service's snapshot into the status text and the panel, then lets the
 * watchdog start or recover the service. Settings windows run through withServiceStopped, which
 * stops the service and starts it again afterwards. When no database is reachable, a
 * ConnectionRetry keeps trying the stored connection, and retryGeneration_ decides which retry may
 * still start the service.
 */
#include "tfmain.h"

#include "history/tfquery.h"
#include "icons.h"
#include "platform/message_box.h"
#include "platform/printing/printers.h"
#include "printer_choice.h"
#include "service/utility.h"
#include "settings/param_set.h"
#include "settings/report_set_window.h"
#include "settings/set_con.h"
#include "settings/set_con_startup.h"
#include "tray_balloon.h"

#include <QApplication>
#include <QCursor>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWindow>

using namespace Qt::StringLiterals;

namespace cookhub {

namespace {

// Used as the window title and as the first line of the tray tooltip built in showService.
const QString kCaption = u"后台打印设置"_s;
const QString kWarning = u"警告"_s;
const QString kPrompt = u"提示"_s;

// The 38-pixel strip that replaces the system title bar: dragging it moves the window.
class TitleStrip : public QWidget {
  public:
    // The height is fixed, so the vertical layout in buildWindow always gives the strip exactly 38
    // pixels.
    explicit TitleStrip(QWidget* parent) : QWidget(parent) { setFixedHeight(38); }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        QLinearGradient gradient(0, 0, width(), 0);
        gradient.setColorAt(0, QColor(0x1f, 0x4e, 0x8c));
        gradient.setColorAt(1, QColor(0x2f, 0x74, 0xc0));
        p.fillRect(rect(), gradient);
    }

    void mousePressEvent(QMouseEvent* event) override {
        // windowHandle() is null until the native window exists, so the check keeps a press that
        // comes that early from dereferencing null.
        if (event->button() == Qt::LeftButton && window()->windowHandle())
            window()->windowHandle()->startSystemMove();
    }
};

// GetSpecStrCount: occurrences of `sub` in `text`, each search one character after the
// start of the previous match.
int countOccurrences(const QString& sub, const QString& text) {
    int count = 0;
    for (qsizetype at = text.indexOf(sub); at >= 0; at = text.indexOf(sub, at + 1)) ++count;
    return count;
}

}  // namespace

// The order matters: buildWindow creates tray_, panelBar_, the panel buttons and tmr1, and
// FormCreate then uses every one of them.
TFMain::TFMain(CookhubService& service, QWidget* parent)
    : QWidget(parent), service_(service), state_(service.state()) {
    buildWindow();
    FormCreate();
}

// FormDestroy is the service's: it closes the three connections when the program ends.
TFMain::~TFMain() = default;

void TFMain::buildWindow() {
    setObjectName(u"FMain"_s);
    setWindowTitle(kCaption);
    // With no system title bar, TitleStrip provides moving and the imgClose button provides
    // hiding.
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    setFixedSize(812, 544);
    setWindowIcon(icons::tray(true));
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(0xf3, 0xf6, 0xfa));
    setPalette(pal);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* title = new TitleStrip(this);
    auto* titleLayout = new QHBoxLayout(title);
    titleLayout->setContentsMargins(12, 0, 6, 0);
    auto* titleIcon = new QLabel(title);
    titleIcon->setPixmap(icons::tray(true).pixmap(22, 22));
    auto* titleLabel = new QLabel(u"后台打印"_s, title);
    titleLabel->setStyleSheet(u"color: white; font-weight: bold; font-size: 15px;"_s);
    auto* closePicture = new QToolButton(title);
    closePicture->setObjectName(u"imgClose"_s);
    closePicture->setIcon(icons::close());
    closePicture->setIconSize(QSize(18, 18));
    closePicture->setAutoRaise(true);
    closePicture->setToolTip(u"隐藏"_s);
    closePicture->setStyleSheet(
        u"QToolButton { border: none; padding: 4px; } QToolButton:hover { background: #d9534f; }"_s);
    // The title bar's close button only hides the window, as btn6 does. The service keeps running,
    // and only btn_Exit or the tray's last entry ends it.
    connect(closePicture, &QToolButton::clicked, this, &TFMain::btn6Click);
    titleLayout->addWidget(titleIcon);
    titleLayout->addWidget(titleLabel);
    titleLayout->addStretch();
    titleLayout->addWidget(closePicture);
    layout->addWidget(title);

    auto* toolBar = new QWidget(this);
    toolBar->setObjectName(u"ToolBar1"_s);
    toolBar->setStyleSheet(
        u"#ToolBar1 { background: white; border-bottom: 1px solid #d5dbe3; }"
        u"QToolButton { border: 1px solid transparent; border-radius: 6px; padding: 4px;"
        u" font-size: 13px; color: #1d2733; min-width: 76px; }"
        u"QToolButton:hover { background: #e8f0fb; border-color: #b9cfee; }"
        u"QToolButton:disabled { color: #9aa3ad; }"_s);
    auto* toolLayout = new QHBoxLayout(toolBar);
    toolLayout->setContentsMargins(8, 6, 8, 6);
    toolLayout->setSpacing(4);
    // The button is taken by reference to the member pointer, so btnEnd through btn_Exit are all
    // set before the connect calls below use them.
    auto addTool = [&](QToolButton*& button, const char* name, const QString& caption,
                       icons::Tool glyph) {
        button = new QToolButton(toolBar);
        button->setObjectName(QLatin1String(name));
        button->setText(caption);
        button->setIcon(icons::tool(glyph));
        button->setIconSize(QSize(48, 48));
        button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        toolLayout->addWidget(button);
    };
    addTool(btnEnd, "btnEnd", u"停止"_s, icons::Tool::Stop);
    addTool(btnBegin, "btnBegin", u"启动"_s, icons::Tool::Start);
    addTool(btn2, "btn2", u"格式设置"_s, icons::Tool::Format);
    addTool(btn_Test, "btn_Test", u"参数设置"_s, icons::Tool::Parameters);
    addTool(btn4, "btn4", u"查询详情"_s, icons::Tool::History);
    addTool(btn6, "btn6", u"隐藏"_s, icons::Tool::Hide);
    addTool(btn7, "btn7", u"连接设置"_s, icons::Tool::Connection);
    addTool(btn_Exit, "btn_Exit", u"退出"_s, icons::Tool::Exit);
    toolLayout->addStretch();
    layout->addWidget(toolBar);

    connect(btnEnd, &QToolButton::clicked, this, &TFMain::btnEndClick);
    connect(btnBegin, &QToolButton::clicked, this, &TFMain::btnBeginClick);
    connect(btn6, &QToolButton::clicked, this, &TFMain::btn6Click);
    connect(btn_Exit, &QToolButton::clicked, this, &TFMain::btn_ExitClick);
    connect(btn_Test, &QToolButton::clicked, this, &TFMain::btn_TestClick);
    connect(btn7, &QToolButton::clicked, this, &TFMain::btn7Click);
    connect(btn2, &QToolButton::clicked, this, &TFMain::btn2Click);
    connect(btn4, &QToolButton::clicked, this, &TFMain::btn4Click);

    auto* body = new QWidget(this);
    auto* bodyLayout = new QVBoxLayout(body);
    bodyLayout->setContentsMargins(12, 10, 12, 10);
    auto* group = new QGroupBox(u"打印机状态"_s, body);
    group->setObjectName(u"grp1"_s);
    group->setStyleSheet(
        u"QGroupBox { font-size: 14px; font-weight: bold; color: #1f4e8c; border: 1px solid "
        u"#c8d3e0;"
        u" border-radius: 6px; margin-top: 12px; background: white; }"
        u"QGroupBox::title { subcontrol-origin: margin; left: 12px; padding: 0 4px; }"_s);
    auto* groupLayout = new QVBoxLayout(group);
    groupLayout->setContentsMargins(10, 18, 10, 10);
    panelBar_ = new QWidget(group);
    panelBar_->setObjectName(u"PrinterPanel"_s);
    auto* panelLayout = new QHBoxLayout(panelBar_);
    panelLayout->setContentsMargins(0, 0, 0, 0);
    panelLayout->setSpacing(6);
    // One button per array slot, ten in all, each hidden until tmr1Timer shows it. The index is
    // captured by value so that each button reports its own slot to btn36Click.
    for (size_t i = 0; i < panelButtons_.size(); ++i) {
        auto* button = new QToolButton(panelBar_);
        button->setObjectName(u"panelButton%1"_s.arg(i));
        button->setIconSize(QSize(48, 48));
        button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        button->setMinimumWidth(70);
        button->setAutoRaise(true);
        button->hide();
        connect(button, &QToolButton::clicked, this, [this, i] { btn36Click(int(i)); });
        panelLayout->addWidget(button);
        panelButtons_[i] = button;
    }
    panelLayout->addStretch();
    groupLayout->addWidget(panelBar_);
    groupLayout->addStretch();
    bodyLayout->addWidget(group);
    layout->addWidget(body, 1);

    auto* statusBar = new QWidget(this);
    statusBar->setObjectName(u"StatusBar1"_s);
    statusBar->setStyleSheet(
        u"#StatusBar1 { background: #e9eef5; border-top: 1px solid #d5dbe3; }"_s);
    auto* statusLayout = new QHBoxLayout(statusBar);
    statusLayout->setContentsMargins(10, 4, 10, 4);
    statusPanel_ = new QLabel(statusBar);
    statusPanel_->setObjectName(u"StatusPanel"_s);
    statusPanel_->setFixedWidth(300);
    QFont statusFont = statusPanel_->font();
    statusFont.setBold(true);
    statusFont.setPixelSize(24);
    statusPanel_->setFont(statusFont);
    statusPanel_->setStyleSheet(u"color: #1d2733;"_s);
    statusLayout->addWidget(statusPanel_);
    statusLayout->addStretch();
    for (bool fault : {false, true}) {
        auto* picture = new QLabel(statusBar);
        picture->setPixmap(icons::printerState(fault).pixmap(22, 22));
        auto* label = new QLabel(fault ? u"打印异常"_s : u"打印正常"_s, statusBar);
        statusLayout->addWidget(picture);
        statusLayout->addWidget(label);
        statusLayout->addSpacing(10);
    }
    layout->addWidget(statusBar);

    trayMenu_ = new QMenu(this);
    const std::pair<QString, void (TFMain::*)()> entries[] = {{u"显示"_s, &TFMain::showFromTray},
                                                              {u"隐藏"_s, &TFMain::btn6Click},
                                                              {u"启动"_s, &TFMain::btnBeginClick},
                                                              {u"停止"_s, &TFMain::btnEndClick},
                                                              {u"退出"_s, &TFMain::btn_ExitClick}};
    // Actions are named N1 to N5 in the order of entries.
    int n = 1;
    for (const auto& [text, slot] : entries) {
        QAction* action = trayMenu_->addAction(text);
        action->setObjectName(u"N%1"_s.arg(n++));
        connect(action, &QAction::triggered, this, slot);
    }

    tray_ = new QSystemTrayIcon(this);
    connect(tray_, &QSystemTrayIcon::activated, this, &TFMain::trayActivated);
    balloon_ = std::make_unique<TrayBalloon>(tray_);
    // The default chooser is the dialog-based choosePrinter; setPrinterChooser can replace it, and
    // btn36Click treats an empty chooser as a cancelled choice.
    choosePrinter_ = &choosePrinter;

    tmr1 = new QTimer(this);
    tmr1->setInterval(3000);
    connect(tmr1, &QTimer::timeout, this, &TFMain::tmr1Timer);
}

void TFMain::FormCreate() {
    // A new service counts as running: the buttons and the tray show it so.
    connect(&service_, &CookhubService::changed, this, &TFMain::showService);
    showService();
    tray_->show();

    // The panel stays empty and hidden until the first tick fills it from the service's snapshot.
    emptyPanel();
    panelBar_->hide();
    tmr1->start();
}

void TFMain::showStartUp(const CookhubService::StartUp& startUp) {
    // Without a connection there are no counts to show: a warning, then the connection dialog or
    // the retry, and nothing else.
    if (!startUp.connected) {
        MessageBox::warning(this, kWarning, u"连接不上数据库！请关闭软件并重启软件后再启动"_s);
        openConnectionAfterFailure();
        return;
    }
    if (!startUp.error.isEmpty())
        MessageBox::warning(this, kWarning, startUp.error);
    const CookhubService::Snapshot now = service_.snapshot();
    statusPanel_->setText(countsText(now.printed, now.unprinted));
    showService();
}

void TFMain::showService() {
    const bool running = service_.isRunning();
    // Waiting for the database after an outage: Stop ends the waiting too.
    const bool recovering = service_.isRecovering();
    // Started by whatever means: no retry may start it again later.
    if (running)
        dropRetry();
    // Stop also stays enabled while recovering, so the operator can end the wait for the database.
    btnBegin->setEnabled(!running);
    btnEnd->setEnabled(running || recovering);
    tray_->setIcon(icons::tray(running));
    // Tickets that cannot be queued show on the tray too: the window is mostly hidden.
    QString tip = recovering ? kCaption + u"：数据库连接中断，正在自动重连"_s : kCaption;
    // Only text that is not blank after trimming is appended, so a clean state leaves the tooltip
    // as the bare caption or the reconnect note.
    const QString troubles = workerTroubleText(state_.failedTickets, state_.traceUnwritable);
    if (!troubles.trimmed().isEmpty())
        tip += u'\n' + troubles.trimmed();
    tray_->setToolTip(tip);
}

QString TFMain::statusPanelText() const {
    return statusPanel_->text();
}

void TFMain::emptyPanel() {
    for (QToolButton* button : panelButtons_) {
        button->setText(QString());
        button->hide();
    }
}

void TFMain::btnBeginClick() {
    emptyPanel();
    // The warning appears only when the window is visible. Start from the tray or the watchdog
    // while hidden fails silently, and the button stays enabled.
    if (service_.start() == CookhubService::StartOutcome::NoConnection && isVisible())
        MessageBox::warning(this, kWarning, u"连接不上数据库！"_s);
}

void TFMain::btnEndClick() {
    // The retry is dropped first, so a connection made during or after the stop cannot start the
    // service again.
    dropRetry();  // the operator's Stop also ends a wait to start
    service_.stop();
}

void TFMain::btn_ExitClick() {
    // Answering No leaves the service, the tray and the window untouched. Yes hides the tray
    // before the service exits, then signals the program to end.
    if (!MessageBox::question(this, kPrompt,
                              u"退出厨打监控会导致前台的点菜单不能打印，确定退出吗？"_s))
        return;
    tray_->hide();
    service_.exit();
    Q_EMIT exitRequested();
}

void TFMain::btn6Click() {
    hide();
}

// Only a running service with ask set can be refused. In every other case any retry is dropped and
// the result is true, even when nothing was running.
bool TFMain::stopForSettings(bool ask) {
    if (service_.isRunning()) {
        if (ask &&
            !MessageBox::question(
                this, kPrompt, u"厨打已经启动，必须停止服务后才能进行设置，确定停止服务设置吗？"_s))
            return false;
        btnEndClick();
    } else if (service_.isRecovering()) {
        btnEndClick();  // nothing prints meanwhile: no question
    }
    dropRetry();
    return true;
}

bool TFMain::meantToRun() const {
    return service_.isRunning() || service_.isRecovering() || (retry_ && retry_->active());
}

void TFMain::withServiceStopped(bool ask, const std::function<void()>& window) {
    // Read before stopping, because after stopForSettings meantToRun is always false.
    const bool resume = meantToRun();
    if (!stopForSettings(ask))
        return;
    // Runs the modal window and returns only once it is closed.
    window();
    // Someone may have started it meanwhile (the tray menu): one Start is enough.
    if (!resume || meantToRun())
        return;
    // The saved settings take effect at this Start. The connection dialog may close with
    // no connection (a failed test closes them): then the stored one is tried again until
    // it works, as at start-up, and that starts the service.
    if (CookhubService::isConnected())
        btnBeginClick();
    else
        retryConnection();
}

void TFMain::btn_TestClick() {
    withServiceStopped(true, [this] {
        TFParamSet window(state_.appDir, this);
        window.exec();
    });
}

void TFMain::btn4Click() {
    // The dialog lives on this stack frame. history_ is a QPointer, so it becomes null when the
    // dialog is destroyed at the end of this function, and showFromTray then skips it.
    TFQuery window(service_, this);
    history_ = &window;
    window.setWindowState(Qt::WindowMaximized);
    window.exec();
}

void TFMain::btn7Click() {
    withServiceStopped(false, [this] {
        TFSetCon dialog(service_, this);
        dialog.exec();
    });
}

// Start-up without a database: the connection dialog for a person; without one, or
// when the dialog closes without a connection, the stored connection is tried again
// until it works, then the service starts. The program's own Start comes after this
// and finds no connection, so the service starts once.
void TFMain::openConnectionAfterFailure() {
    // With an operator present the connection dialog comes first. If it leaves a connection
    // nothing more is needed; otherwise, as without an operator, the retry takes over.
    if (operatorAtHand()) {
        btn7Click();
        if (CookhubService::isConnected())
            return;
    }
    retryConnection();
}

void TFMain::retryConnection() {
    // dropRetry bumps retryGeneration_, so the lambdas of any earlier retry no longer match.
    dropRetry();
    // A dropped retry whose call is under way must neither connect nor start.
    const int generation = retryGeneration_;
    const auto attempt = [this, generation] {
        // The check short-circuits: an existing connection counts as success without calling
        // service_.connect again.
        return generation == retryGeneration_ &&
               (CookhubService::isConnected() || service_.connect());
    };
    const auto connected = [this, generation] {
        // FormShow runs whatever happens, giving the new connection its schema step and counts.
        // Start follows only for the current retry, and only if something else has not already
        // started the service.
        FormShow();
        if (generation == retryGeneration_ && !isServiceRunning())
            btnBeginClick();
    };
    const auto note = [this](const QString& text) {
        // The service and the status panel get the same text, so both show the retry's progress.
        service_.setStatusText(text);
        statusPanel_->setText(text);
    };
    // Parented to this window and held in a QPointer, so retry_ reads null once the object has
    // been deleted.
    retry_ = new ConnectionRetry(attempt, connected, note, this);
    retry_->start();
}

void TFMain::dropRetry() {
    // Without a retry the generation stays as it is.
    if (!retry_)
        return;
    ++retryGeneration_;
    // Deleted later: this may run inside the retry's own call (the Start it makes).
    retry_->stop();
    // A deferred delete, because dropRetry can run from inside the retry's own connected callback,
    // through btnBeginClick and showService.
    retry_->deleteLater();
    retry_ = nullptr;
}

void TFMain::btn2Click() {
    withServiceStopped(true, [this] {
        TFReportSet window(state_.appDir, state_.connectionIni, this);
        // The template names come from the current reportsDir, and the folder choices come from
        // the application directory.
        window.appendTemplateNames(state_.reportsDir);
        window.setFormatFolders(formatFolderNames(state_.appDir));
        window.exec();
    });
}

void TFMain::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Show events from the window system are ignored; FormShow runs only when the program itself
    // shows the window.
    if (!event->spontaneous())
        FormShow();
}

void TFMain::FormShow() {
    if (!CookhubService::isConnected())
        return;
    // A non-empty result is the trouble text. It is shown as a warning, and the counts are not
    // refreshed.
    const QString trouble = service_.prepareDatabase();
    if (!trouble.isEmpty()) {
        MessageBox::warning(this, kWarning, trouble);
        return;
    }
    showCounts();
}

void TFMain::UpdateSql(bool force) {
    service_.updateSchema(force);
}

void TFMain::GetPrintInfo() {
    // The day is recounted before it is shown, unlike showCounts, which only shows the last count.
    service_.countDay();
    showCounts();
}

void TFMain::showCounts() {
    const CookhubService::Snapshot now = service_.snapshot();
    statusPanel_->setText(countsText(now.printed, now.unprinted));
}

void TFMain::tmr1Timer() {
    // A failed refresh is swallowed here, so the watchdog step below still runs on every tick.
    try {
        const CookhubService::Snapshot now = service_.snapshot();
        statusPanel_->setText(now.statusText);
        panelBar_->show();
        // The monitor keeps each printer's address in the list: no database work here.
        const std::vector<TPrintList>& entries = now.printers;
        // Both bounds hold: printers past the tenth have no button, and buttons past the last
        // entry are left as they were.
        for (size_t i = 0; i < entries.size() && i < panelButtons_.size(); ++i) {
            const TPrintList& entry = entries[i];
            QToolButton* button = panelButtons_[i];
            // Shown only for an address with three or more dots: "10.0.0" has two and stays
            // hidden, and an empty address has none.
            button->setVisible(countOccurrences(u"."_s, entry.Address) >= 3);
            button->setIcon(icons::printerState(entry.Fault == 1));
            QString tip = entry.Condition.isEmpty() ? entry.PrinterName
                                                    : entry.PrinterName + u"："_s + entry.Condition;
            // The fault and how long it has lasted, and a backup the monitor took.
            if (entry.FaultSince.isValid())
                tip += u"\n"_s + entry.LastFault +
                       u" 已 %1 分钟"_s.arg(entry.FaultSince.secsTo(service_.clock().now()) / 60);
            if (entry.AutoBackup)
                tip += u"\n已自动转到备用打印机 "_s + entry.BackupName;
            button->setToolTip(tip);
            // Stored so that btn36Click reads back the printer name this button was painted for,
            // not its caption.
            button->setProperty("printerName", entry.PrinterName);
            // With a backup set, the caption is the backup's name in parentheses, the same form
            // btn36Click writes.
            button->setText(entry.BackupName.isEmpty() ? entry.PrinterName
                                                       : u'(' + entry.BackupName + u')');
            button->setEnabled(true);
        }
    } catch (const std::exception&) {
        // A failed refresh waits for the next tick.
    }

    // The watchdog's Start empties the panel as the button's does; after an outage it
    // connects again first, and asks nobody.
    if (service_.watchdogDue()) {
        // During recovery the panel is emptied and the service reconnects on its own. Otherwise
        // the watchdog restarts through the same path as the Start button.
        if (service_.isRecovering()) {
            emptyPanel();
            service_.watchdogTick();
        } else {
            btnBeginClick();
        }
    }
}

void TFMain::btn36Click(int index) {
    // Guards the index against the ten-slot array.
    if (index < 0 || size_t(index) >= panelButtons_.size())
        return;
    if (!MessageBox::question(this, kPrompt,
                              u"启用备用打印机将会使原打印机停止打印，确定启用备用打印机吗？"_s))
        return;
    const QStringList printers = printing::printerChoices();
    // No chooser counts as a cancelled choice.
    const int chosen = choosePrinter_ ? choosePrinter_(this, printers) : -1;
    // Covers a cancel (-1) as well as an index outside the offered list.
    if (chosen < 0 || chosen >= printers.size())
        return;
    // The name the button was painted for; the hint may carry the paper state too.
    QToolButton* button = panelButtons_[size_t(index)];
    const QString station = button->property("printerName").toString();
    // When the service rejects the backup, the caption keeps its old text.
    if (!service_.setBackup(size_t(index), station, printers[chosen], chosen))
        return;
    // Painted at once in the form tmr1Timer uses, so the next tick shows the same caption.
    button->setText(u'(' + printers[chosen] + u')');
}

BalloonNotes& TFMain::balloon() {
    // Always valid: balloon_ is created in buildWindow before anything can call this.
    return *balloon_;
}

void TFMain::showFromTray() {
    show();
    raise();
    activateWindow();
    // An open history window stays in front of the main window. Raised rather than
    // hidden and shown: hiding a modal window would end it.
    if (history_) {
        history_->raise();
        history_->activateWindow();
    }
}

void TFMain::trayActivated(QSystemTrayIcon::ActivationReason reason) {
    if (reason == QSystemTrayIcon::Trigger) {
        showFromTray();
    } else if (reason == QSystemTrayIcon::Context) {
        const QScreen* screen = QGuiApplication::primaryScreen();
        // Example: on a 1080-pixel screen with a 150-pixel menu, the menu opens at y = 920, so its
        // bottom edge sits 10 pixels above the screen's bottom. Without a primary screen it ends
        // at the cursor.
        const int bottom = screen ? screen->geometry().height() - 10 : QCursor::pos().y();
        // Sized first, so height() already holds the real menu height when the position is
        // computed.
        trayMenu_->adjustSize();
        trayMenu_->exec(QPoint(QCursor::pos().x(), bottom - trayMenu_->height()));
    }
}

}  // namespace cookhub
