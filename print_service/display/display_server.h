// The kitchen display's web server: the stations' list, each station's page and its
// files, and a WebSocket per open page over which the station's board is pushed.
//
// A front over the service core, like the windows: it reads the queue through its own
// database connection on the thread it lives on, opened with the service's connection
// text and again when that changes, hears of new and handled tickets
// from the worker (queueEvents) and of printer faults from the service (changed()),
// and writes nothing but the bump table. Every address needs the access key. What a
// client may send and hold is bounded by the web server underneath (web_server.h):
// this class knows the addresses and the boards, not the bytes.
#pragma once

#include "board_message.h"
#include "display_settings.h"
#include "web_server.h"

#include <QHash>
#include <QSet>
#include <QTimer>
#include <QUrlQuery>

#include <memory>
#include <optional>

namespace cookhub {
class CookhubService;
}

namespace cookhub::display {

class DisplayServer : public QObject, private WebHandler {
    Q_OBJECT

  public:
    struct Options {
        QString connectionName = QStringLiteral("DisplayConnection");
        QString pageFolder = QStringLiteral(":/display/page");
        int checkMilliseconds = 1000;  // the safety check for tickets written elsewhere
        // How often every open page hears from the server (a ping and an "alive"
        // message); a page that heard nothing for 5 s shows itself offline.
        int aliveMilliseconds = 2000;
        // A page that has answered nothing (no pong, no message) for this long is gone.
        int silentMilliseconds = 15000;
        WebServer::Limits limits;
    };

    DisplayServer(CookhubService& service, DisplaySettings settings, Options options,
                  QObject* parent = nullptr);
    ~DisplayServer() override;

    // Listens on the settings' address; false with the reason in `error`.
    bool start(QString* error);
    quint16 port() const;
    // The stations' list with the key, as a browser opens it.
    QString address() const;

    const WebServer& web() const { return web_; }

  public Q_SLOTS:
    // Rebuilds the board of every station with an open page and sends it where it
    // changed.
    void refreshAll();

  private:
    HttpAnswer answer(const HttpRequest& request) override;
    int screenAllowed(const HttpRequest& request) override;
    void screenOpened(ScreenId screen, const HttpRequest& request) override;
    void screenMessage(ScreenId screen, const QByteArray& text) override;
    void screenClosed(ScreenId screen) override;

    // A screen's board: the message, and its content without the time for comparing.
    struct ScreenBoard {
        QByteArray message;
        QByteArray content;
    };
    // The expeditor's screens take this place of a station id.
    static constexpr int kExpo = -1;
    std::optional<ScreenBoard> readScreenBoard(int target, bool* unavailable = nullptr);
    void expoMessage(const QSqlDatabase& db, const PageRequest& request);
    void refreshStation(int stationId, bool force);
    void refreshChanged();
    // Every station with an open page; `forced` ones are sent even when unchanged.
    void refreshStations(const QSet<int>& forced);
    void keepAlive();
    // Nothing for an unknown station, or when the database cannot be read (then
    // `unavailable` is set, when given).
    std::optional<Board> readBoard(int stationId, bool* unavailable = nullptr);
    QSqlDatabase database();
    void dropDatabase();
    bool keyMatches(const QString& given) const;
    QByteArray pageFile(const QString& name) const;
    HttpAnswer route(const QUrl& url);
    // /stats, /stats.json and /stats.csv (display_stats_route.cpp).
    HttpAnswer statsRoute(const QString& path, const QUrlQuery& query);

    CookhubService& service_;
    DisplaySettings settings_;
    Options options_;
    int lookBack_ = 120;
    QString openedText_;  // the service's connection text the display's connection has
    QTimer check_;
    QTimer alive_;
    QTimer changed_;  // gathers a burst of bumps into one board
    QSet<int> changedStations_;
    QHash<ScreenId, int> screens_;       // the station each open page shows
    QHash<int, QByteArray> lastBoards_;  // per station, without its time
    WebServer web_;                      // last: ended first, while the rest still stands
};

}  // namespace cookhub::display
