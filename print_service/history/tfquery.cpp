/*
 * Builds the print history window: a filter bar, a row of buttons and two read-only grids bound to
 * the tickets and dishes models of a HistoryQuery opened on the service's window connection.
 * Moving the current ticket row asks the query for that ticket's dish lines, and each model reset
 * selects the first row again. "单条打印" prepares one ticket into report_ and hands a TFPreView to
 * showPreview_. "全部打印" gives the listed rows to a ReprintJob, polls it from a local event loop
 * behind a progress box, then reports the outcome. Every message box carries kCaption.
 */
#include "tfquery.h"

#include "history_strip.h"
#include "platform/message_box.h"
#include "reprint_job.h"
#include "tfpreview.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QEventLoop>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QTableView>
#include <QThread>
#include <QTimeEdit>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace cookhub {

namespace {

const QString kCaption = u"打印查询"_s;

// A report names at most this many tickets of each kind; a longer list is counted.
constexpr qsizetype kNamedTickets = 20;

// Names at most kNamedTickets misses, one line each, and counts the rest: 23 misses give 20 lines
// and then "……另有 3 张".
QString ticketLines(const QList<ReprintOutcome::Miss>& misses) {
    QStringList lines;
    for (qsizetype i = 0; i < misses.size() && i < kNamedTickets; ++i)
        lines << u"单号 %1  %2（%3）"_s.arg(misses[i].billNo, misses[i].title, misses[i].reason);
    if (misses.size() > kNamedTickets)
        lines << u"……另有 %1 张"_s.arg(misses.size() - kNamedTickets);
    return lines.join(u'\n');
}

// A database error replaces the whole report. Otherwise the untried count is what neither printed
// nor missed: total 10, printed 4, 1 refused and 1 skipped leaves 4, which is shown only when the
// job was stopped. Refused and skipped tickets each get their own named list.
QString reprintReport(const ReprintOutcome& o, const QString& printer) {
    if (!o.error.isEmpty())
        return u"没有打印：无法连接数据库。\n"_s + o.error;
    QString text =
        u"已打印 %1 张，共 %2 张，打印机“%3”。"_s.arg(o.printed).arg(o.total).arg(printer);
    const qsizetype untried = o.total - o.printed - o.refused.size() - o.skipped.size();
    if (o.stopped)
        text += u"\n已停止：还有 %1 张没有打印。"_s.arg(untried);
    if (!o.refused.isEmpty())
        text +=
            u"\n\n打印失败 %1 张（打印机“%2”没有接受）：\n"_s.arg(o.refused.size()).arg(printer) +
            ticketLines(o.refused);
    if (!o.skipped.isEmpty())
        text += u"\n\n不能打印 %1 张：\n"_s.arg(o.skipped.size()) + ticketLines(o.skipped);
    return text;
}

// Every grid is read-only, selects whole rows one at a time and hides its row numbers, and its
// last column takes the spare width.
QTableView* makeGrid(QWidget* parent, const QString& name) {
    auto* grid = new QTableView(parent);
    grid->setObjectName(name);
    grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid->setSelectionMode(QAbstractItemView::SingleSelection);
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid->verticalHeader()->setDefaultSectionSize(22);
    grid->verticalHeader()->hide();
    grid->horizontalHeader()->setStretchLastSection(true);
    return grid;
}

}  // namespace

// The window has no system frame, so the strip's close picture and "退出" are its ways out. The
// print dialog starts as askPrinter and the preview shower as a modal exec(); the setters can
// replace both.
TFQuery::TFQuery(CookhubService& service, QWidget* parent)
    : QDialog(parent, Qt::FramelessWindowHint | Qt::Window),
      query_(service.windowConnection(), service.state().appDir),
      dialog_(askPrinter),
      showPreview_([](TFPreView& preview) { preview.exec(); }) {
    setObjectName(u"TFQuery"_s);
    setWindowTitle(u"打印查询"_s);
    resize(1010, 674);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* strip = new HistoryStrip(u"打印查询"_s, this);
    connect(strip->closePicture(), &QToolButton::clicked, this, &QDialog::reject);
    layout->addWidget(strip);

    auto* body = new QVBoxLayout;
    body->setContentsMargins(10, 8, 10, 10);
    auto* bar = new QHBoxLayout;
    auto check = [this](const QString& text, const char* name) {
        auto* box = new QCheckBox(text, this);
        box->setObjectName(QLatin1String(name));
        return box;
    };
    billOn_ = check(u"单号："_s, "chkBill");
    bill_ = new QLineEdit(this);
    tableOn_ = check(u"桌号："_s, "chkTable");
    table_ = new QLineEdit(this);
    timeOn_ = check(u"时间："_s, "chkTime");
    fromDate_ = new QDateEdit(this);
    fromTime_ = new QTimeEdit(this);
    toDate_ = new QDateEdit(this);
    toTime_ = new QTimeEdit(this);
    for (QDateEdit* d : {fromDate_, toDate_}) {
        d->setCalendarPopup(true);
        d->setDisplayFormat(u"yyyy-MM-dd"_s);
    }
    for (QTimeEdit* t : {fromTime_, toTime_}) t->setDisplayFormat(u"hh:mm:ss"_s);
    printerOn_ = check(u"打印："_s, "chkPrinter");
    printer_ = new QComboBox(this);
    printer_->setMinimumWidth(90);
    stateOn_ = check(u"状态："_s, "chkState");
    state_ = new QComboBox(this);
    state_->addItems({u"已打印"_s, u"未打印"_s});
    // Index -1 leaves the state box blank until a state is picked or set by setFilters.
    state_->setCurrentIndex(-1);
    type_ = new QComboBox(this);
    // Editable, so the type filter can hold text that is not among typeItems().
    type_->setEditable(true);
    type_->addItems(HistoryFilters::typeItems());
    type_->setCurrentText(HistoryFilters::typeAll());
    bill_->setFixedWidth(100);
    table_->setFixedWidth(80);
    bar->addWidget(billOn_);
    bar->addWidget(bill_);
    bar->addWidget(tableOn_);
    bar->addWidget(table_);
    bar->addWidget(timeOn_);
    bar->addWidget(fromDate_);
    bar->addWidget(fromTime_);
    bar->addWidget(new QLabel(u"至"_s, this));
    bar->addWidget(toDate_);
    bar->addWidget(toTime_);
    bar->addWidget(printerOn_);
    bar->addWidget(printer_);
    bar->addWidget(stateOn_);
    bar->addWidget(state_);
    bar->addWidget(new QLabel(u"类型："_s, this));
    bar->addWidget(type_);
    bar->addStretch();
    body->addLayout(bar);

    auto* buttons = new QHBoxLayout;
    // Captures the buttons layout by reference, so it is only called while that layout is being
    // filled, as here.
    auto button = [&](const QString& text, const char* name, void (TFQuery::*slot)()) {
        auto* b = new QPushButton(text, this);
        b->setObjectName(QLatin1String(name));
        connect(b, &QPushButton::clicked, this, slot);
        buttons->addWidget(b);
    };
    button(u"查询"_s, "btnQuery", &TFQuery::btnQueryClick);
    button(u"单条打印"_s, "btnPrintOne", &TFQuery::btnPrintOneClick);
    button(u"全部打印"_s, "btnPrintAll", &TFQuery::btnPrintAllClick);
    auto* quit = new QPushButton(u"退出"_s, this);
    quit->setObjectName(u"btnExit"_s);
    connect(quit, &QPushButton::clicked, this, &QDialog::reject);
    buttons->addWidget(quit);
    buttons->addStretch();
    body->addLayout(buttons);

    tickets_ = makeGrid(this, u"ticketGrid"_s);
    tickets_->setModel(&query_.tickets());
    dishes_ = makeGrid(this, u"dishGrid"_s);
    dishes_->setModel(&query_.dishes());
    body->addWidget(tickets_, 3);
    body->addWidget(dishes_, 2);
    layout->addLayout(body);
    // The dish grid follows the ticket grid's current row through currentChanged.
    connect(tickets_->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            &TFQuery::currentChanged);
    // Each new list starts on its first ticket.
    connect(&query_.tickets(), &QAbstractItemModel::modelReset, this, [this] {
        // Hides every column from PrintId up to ColumnCount on each reset. Setting the current
        // index to row 0 then fires currentRowChanged, so the first ticket's dishes load without a
        // click.
        for (int c = TicketListModel::PrintId; c < TicketListModel::ColumnCount; ++c)
            tickets_->setColumnHidden(c, true);
        tickets_->setColumnWidth(TicketListModel::DTime, 150);
        if (query_.tickets().rowCount() > 0)
            tickets_->setCurrentIndex(query_.tickets().index(0, 0));
    });
    // Runs after the reset handler is connected, so a list loaded while opening gets the same
    // handling.
    FormShow();
}

void TFQuery::FormShow() {
    // On the first call the printer box is still empty here, so its findText gives -1; the box is
    // blanked again below in any case.
    setFilters(HistoryFilters::starting(QDate::currentDate()));
    // A failed open only warns: the printer names are still asked for and filled in.
    if (!query_.open())
        MessageBox::warning(this, kCaption, query_.lastError());
    printer_->clear();
    printer_->addItems(query_.printers());
    printer_->setCurrentIndex(-1);
}

HistoryFilters TFQuery::filters() const {
    HistoryFilters f;
    f.billOn = billOn_->isChecked();
    f.bill = bill_->text();
    f.tableOn = tableOn_->isChecked();
    f.table = table_->text();
    f.timeOn = timeOn_->isChecked();
    // Each end of the range joins its date edit and time edit into one QDateTime.
    f.from = QDateTime(fromDate_->date(), fromTime_->time());
    f.to = QDateTime(toDate_->date(), toTime_->time());
    f.printerOn = printerOn_->isChecked();
    f.printer = printer_->currentText();
    f.stateOn = stateOn_->isChecked();
    f.state = state_->currentText();
    f.type = type_->currentText();
    return f;
}

void TFQuery::setFilters(const HistoryFilters& f) {
    billOn_->setChecked(f.billOn);
    bill_->setText(f.bill);
    tableOn_->setChecked(f.tableOn);
    table_->setText(f.table);
    timeOn_->setChecked(f.timeOn);
    fromDate_->setDate(f.from.date());
    fromTime_->setTime(f.from.time());
    toDate_->setDate(f.to.date());
    toTime_->setTime(f.to.time());
    printerOn_->setChecked(f.printerOn);
    // findText gives -1 for a name not in the box, which blanks it instead of keeping the old
    // choice; the state box is set the same way.
    printer_->setCurrentIndex(printer_->findText(f.printer));
    stateOn_->setChecked(f.stateOn);
    state_->setCurrentIndex(state_->findText(f.state));
    type_->setCurrentText(f.type);
}

void TFQuery::selectTicket(int row) {
    tickets_->setCurrentIndex(query_.tickets().index(row, 0));
}

void TFQuery::currentChanged() {
    // Passes the current row to the query's showDishes, or -1 when the grid has no current index.
    query_.showDishes(tickets_->currentIndex().row());
}

void TFQuery::btnQueryClick() {
    if (!query_.query(filters()))
        MessageBox::warning(this, kCaption, query_.lastError());
}

void TFQuery::showLoadMessage(const QString& text) {
    MessageBox::information(this, kCaption, text);
}

void TFQuery::btnPrintOneClick() {
    // An empty id ends the click without a message.
    const QString id = query_.tickets().printId(tickets_->currentIndex().row());
    if (id.isEmpty())
        return;
    QueueTicket ticket;
    const ShowMessage message = [this](const QString& text) { showLoadMessage(text); };
    // Anything but Ready ends the click. showLoadMessage serves as the message callback, so
    // problems met while loading reach the user in an information box.
    if (query_.prepare(id, report_, message, &ticket) != HistoryQuery::Prepared::Ready)
        return;
    // The ticket's own printer, as queued: a backup chosen for its station since then
    // does not redirect a reprint.
    TFPreView preview(report_.prepare(), ticket.title, ticket.printName, *output_, dialog_, this);
    // The preview holds a reference to *output_ and its own copy of dialog_, so it must not
    // outlive this window; the default shower blocks until it closes.
    showPreview_(preview);
}

void TFQuery::btnPrintAllClick() {
    // The rows the grid holds at the click, in its order: a ticket queued since the
    // list was read is not on the screen, so it is not printed either.
    const QList<ListedTicket> listed = query_.tickets().listed();
    if (listed.isEmpty()) {
        MessageBox::information(this, kCaption, u"列表中没有单据。"_s);
        return;
    }
    // The dialog is called with an empty printer name. An empty optional ends the click with
    // nothing printed.
    const std::optional<QString> printer = dialog_(this, QString());
    if (!printer)
        return;
    const int total = int(listed.size());
    QString ask = u"将打印列表中的 %1 张单据到打印机“%2”，是否继续？"_s.arg(total).arg(*printer);
    // When the model can still fetch rows, the question says that only the rows already shown will
    // print.
    if (query_.tickets().canFetchMore())
        ask =
            u"列表只显示了 %1 张单据，符合条件的还有更多（向下滚动可显示）。\n"
            "将打印已显示的这 %1 张单据到打印机“%2”，是否继续？"_s.arg(total)
                .arg(*printer);
    if (!MessageBox::question(this, kCaption, ask))
        return;

    // The job gets the connection name and app folder rather than the query itself, and the same
    // message callback as a single reprint.
    ReprintJob job(query_.connectionName(), query_.appDir(), listed, *printer, *output_, this,
                   [this](const QString& text) { showLoadMessage(text); });
    QProgressDialog progress(this);
    progress.setObjectName(u"printAllProgress"_s);
    progress.setWindowTitle(u"全部打印"_s);
    progress.setCancelButtonText(u"停止"_s);
    progress.setRange(0, total);
    progress.setWindowModality(Qt::WindowModal);
    // With both off, reaching the maximum neither resets nor hides the box; it is hidden
    // explicitly once the loop ends.
    progress.setAutoClose(false);
    progress.setAutoReset(false);
    // Shown at once instead of after the default delay.
    progress.setMinimumDuration(0);
    progress.setMinimumWidth(320);
    QEventLoop loop;
    QTimer tick;
    // Every 100 ms the progress is read from the job's counters.
    tick.setInterval(100);
    // Runs from canceled, from rejected or from the poll. It cancels the job and replaces the
    // label, so the progress count stops being written over it.
    const auto stop = [&] {
        job.cancel();
        progress.setLabelText(u"正在停止：这张打印完就停止……"_s);
        // The box hides itself on a stop; it stays up, and the window blocked behind
        // it, until the ticket being printed is done.
        progress.show();
    };
    const auto update = [&] {
        const int done = job.done();
        // Catches a cancel that never reached stop through a signal. Once the job reports itself
        // cancelled, stop is not called again.
        if (progress.wasCanceled() && !job.cancelled())
            stop();
        progress.setValue(done);
        if (!job.cancelled())
            progress.setLabelText(
                u"正在打印第 %1 张，共 %2 张……"_s.arg(std::min(done + 1, total)).arg(total));
        if (job.finished())
            loop.quit();
    };
    connect(&tick, &QTimer::timeout, &loop, update);
    connect(&progress, &QProgressDialog::canceled, &loop, stop);
    connect(&progress, &QDialog::rejected, &loop, stop);  // Esc
    // One update before showing sets the first value and label.
    update();
    progress.show();
    job.start();
    // Connected only after start and queued. A job that ends before this connection exists is
    // caught by the finished() check below, and the loop is then never entered.
    connect(job.thread(), &QThread::finished, &loop, &QEventLoop::quit, Qt::QueuedConnection);
    tick.start();
    if (!job.finished())
        loop.exec();
    tick.stop();
    progress.hide();
    // Only the program's end leaves the loop before the job: the job is then stopped
    // on the way out, and nobody is left to read a report.
    if (!job.finished())
        return;
    const ReprintOutcome& outcome = job.outcome();
    const QString text = reprintReport(outcome, *printer);
    // Errors and refused tickets get a warning. A run whose only misses are skipped tickets, or
    // that has no misses, gets an information box.
    if (!outcome.error.isEmpty() || !outcome.refused.isEmpty())
        MessageBox::warning(this, kCaption, text);
    else
        MessageBox::information(this, kCaption, text);
}

}  // namespace cookhub
