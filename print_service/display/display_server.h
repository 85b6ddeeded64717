// The kitchen display's web server: the stations' list, each station's page and its
// files, and a WebSocket per open page over which the station's board is pushed.
//
// A front over the service core, like the windows: it reads the queue through its own
// database connection on the thread it lives on, opened with the service's connection
// text and again when that changes, hears of new and handled tickets
// from the worker (queueEvents) and of printer faults from the service (changed()),
// and writes nothing but the bump table. Every address needs the access key; the
// layer over Qt HttpServer is kept thin, its interface changes in later Qt versions.
#pragma once

#include "board_message.h"
#include "display_settings.h"

#include <QAbstractHttpServer>
#include <QElapsedTimer>
#include <QHash>
#include <QTimer>

#include <memory>
#include <optional>

class QTcpServer;
class QWebSocket;

namespace cookhub {
class CookhubService;
}

namespace cookhub::display {

class DisplayServer : public QAbstractHttpServer {
    Q_OBJECT

  public:
    struct Options {
        QString connectionName = QStringLiteral("DisplayConnection");
        QString pageFolder = QStringLiteral(":/display/page");
        int checkMilliseconds = 1000;  // the safety check for tickets written elsewhere
        // How often every open page hears from the server (a ping and an "alive"
        // message) when no board was sent; a page that has answered nothing for three
        // of these is let go, and a page that heard nothing for 25 s reconnects.
        int aliveMilliseconds = 10000;
    };

    DisplayServer(CookhubService& service, DisplaySettings settings, Options options,
                  QObject* parent = nullptr);
    ~DisplayServer() override;

    // Listens on the settings' address; false with the reason in `error`.
    bool start(QString* error);
    quint16 port() const;
    // The stations' list with the key, as a browser opens it.
    QString address() const;

    // Limits of what a page may send or hold back.
    static constexpr qint64 kMaxMessageBytes = 4096;
    static constexpr qint64 kMaxUnsentBytes = 4 * 1024 * 1024;
    static constexpr int kMaxScreens = 64;

  public Q_SLOTS:
    // Rebuilds the board of every station with an open page and sends it where it
    // changed.
    void refreshAll();

  protected:
    bool handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) override;
    void missingHandler(const QHttpServerRequest& request, QTcpSocket* socket) override;

  private:
    void acceptScreens();
    void screenMessage(QWebSocket* screen, const QString& message);
    void refreshStation(int stationId, bool force);
    void sendBoard(QWebSocket* screen, const QByteArray& message);
    void keepAlive();
    // Nothing for an unknown station, or when the database cannot be read (then
    // `unavailable` is set, when given).
    std::optional<Board> readBoard(int stationId, bool* unavailable = nullptr);
    QSqlDatabase database();
    void dropDatabase();
    bool keyMatches(const QString& given) const;
    QByteArray pageFile(const QString& name) const;

    CookhubService& service_;
    DisplaySettings settings_;
    Options options_;
    int lookBack_ = 120;
    QString openedText_;  // the service's connection text the display's connection has
    QTcpServer* listener_ = nullptr;
    QTimer check_;
    QTimer alive_;
    QElapsedTimer uptime_;
    QHash<QWebSocket*, int> screens_;    // the station each open page shows
    QHash<QWebSocket*, qint64> heard_;   // uptime_ when each page last answered
    QHash<int, QByteArray> lastBoards_;  // per station, without its time
};

}  // namespace cookhub::display
