#include "display_server.h"

#include "engine/queue_schema.h"
#include "engine/sql_run.h"
#include "platform/database.h"
#include "service/cookhub_service.h"

#include <QCryptographicHash>
#include <QFile>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QTcpServer>
#include <QUrlQuery>
#include <QWebSocket>

#include <exception>

using namespace Qt::StringLiterals;

namespace cookhub::display {

namespace {

using Status = QHttpServerResponder::StatusCode;

QByteArray mimeType(const QString& file) {
    const QString suffix = file.section(u'.', -1).toLower();
    if (suffix == u"html"_s)
        return "text/html; charset=utf-8";
    if (suffix == u"css"_s)
        return "text/css; charset=utf-8";
    if (suffix == u"js"_s)
        return "text/javascript; charset=utf-8";
    if (suffix == u"json"_s)
        return "application/json";
    if (suffix == u"svg"_s)
        return "image/svg+xml";
    if (suffix == u"png"_s)
        return "image/png";
    if (suffix == u"ico"_s)
        return "image/x-icon";
    if (suffix == u"woff2"_s)
        return "font/woff2";
    if (suffix == u"wav"_s)
        return "audio/wav";
    if (suffix == u"ogg"_s)
        return "audio/ogg";
    if (suffix == u"mp3"_s)
        return "audio/mpeg";
    return "application/octet-stream";
}

void answer(QHttpServerResponder&& responder, const QByteArray& body, const QByteArray& type,
            Status status) {
    // The key travels in the address: no page of ours is cached or names it to others.
    responder.write(body,
                    {{"Content-Type", type},
                     {"Cache-Control", "no-store"},
                     {"Referrer-Policy", "no-referrer"},
                     {"X-Content-Type-Options", "nosniff"}},
                    status);
}

void answerText(QHttpServerResponder&& responder, const char* text, Status status) {
    answer(std::move(responder), QByteArray(text) + '\n', "text/plain; charset=utf-8", status);
}

QString stationsPage(const std::vector<Station>& stations, const QString& encodedKey) {
    QString items;
    for (const Station& station : stations) {
        items += u"<li><a href=\"/station/%1?key=%2\">%3</a></li>\n"_s.arg(
            QString::number(station.id), encodedKey, station.name.toHtmlEscaped());
    }
    return u"<!DOCTYPE html>\n<html lang=\"zh-CN\"><head><meta charset=\"utf-8\">"
           "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
           "<title>厨房显示</title><style>body{font-family:sans-serif;font-size:28px;"
           "background:#111;color:#eee;margin:24px}a{display:block;padding:24px;margin:12px 0;"
           "background:#2a2a2a;color:#fff;text-decoration:none;border-radius:8px}"
           "ul{list-style:none;padding:0}</style></head><body><h1>厨房显示</h1><ul>\n"_s +
           items + u"</ul></body></html>\n"_s;
}

// How long the display's connection waits for a busy database, as the service's do.
constexpr int kBusySeconds = 10;

// As Qt's parser sees an upgrade: "Upgrade: websocket" alone, without the "upgrade"
// token in Connection, is an ordinary request and must get an ordinary answer.
bool isWebSocketUpgrade(const QHttpServerRequest& request) {
    if (request.value("upgrade").compare("websocket", Qt::CaseInsensitive) != 0)
        return false;
    for (const QByteArray& token : request.value("connection").split(','))
        if (token.trimmed().compare("upgrade", Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

}  // namespace

DisplayServer::DisplayServer(CookhubService& service, DisplaySettings settings, Options options,
                             QObject* parent)
    : QAbstractHttpServer(parent),
      service_(service),
      settings_(std::move(settings)),
      options_(std::move(options)),
      lookBack_(lookBackMinutes(service.state().appDir)) {
    // Connected before the first request: Qt upgrades a WebSocket request only when
    // someone listens for it.
    connect(this, &QAbstractHttpServer::newWebSocketConnection, this,
            &DisplayServer::acceptScreens);
    QueueEvents& events = service_.state().queueEvents;
    connect(&events, &QueueEvents::ticketsQueued, this, &DisplayServer::refreshAll);
    connect(&events, &QueueEvents::ticketsHandled, this, &DisplayServer::refreshAll);
    connect(&service_, &CookhubService::changed, this, [this] {
        // A Start reads the run parameters again; so does the display.
        lookBack_ = lookBackMinutes(service_.state().appDir);
        refreshAll();
    });
    connect(&check_, &QTimer::timeout, this, &DisplayServer::refreshAll);
    connect(&alive_, &QTimer::timeout, this, &DisplayServer::keepAlive);
    uptime_.start();
}

DisplayServer::~DisplayServer() {
    for (QWebSocket* screen : screens_.keys()) {
        screen->disconnect(this);
        screen->abort();
        delete screen;
    }
    screens_.clear();
    dropDatabase();
}

bool DisplayServer::start(QString* error) {
    listener_ = new QTcpServer(this);
    const QHostAddress host(settings_.host);
    if (host.isNull() || !listener_->listen(host, settings_.port)) {
        if (error)
            *error = host.isNull() ? u"not an address"_s : listener_->errorString();
        delete listener_;
        listener_ = nullptr;
        return false;
    }
    bind(listener_);
    check_.start(options_.checkMilliseconds);
    alive_.start(options_.aliveMilliseconds);
    return true;
}

quint16 DisplayServer::port() const {
    return listener_ ? listener_->serverPort() : 0;
}

QString DisplayServer::address() const {
    DisplaySettings shown = settings_;
    shown.port = port();
    // Listening on every address: this machine's browser finds it on loopback.
    if (shown.host == u"0.0.0.0"_s)
        shown.host = u"127.0.0.1"_s;
    else if (shown.host == u"::"_s)
        shown.host = u"::1"_s;
    return u"http://"_s + shown.listenText() + u"/?key="_s +
           QString::fromLatin1(QUrl::toPercentEncoding(settings_.key));
}

bool DisplayServer::keyMatches(const QString& given) const {
    // Digests of equal length, compared without an early exit: the time taken tells
    // nothing about how much of a guessed key was right.
    const QByteArray a = QCryptographicHash::hash(given.toUtf8(), QCryptographicHash::Sha256);
    const QByteArray b =
        QCryptographicHash::hash(settings_.key.toUtf8(), QCryptographicHash::Sha256);
    unsigned char difference = 0;
    for (qsizetype i = 0; i < a.size(); ++i) difference |= static_cast<unsigned char>(a[i] ^ b[i]);
    return difference == 0 && !settings_.key.isEmpty();
}

QByteArray DisplayServer::pageFile(const QString& name) const {
    QFile file(options_.pageFolder + u'/' + name);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

QSqlDatabase DisplayServer::database() {
    // Opened from the text, not cloned from the service's connection, which the main
    // thread may be reopening meanwhile; a new text (the connection dialog) is followed.
    const QString text = service_.connectionText();
    if (text != openedText_ || !isConnectionOpen(options_.connectionName)) {
        dropDatabase();
        openedText_.clear();
        if (text.isEmpty() ||
            !openConnection(options_.connectionName, text, service_.state().appDir, kBusySeconds))
            return {};
        openedText_ = text;
        // The schema step makes the bump table at start; a start whose step could not
        // run (its version read failed) still gets it here.
        QSqlDatabase db = QSqlDatabase::database(options_.connectionName, false);
        QueueSchema(db, SqlDialect::forDatabase(db)).createDisplayTables();
    }
    return QSqlDatabase::database(options_.connectionName, false);
}

void DisplayServer::dropDatabase() {
    if (QSqlDatabase::contains(options_.connectionName)) {
        closeConnection(options_.connectionName);
        QSqlDatabase::removeDatabase(options_.connectionName);
    }
}

bool DisplayServer::handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) {
    // Qt 6.4 asks here before it upgrades a WebSocket request: true lets the upgrade
    // go on (nothing may be written then), false refuses it. The key and the station
    // are checked on the upgraded socket, which is closed with 1008 when wrong.
    if (isWebSocketUpgrade(request))
        return request.url().path() == u"/ws"_s;
    QHttpServerResponder responder = makeResponder(request, socket);
    if (!keyMatches(request.query().queryItemValue(u"key"_s, QUrl::FullyDecoded))) {
        answerText(std::move(responder), "forbidden", Status::Forbidden);
        return true;
    }
    if (request.method() != QHttpServerRequest::Method::Get) {
        answerText(std::move(responder), "method not allowed", Status::MethodNotAllowed);
        return true;
    }
    const QString path = request.url().path();
    const QString encodedKey = QString::fromLatin1(QUrl::toPercentEncoding(settings_.key));
    try {
        if (path == u"/"_s) {
            const QSqlDatabase db = database();
            if (!db.isOpen()) {
                answerText(std::move(responder), "no database", Status::ServiceUnavailable);
                return true;
            }
            answer(std::move(responder),
                   stationsPage(KitchenBoard(db, lookBack_).stations(), encodedKey).toUtf8(),
                   "text/html; charset=utf-8", Status::Ok);
            return true;
        }
        static const QRegularExpression stationPath(u"^/station/([0-9]{1,9})$"_s);
        if (const auto match = stationPath.match(path); match.hasMatch()) {
            const QSqlDatabase db = database();
            if (!db.isOpen()) {
                answerText(std::move(responder), "no database", Status::ServiceUnavailable);
                return true;
            }
            if (!KitchenBoard(db, lookBack_).station(match.captured(1).toInt())) {
                answerText(std::move(responder), "no such station", Status::NotFound);
                return true;
            }
            QByteArray page = pageFile(u"station.html"_s);
            if (page.isEmpty()) {
                answerText(std::move(responder), "page missing", Status::NotFound);
                return true;
            }
            page.replace("%KEY%", encodedKey.toLatin1());
            answer(std::move(responder), page, "text/html; charset=utf-8", Status::Ok);
            return true;
        }
        static const QRegularExpression assetPath(
            u"^/assets/([A-Za-z0-9_-][A-Za-z0-9._-]{0,99})$"_s);
        if (const auto match = assetPath.match(path); match.hasMatch()) {
            const QByteArray file = pageFile(match.captured(1));
            if (file.isNull()) {
                answerText(std::move(responder), "not found", Status::NotFound);
                return true;
            }
            answer(std::move(responder), file, mimeType(match.captured(1)), Status::Ok);
            return true;
        }
    } catch (const SqlFailure&) {
        // A lost connection is opened again at the next request.
        dropDatabase();
        answerText(std::move(responder), "database error", Status::ServiceUnavailable);
        return true;
    }
    answerText(std::move(responder), "not found", Status::NotFound);
    return true;
}

void DisplayServer::missingHandler(const QHttpServerRequest& request, QTcpSocket* socket) {
    // Only a refused upgrade comes here; Qt closes the connection after the answer.
    if (!keyMatches(request.query().queryItemValue(u"key"_s, QUrl::FullyDecoded)))
        answerText(makeResponder(request, socket), "forbidden", Status::Forbidden);
    else
        answerText(makeResponder(request, socket), "not found", Status::NotFound);
}

void DisplayServer::acceptScreens() {
    while (hasPendingWebSocketConnections()) {
        QWebSocket* screen = nextPendingWebSocketConnection().release();
        if (!screen)
            continue;
        screen->setParent(this);
        connect(screen, &QWebSocket::disconnected, screen, &QObject::deleteLater);
        screen->setMaxAllowedIncomingFrameSize(kMaxMessageBytes);
        screen->setMaxAllowedIncomingMessageSize(kMaxMessageBytes);

        const QUrlQuery query(screen->requestUrl());
        bool numeric = false;
        const int stationId = query.queryItemValue(u"station"_s).toInt(&numeric);
        const bool allowed = keyMatches(query.queryItemValue(u"key"_s, QUrl::FullyDecoded)) &&
                             screen->requestUrl().path() == u"/ws"_s && numeric;
        const bool room = screens_.size() < kMaxScreens;
        std::optional<Board> board;
        bool unavailable = false;
        if (allowed && room)
            board = readBoard(stationId, &unavailable);
        if (!board) {
            // The database's trouble is not the page's: it says so apart from a wrong
            // key or station, and the page tries again as after a lost link.
            if (unavailable)
                screen->close(QWebSocketProtocol::CloseCodeBadOperation, u"no database"_s);
            else
                screen->close(QWebSocketProtocol::CloseCodePolicyViolated,
                              !allowed ? u"forbidden"_s
                              : room   ? u"no such station"_s
                                       : u"too many screens"_s);
            // A peer that never answers the close is dropped all the same.
            QTimer::singleShot(5000, screen, &QWebSocket::abort);
            continue;
        }
        screens_.insert(screen, stationId);
        heard_.insert(screen, uptime_.elapsed());
        connect(screen, &QWebSocket::disconnected, this, [this, screen] {
            screens_.remove(screen);
            heard_.remove(screen);
        });
        connect(screen, &QWebSocket::textMessageReceived, this,
                [this, screen](const QString& message) {
                    heard_.insert(screen, uptime_.elapsed());
                    screenMessage(screen, message);
                });
        connect(screen, &QWebSocket::pong, this,
                [this, screen] { heard_.insert(screen, uptime_.elapsed()); });
        const QByteArray message = boardMessage(*board, settings_);
        sendBoard(screen, message);
    }
}

void DisplayServer::screenMessage(QWebSocket* screen, const QString& message) {
    const auto stationId = screens_.constFind(screen);
    if (stationId == screens_.constEnd())
        return;
    const PageRequest request = parsePageRequest(message.toUtf8());
    if (request.kind == PageRequest::Kind::Invalid)
        return;
    try {
        const QSqlDatabase db = database();
        if (!db.isOpen())
            return;
        KitchenBoard board(db, lookBack_);
        const std::optional<Station> station = board.station(*stationId);
        if (!station)
            return;
        const QDateTime now = service_.clock().now();
        const bool changed = request.kind == PageRequest::Kind::Bump
                                 ? board.bump(*station, request.printId, now)
                                 : board.recall(*station, now);
        if (changed)
            refreshStation(*stationId, true);
    } catch (const SqlFailure&) {
        // The request is lost with the connection; the page still shows the card.
        dropDatabase();
    }
}

std::optional<Board> DisplayServer::readBoard(int stationId, bool* unavailable) {
    const auto failed = [unavailable] {
        if (unavailable)
            *unavailable = true;
        return std::nullopt;
    };
    try {
        const QSqlDatabase db = database();
        if (!db.isOpen())
            return failed();
        KitchenBoard reader(db, lookBack_);
        std::optional<Station> station = reader.station(stationId);
        if (!station)
            return std::nullopt;
        Board board;
        board.station = *station;
        board.now = service_.clock().now();
        // The list the service's snapshot copies after every status pass, read through
        // its lock: the snapshot itself belongs to the service's thread.
        board.printer = printerState(service_.state().printList.snapshot(), station->printer);
        board.cards = reader.cards(*station, board.now);
        board.canRecall = reader.canRecall(*station, board.now);
        return board;
    } catch (const SqlFailure&) {
        dropDatabase();
        return failed();
    }
}

void DisplayServer::refreshAll() {
    QList<int> stations;
    for (int station : std::as_const(screens_)) {
        if (!stations.contains(station))
            stations.append(station);
    }
    for (int station : stations) refreshStation(station, false);
    for (auto it = lastBoards_.begin(); it != lastBoards_.end();) {
        if (stations.contains(it.key()))
            ++it;
        else
            it = lastBoards_.erase(it);
    }
}

void DisplayServer::refreshStation(int stationId, bool force) {
    std::optional<Board> board = readBoard(stationId);
    if (!board)
        return;
    // Compared without its time, which changes every second.
    Board timeless = *board;
    timeless.now = QDateTime();
    const QByteArray content = boardMessage(timeless, settings_);
    if (!force && lastBoards_.value(stationId) == content)
        return;
    lastBoards_.insert(stationId, content);
    const QByteArray message = boardMessage(*board, settings_);
    // Copied first: a screen let go in sendBoard leaves screens_ at once.
    QList<QWebSocket*> station;
    for (auto it = screens_.cbegin(); it != screens_.cend(); ++it) {
        if (it.value() == stationId)
            station.append(it.key());
    }
    for (QWebSocket* screen : station) {
        if (screens_.contains(screen))
            sendBoard(screen, message);
    }
}

void DisplayServer::sendBoard(QWebSocket* screen, const QByteArray& message) {
    // A page that stopped reading is let go rather than buffered without end; it
    // opens its socket again and gets the whole board.
    if (screen->bytesToWrite() > kMaxUnsentBytes) {
        screen->abort();
        return;
    }
    screen->sendTextMessage(QString::fromUtf8(message));
}

void DisplayServer::keepAlive() {
    // Pushes come only on change, so a quiet kitchen sends nothing for hours: without
    // this a tablet whose network died unnoticed would show an old board as live, and
    // the server would keep a page whose tablet is gone.
    const qint64 now = uptime_.elapsed();
    const QByteArray alive = aliveMessage(service_.clock().now());
    const QList<QWebSocket*> open = screens_.keys();
    for (QWebSocket* screen : open) {
        if (!screens_.contains(screen))
            continue;
        if (now - heard_.value(screen, now) > 3LL * options_.aliveMilliseconds) {
            screen->abort();
            continue;
        }
        screen->ping();
        sendBoard(screen, alive);
    }
}

}  // namespace cookhub::display
