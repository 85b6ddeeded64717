// The display server on 127.0.0.1 with real sockets: the access key on every address,
// the board pushed to every screen of a station, bump and recall from the page, and
// what a page may not do.
#include "display_server.h"
#include "kitchen_display.h"
#include "service/cookhub_service.h"
#include "service/utility.h"
#include "test_support/display_test_support.h"
#include "test_support/recording_threads.h"
#include "wait_for.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrlQuery>
#include <QWebSocket>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <string>

using namespace Qt::StringLiterals;

namespace cookhub::display {
namespace {

using test::queueTicket;
using test::TestTicket;

// The sockets of this thread move on while a test waits.
bool waitFor(const std::function<bool()>& done, int milliseconds = 10000) {
    return test_support::waitFor(done, std::chrono::milliseconds(milliseconds),
                                 test_support::deliverEvents);
}
bool holdsFor(const std::function<bool()>& condition, int milliseconds) {
    return test_support::holdsFor(condition, std::chrono::milliseconds(milliseconds),
                                  test_support::deliverEvents);
}

struct Answer {
    int status = 0;
    QByteArray body;
};

// A request written out on a socket of this thread, and the server's answer to it.
Answer ask(const QUrl& address, const QByteArray& request) {
    QTcpSocket socket;
    socket.connectToHost(address.host(), quint16(address.port()));
    socket.write(request);
    // The answer is whole once its Content-Length has come (the server keeps the
    // connection open).
    QByteArray reply;
    qsizetype bodyAt = -1;
    qsizetype length = -1;
    waitFor([&] {
        reply += socket.readAll();
        if (bodyAt < 0 && (bodyAt = reply.indexOf("\r\n\r\n")) >= 0) {
            bodyAt += 4;
            for (const QByteArray& line : reply.left(bodyAt).split('\n'))
                if (line.toLower().startsWith("content-length:"))
                    length = line.mid(15).trimmed().toLongLong();
        }
        return (bodyAt >= 0 && length >= 0 && reply.size() - bodyAt >= length) ||
               socket.state() == QAbstractSocket::UnconnectedState;
    });
    const QList<QByteArray> status = reply.left(reply.indexOf("\r\n")).split(' ');
    return {status.size() > 1 ? status[1].toInt() : 0,
            bodyAt < 0 ? QByteArray() : reply.mid(bodyAt, length < 0 ? -1 : length)};
}

// A GET as a browser sends it.
Answer get(const QString& url) {
    const QUrl address(url);
    return ask(address, "GET " + address.toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority) +
                            " HTTP/1.1\r\nHost: " + address.authority().toUtf8() + "\r\n\r\n");
}

// The process's resident memory in KiB.
qint64 residentKiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stoll(line.substr(6));
    return -1;
}

struct Flooded {
    int status = 0;   // of the answer's status line; 0 if none came
    qint64 sent = 0;  // bytes the server took before it ended the connection
};

// A client on a thread of its own (blocking system sockets, a fixed 64 KiB buffer) that
// sends `head`, then up to `total` bytes of 'a', then `tail`, reading the answer as it
// goes; sending stops once an answer came or the server closed.
std::future<Flooded> flood(quint16 port, QByteArray head, qint64 total, QByteArray tail = {}) {
    return std::async(std::launch::async, [=] {
        Flooded result;
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(port);
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof(to)) != 0) {
            ::close(fd);
            return result;
        }
        static const QByteArray filler(64 * 1024, 'a');
        QByteArray reply;
        qint64 filled = 0;
        bool tailSent = false;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < deadline) {
            const bool sending = !reply.contains("\r\n") && !tailSent;
            pollfd p{fd, short(POLLIN | (sending ? POLLOUT : 0)), 0};
            if (::poll(&p, 1, 100) < 0)
                break;
            if (p.revents & (POLLIN | POLLHUP | POLLERR)) {
                char buffer[4096];
                const ssize_t got = ::recv(fd, buffer, sizeof(buffer), 0);
                if (got <= 0)
                    break;
                reply.append(buffer, got);
                continue;
            }
            if (!(p.revents & POLLOUT))
                continue;
            QByteArray chunk;
            if (result.sent < head.size())
                chunk = head.mid(result.sent);
            else if (filled < total)
                chunk = filler.left(qMin<qint64>(filler.size(), total - filled));
            else
                chunk = tail, tailSent = true;
            const ssize_t put = ::send(fd, chunk.constData(), size_t(chunk.size()), MSG_NOSIGNAL);
            if (put < 0)
                break;
            if (result.sent >= head.size())
                filled += put;
            result.sent += put;
        }
        ::close(fd);
        const QList<QByteArray> words = reply.left(reply.indexOf("\r\n")).split(' ');
        result.status = words.size() > 1 ? words[1].toInt() : 0;
        return result;
    });
}

// A station's page as the server sees it: a WebSocket that keeps the boards it got.
class Screen {
  public:
    explicit Screen(const QString& url, const QString& origin = {}) : socket_(origin) {
        QObject::connect(&socket_, &QWebSocket::textMessageReceived, [this](const QString& m) {
            const QJsonObject message = QJsonDocument::fromJson(m.toUtf8()).object();
            if (message[u"type"_s] == u"alive"_s)
                ++alive;
            else
                boards.push_back(message);
        });
        QObject::connect(&socket_, &QWebSocket::disconnected, [this] { closed = true; });
        socket_.open(QUrl(url));
    }
    void send(const QString& message) { socket_.sendTextMessage(message); }
    void sendBinary(const QByteArray& message) { socket_.sendBinaryMessage(message); }
    void close() { socket_.close(); }
    int closeCode() const { return socket_.closeCode(); }
    qint64 bytesToWrite() const { return socket_.bytesToWrite(); }
    // Waits for a board whose card ids are `ids`.
    bool waitForCards(const QStringList& ids, int milliseconds = 10000) {
        return waitFor([&] { return !boards.empty() && cardIds(boards.back()) == ids; },
                       milliseconds);
    }
    static QStringList cardIds(const QJsonObject& board) {
        QStringList ids;
        for (const QJsonValue& card : board[u"cards"_s].toArray()) ids << card[u"id"_s].toString();
        return ids;
    }

    std::vector<QJsonObject> boards;
    int alive = 0;  // "alive" messages
    bool closed = false;

  private:
    QWebSocket socket_;
};

class DisplayServerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        state.appDir = home.appDir();
        db = test::openQueue(home, u"display-test"_s);
        fileDb = test::queueFile(u"display-test"_s);
        service = std::make_unique<CookhubService>(state, clock, threads);
        ASSERT_TRUE(service->connect(home.connectionString()));
    }
    void TearDown() override {
        server.reset();
        service.reset();
        db = QSqlDatabase();
        fileDb = QSqlDatabase();
        test::closeQueue(u"display-test"_s);
        for (const QString& name : {kMainConnection, kMonitorConnection, kWindowConnection})
            QSqlDatabase::removeDatabase(name);
    }

    void startServer(int checkMilliseconds = 600000, int aliveMilliseconds = 600000,
                     int silentMilliseconds = 600000, WebServer::Limits limits = {}) {
        DisplaySettings settings;
        settings.enabled = true;
        settings.port = 0;
        settings.key = key;
        server = std::make_unique<DisplayServer>(
            *service, settings,
            DisplayServer::Options{.pageFolder = u":/display/test_page"_s,
                                   .checkMilliseconds = checkMilliseconds,
                                   .aliveMilliseconds = aliveMilliseconds,
                                   .silentMilliseconds = silentMilliseconds,
                                   .limits = limits});
        QString error;
        ASSERT_TRUE(server->start(&error)) << error.toStdString();
    }
    QString base() const { return u"127.0.0.1:"_s + QString::number(server->port()); }
    QString withKey(const QString& path, const QString& k) const {
        return u"http://"_s + base() + path + u"?key="_s +
               QString::fromLatin1(QUrl::toPercentEncoding(k));
    }
    QString screenUrl(int station, const QString& k) const {
        return u"ws://"_s + base() + u"/ws?station="_s + QString::number(station) + u"&key="_s +
               QString::fromLatin1(QUrl::toPercentEncoding(k));
    }
    int bumps() {
        QSqlQuery count(u"select count(*) from Pos_u_PrintDishBump"_s, fileDb);
        return count.next() ? count.value(0).toInt() : -1;
    }

    const QString key = u"k+y/=1 é& sixteen or more"_s;
    cookhub::test::PosHome home{cookhub::test::PosHome::Content::Schema};
    ServiceState state;
    ManualClock clock{QDateTime::currentDateTime()};
    cookhub::test::RecordingThreads threads;
    QSqlDatabase db;      // the service's database, on the backend under test
    QSqlDatabase fileDb;  // the test's tickets and read-backs, straight on the file
    std::unique_ptr<CookhubService> service;
    std::unique_ptr<DisplayServer> server;
};

TEST_F(DisplayServerTest, EveryAddressWantsTheKey) {
    startServer();
    for (const QString& path :
         {u"/"_s, u"/station/1"_s, u"/station/99"_s, u"/assets/board.js"_s, u"/elsewhere"_s}) {
        EXPECT_EQ(get(withKey(path, u"wrong"_s)).status, 403) << path.toStdString();
        EXPECT_EQ(get(withKey(path, key.left(key.size() - 1))).status, 403) << path.toStdString();
        EXPECT_EQ(get(u"http://"_s + base() + path).status, 403) << path.toStdString();
    }

    const Answer list = get(withKey(u"/"_s, key));
    EXPECT_EQ(list.status, 200);
    const QString encoded = QString::fromLatin1(QUrl::toPercentEncoding(key));
    EXPECT_TRUE(QString::fromUtf8(list.body).contains(u"/station/2?key="_s + encoded));
    EXPECT_TRUE(QString::fromUtf8(list.body).contains(u"凉菜"_s));

    const Answer page = get(withKey(u"/station/1"_s, key));
    EXPECT_EQ(page.status, 200);
    EXPECT_TRUE(page.body.contains("/assets/board.js?key=" + encoded.toLatin1()))
        << page.body.constData();
    EXPECT_EQ(get(withKey(u"/assets/board.js"_s, key)).status, 200);
    EXPECT_EQ(get(withKey(u"/station/99"_s, key)).status, 404);
    EXPECT_EQ(get(withKey(u"/assets/..%2Fstation.html"_s, key)).status, 404);
    EXPECT_EQ(get(withKey(u"/elsewhere"_s, key)).status, 404);
    // "Upgrade" without "Connection: upgrade" is no upgrade: answered, not left hanging.
    EXPECT_EQ(ask(QUrl(u"http://"_s + base()),
                  "GET /ws?station=1 HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\n\r\n")
                  .status,
              403);

    Screen wrongKey(screenUrl(1, u"wrong"_s));
    Screen noStation(screenUrl(99, key));
    ASSERT_TRUE(waitFor([&] { return wrongKey.closed && noStation.closed; }));
    EXPECT_EQ(wrongKey.closeCode(), 1008);
    EXPECT_EQ(noStation.closeCode(), 1008);
    EXPECT_TRUE(wrongKey.boards.empty());
}

// A quiet kitchen still hears from the server, and a tablet that went away without a
// word (no answer to pings) is let go, while a live page stays however long it is quiet.
TEST_F(DisplayServerTest, QuietPagesHearTheServerAndSilentOnesAreLetGo) {
    startServer(600000, 200, 600);
    Screen live(screenUrl(1, key));
    ASSERT_TRUE(live.waitForCards({}));

    // A client that upgrades and then never answers anything, as a tablet whose
    // network died.
    QTcpSocket gone;
    bool goneClosed = false;
    QObject::connect(&gone, &QTcpSocket::disconnected, [&] { goneClosed = true; });
    QObject::connect(&gone, &QTcpSocket::readyRead, [&] { gone.readAll(); });
    gone.connectToHost(u"127.0.0.1"_s, server->port());
    ASSERT_TRUE(gone.waitForConnected(5000));
    gone.write("GET /ws?station=1&key=" + QUrl::toPercentEncoding(key) +
               " HTTP/1.1\r\nHost: " + base().toLatin1() +
               "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
               "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n");

    ASSERT_TRUE(waitFor([&] { return goneClosed; }, 20000)) << "the silent page is kept";
    EXPECT_GE(live.alive, 3);
    EXPECT_FALSE(live.closed) << "a page that answers pings is kept";
    EXPECT_EQ(live.boards.size(), 1u);
}

TEST_F(DisplayServerTest, ABumpOnOneScreenReachesEveryScreenOfTheStationAndLasts) {
    const QString first = queueTicket(fileDb, clock.now(), {.minutesAgo = 5});
    const QString second = queueTicket(fileDb, clock.now(), {.minutesAgo = 4});
    startServer();
    Screen a(screenUrl(1, key));
    Screen b(screenUrl(1, key));
    Screen cold(screenUrl(2, key));
    ASSERT_TRUE(a.waitForCards({first, second}));
    ASSERT_TRUE(b.waitForCards({first, second}));
    ASSERT_TRUE(cold.waitForCards({}));
    EXPECT_EQ(a.boards.back()[u"station"_s][u"name"_s], u"热菜"_s);
    EXPECT_EQ(a.boards.back()[u"canRecall"_s], false);

    a.send(uR"({"type":"bump","id":"%1"})"_s.arg(first));
    ASSERT_TRUE(b.waitForCards({second}));
    ASSERT_TRUE(a.waitForCards({second}));
    EXPECT_EQ(b.boards.back()[u"canRecall"_s], true);
    b.send(u"{\"type\":\"recall\"}"_s);
    ASSERT_TRUE(a.waitForCards({first, second}));
    a.send(uR"({"type":"bump","id":"%1"})"_s.arg(second));
    ASSERT_TRUE(b.waitForCards({first}));
    QCoreApplication::processEvents();
    EXPECT_EQ(cold.boards.size(), 1u) << "another station's screen hears nothing";

    // A new server on a new connection, as after a restart.
    server.reset();
    startServer();
    Screen again(screenUrl(1, key));
    ASSERT_TRUE(again.waitForCards({first}));
    EXPECT_EQ(again.boards.back()[u"canRecall"_s], true);
}

TEST_F(DisplayServerTest, ATicketQueuedAndAPrinterFaultArePushedAtOnce) {
    startServer();  // the safety check waits ten minutes: only the events can push
    Screen screen(screenUrl(1, key));
    ASSERT_TRUE(screen.waitForCards({}));
    const QString id = queueTicket(fileDb, clock.now(), {.isPrint = u"N"_s});
    Q_EMIT state.queueEvents.ticketsQueued(1);
    ASSERT_TRUE(screen.waitForCards({id}, 10000));
    EXPECT_EQ(screen.boards.back()[u"cards"_s][0][u"printState"_s], u"N"_s);

    QSqlQuery(u"update Pos_u_PrintDish set IsPrint = 'Y'"_s, fileDb);
    Q_EMIT state.queueEvents.ticketsHandled();
    ASSERT_TRUE(waitFor(
        [&] { return screen.boards.back()[u"cards"_s][0][u"printState"_s] == u"Y"_s; }, 10000));

    state.printList.setStatus(u"热菜打印机"_s, true, u"缺纸"_s, std::nullopt);
    service->printersChecked();  // as the monitor does after its pass
    ASSERT_TRUE(
        waitFor([&] { return screen.boards.back()[u"printer"_s][u"fault"_s] == true; }, 10000));
    EXPECT_EQ(screen.boards.back()[u"printer"_s][u"condition"_s], u"缺纸"_s);
}

TEST_F(DisplayServerTest, TicketsWrittenWithoutAnEventAppearByTheSafetyCheck) {
    startServer(200);
    Screen screen(screenUrl(1, key));
    ASSERT_TRUE(screen.waitForCards({}));
    const QString id = queueTicket(fileDb, clock.now(), {});
    ASSERT_TRUE(screen.waitForCards({id}, 5000));
    const size_t boards = screen.boards.size();
    // Three safety checks of 200 ms find nothing new.
    EXPECT_TRUE(holdsFor([&] { return screen.boards.size() == boards; }, 600))
        << "an unchanged board is not sent again";
}

TEST_F(DisplayServerTest, BadMessagesChangeNothingAndAnOversizedOneClosesTheSocket) {
    const QString id = queueTicket(fileDb, clock.now(), {});
    startServer();
    Screen screen(screenUrl(1, key));
    ASSERT_TRUE(screen.waitForCards({id}));
    for (const QString& message :
         {u""_s, u"bump"_s, u"[]"_s, u"{}"_s, u"{\"type\":\"bump\"}"_s,
          u"{\"type\":\"bump\",\"id\":7}"_s, u"{\"type\":\"bump\",\"id\":\"{nothing}\"}"_s,
          u"{\"type\":\"bump\",\"id\":\"%1\"}"_s.arg(QString(60, u'x')),
          u"{\"type\":\"drop\",\"id\":\"%1\"}"_s.arg(id), u"{\"type\":\"bump\",\"id\":"_s})
        screen.send(message);
    screen.sendBinary(QByteArray(R"({"type":"bump","id":")") + id.toUtf8() + "\"}");
    // A good request after them still works: the socket outlived the bad ones.
    screen.send(u"{\"type\":\"recall\"}"_s);
    screen.send(u"{\"type\":\"bump\",\"id\":\"%1\"}"_s.arg(id));
    ASSERT_TRUE(screen.waitForCards({}));
    EXPECT_EQ(bumps(), 1);

    screen.send(u"{\"type\":\"recall\",\"pad\":\"%1\"}"_s.arg(QString(8000, u'x')));
    ASSERT_TRUE(waitFor([&] { return screen.closed; }));
    EXPECT_EQ(screen.closeCode(), 1009);
    EXPECT_EQ(bumps(), 1);
}

// The connection dialog points the service at another database: the screens follow
// it, and show nothing while the service has none.
TEST_F(DisplayServerTest, FollowsTheServiceToAnotherDatabase) {
    startServer();
    EXPECT_TRUE(QString::fromUtf8(get(withKey(u"/"_s, key)).body).contains(u"凉菜"_s));

    cookhub::test::PosHome other{cookhub::test::PosHome::Content::Schema};
    test::openQueue(other, u"display-other"_s);
    const cookhub::test::ScopeExit close([] { test::closeQueue(u"display-other"_s); });
    ASSERT_TRUE(
        other.exec(u"update pos_bt_dish_cookprint set vch_name = '面点' where int_id = 2"_s));
    // On SQL Server the other database is the other home's server, and a database that
    // is gone is that server ended.
    const QString otherText = u"Provider=SQLite; Initial Catalog=%1;Data Source=,"_s;
    ASSERT_TRUE(service->connect(other.server() ? other.connectionString()
                                                : otherText.arg(other.databaseFile())));
    const QString list = QString::fromUtf8(get(withKey(u"/"_s, key)).body);
    EXPECT_TRUE(list.contains(u"面点"_s)) << list.toStdString();
    EXPECT_FALSE(list.contains(u"凉菜"_s));

    if (other.server())
        other.server()->stop();
    ASSERT_FALSE(service->connect(other.server() ? other.connectionString()
                                                 : otherText.arg(other.appDir() + u"gone.db"_s)));
    EXPECT_EQ(get(withKey(u"/"_s, key)).status, 503);
    // A screen is told the database is away, not that its key or station is wrong.
    Screen screen(screenUrl(1, key));
    ASSERT_TRUE(waitFor([&] { return screen.closed; }));
    EXPECT_EQ(screen.closeCode(), 1011);
}

TEST_F(DisplayServerTest, StartsOnItsOwnThreadOrLetsTheServiceGoOnWithout) {
    const QString id = queueTicket(fileDb, clock.now(), {});
    qputenv("COOKHUB_DISPLAY_KEY", key.toUtf8());
    qputenv("COOKHUB_DISPLAY_LISTEN", "127.0.0.1:0");
    cookhub::test::ScopeExit unset([] {
        qunsetenv("COOKHUB_DISPLAY_KEY");
        qunsetenv("COOKHUB_DISPLAY_LISTEN");
    });
    {
        std::unique_ptr<KitchenDisplay> display = startKitchenDisplay(*service);
        ASSERT_TRUE(display);
        const QUrl address(display->address());
        EXPECT_EQ(address.host(), u"127.0.0.1"_s);
        EXPECT_EQ(QUrlQuery(address).queryItemValue(u"key"_s, QUrl::FullyDecoded), key);
        Screen screen(u"ws://127.0.0.1:%1/ws?station=1&key="_s.arg(address.port()) +
                      QString::fromLatin1(QUrl::toPercentEncoding(key)));
        ASSERT_TRUE(screen.waitForCards({id}));
        const QString later = queueTicket(fileDb, clock.now(), {});
        Q_EMIT state.queueEvents.ticketsQueued(1);
        ASSERT_TRUE(screen.waitForCards({id, later}, 10000));
    }

    QTcpServer taken;
    ASSERT_TRUE(taken.listen(QHostAddress::LocalHost));
    qputenv("COOKHUB_DISPLAY_LISTEN", "127.0.0.1:" + QByteArray::number(taken.serverPort()));
    EXPECT_FALSE(startKitchenDisplay(*service));
    qunsetenv("COOKHUB_DISPLAY_LISTEN");
    EXPECT_FALSE(startKitchenDisplay(*service)) << "off unless switched on";
}

// Too much of anything is answered after the first bytes over the limit, and the
// bytes are never held: memory stays where it was however much a client sends.
TEST_F(DisplayServerTest, OversizedRequestsAreAnsweredAtOnceWithoutBeingHeld) {
    startServer();
    const qint64 big = 64LL * 1024 * 1024;
    struct Case {
        const char* what;
        QByteArray head;
        qint64 fill;
        QByteArray tail;
        int status;
    };
    const std::vector<Case> cases = {
        {"a 64 MB address", "GET /?key=", big, " HTTP/1.1\r\nHost: x\r\n\r\n", 414},
        {"64 MB of headers", "GET / HTTP/1.1\r\nHost: x\r\nX-Pad: ", big, "\r\n\r\n", 431},
        {"a 64 MB body",
         "GET / HTTP/1.1\r\nHost: x\r\nContent-Length: 67108864\r\n\r\n",
         big,
         {},
         413},
        {"a chunked body",
         "GET / HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n",
         0,
         {},
         501},
        {"HTTP/2", "GET / HTTP/2.0\r\nHost: x\r\n\r\n", 0, {}, 505},
        {"no Host", "GET / HTTP/1.1\r\n\r\n", 0, {}, 400},
        {"a folded header", "GET / HTTP/1.1\r\nHost: x\r\n folded\r\n\r\n", 0, {}, 400},
    };
    const qint64 before = residentKiB();
    for (const Case& c : cases) {
        std::future<Flooded> client = flood(server->port(), c.head, c.fill, c.tail);
        ASSERT_TRUE(waitFor(
            [&] { return client.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
            30000))
            << c.what;
        const Flooded result = client.get();
        EXPECT_EQ(result.status, c.status) << c.what;
        EXPECT_LT(result.sent, 8 * 1024 * 1024) << c.what << ": the server read on";
    }
    EXPECT_LT(residentKiB() - before, 32 * 1024) << "KiB more after the floods";
    EXPECT_TRUE(waitFor([&] { return server->web().connectionCount() == 0; }, 5000));
    EXPECT_EQ(get(withKey(u"/"_s, key)).status, 200);
}

// A crowd of idle and slow connections never holds more than the ceiling, and a real
// page still loads among them; a slow request is told it was too slow.
TEST_F(DisplayServerTest, ConnectionsPastTheCeilingGiveWayAndAPageStillLoads) {
    WebServer::Limits limits;
    limits.connections = 40;
    limits.connectionsPerAddress = 20;
    limits.requestMilliseconds = 1000;
    startServer(600000, 600000, 600000, limits);
    std::vector<std::unique_ptr<QTcpSocket>> crowd;
    int mostHeld = 0;
    for (int i = 0; i < 300; ++i) {
        crowd.push_back(std::make_unique<QTcpSocket>());
        crowd.back()->connectToHost(u"127.0.0.1"_s, server->port());
        if (i % 10 == 9)  // some send a first byte and nothing more
            QObject::connect(crowd.back().get(), &QTcpSocket::connected,
                             [s = crowd.back().get()] { s->write("G"); });
        QCoreApplication::processEvents();
        mostHeld = qMax(mostHeld, server->web().connectionCount());
    }
    holdsFor(
        [&] {
            mostHeld = qMax(mostHeld, server->web().connectionCount());
            return mostHeld <= 20;
        },
        200);
    EXPECT_LE(mostHeld, 20) << "connections held from one address";
    const Answer page = get(withKey(u"/station/1"_s, key));
    EXPECT_EQ(page.status, 200);

    // The slow ones that are still there are answered 408 when their time is up.
    QTcpSocket slow;
    slow.connectToHost(u"127.0.0.1"_s, server->port());
    ASSERT_TRUE(slow.waitForConnected(5000));
    slow.write("GET / HTTP/1.1\r\n");
    QByteArray reply;
    ASSERT_TRUE(waitFor([&] {
        reply += slow.readAll();
        return slow.state() == QAbstractSocket::UnconnectedState || reply.contains("\r\n\r\n");
    }));
    EXPECT_TRUE(reply.startsWith("HTTP/1.1 408")) << reply.constData();

    crowd.clear();
    EXPECT_TRUE(waitFor([&] { return server->web().connectionCount() == 0; }, 5000));
}

// "Connection: close" and HTTP/1.0 end the connection after the answer; a kept one
// answers a second request.
TEST_F(DisplayServerTest, ConnectionCloseIsHonoured) {
    startServer();
    const QByteArray target = "/?key=" + QUrl::toPercentEncoding(key);
    for (const QByteArray& request :
         {"GET " + target + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n",
          "GET " + target + " HTTP/1.0\r\n\r\n"}) {
        QTcpSocket socket;
        socket.connectToHost(u"127.0.0.1"_s, server->port());
        socket.write(request);
        QByteArray reply;
        ASSERT_TRUE(waitFor([&] {
            reply += socket.readAll();
            return socket.state() == QAbstractSocket::UnconnectedState;
        })) << "still open after "
            << request.constData();
        EXPECT_TRUE(reply.startsWith("HTTP/1.1 200")) << reply.left(40).constData();
        EXPECT_TRUE(reply.contains("Connection: close"));
    }
    QTcpSocket kept;
    kept.connectToHost(u"127.0.0.1"_s, server->port());
    kept.write("GET " + target + " HTTP/1.1\r\nHost: x\r\n\r\nGET " + target +
               " HTTP/1.1\r\nHost: x\r\n\r\n");
    QByteArray both;
    EXPECT_TRUE(waitFor([&] {
        both += kept.readAll();
        return both.count("HTTP/1.1 200") == 2;
    }));
    EXPECT_EQ(kept.state(), QAbstractSocket::ConnectedState);
}

// Screens: a ceiling with its own close code, a browser page of another site refused,
// and a client frame without a mask refused as the protocol demands.
TEST_F(DisplayServerTest, ScreensAreBoundedOriginCheckedAndMustMask) {
    WebServer::Limits limits;
    limits.screens = 2;
    startServer(600000, 600000, 600000, limits);
    Screen first(screenUrl(1, key));
    Screen second(screenUrl(2, key), u"http://"_s + base());
    ASSERT_TRUE(first.waitForCards({}));
    ASSERT_TRUE(second.waitForCards({}));
    Screen third(screenUrl(1, key));
    ASSERT_TRUE(waitFor([&] { return third.closed; }));
    EXPECT_EQ(third.closeCode(), 4429);
    EXPECT_TRUE(third.boards.empty());
    EXPECT_FALSE(first.closed || second.closed);

    Screen elsewhere(screenUrl(1, key), u"http://evil.example"_s);
    ASSERT_TRUE(waitFor([&] { return elsewhere.closed; }));
    EXPECT_TRUE(elsewhere.boards.empty());

    // An unmasked text frame on a screen of its own, once a place is free.
    second.close();
    ASSERT_TRUE(waitFor([&] { return server->web().screenCount() == 1; }));
    QTcpSocket raw;
    raw.connectToHost(u"127.0.0.1"_s, server->port());
    ASSERT_TRUE(raw.waitForConnected(5000));
    raw.write("GET /ws?station=1&key=" + QUrl::toPercentEncoding(key) +
              " HTTP/1.1\r\nHost: " + base().toLatin1() +
              "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: "
              "dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n");
    QByteArray reply;
    ASSERT_TRUE(waitFor([&] {
        reply += raw.readAll();
        return reply.contains("\r\n\r\n");
    }));
    ASSERT_TRUE(reply.startsWith("HTTP/1.1 101")) << reply.constData();
    EXPECT_TRUE(reply.contains("Sec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo="));
    raw.write(QByteArray("\x81\x02{}", 4));  // final text frame, no mask
    ASSERT_TRUE(waitFor([&] {
        reply += raw.readAll();
        return reply.contains(QByteArray("\x88\x02\x03\xea", 4)) ||
               raw.state() == QAbstractSocket::UnconnectedState;
    }));
    EXPECT_TRUE(reply.contains(QByteArray("\x88\x02\x03\xea", 4))) << "closed with 1002";
}

// A flood of presses from one screen changes one ticket a press, recall stops at its
// history, and the station's other screens stay connected and end on the same board.
TEST_F(DisplayServerTest, ARecallFloodAndABumpBurstDisconnectNobody) {
    QStringList ids;
    for (int i = 0; i < 25; ++i) ids << queueTicket(fileDb, clock.now(), {.minutesAgo = 60 - i});
    WebServer::Limits limits;
    limits.messagesPerSecond = 400;
    startServer(600000, 600000, 600000, limits);
    Screen presser(screenUrl(1, key));
    Screen watcher(screenUrl(1, key));
    Screen other(screenUrl(1, key));
    ASSERT_TRUE(watcher.waitForCards(ids));
    ASSERT_TRUE(other.waitForCards(ids));
    for (int round = 0; round < 4; ++round)
        for (const QString& id : ids) presser.send(uR"({"type":"bump","id":"%1"})"_s.arg(id));
    ASSERT_TRUE(watcher.waitForCards({}, 20000));
    EXPECT_EQ(bumps(), 25);
    for (int press = 0; press < 500; ++press) presser.send(u"{\"type\":\"recall\"}"_s);
    ASSERT_TRUE(watcher.waitForCards(ids.mid(5), 30000));
    ASSERT_TRUE(other.waitForCards(ids.mid(5), 30000));
    // The last presses are read after the board: once the presser has sent all, the
    // ones the server reads meanwhile change nothing.
    ASSERT_TRUE(waitFor([&] { return presser.bytesToWrite() == 0; }));
    EXPECT_TRUE(holdsFor([&] { return bumps() == 5; }, 500)) << "recall stops at the last 20 bumps";
    EXPECT_FALSE(presser.closed || watcher.closed || other.closed);
    EXPECT_LT(watcher.boards.size(), 100u) << "boards were gathered, not sent a press each";
}

// The speed-of-service file over a real socket: the figures of known bump times, as
// a spreadsheet opens them, and a range the server will not read said in words.
TEST_F(DisplayServerTest, TheStatsCsvCarriesTheFiguresOfKnownBumpTimes) {
    const QDateTime noon(QDate(2026, 12, 10), QTime(12, 0));
    KitchenBoard board(db, 120);
    const Station hot = *board.station(1);
    for (const auto& [queuedMinutesAgo, tookMinutes] :
         std::vector<std::pair<int, int>>{{55, 4}, {50, 12}, {45, 20}}) {
        const QString id = queueTicket(fileDb, noon, {.minutesAgo = queuedMinutesAgo});
        ASSERT_TRUE(board.bump(hot, id, noon.addSecs(60LL * (tookMinutes - queuedMinutesAgo))));
    }
    startServer();

    auto fetch = [&](const QString& address) {
        QTcpSocket socket;
        socket.connectToHost(u"127.0.0.1"_s, server->port());
        const QUrl url(address);
        socket.write("GET " + url.toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority) +
                     " HTTP/1.1\r\nHost: " + base().toLatin1() + "\r\nConnection: close\r\n\r\n");
        QByteArray reply;
        waitFor([&] {
            reply += socket.readAll();
            return socket.state() == QAbstractSocket::UnconnectedState;
        });
        return reply + socket.readAll();
    };
    const QString encoded = QString::fromLatin1(QUrl::toPercentEncoding(key));
    const QString csvAddress =
        u"http://"_s + base() + u"/stats.csv?from=2026-12-10&to=2026-12-10&key="_s + encoded;
    const QByteArray reply = fetch(csvAddress);
    const qsizetype bodyAt = reply.indexOf("\r\n\r\n") + 4;
    const QByteArray head = reply.left(bodyAt);
    EXPECT_TRUE(head.startsWith("HTTP/1.1 200")) << reply.constData();
    EXPECT_TRUE(head.contains("\r\nContent-Type: text/csv; charset=utf-8\r\n"));
    EXPECT_TRUE(head.contains(
        "\r\nContent-Disposition: attachment; filename=\"stats-20261210-20261210.csv\"\r\n"));
    EXPECT_TRUE(head.contains("\r\nCache-Control: no-store\r\n"));
    EXPECT_TRUE(reply.mid(bodyAt).startsWith("\xEF\xBB\xBF")) << "a spreadsheet keeps the Chinese";
    EXPECT_EQ(QString::fromUtf8(reply.mid(bodyAt + 3)),
              u"档口,日期,小时,单数,已完成,中位数秒,90%秒,超黄灯比例,超红灯比例,撤销次数\r\n"
              "热菜,2026-12-10,11,3,3,720,1200,66.7%,33.3%,0\r\n"
              "热菜,合计,合计,3,3,720,1200,66.7%,33.3%,0\r\n"
              "凉菜,合计,合计,0,0,,,,,0\r\n"_s);

    const QByteArray json =
        fetch(withKey(u"/stats.json"_s, key) + u"&from=2026-12-10&to=2026-12-10"_s);
    EXPECT_TRUE(json.contains("\r\nContent-Type: application/json\r\n"));
    EXPECT_TRUE(json.contains("\"medianSeconds\":720")) << json.constData();
    const QByteArray refused =
        fetch(withKey(u"/stats.csv"_s, key) + u"&from=2026-12-10&to=2026-12-09"_s);
    EXPECT_TRUE(refused.startsWith("HTTP/1.1 400")) << refused.constData();
    EXPECT_TRUE(refused.endsWith("\r\n\r\nto is before from\n")) << refused.constData();
    EXPECT_EQ(get(withKey(u"/stats.csv"_s, u"wrong"_s)).status, 403);
    EXPECT_EQ(get(withKey(u"/stats.txt"_s, key)).status, 404);
    EXPECT_TRUE(get(withKey(u"/"_s, key)).body.contains("/stats?key=" + encoded.toLatin1()));
}

// The expeditor sees a two-station bill as one group, each station's part open until
// that station bumps, complete with the last; serving takes the group off, recall
// brings it back.
TEST_F(DisplayServerTest, TheExpoFollowsABillAcrossItsStations) {
    const QString hot = queueTicket(fileDb, clock.now(), {.minutesAgo = 3, .bill = u"B9"_s});
    const QString cold =
        queueTicket(fileDb, clock.now(), {.station = u"凉菜"_s, .minutesAgo = 2, .bill = u"B9"_s});
    startServer();
    Screen expo(u"ws://"_s + base() + u"/ws?expo=1&key="_s +
                QString::fromLatin1(QUrl::toPercentEncoding(key)));
    Screen hotScreen(screenUrl(1, key));
    Screen coldScreen(screenUrl(2, key));
    const auto parts = [&] {
        QStringList shown;
        if (expo.boards.empty())
            return shown;
        for (const QJsonValue group : expo.boards.back()[u"groups"_s].toArray()) {
            QString text = group[u"bill"_s].toString() + u':';
            for (const QJsonValue part : group[u"parts"_s].toArray())
                text +=
                    part[u"station"_s].toString() + (part[u"done"_s].toBool() ? u"+"_s : u"-"_s);
            shown << text + (group[u"complete"_s].toBool() ? u" complete"_s : QString());
        }
        return shown;
    };
    ASSERT_TRUE(waitFor([&] { return parts() == QStringList{u"B9:热菜-凉菜-"_s}; }));
    ASSERT_TRUE(hotScreen.waitForCards({hot}));
    EXPECT_EQ(hotScreen.boards.back()[u"cards"_s][0][u"others"_s][u"open"_s].toArray(),
              QJsonArray{u"凉菜"_s});

    hotScreen.send(uR"({"type":"bump","id":"%1"})"_s.arg(hot));
    ASSERT_TRUE(waitFor([&] { return parts() == QStringList{u"B9:热菜+凉菜-"_s}; }));
    // The cold station's card says the hot one is done with the bill.
    ASSERT_TRUE(waitFor([&] {
        return !coldScreen.boards.empty() &&
               coldScreen.boards.back()[u"cards"_s][0][u"others"_s][u"open"_s].toArray().isEmpty();
    }));
    coldScreen.send(uR"({"type":"bump","id":"%1"})"_s.arg(cold));
    ASSERT_TRUE(waitFor([&] { return parts() == QStringList{u"B9:热菜+凉菜+ complete"_s}; }));

    expo.send(uR"({"type":"serve","bill":"B9","table":"A01|大厅1"})"_s);
    ASSERT_TRUE(waitFor([&] { return parts().isEmpty(); }));
    EXPECT_EQ(expo.boards.back()[u"canRecall"_s], true);
    expo.send(u"{\"type\":\"recall\"}"_s);
    ASSERT_TRUE(waitFor([&] { return parts() == QStringList{u"B9:热菜+凉菜+ complete"_s}; }));
    EXPECT_TRUE(coldScreen.boards.back()[u"cards"_s].toArray().isEmpty())
        << "serving changes no station's bumps";
}

// A dish crossed off on one screen shows crossed on the station's other screen, and the
// card bumps itself when its last line is crossed.
TEST_F(DisplayServerTest, ACrossedLineShowsOnEveryScreenAndTheLastBumpsTheCard) {
    const QString id =
        queueTicket(fileDb, clock.now(), {.dishes = {{u"宫保鸡丁"_s}, {u"米饭"_s, 2, u"碗"_s}}});
    startServer();
    Screen a(screenUrl(1, key));
    Screen b(screenUrl(1, key));
    ASSERT_TRUE(a.waitForCards({id}));
    ASSERT_TRUE(b.waitForCards({id}));
    const QJsonArray dishes = a.boards.back()[u"cards"_s][0][u"dishes"_s].toArray();
    ASSERT_EQ(dishes.size(), 2);
    const auto crossed = [&](Screen& screen, int index) {
        return screen.boards.back()[u"cards"_s][0][u"dishes"_s][index][u"crossed"_s].toBool();
    };
    a.send(uR"({"type":"cross","id":"%1","line":%2})"_s.arg(id).arg(dishes[1][u"line"_s].toInt()));
    ASSERT_TRUE(waitFor([&] { return crossed(b, 1); }, 1000)) << "within a second";
    EXPECT_EQ(b.boards.back()[u"allDay"_s].toArray().size(), 1)
        << "the crossed rice is not counted";
    b.send(uR"({"type":"cross","id":"%1","line":%2})"_s.arg(id).arg(dishes[0][u"line"_s].toInt()));
    ASSERT_TRUE(a.waitForCards({}));
    EXPECT_EQ(bumps(), 1);
    EXPECT_EQ(a.boards.back()[u"canRecall"_s], true);
}

}  // namespace
}  // namespace cookhub::display
