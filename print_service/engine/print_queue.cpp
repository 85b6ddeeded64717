#include "print_queue.h"

#include "crash_point.h"
#include "platform/database.h"
#include "platform/gbk_text.h"
#include "platform/queue_layout.h"
#include "sql_run.h"
#include "templates.h"
#include "trace.h"

#include <QSqlQuery>
#include <QSqlRecord>

#include <vector>

using namespace Qt::StringLiterals;

namespace cookhub {

namespace {

const QString kTransferTitle = u"转台出品单"_s;

QString beforeBar(const QString& text) {
    const qsizetype bar = text.indexOf(u'|');
    return bar < 0 ? QString() : text.left(bar);
}

// The part after the first bar, at most 50 characters; the whole text when there is
// no bar.
QString afterBar(const QString& text) {
    const qsizetype bar = text.indexOf(u'|');
    return (bar < 0 ? text : text.mid(bar + 1)).left(50);
}

QString quoted(const QString& value) {
    QString escaped = value;
    escaped.replace(u'\'', u"''"_s);
    return escaped;
}

using Ticket = QueueTicket;

}  // namespace

QueueTicket readQueueTicket(const QSqlQuery& q) {
    QueueTicket t;
    auto text = [&](const char16_t* name) { return q.value(QString::fromUtf16(name)).toString(); };
    t.printId = text(u"PrintId");
    t.printName = text(u"PrintName");
    t.printName2 = text(u"PrintName2");
    t.printName3 = text(u"PrintName3");
    t.tableNo = text(u"TableNo");
    t.oldTableNo = text(u"OldTableNo");
    t.title = text(u"Title");
    t.billNo = text(u"BillNo");
    t.sPath = text(u"sPath");
    t.stationName = text(u"vch_Name");
    t.operatorName = text(u"vch_operator");
    t.dTime = dateTimeFromSql(q.value(u"dTime"_s));
    t.printTime = dateTimeFromSql(q.value(u"PrintTime"_s));
    t.allMoney = q.value(u"AllMoney"_s).toDouble();
    t.inMoney = q.value(u"InMoney"_s).toDouble();
    return t;
}

QList<report::ReportRow> ticketRows(const QSqlDatabase& db, const QString& printId) {
    QSqlQuery children(db);
    runSql(children, u" select  *  from   Pos_u_PrintDishChild where ParentId ='"_s +
                         quoted(printId) + u"'"_s);
    QList<report::ReportRow> rows = report::rowsFromQuery(children);
    children.finish();
    return rows;
}

void bindTicket(report::Report& report, const QueueTicket& t, QList<report::ReportRow> rows,
                const QString& tempTableId, const TicketBanners& banners) {
    report.setRows(std::move(rows));
    report.clearVariables();
    const TicketVariables variables =
        ticketVariables(t.tableNo, t.oldTableNo, t.title, t.stationName, t.billNo, t.dTime,
                        t.allMoney, t.inMoney, t.operatorName, tempTableId);
    for (const auto& [name, value] : variables.values)
        report.setVariable(name, expressionText(value));
    if (!banners.movedFrom.isEmpty())
        report.setVariable(u"转自打印机"_s, expressionText(banners.movedFrom));
    if (banners.lateMinutes > 0)
        report.setVariable(u"延迟分钟"_s, expressionText(QString::number(banners.lateMinutes)));
}

namespace {

// The kinds with a switch of their own, tested by substring in this order.
bool kindSwitchedOn(const QString& title, const RunParameters& p) {
    if (title.contains(u"叫起单"_s))
        return p.zqdPrint;
    if (title.contains(u"即起单"_s))
        return p.jqdPrint;
    if (title.contains(u"叫起出品单"_s))
        return p.zqcpdPrint;
    if (title.contains(u"即起出品单"_s))
        return p.jqcpdPrint;
    return true;
}

// Drops every waiting transfer ticket of a bill, table and station but the earliest:
// one per station, so that every kitchen the move concerns still hears of it.
void dropRepeatedTransfers(PrintPassContext& c) {
    QSqlQuery rows(c.db);
    QSqlQuery remove(c.db);
    runSql(rows, u" select  * from Pos_u_PrintDish where (IsPrint<>'Y' and IsPrint<>'S') "_s);
    // Read whole before deleting: one result at a time on a SQL Server connection.
    std::vector<QString> deletes;
    while (rows.next()) {
        if (rows.value(u"Title"_s).toString() != kTransferTitle)
            continue;
        const QVariant station = rows.value(u"vch_Name"_s);
        deletes.push_back(u"delete from Pos_u_PrintDish where BillNo ='"_s +
                          quoted(rows.value(u"BillNo"_s).toString()) + u"'"_s +
                          u" and Title = '转台出品单' and TableNo = "_s + u"'"_s +
                          quoted(rows.value(u"TableNo"_s).toString()) + u"'"_s +
                          u" and OrderID > "_s + rows.value(u"OrderId"_s).toString() +
                          (station.isNull()
                               ? u" and vch_Name is null"_s
                               : u" and vch_Name = '"_s + quoted(station.toString()) + u"'"_s) +
                          u" and (IsPrint<>'Y' and IsPrint<>'S')"_s);
    }
    rows.finish();
    for (const QString& statement : deletes) runSql(remove, statement);
}

enum class Next { Continue, Stop };

Next printOne(PrintPassContext& c, const Ticket& t, QSqlQuery& update) {
    const QDateTime now = c.clock.now();
    auto trace = [&](const QString& text) {
        if (c.trace)
            c.trace(text);
    };

    QList<report::ReportRow> rows = ticketRows(c.db, t.printId);
    if (rows.isEmpty())
        return Next::Continue;

    QString printer = t.printName;
    for (const TPrintList& entry : c.state.printList.snapshot()) {
        if (!entry.PrinterName.isEmpty() && entry.PrinterName == printer &&
            !entry.BackupName.isEmpty()) {
            printer = entry.BackupName;
            break;
        }
    }

    if (!t.dTime.isValid() || t.dTime < now.addDays(-1)) {
        runSql(
            update,
            u" update Pos_u_PrintDish set IsPrint = 'N',dTimeOut = getdate() where PrintId = '"_s +
                quoted(t.printId) + u"'"_s);
        return Next::Continue;
    }

    if (c.output.jobCount(printer) != 0) {
        if (printer == t.printName)
            c.state.printList.noteHeld(printer, now);
        trace(u"打印机状态异常!"_s);
        return Next::Continue;
    }

    runSql(update,
           u" update Pos_u_PrintDish set IsPrint = 'Y'  where IsPrint = 'S' and PrintName = '"_s +
               quoted(printer) + u"'  "_s + u" and PrintTime > '"_s +
               formatDateTime(now.addSecs(-3600LL * c.params.lookBackMinutes)) + u"'"_s);
    if (!c.token.running())
        return Next::Stop;

    if (t.sPath.isEmpty()) {
        trace(u"格式未选择!"_s);
        return c.token.running() ? Next::Continue : Next::Stop;
    }
    const ShowMessage message = [&c](const QString& text) { c.output.showMessage(text); };
    if (!LoadTemplate(c.state.appDir, t.title, templateFolder(c.state.appDir, t.sPath), c.report,
                      message)) {
        trace(u"格式未知错误!"_s);
        return c.token.running() ? Next::Continue : Next::Stop;
    }

    QSqlQuery temp(c.db);
    runSql(temp, u"select ch_tempID from pos_u_table_temp where ch_billno='"_s +
                     quoted(t.billNo.trimmed()) + u"' and ch_tableno='"_s +
                     quoted(beforeBar(t.tableNo)) + u"'"_s);
    const QString tempId = temp.next() ? temp.value(0).toString() : QString();
    temp.finish();

    TicketBanners banners;
    if (printer != t.printName)
        banners.movedFrom = t.printName;
    if (c.params.lateMinutes > 0 && t.printTime.isValid()) {
        const qint64 minutes = t.printTime.secsTo(now) / 60;
        if (minutes > c.params.lateMinutes)
            banners.lateMinutes = static_cast<int>(minutes);
    }
    bindTicket(c.report, t, std::move(rows), tempId, banners);

    if (kindSwitchedOn(t.title, c.params)) {
        PrintRequest request;
        request.title = t.title;
        request.ticket = c.report.prepare();
        request.printers << printer;
        if (!t.printName2.isEmpty())
            request.printers << t.printName2;
        if (!t.printName3.isEmpty())
            request.printers << t.printName3;
        request.run = c.token;
        if (!request.ticket.isEmpty()) {
            // The template and the table lookup may have waited long on the database.
            if (!c.token.running())
                return Next::Stop;
            const PrintOutcome outcome = c.output.printCopies(request);
            if (!outcome.firstAccepted) {
                if (!c.token.running())
                    return Next::Stop;  // not handed over: the run ended meanwhile
                // Refused by the spooler: not printed, so not done. It is tried again in
                // the next cycle, and nothing was printed on the other printers yet.
                if (printer == t.printName)
                    c.state.printList.noteHeld(printer, now);
                trace(u"打印机状态异常!"_s);
                return Next::Continue;
            }
            if (printer == t.printName)
                c.state.printList.noteFlowing(printer);
        }
    }

    crashPoint(CrashPoint::Printed);
    // Paper has left: the ticket must end "Y" whatever becomes of the sub-table
    // suffix, so both go in one statement, the suffixed text fitted to its column
    // (appended in SQL it could overflow the column, fail the update and leave the
    // ticket to print again every cycle).
    QString done = u" update Pos_u_PrintDish set IsPrint='Y'"_s;
    if (!tempId.isEmpty()) {
        const QString suffixed =
            fitGbk(t.tableNo + u'_' + tempId, queueTextWidth(kPrintDishColumns, u"TableNo"_s));
        done += u", TableNo='"_s + quoted(suffixed) + u"'"_s;
    }
    const QString mark = done + u"  where PrintId ='"_s + quoted(t.printId) + u"'"_s;
    try {
        runSql(update, mark);
    } catch (const SqlFailure&) {
        // On paper already: the mark goes first in the next pass, whatever happens to
        // this one, instead of the ticket printing again.
        c.state.keepMark(t.printId, mark);
        throw;
    }
    return Next::Continue;
}

}  // namespace

QString expressionText(const QString& value) {
    return u'\'' + quoted(value) + u'\'';
}

TicketVariables ticketVariables(const QString& tableNo, const QString& oldTableNo,
                                const QString& title, const QString& stationName,
                                const QString& billNo, const QDateTime& dTime, double allMoney,
                                double inMoney, const QString& operatorName,
                                const QString& tempTableId) {
    TicketVariables v;
    QString tableName = afterBar(tableNo);
    if (!tempTableId.isEmpty())
        tableName += u'_' + tempTableId;
    v.values << std::pair{u"桌号"_s, beforeBar(tableNo)} << std::pair{u"桌名"_s, tableName}
             << std::pair{u"旧桌号"_s, beforeBar(oldTableNo)}
             << std::pair{u"旧桌名"_s, afterBar(oldTableNo)} << std::pair{u"标题"_s, title}
             << std::pair{u"厨打名称"_s, stationName} << std::pair{u"单号"_s, billNo};
    if (dTime.isValid())
        v.values << std::pair{u"开单时间"_s, formatDateTime(dTime)};
    v.values << std::pair{u"合计金额"_s, traceNumber(allMoney)}
             << std::pair{u"实收金额"_s, traceNumber(inMoney)}
             << std::pair{u"赠送金额"_s, traceNumber(allMoney - inMoney)}
             << std::pair{u"操作员"_s, operatorName};
    return v;
}

bool PrintQueue(PrintPassContext& c) {
    // Tickets printed while the database was away are marked before anything is read.
    {
        QSqlQuery kept(c.db);
        for (const auto& [printId, mark] : c.state.keptMarks()) {
            runSql(kept, mark);
            c.state.markDone(printId);
        }
    }
    dropRepeatedTransfers(c);

    QSqlQuery waiting(c.db);
    runSql(
        waiting,
        u" select  * from Pos_u_PrintDish where (IsPrint<>'Y' and IsPrint<>'S') and PrintTime>' "_s +
            formatDateTime(c.clock.now().addSecs(-60LL * c.params.lookBackMinutes)) +
            u"' order by OrderId"_s);
    // The tickets are read first: the updates below must not run under an open select
    // of the same table.
    std::vector<Ticket> tickets;
    while (waiting.next()) tickets.push_back(readQueueTicket(waiting));
    waiting.finish();

    QSqlQuery update(c.db);
    struct Handled {
        QueueEvents& events;
        bool any = false;
        ~Handled() {
            if (any)
                Q_EMIT events.ticketsHandled();
        }
    } handled{c.state.queueEvents};
    for (const Ticket& ticket : tickets) {
        handled.any = true;
        try {
            if (printOne(c, ticket, update) == Next::Stop)
                return false;
        } catch (const std::exception&) {
            // One ticket's error must not hold back the rest of the queue.
        }
    }
    return c.token.running();
}

}  // namespace cookhub
