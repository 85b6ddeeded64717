/*
 * Runs the print history's reads against the queue tables and keeps their results in table models
 * held in memory. HistoryQuery turns the filter bar into a where clause with one bound value per
 * ?, hands it to TicketListModel, and then refreshes the dish grid from the list's first row. The
 * ticket list is read a page at a time, keyed on OrderId, and each query is read to its end before
 * the next statement runs. The static prepare reads one queued ticket, loads its template and
 * binds its lines into a report, returning a Prepared value for each way it can stop.
 */
#include "history_query.h"

#include "engine/sql_run.h"
#include "platform/clock.h"
#include "platform/database.h"
#include "platform/sql_dialect.h"

#include <QSqlError>
#include <QSqlQuery>

using namespace Qt::StringLiterals;

namespace cookhub {

namespace {

// The grid's columns, then what the window needs behind them. A ticket's lines are
// counted per row read, through the ParentId index, instead of grouping the whole
// child table before the first row can show.
const QString kListSelect =
    u"select a.BillNo, a.TableNo, a.OldTableNo, a.Title, a.dTime, a.AllMoney, a.vch_operator, "
    "a.PrintName, a.IsPrint, a.vch_Name, a.PrintId, "
    "(select count(*) from Pos_u_PrintDishChild c where c.ParentId = a.PrintId) as Nums, "
    "a.OrderId "
    "from Pos_u_PrintDish a "_s;
// This order must match the page key: page() asks for OrderId below the last row read, which
// continues the list only while rows come newest first.
const QString kListOrder = u" order by a.OrderId desc"_s;

// Wraps filter text for a like match anywhere in the column, so "12" becomes "%12%"; any % or _ in
// the text still acts as a wildcard.
QString contains(const QString& text) {
    return u'%' + text + u'%';
}

}  // namespace

QString HistoryFilters::typeAll() {
    return u"全部"_s;
}

QStringList HistoryFilters::typeItems() {
    return {u"全部"_s,       u"点菜单"_s,     u"出品单"_s,     u"叫起单"_s,
            u"退菜单"_s,     u"即起单"_s,     u"催菜单"_s,     u"转台出品单"_s,
            u"叫起出品单"_s, u"退菜出品单"_s, u"即起出品单"_s, u"菜品转台出品单"_s};
}

HistoryFilters HistoryFilters::starting(const QDate& today) {
    HistoryFilters f;
    f.from = QDateTime(today, QTime(1, 1, 1));
    f.to = QDateTime(today, QTime(23, 59, 59));
    return f;
}

// headers_ holds one role-to-value map per column, sized once here, so setHeaderData and
// headerData can index it after their range checks.
SqlRowsModel::SqlRowsModel(int columns, QObject* parent)
    : QAbstractTableModel(parent), columns_(columns), headers_(size_t(columns)) {}

int SqlRowsModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(rows_.size());
}

int SqlRowsModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : columns_;
}

QVariant SqlRowsModel::value(int row, int column) const {
    // The column is checked against the row's own length, so a short row reads as invalid values
    // rather than out of range.
    if (row < 0 || row >= rows_.size() || column < 0 || column >= rows_[row].size())
        return {};
    return rows_[row][column];
}

QVariant SqlRowsModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::EditRole))
        return {};
    return value(index.row(), index.column());
}

QVariant SqlRowsModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation == Qt::Horizontal && section >= 0 && section < columns_) {
        const QHash<int, QVariant>& roles = headers_[size_t(section)];
        QVariant text = roles.value(role);
        // A header set with the default EditRole still shows: DisplayRole falls back to it, and to
        // the base class when neither role was set.
        if (role == Qt::DisplayRole && !text.isValid())
            text = roles.value(Qt::EditRole);
        if (text.isValid())
            return text;
    }
    return QAbstractTableModel::headerData(section, orientation, role);
}

bool SqlRowsModel::setHeaderData(int section, Qt::Orientation orientation, const QVariant& value,
                                 int role) {
    if (orientation != Qt::Horizontal || section < 0 || section >= columns_)
        return false;
    headers_[size_t(section)][role] = value;
    Q_EMIT headerDataChanged(orientation, section, section);
    return true;
}

void SqlRowsModel::clear() {
    beginResetModel();
    rows_.clear();
    endResetModel();
}

void DishTableModel::setRows(QList<QVariantList> rows) {
    beginResetModel();
    rows_ = std::move(rows);
    endResetModel();
}

// Any flag other than Y, N or S shows as stored; for example, "X" stays "X".
QString TicketListModel::stateText(const QString& isPrint) {
    if (isPrint == u"Y"_s)
        return u"已打印"_s;
    if (isPrint == u"N"_s)
        return u"未打印"_s;
    if (isPrint == u"S"_s)
        return u"已发送"_s;
    return isPrint;
}

QVariant TicketListModel::data(const QModelIndex& index, int role) const {
    const QVariant value = SqlRowsModel::data(index, role);
    // The flag is trimmed before the lookup, so " Y" still shows as printed.
    if (role == Qt::DisplayRole && index.column() == IsPrint)
        return stateText(value.toString().trimmed());
    // Null times are passed through unformatted.
    if (role == Qt::DisplayRole && index.column() == DTime && !value.isNull())
        return formatDateTime(dateTimeFromSql(value));
    return value;
}

QString TicketListModel::printId(int row) const {
    return value(row, PrintId).toString();
}

QList<ListedTicket> TicketListModel::listed() const {
    QList<ListedTicket> tickets;
    tickets.reserve(rows_.size());
    for (const QVariantList& row : rows_)
        tickets.append({row.value(PrintId).toString(), row.value(BillNo).toString(),
                        row.value(Title).toString()});
    return tickets;
}

std::optional<TicketListModel::Page> TicketListModel::page(const QVariant& after,
                                                           QString* error) const {
    QString statement = kListSelect + where_;
    if (!after.isNull())
        statement += (where_.isEmpty() ? u"where "_s : u" and "_s) + u"a.OrderId < ?"_s;
    // firstRows caps the statement at kPageRows rows in the SQL of db_'s database.
    statement = SqlDialect::forDatabase(db_).firstRows(statement + kListOrder, kPageRows);
    QSqlQuery q(db_);
    q.setForwardOnly(true);
    bool ok = q.prepare(statement);
    for (const QVariant& v : values_) q.addBindValue(v);
    if (!after.isNull())
        q.addBindValue(after);
    // A failed prepare is kept in ok, so exec never runs on an unprepared statement.
    ok = ok && q.exec();
    if (!ok) {
        if (error)
            *error = q.lastError().text();
        return std::nullopt;
    }
    return readRows(q);
}

bool TicketListModel::list(const QString& where, const QVariantList& values) {
    beginResetModel();
    where_ = where;
    values_ = values;
    lastError_.clear();
    std::optional<Page> first = page(QVariant(), &lastError_);
    // A failed first page leaves the list empty, and more_ false, because 0 is not kPageRows.
    rows_ = first.value_or(Page());
    // A full page only suggests more rows; with exactly 256 matches the next fetch reads an empty
    // page and ends the list.
    more_ = rows_.size() == kPageRows;
    endResetModel();
    return first.has_value();
}

bool TicketListModel::canFetchMore(const QModelIndex& parent) const {
    // The list must hold rows because the next page is keyed on the last row's OrderId.
    return !parent.isValid() && more_ && !rows_.isEmpty();
}

void TicketListModel::fetchMore(const QModelIndex& parent) {
    if (!canFetchMore(parent))
        return;
    std::optional<Page> next = page(rows_.last().value(OrderId), &lastError_);
    // A page short of full is the list's end; after an error the list stops where it is.
    more_ = next && next->size() == kPageRows;
    if (!next || next->isEmpty())
        return;
    // With 256 rows held, a page of 100 inserts rows 256 to 355.
    beginInsertRows(QModelIndex(), int(rows_.size()), int(rows_.size() + next->size() - 1));
    rows_ += std::move(*next);
    endInsertRows();
}

// tickets_ is built from db_, so it relies on db_ being declared before it.
HistoryQuery::HistoryQuery(QSqlDatabase db, QString appDir)
    : db_(std::move(db)), appDir_(std::move(appDir)), tickets_(db_) {
    const QStringList tickets = {u"单号"_s,     u"桌号/桌名"_s, u"旧桌号/旧桌名"_s, u"标题"_s,
                                 u"开单时间"_s, u"合计金额"_s,  u"点菜人"_s,        u"打印机"_s,
                                 u"状态"_s,     u"打印"_s};
    // Ten headers for thirteen columns: PrintId, Nums and OrderId keep the base class's numbered
    // headers.
    for (int c = 0; c < tickets.size(); ++c) tickets_.setHeaderData(c, Qt::Horizontal, tickets[c]);
    const QStringList dishes = {u"编号"_s, u"菜品名称"_s, u"单位"_s,   u"数量"_s,   u"规格"_s,
                                u"单价"_s, u"口味"_s,     u"旧桌号"_s, u"旧桌名"_s, u"退菜原因"_s};
    for (int c = 0; c < dishes.size(); ++c) dishes_.setHeaderData(c, Qt::Horizontal, dishes[c]);
}

bool HistoryQuery::runList(const QString& where, const QVariantList& values) {
    const bool ok = tickets_.list(where, values);
    lastError_ = tickets_.lastError();
    // The dish grid follows the new first row, or empties when the list is empty or failed.
    showDishes(0);
    return ok;
}

bool HistoryQuery::open() {
    printers_.clear();
    QSqlQuery names(db_);
    names.setForwardOnly(true);
    // If the printer query fails, the printer list stays empty and the ticket list still opens.
    if (names.exec(u"select distinct(PrintName) as PrintName  from  Pos_u_PrintDish"_s)) {
        while (names.next()) printers_ << names.value(0).toString();
        // finish releases the result before runList's statement runs on the same connection.
        names.finish();
    }
    return runList(QString(), {});
}

bool HistoryQuery::query(const HistoryFilters& f) {
    // The clause always starts with a condition, so each filter can be appended with " and ".
    QString where = u"where a.BillNo<>'' "_s;
    QVariantList values;
    // Blank text skips the filter, but the pattern is built from the untrimmed text.
    if (f.billOn && !f.bill.trimmed().isEmpty()) {
        where += u" and a.BillNo like ?"_s;
        values << contains(f.bill);
    }
    if (f.tableOn && !f.table.trimmed().isEmpty()) {
        where += u" and a.TableNo like ?"_s;
        values << contains(f.table);
    }
    if (f.timeOn) {
        where += u" and (a.dTime >= ? and a.dTime <= ?)"_s;
        // The bounds are bound as formatted text, so the comparison depends on how dTime is
        // stored.
        values << formatDateTime(f.from) << formatDateTime(f.to);
    }
    if (f.printerOn && !f.printer.isEmpty()) {
        where += u" and a.PrintName like ?"_s;
        values << contains(f.printer);
    }
    if (f.stateOn && !f.state.isEmpty()) {
        // Nearly every ticket of a year is printed: on a database without statistics
        // the state index would read them all and sort them before the first page,
        // where the list's own order finds a page of them at once.
        const QString state = SqlDialect::forDatabase(db_).unindexed(u"a.IsPrint"_s);
        where += u" and "_s + state + (f.state == u"已打印"_s ? u"='Y'"_s : u"<>'Y'"_s);
    }
    if (!f.type.isEmpty() && f.type != HistoryFilters::typeAll()) {
        where += u" and a.Title like ?"_s;
        values << contains(f.type);
    }
    return runList(where, values);
}

void HistoryQuery::showDishes(int row) {
    const QString id = tickets_.printId(row);
    // A row out of range gives an empty id, since value() returns invalid, so the grid clears.
    if (id.isEmpty()) {
        dishes_.clear();
        return;
    }
    QSqlQuery q(db_);
    q.setForwardOnly(true);
    q.prepare(
        u"select ch_dishno, DishName, DishUnit, Nums, ch_dish_barcode, num_price, "
        "vch_print_memo, ch_OldTableNo, ch_OldTableName, vch_reason "
        "from Pos_u_PrintDishChild where ParentId = ?"_s);
    q.addBindValue(id);
    // On a failed query the grid clears rather than keeping the previous ticket's lines.
    if (!q.exec()) {
        dishes_.clear();
        return;
    }
    dishes_.setRows(readRows(q));
}

HistoryQuery::Prepared HistoryQuery::prepare(const QSqlDatabase& db, const QString& appDir,
                                             const QString& printId, report::Report& report,
                                             const ShowMessage& message, QueueTicket* out) {
    QSqlQuery q(db);
    q.setForwardOnly(true);
    q.prepare(u"select * from Pos_u_PrintDish where PrintId = ?"_s);
    q.addBindValue(printId);
    if (!q.exec())
        return Prepared::Failed;
    // A query that ran but returned no row means the ticket left the queue.
    if (!q.next())
        return Prepared::Gone;
    const QueueTicket ticket = readQueueTicket(q);
    // The result is finished before ticketRows runs its own statement on the same connection.
    q.finish();
    // out is filled before the template steps, so callers get the ticket even on NoFolder,
    // NoTemplate or NoLines.
    if (out)
        *out = ticket;
    const QString folder = templateFolder(appDir, ticket.sPath);
    if (folder.isEmpty())
        return Prepared::NoFolder;
    if (!LoadTemplate(appDir, ticket.title, folder, report, message))
        return Prepared::NoTemplate;
    QList<report::ReportRow> rows;
    // Exceptions derived from std::exception while reading the lines are reported as Failed.
    try {
        rows = ticketRows(db, ticket.printId);
    } catch (const std::exception&) {
        return Prepared::Failed;
    }
    if (rows.isEmpty())
        return Prepared::NoLines;
    bindTicket(report, ticket, std::move(rows), QString());
    return Prepared::Ready;
}

}  // namespace cookhub
