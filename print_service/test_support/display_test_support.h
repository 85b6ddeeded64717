// A POS database with the queue and two stations, and tickets queued into it as the
// ticket writer leaves them, for the display's tests.
#pragma once

#include "engine/queue_schema.h"
#include "platform/clock.h"
#include "platform/database.h"
#include "platform/sql_dialect.h"
#include "test_support/pos_database.h"
#include "test_support/thread_guard.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QUuid>

#include <gtest/gtest.h>

#include <vector>

namespace cookhub::display::test {

struct TestDish {
    QString name;
    double quantity = 1;
    QString unit = QStringLiteral("份");
    QString remark;
    QString spec;
    QString reason;
};

struct TestTicket {
    QString station = QStringLiteral("热菜");
    QString title = QStringLiteral("点菜单");
    int minutesAgo = 1;
    QString isPrint = QStringLiteral("N");  // empty: NULL, still being written
    QString bill = QStringLiteral("B001");
    QString table = QStringLiteral("A01|大厅1");
    std::vector<TestDish> dishes{{QStringLiteral("宫保鸡丁")}};
};

// The test's own view of a queue opened by openQueue: the home's file itself, for the
// rows a test sets up and reads back, so that only the display's statements cross the
// backend under test. On SQLite it is the same connection.
inline QString fileConnectionName(const QString& connection) {
    return cookhub::test::testBackend() == cookhub::test::Backend::SqlServer
               ? connection + QStringLiteral(".file")
               : connection;
}

inline QSqlDatabase queueFile(const QString& connection) {
    return QSqlDatabase::database(fileConnectionName(connection), false);
}

// Opens `connection` on the home's database, on the backend under test, and its file
// connection; brings the queue to its layout and adds two stations.
inline QSqlDatabase openQueue(const cookhub::test::PosHome& home, const QString& connection) {
    QString error;
    EXPECT_TRUE(openConnection(connection, home.connectionString(), home.appDir(), 5, &error))
        << cookhub::test::backendName() << ": " << error.toStdString();
    if (fileConnectionName(connection) != connection) {
        EXPECT_TRUE(openConnection(fileConnectionName(connection),
                                   cookhub::test::sqliteConnectionString(), home.appDir(), 5));
    }
    QSqlDatabase db = QSqlDatabase::database(connection, false);
    QueueSchema(db, SqlDialect::forDatabase(db)).update(false, QStringLiteral("1.0.1.21"));
    QSqlQuery stations(queueFile(connection));
    EXPECT_TRUE(stations.exec(
        QStringLiteral("insert into pos_bt_dish_cookprint (int_id, vch_name, vch_printer1) "
                       "values (1, '热菜', '热菜打印机'), (2, '凉菜', '凉菜打印机')")));
    return db;
}

// Closes and removes both connections of openQueue; no handle of either may be left.
inline void closeQueue(const QString& connection) {
    for (const QString& name : {connection, fileConnectionName(connection)}) {
        closeConnection(name);
        QSqlDatabase::removeDatabase(name);
    }
}

// A test with a queue opened for it on the backend under test (`db`) and the file's own
// view of it (`fileDb`), closed after it.
class QueueTest : public ::testing::Test {
  protected:
    explicit QueueTest(QString connection) : connection_(std::move(connection)) {}
    void SetUp() override {
        db = openQueue(home, connection_);
        fileDb = queueFile(connection_);
    }
    void TearDown() override {
        db = QSqlDatabase();
        fileDb = QSqlDatabase();
        closeQueue(connection_);
    }

    cookhub::test::PosHome home{cookhub::test::PosHome::Content::Schema};
    QSqlDatabase db;      // on the backend under test
    QSqlDatabase fileDb;  // the test's tickets and read-backs, straight on the file

  private:
    QString connection_;
};

// Queues a ticket (header and lines) at `now` minus its minutes; returns its PrintId.
inline QString queueTicket(const QSqlDatabase& db, const QDateTime& now, const TestTicket& t) {
    const QString id = QUuid::createUuid().toString().toUpper();
    for (const TestDish& d : t.dishes) {
        QSqlQuery line(db);
        line.prepare(QStringLiteral(
            "insert into Pos_u_PrintDishChild (ParentId, DishName, DishUnit, Nums, "
            "vch_print_memo, ch_dish_barcode, vch_reason) values (?, ?, ?, ?, ?, ?, ?)"));
        for (const QVariant& v :
             QVariantList{id, d.name, d.unit, d.quantity, d.remark, d.spec, d.reason})
            line.addBindValue(v);
        EXPECT_TRUE(line.exec());
    }
    QSqlQuery header(db);
    header.prepare(QStringLiteral(
        "insert into Pos_u_PrintDish (PrintId, PrintTime, TableNo, Title, BillNo, IsPrint, "
        "vch_operator, vch_Name, PrintName) values (?, ?, ?, ?, ?, ?, '张三', ?, '热菜打印机')"));
    for (const QVariant& v : QVariantList{
             id, formatDateTime(now.addSecs(-60LL * t.minutesAgo)), t.table, t.title, t.bill,
             t.isPrint.isEmpty() ? QVariant(QMetaType::fromType<QString>()) : QVariant(t.isPrint),
             t.station})
        header.addBindValue(v);
    EXPECT_TRUE(header.exec());
    return id;
}

}  // namespace cookhub::display::test
