#include "display_server.h"

#include "engine/queue_schema.h"
#include "engine/sql_run.h"
#include "expo_board.h"
#include "platform/database.h"
#include "service/cookhub_service.h"

#include <QCryptographicHash>
#include <QFile>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QUrlQuery>

#include <exception>

using namespace Qt::StringLiterals;

namespace cookhub::display {

namespace {

struct MimeType {
    QLatin1StringView suffix;
    const char* type;
};
constexpr MimeType kMimeTypes[] = {
    {"html"_L1, "text/html; charset=utf-8"},
    {"css"_L1, "text/css; charset=utf-8"},
    {"js"_L1, "text/javascript; charset=utf-8"},
    {"mjs"_L1, "text/javascript; charset=utf-8"},
    {"json"_L1, "application/json"},
    {"svg"_L1, "image/svg+xml"},
    {"png"_L1, "image/png"},
    {"ico"_L1, "image/x-icon"},
    {"woff2"_L1, "font/woff2"},
    {"wav"_L1, "audio/wav"},
    {"ogg"_L1, "audio/ogg"},
    {"mp3"_L1, "audio/mpeg"},
};

QByteArray mimeType(const QString& file) {
    const QString suffix = file.section(u'.', -1).toLower();
    for (const MimeType& known : kMimeTypes) {
        if (suffix == known.suffix)
            return known.type;
    }
    return "application/octet-stream";
}

HttpAnswer plain(int status, const char* words) {
    return {status, QByteArray(words) + '\n', "text/plain; charset=utf-8"};
}

// The list items of the stations' page (page/stations.html), its names escaped: a
// station's name is the POS's text and never becomes markup.
QByteArray stationItems(const std::vector<Station>& stations, const QString& encodedKey) {
    QString items;
    for (const Station& station : stations) {
        items += u"<li><a href=\"/station/%1?key=%2\">%3</a></li>\n"_s.arg(
            QString::number(station.id), encodedKey, station.name.toHtmlEscaped());
    }
    return items.toUtf8();
}

// A file of the page as compiled in, whatever folder the server serves from.
QByteArray builtInPage(const QString& name) {
    QFile file(u":/display/page/"_s + name);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Where page/stations.html takes the list.
constexpr char kStationsMarker[] = "<!--STATIONS-->";

// How long the display's connection waits for a busy database, as the service's do.
constexpr int kBusySeconds = 10;

}  // namespace

DisplayServer::DisplayServer(CookhubService& service, DisplaySettings settings, Options options,
                             QObject* parent)
    : QObject(parent),
      service_(service),
      settings_(std::move(settings)),
      options_(std::move(options)),
      lookBack_(lookBackMinutes(service.state().appDir)),
      web_(*this, options_.limits, this) {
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
    changed_.setSingleShot(true);
    changed_.setInterval(20);
    connect(&changed_, &QTimer::timeout, this, &DisplayServer::refreshChanged);
}

DisplayServer::~DisplayServer() {
    dropDatabase();
}

bool DisplayServer::start(QString* error) {
    const QHostAddress host(settings_.host);
    if (host.isNull()) {
        if (error)
            *error = u"not an address"_s;
        return false;
    }
    if (!web_.listen(host, settings_.port, error))
        return false;
    check_.start(options_.checkMilliseconds);
    alive_.start(options_.aliveMilliseconds);
    return true;
}

quint16 DisplayServer::port() const {
    return web_.port();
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

HttpAnswer DisplayServer::answer(const HttpRequest& request) {
    const QUrl url = request.url();
    if (!keyMatches(QUrlQuery(url).queryItemValue(u"key"_s, QUrl::FullyDecoded)))
        return plain(403, "forbidden");
    if (request.method != "GET")
        return plain(405, "method not allowed");
    try {
        return route(url);
    } catch (const SqlFailure&) {
        // A lost connection is opened again at the next request.
        dropDatabase();
        return plain(503, "database error");
    }
}

HttpAnswer DisplayServer::route(const QUrl& url) {
    const QString path = url.path();
    if (path == u"/stats"_s || path.startsWith(u"/stats."_s))
        return statsRoute(path, QUrlQuery(url));
    const QString encodedKey = QString::fromLatin1(QUrl::toPercentEncoding(settings_.key));
    if (path == u"/"_s) {
        const QSqlDatabase db = database();
        if (!db.isOpen())
            return plain(503, "no database");
        QByteArray page = pageFile(u"stations.html"_s);
        // A page folder of its own (the tests') need not carry the list: the built-in one.
        if (page.isEmpty())
            page = builtInPage(u"stations.html"_s);
        if (!page.contains(kStationsMarker))
            return plain(404, "page missing");
        page.replace("%KEY%", encodedKey.toLatin1());
        page.replace(kStationsMarker,
                     stationItems(KitchenBoard(db, lookBack_).stations(), encodedKey));
        return {200, page, "text/html; charset=utf-8"};
    }
    static const QRegularExpression stationPath(u"^/station/([0-9]{1,9})$"_s);
    if (const auto match = stationPath.match(path); match.hasMatch()) {
        const QSqlDatabase db = database();
        if (!db.isOpen())
            return plain(503, "no database");
        if (!KitchenBoard(db, lookBack_).station(match.captured(1).toInt()))
            return plain(404, "no such station");
        QByteArray page = pageFile(u"station.html"_s);
        if (page.isEmpty())
            return plain(404, "page missing");
        page.replace("%KEY%", encodedKey.toLatin1());
        return {200, page, "text/html; charset=utf-8"};
    }
    if (path == u"/expo"_s) {
        QByteArray page = pageFile(u"expo.html"_s);
        if (page.isEmpty())
            return plain(404, "page missing");
        page.replace("%KEY%", encodedKey.toLatin1());
        return {200, page, "text/html; charset=utf-8"};
    }
    // A file of page/ or of a folder in it: no part may begin with a dot, so no ".."
    static const QRegularExpression assetPath(
        u"^/assets/((?:[A-Za-z0-9_-][A-Za-z0-9._-]{0,99}/){0,2}"
        "[A-Za-z0-9_-][A-Za-z0-9._-]{0,99})$"_s);
    if (const auto match = assetPath.match(path); match.hasMatch()) {
        const QString name = match.captured(1);
        QByteArray file = pageFile(name);
        if (file.isNull())
            return plain(404, "not found");
        // The pages' modules import each other with the key in the address, as every
        // address needs it: "./lib/time.js?key=%KEY%".
        if (name.endsWith(u".js"_s) || name.endsWith(u".mjs"_s))
            file.replace("%KEY%", encodedKey.toLatin1());
        return {200, file, mimeType(name)};
    }
    return plain(404, "not found");
}

int DisplayServer::screenAllowed(const HttpRequest& request) {
    // The key and the station are checked once the screen is open, and a wrong one
    // closed with 1008, so that the page can tell it from a lost link.
    if (request.url().path() == u"/ws"_s)
        return 0;
    return keyMatches(QUrlQuery(request.url()).queryItemValue(u"key"_s, QUrl::FullyDecoded)) ? 404
                                                                                             : 403;
}

void DisplayServer::screenOpened(ScreenId screen, const HttpRequest& request) {
    const QUrlQuery query(request.url());
    bool numeric = false;
    const bool expo = query.queryItemValue(u"expo"_s) == u"1"_s;
    const int stationId = expo ? kExpo : query.queryItemValue(u"station"_s).toInt(&numeric);
    const bool allowed =
        keyMatches(query.queryItemValue(u"key"_s, QUrl::FullyDecoded)) && (numeric || expo);
    std::optional<ScreenBoard> board;
    bool unavailable = false;
    if (allowed)
        board = readScreenBoard(stationId, &unavailable);
    if (!board) {
        // The database's trouble is not the page's: it says so apart from a wrong key
        // or station, and the page tries again as after a lost link.
        if (unavailable)
            web_.closeScreen(screen, close_code::kInternalError, "no database");
        else
            web_.closeScreen(screen, close_code::kPolicyViolated,
                             allowed ? "no such station" : "forbidden");
        return;
    }
    screens_.insert(screen, stationId);
    // The first screen of a station sets what "changed" is measured against; a later
    // one may be newer than the others, which the next refresh then brings up to date.
    if (!lastBoards_.contains(stationId))
        lastBoards_.insert(stationId, board->content);
    web_.sendState(screen, board->message);
}

void DisplayServer::screenClosed(ScreenId screen) {
    screens_.remove(screen);
}

void DisplayServer::screenMessage(ScreenId screen, const QByteArray& message) {
    const auto stationId = screens_.constFind(screen);
    if (stationId == screens_.constEnd())
        return;
    const PageRequest request = parsePageRequest(message);
    if (request.kind == PageRequest::Kind::Invalid)
        return;
    try {
        const QSqlDatabase db = database();
        if (!db.isOpen())
            return;
        if (*stationId == kExpo) {
            expoMessage(db, request);
            return;
        }
        KitchenBoard board(db, lookBack_);
        const std::optional<Station> station = board.station(*stationId);
        if (!station)
            return;
        const QDateTime now = service_.clock().now();
        bool changed = false;
        switch (request.kind) {
            case PageRequest::Kind::Bump:
                changed = board.bump(*station, request.printId, now);
                break;
            case PageRequest::Kind::Recall:
                changed = board.recall(*station, now);
                break;
            case PageRequest::Kind::Cross:
                changed = board.cross(*station, request.printId, request.line, now).changed;
                break;
            case PageRequest::Kind::Serve:
            case PageRequest::Kind::Invalid:
                break;
        }
        if (changed) {
            // Every screen of the station gets the board once the burst is over, not
            // once a press: a flood of presses cannot bury the other screens.
            changedStations_.insert(*stationId);
            if (!changed_.isActive())
                changed_.start();
        }
    } catch (const SqlFailure&) {
        // The request is lost with the connection; the page still shows the card.
        dropDatabase();
    }
}

void DisplayServer::expoMessage(const QSqlDatabase& db, const PageRequest& request) {
    ExpoBoard expo(db, lookBack_);
    const QDateTime now = service_.clock().now();
    const bool changed = request.kind == PageRequest::Kind::Serve
                             ? expo.serve(request.bill, request.table, now)
                         : request.kind == PageRequest::Kind::Recall ? expo.recall(now)
                                                                     : false;
    if (changed) {
        changedStations_.insert(kExpo);
        if (!changed_.isActive())
            changed_.start();
    }
}

std::optional<DisplayServer::ScreenBoard> DisplayServer::readScreenBoard(int target,
                                                                         bool* unavailable) {
    if (target != kExpo) {
        std::optional<Board> board = readBoard(target, unavailable);
        if (!board)
            return std::nullopt;
        const QByteArray message = boardMessage(*board, settings_);
        // Compared without its time, which changes every second.
        board->now = QDateTime();
        return ScreenBoard{message, boardMessage(*board, settings_)};
    }
    try {
        const QSqlDatabase db = database();
        if (!db.isOpen()) {
            if (unavailable)
                *unavailable = true;
            return std::nullopt;
        }
        ExpoBoard expo(db, lookBack_);
        const QDateTime now = service_.clock().now();
        const std::vector<ExpoGroup> groups = expo.groups(now);
        const bool canRecall = expo.canRecall(now);
        return ScreenBoard{display::expoMessage(groups, canRecall, now, settings_),
                           display::expoMessage(groups, canRecall, {}, settings_)};
    } catch (const SqlFailure&) {
        dropDatabase();
        if (unavailable)
            *unavailable = true;
        return std::nullopt;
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
    refreshStations({});
}

void DisplayServer::refreshChanged() {
    // The other stations' cards show how far this one is with the same bills, so every
    // open station is read again; the ones that changed are sent even when equal.
    refreshStations(std::exchange(changedStations_, {}));
}

void DisplayServer::refreshStations(const QSet<int>& forced) {
    QList<int> stations;
    for (int station : std::as_const(screens_)) {
        if (!stations.contains(station))
            stations.append(station);
    }
    for (int station : stations) refreshStation(station, forced.contains(station));
    for (auto it = lastBoards_.begin(); it != lastBoards_.end();) {
        if (stations.contains(it.key()))
            ++it;
        else
            it = lastBoards_.erase(it);
    }
}

void DisplayServer::refreshStation(int stationId, bool force) {
    const std::optional<ScreenBoard> board = readScreenBoard(stationId);
    if (!board)
        return;
    if (!force && lastBoards_.value(stationId) == board->content)
        return;
    lastBoards_.insert(stationId, board->content);
    for (auto it = screens_.cbegin(); it != screens_.cend(); ++it) {
        if (it.value() == stationId)
            web_.sendState(it.key(), board->message);
    }
}

void DisplayServer::keepAlive() {
    // Pushes come only on change, so a quiet kitchen would hear nothing for hours: the
    // page counts the server's silence to know its link is dead, and the server lets
    // go of a page whose tablet is gone.
    const QByteArray alive = aliveMessage(service_.clock().now());
    const QList<ScreenId> open = screens_.keys();
    for (ScreenId screen : open) {
        if (!screens_.contains(screen))
            continue;
        if (web_.silentFor(screen) > options_.silentMilliseconds) {
            web_.closeScreen(screen, close_code::kGoingAway, "silent");
            continue;
        }
        web_.ping(screen);
        web_.sendNote(screen, alive);
    }
}

}  // namespace cookhub::display
