// The print history behind TFQuery, without widgets: the filters, the ticket list
// (fetched a page at a time as the grid shows it), the dish lines of a ticket, and the
// reprints, which read the queue and never change it. Every query is forward-only and
// finished before the next statement runs on the connection.
#pragma once

#include "engine/print_queue.h"
#include "engine/templates.h"
#include "platform/report/report.h"

#include <QAbstractTableModel>
#include <QDateTime>
#include <QHash>
#include <QSqlDatabase>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

namespace cookhub {

// The filter bar's values; a box not ticked leaves its filter out.
struct HistoryFilters {
    bool billOn = false;
    QString bill;
    bool tableOn = false;
    QString table;
    bool timeOn = false;
    QDateTime from, to;
    bool printerOn = false;
    QString printer;  // empty: none chosen
    bool stateOn = false;
    QString state;             // "已打印" or "未打印"; empty: none chosen
    QString type = typeAll();  // a ticket title, or "全部"

    static QString typeAll();
    static QStringList typeItems();  // "全部" first, then the ticket titles
    // The bar as the window opens: both dates today, the times 01:01:01 and 23:59:59.
    static HistoryFilters starting(const QDate& today);
};

// A read-only grid of rows held in memory, with the header texts set on it. It keeps
// no query: a query is read to its end and finished before anything else runs on the
// connection, since FreeTDS serves one pending result per connection.
class SqlRowsModel : public QAbstractTableModel {
    Q_OBJECT

  public:
    explicit SqlRowsModel(int columns, QObject* parent = nullptr);
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    bool setHeaderData(int section, Qt::Orientation orientation, const QVariant& value,
                       int role = Qt::EditRole) override;
    // The stored value; invalid outside the rows read.
    QVariant value(int row, int column) const;
    void clear();

  protected:
    QList<QVariantList> rows_;

  private:
    const int columns_;
    std::vector<QHash<int, QVariant>> headers_;
};

// A ticket as the list showed it: what "全部打印" prints and names in its report.
struct ListedTicket {
    QString printId, billNo, title;
};

// The dish grid: the lines of one ticket.
class DishTableModel final : public SqlRowsModel {
    Q_OBJECT

  public:
    static constexpr int kColumns = 10;
    DishTableModel() : SqlRowsModel(kColumns) {}
    void setRows(QList<QVariantList> rows);
};

// The ticket grid: whole queue rows, newest first, read a page at a time as the view
// scrolls to them (a year holds some 700,000 tickets); a ticket's lines are counted
// only for the rows read. Each page is the list's statement below the last OrderId
// read, forward-only: never a scrollable query, which QODBC would ask FreeTDS for as
// a server cursor.
class TicketListModel final : public SqlRowsModel {
    Q_OBJECT

  public:
    enum Column {
        BillNo,
        TableNo,
        OldTableNo,
        Title,
        DTime,
        AllMoney,
        Operator,
        PrintName,
        IsPrint,
        StationName,
        PrintId,
        Nums,
        OrderId,  // the page key
        ColumnCount
    };
    static constexpr int kPageRows = 256;
    using Page = QList<QVariantList>;

    explicit TicketListModel(QSqlDatabase db) : SqlRowsModel(ColumnCount), db_(std::move(db)) {}

    // Starts the list over on the tickets of `where` (empty, or "where ..." with a ?
    // for each of `values`) and reads its first page. On a database error the list is
    // empty and lastError() says why.
    bool list(const QString& where, const QVariantList& values);
    QString lastError() const { return lastError_; }

    // The page after the ticket whose OrderId is `after` (null: the first page), or
    // nothing on a database error.
    std::optional<Page> page(const QVariant& after, QString* error = nullptr) const;

    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool canFetchMore(const QModelIndex& parent = {}) const override;
    void fetchMore(const QModelIndex& parent = {}) override;
    QString printId(int row) const;
    // The rows read so far, in list order; canFetchMore() tells whether the list holds
    // more than these.
    QList<ListedTicket> listed() const;
    static QString stateText(const QString& isPrint);  // "已打印", "未打印", "已发送"

  private:
    QSqlDatabase db_;
    QString where_;
    QVariantList values_;
    bool more_ = false;
    QString lastError_;
};

class HistoryQuery {
  public:
    HistoryQuery(QSqlDatabase db, QString appDir);

    // Opening: every queued ticket newest first, and the printer names of the queue.
    bool open();
    // "查询": the tickets matching the filters, newest first. On a database error the
    // list is empty and lastError() says why.
    bool query(const HistoryFilters& filters);
    QString lastError() const { return lastError_; }

    TicketListModel& tickets() { return tickets_; }
    DishTableModel& dishes() { return dishes_; }
    QStringList printers() const { return printers_; }
    QString connectionName() const { return db_.connectionName(); }
    QString appDir() const { return appDir_; }

    // The dish grid shows the lines of the ticket in `row`; empty for no such row.
    void showDishes(int row);

    // Gone: no such ticket in the queue any more; Failed: the database did not answer.
    enum class Prepared { Ready, NoFolder, NoTemplate, NoLines, Gone, Failed };
    // Loads the template of the ticket `printId` into `report` and binds its lines and
    // variables, as the printing pass does but without a sub-table suffix.
    Prepared prepare(const QString& printId, report::Report& report, const ShowMessage& message,
                     QueueTicket* ticket = nullptr) const {
        return prepare(db_, appDir_, printId, report, message, ticket);
    }
    // The same on any connection, for a reprint on a thread of its own.
    static Prepared prepare(const QSqlDatabase& db, const QString& appDir, const QString& printId,
                            report::Report& report, const ShowMessage& message,
                            QueueTicket* ticket = nullptr);

  private:
    QSqlDatabase db_;
    QString appDir_;
    TicketListModel tickets_;
    DishTableModel dishes_;
    QStringList printers_;
    QString lastError_;

    bool runList(const QString& where, const QVariantList& values);
};

}  // namespace cookhub
