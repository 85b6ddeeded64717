// Cookhub with its kitchen display switched on, in a private folder: the demo's home
// (POS file, Reports, file printers), the program started as a user starts it with
// the display listening on a free port of 127.0.0.1, and the POS-side writes that make
// it queue tickets. Shared by the display's browser test, its picture and its benchmark.
#pragma once

#include <QList>
#include <QProcess>
#include <QSqlDatabase>
#include <QString>
#include <QTemporaryDir>

#include <memory>

namespace kitchen_display {

// The demo's home in a temporary folder (removed at the end unless KEEP_TEST_FOLDER is set).
class Home {
  public:
    Home();
    ~Home();
    Home(const Home&) = delete;
    Home& operator=(const Home&) = delete;

    // Builds the home; an empty text when all went well, else what failed.
    QString prepare();
    QString path() const { return root_.path() + QStringLiteral("/home"); }
    QString databaseFile() const { return path() + QStringLiteral("/pos.db"); }
    QString printers() const { return root_.path() + QStringLiteral("/printers"); }
    QString runtime() const { return root_.path() + QStringLiteral("/run"); }
    QString root() const { return root_.path(); }
    // A key of Reports/Print.ini [PrintParam] (the run parameters).
    bool setRunParameter(const QString& key, const QString& value);

    // Waits until the program has made its queue tables.
    bool waitForQueue(int timeoutMs);

    // SQL on the POS file from a connection of the caller's own.
    bool exec(const QString& sql, QString* error = nullptr);
    QSqlDatabase database();

  private:
    QTemporaryDir root_;
    QString connection_;
};

// The cookhub program on `home`, its display on 127.0.0.1 with `key`.
class Cookhub {
  public:
    Cookhub(const Home& home, const QString& key);
    ~Cookhub();
    Cookhub(const Cookhub&) = delete;
    Cookhub& operator=(const Cookhub&) = delete;

    // Starts the program and waits for its "display: <address>" line; false with error().
    // `listen`: the display's host:port, port 0 for any free one.
    bool start(const QString& listen = QStringLiteral("127.0.0.1:0"), int timeoutMs = 90000);
    // Ends it as the desktop does (SIGTERM), killing it when it does not go in time.
    void stop();
    // The program's limit of open files (RLIMIT_NOFILE), for the next start; 0 keeps
    // the caller's.
    void setOpenFileLimit(int files) { openFiles_ = files; }
    bool running() const { return process_.state() != QProcess::NotRunning; }
    qint64 processId() const { return process_.processId(); }
    QString error() const { return error_; }
    QString log() const { return QString::fromUtf8(output_); }

    // "http://127.0.0.1:PORT" and the key as the address carries it (percent-encoded).
    QString origin() const { return origin_; }
    QString urlKey() const { return urlKey_; }
    QString stationUrl(int station) const;

  private:
    const Home& home_;
    QString key_;
    QProcess process_;
    QByteArray output_;
    QString origin_, urlKey_, error_;
    int openFiles_ = 0;
};

// The HTTP status of a GET of `url` (0 when no answer came within 30 s).
int httpStatus(const QString& url);

// One order line for the print service to pick up, as the POS front end records it:
// bill, table, dish number, quantity and kitchen remark; ordered `minutesAgo` ago.
QString orderDishSql(const QString& bill, const QString& table, const QString& dish,
                     double quantity, const QString& remark, int minutesAgo = 0);

// A port of 127.0.0.1 free right now, for a display that must keep its address
// across a restart; 0 when none was found.
int freePort();

// A ticket of a station (the hot kitchen, station 1, unless told) as the worker commits it, queued
// and printed `minutesAgo` minutes ago; written straight into the queue, for tickets older than a
// test or picture can wait for.
struct QueuedTicket {
    int minutesAgo;
    QString title, table, oldTable, bill, operatorName;
    struct Dish {
        QString number, name, unit;
        double quantity;
        QString remark, reason, spec;
    };
    QList<Dish> dishes;
    QString station = QStringLiteral("热菜厨房");
};
QString queuedTicketSql(const QueuedTicket& ticket);

// The program's path, and the folder of the build's bin (with Reports/).
QString cookhubProgram();

}  // namespace kitchen_display
