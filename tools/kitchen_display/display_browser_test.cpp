// The kitchen display in a real browser: the cookhub program on the demo's POS file with
// its display on, the station's page in headless Chromium. An order the POS records
// becomes a card on the open page by itself; a bump by mouse shows on every screen of
// the station and survives a reload and a restart of Cookhub; recall and bump work from
// the keyboard; a wrong key is refused. Everything talks to 127.0.0.1 only.
#include "display_installation.h"
#include "headless_browser.h"
#include "wait_for.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSqlQuery>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <iostream>

#include <signal.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using kitchen_display::Cookhub;
using kitchen_display::Home;
using kitchen_display::httpStatus;

namespace {

constexpr int kStation = 1;                        // the demo's 热菜厨房
const QString kKey = u"k3y+/&=%?# of the pass"_s;  // every character a query string must escape

// The PrintId of the committed ticket (IsPrint set) of `station` carrying `remark`.
QString committedTicket(Home& home, const QString& remark) {
    QSqlQuery query(home.database());
    query.exec(
        u"select h.PrintId from Pos_u_PrintDish h join Pos_u_PrintDishChild c "
        "on c.ParentId = h.PrintId where c.vch_print_memo = '%1' and h.vch_Name = "
        "'热菜厨房' and h.IsPrint is not null"_s.arg(remark));
    return query.next() ? query.value(0).toString() : QString();
}

// The station's queued tickets.
int stationTickets(Home& home) {
    QSqlQuery query(home.database());
    query.exec(
        u"select count(*) from Pos_u_PrintDish where vch_Name = '热菜厨房' and IsPrint is not null"_s);
    return query.next() ? query.value(0).toInt() : -1;
}

QString cardSelector(const QString& id) {
    return u"document.querySelector('.card[data-id=\"%1\"]')"_s.arg(id);
}

// A real click in the middle of the element the expression gives.
bool clickOn(browser::HeadlessBrowser& chromium, const QString& page, const QString& element) {
    const QJsonObject box =
        chromium
            .evaluate(page,
                      u"(function (e) { e.scrollIntoView(); var r = "
                      u"e.getBoundingClientRect(); return {x: r.left + r.width / 2, y: "
                      u"r.top + r.height / 2}; })("_s +
                          element + u")"_s)
            .toObject();
    return !box.isEmpty() && chromium.click(page, box[u"x"_s].toDouble(), box[u"y"_s].toDouble());
}

// The page has drawn a board from the server and is connected.
const QString kShowsBoard =
    u"!document.body.classList.contains('is-offline') && "
    "document.getElementById('station').textContent === '热菜厨房'"_s;

class KitchenDisplayBrowser : public ::testing::Test {
  protected:
    void SetUp() override {
        const QString prepared = home.prepare();
        ASSERT_EQ(prepared, u""_s) << prepared.toStdString();
        // A short pause between the worker's cycles keeps the test short.
        ASSERT_TRUE(home.setRunParameter(u"cd_stakeout_refresh"_s, u"1"_s));
        // A bump bar's keys: B bumps at every station (beside the usual keys), C crosses
        // a dish off at the hot kitchen.
        QFile keys(home.path() + u"/Display.ini"_s);
        ASSERT_TRUE(keys.open(QIODevice::WriteOnly));
        keys.write("[Keys]\r\nBump=Enter,Space,b\r\nCross.1=c\r\n");
        keys.close();
        port = kitchen_display::freePort();
        ASSERT_NE(port, 0);
        ASSERT_TRUE(cookhub.start(u"127.0.0.1:%1"_s.arg(port))) << cookhub.error().toStdString();
        ASSERT_TRUE(chromium.start())
            << "the browser test needs Chromium: " << chromium.error().toStdString();
    }

    std::string logs() const {
        return (u"\ncookhub:\n"_s + cookhub.log() + u"\nchromium:\n"_s + chromium.log())
            .toStdString();
    }

    Home home;
    Cookhub cookhub{home, kKey};
    browser::HeadlessBrowser chromium;
    int port = 0;
};

TEST_F(KitchenDisplayBrowser, AWrongKeyIsRefused) {
    const QString origin = cookhub.origin();
    for (const QString& path : {u"/"_s, u"/?key=wrong"_s, u"/station/1?key=wrong"_s,
                                u"/station/1"_s, u"/assets/display.js?key=k3y"_s}) {
        EXPECT_EQ(httpStatus(origin + path), 403) << path.toStdString();
    }
    EXPECT_EQ(httpStatus(cookhub.stationUrl(kStation)), 200) << logs();
    // The page itself asks for its assets with the key it was given.
    const QString page = chromium.openPage(cookhub.stationUrl(kStation));
    ASSERT_FALSE(page.isEmpty()) << chromium.error().toStdString();
    EXPECT_TRUE(chromium.waitFor(page, kShowsBoard, 60000))
        << chromium.error().toStdString() << logs();
    // A page under a wrong key never gets a board.
    const QString refused = chromium.openPage(origin + u"/station/1?key=wrong"_s);
    ASSERT_FALSE(refused.isEmpty());
    EXPECT_TRUE(chromium.waitFor(refused, u"document.readyState === 'complete'"_s, 30000));
    EXPECT_EQ(chromium.evaluate(refused, u"document.querySelectorAll('.card').length"_s).toInt(-1),
              0);
}

// Ages count on the program's clock, not the screen's: with the page's clock an hour
// ahead, tickets queued 10 and 20 minutes ago still show those ages, amber after 8
// minutes and red after 15 (the limits' defaults), and a new one neither.
TEST_F(KitchenDisplayBrowser, AgesCountOnTheProgramsClock) {
    using kitchen_display::QueuedTicket;
    ASSERT_TRUE(home.waitForQueue(90000)) << logs();
    QString error;
    for (const QueuedTicket& ticket :
         {QueuedTicket{20,
                       u"点菜单"_s,
                       u"A05|大厅5号"_s,
                       {},
                       u"B0201"_s,
                       u"服务员小王"_s,
                       {{u"1001"_s, u"宫保鸡丁"_s, u"份"_s, 1, {}, {}, {}}}},
          QueuedTicket{10,
                       u"催菜单"_s,
                       u"A06|大厅6号"_s,
                       {},
                       u"B0202"_s,
                       u"服务员小李"_s,
                       {{u"1002"_s, u"水煮鱼"_s, u"份"_s, 1, {}, {}, {}}}},
          QueuedTicket{0,
                       u"点菜单"_s,
                       u"V02|芙蓉厅"_s,
                       {},
                       u"B0203"_s,
                       u"服务员小李"_s,
                       {{u"1004"_s, u"白切鸡"_s, u"只"_s, 1, {}, {}, {}}}}}) {
        ASSERT_TRUE(home.exec(kitchen_display::queuedTicketSql(ticket), &error))
            << error.toStdString();
    }
    const QString page = chromium.openPage(
        cookhub.stationUrl(kStation), 1280, 800,
        u"(function () { var real = Date.now; Date.now = function () { return real.call(Date) "
        "+ 3600000; }; })();"_s);
    ASSERT_FALSE(page.isEmpty()) << chromium.error().toStdString();
    ASSERT_TRUE(chromium.waitFor(page, kShowsBoard, 60000)) << logs();
    const auto card = [&](const QString& bill) {
        return u"Array.prototype.find.call(document.querySelectorAll('.card'), function (c) { "
               "return c.querySelector('.card-bill').textContent === '%1'; })"_s.arg(bill);
    };
    ASSERT_TRUE(chromium.waitFor(page, card(u"B0203"_s) + u" !== undefined"_s, 30000)) << logs();
    struct Expected {
        QString bill, age, state;
    };
    for (const Expected& expected :
         {Expected{u"B0201"_s, u"20:"_s, u"is-red"_s},
          Expected{u"B0202"_s, u"10:"_s, u"is-amber"_s}, Expected{u"B0203"_s, u"0:"_s, u""_s}}) {
        const QJsonObject shown =
            chromium
                .evaluate(page,
                          u"(function (c) { return {age: c.querySelector('.card-age')"
                          u".textContent, red: c.classList.contains('is-red'), amber: "
                          u"c.classList.contains('is-amber')}; })("_s +
                              card(expected.bill) + u")"_s)
                .toObject();
        const QString age = shown[u"age"_s].toString();
        EXPECT_TRUE(age.startsWith(expected.age) && age.size() <= 5)
            << expected.bill.toStdString() << " shows the age " << age.toStdString();
        EXPECT_EQ(shown[u"red"_s].toBool(), expected.state == u"is-red"_s)
            << expected.bill.toStdString();
        EXPECT_EQ(shown[u"amber"_s].toBool(), expected.state == u"is-amber"_s)
            << expected.bill.toStdString();
    }
}

// Counts the page's tones: its chime for a new ticket plays two.
const QString kCountTones =
    u"window.tones = 0; (function (make) { AudioContext.prototype.createOscillator = "
    "function () { window.tones += 1; return make.call(this); }; })"
    "(AudioContext.prototype.createOscillator);"_s;

TEST_F(KitchenDisplayBrowser, AQueuedTicketAppearsAndItsBumpLasts) {
    const QString page = chromium.openPage(cookhub.stationUrl(kStation), 1280, 800, kCountTones);
    ASSERT_FALSE(page.isEmpty()) << chromium.error().toStdString();
    ASSERT_TRUE(chromium.waitFor(page, kShowsBoard, 60000))
        << chromium.error().toStdString() << logs();
    // The demo's own orders are queued in the program's first cycles: once the page
    // shows all of them and no more come for a while, the only news is ours.
    ASSERT_TRUE(home.waitForQueue(60000)) << logs();
    int settled = 0;
    test_support::waitFor(
        [&] {
            const int before = stationTickets(home);
            if (before == 0 ||
                !test_support::holdsFor([&] { return stationTickets(home) == before; }, 2500ms,
                                        [] { QThread::msleep(100); }))
                return false;
            const int shown =
                chromium.evaluate(page, u"document.querySelectorAll('.card').length"_s).toInt();
            settled = shown == before ? before : 0;
            return settled > 0;
        },
        60s);
    ASSERT_GT(settled, 0) << "the demo's orders never settled on the page" << logs();
    chromium.evaluate(page, u"window.tones = 0"_s);
    // Arrival times of cards, taken by the page itself as they are drawn.
    ASSERT_FALSE(chromium
                     .evaluate(page,
                               uR"(window.arrivals = {};
        new MutationObserver(function (records) {
          records.forEach(function (r) { r.addedNodes.forEach(function (n) {
            if (n.dataset && n.dataset.id && !(n.dataset.id in arrivals)) arrivals[n.dataset.id] = Date.now();
          }); });
        }).observe(document.getElementById('cards'), { childList: true }); true)"_s)
                     .isUndefined());

    // The POS records an order: 鱼香肉丝 for table A04, made at this station.
    // Markup in a remark is text to the page, never part of it.
    const QString remark = u"浏览器测试<i id=\"injected\">"_s;
    QString error;
    ASSERT_TRUE(home.exec(kitchen_display::orderDishSql(u"B0101"_s, u"A04"_s, u"1003"_s, 2, remark),
                          &error))
        << error.toStdString();
    QString id;
    qint64 committedAt = 0;
    test_support::waitFor(
        [&] {
            id = committedTicket(home, remark);
            committedAt = QDateTime::currentMSecsSinceEpoch();
            return !id.isEmpty();
        },
        60s);
    ASSERT_FALSE(id.isEmpty()) << "the order was never queued" << logs();
    const QString card = cardSelector(id);
    ASSERT_TRUE(chromium.waitFor(page, card + u" !== null"_s, 30000))
        << "the queued ticket never showed" << logs();
    const QJsonValue arrived = chromium.evaluate(page, u"arrivals['%1']"_s.arg(id));
    ASSERT_TRUE(arrived.isDouble()) << "the card came with a reload, not by itself";
    // A figure for the log, not a check: the benchmark measures the speed.
    std::cout << "card shown " << static_cast<qint64>(arrived.toDouble()) - committedAt
              << " ms after the commit was seen" << std::endl;
    // It chimed once, for the new ticket alone.
    EXPECT_TRUE(chromium.waitFor(page, u"window.tones === 2"_s, 10000))
        << chromium.evaluate(page, u"window.tones"_s).toInt();
    const QString text = chromium.evaluate(page, card + u".textContent"_s).toString();
    EXPECT_TRUE(
        chromium.evaluate(page, u"document.getElementById('injected') === null"_s).toBool());
    for (const QString& part :
         {u"点菜单"_s, u"大厅4号"_s, u"B0101"_s, u"鱼香肉丝"_s, u"×2"_s, remark}) {
        EXPECT_TRUE(text.contains(part)) << part.toStdString() << " not in " << text.toStdString();
    }

    // A second screen of the station shows it too; a click on the first bumps it on both.
    const QString other = chromium.openPage(cookhub.stationUrl(kStation));
    ASSERT_TRUE(chromium.waitFor(other, card + u" !== null"_s, 60000)) << logs();
    // A touch on the card's title band bumps it (one on a dish crosses the dish off).
    ASSERT_TRUE(clickOn(chromium, page, card + u".querySelector('.card-head')"_s));
    EXPECT_TRUE(chromium.waitFor(page, card + u" === null"_s, 30000)) << logs();
    EXPECT_TRUE(chromium.waitFor(other, card + u" === null"_s, 30000)) << logs();
    EXPECT_TRUE(
        chromium.evaluate(other, u"!document.getElementById('recall').disabled"_s).toBool());

    // The bump is stored: not back after a reload, nor after a restart of the program.
    ASSERT_TRUE(chromium.reload(page));
    ASSERT_TRUE(chromium.waitFor(page, kShowsBoard, 60000)) << logs();
    EXPECT_EQ(chromium.evaluate(page, card + u" === null"_s).toBool(false), true);
    EXPECT_GT(chromium.evaluate(page, u"document.querySelectorAll('.card').length"_s).toInt(), 0)
        << "the seed's tickets stay";

    cookhub.stop();
    EXPECT_TRUE(chromium.waitFor(page, u"document.body.classList.contains('is-offline')"_s, 30000))
        << "the page must say it is offline";
    ASSERT_TRUE(cookhub.start(u"127.0.0.1:%1"_s.arg(port))) << cookhub.error().toStdString();
    // The open page finds the program again by itself.
    ASSERT_TRUE(chromium.waitFor(page, kShowsBoard, 90000)) << logs();
    EXPECT_TRUE(chromium.evaluate(page, card + u" === null"_s).toBool(false));

    // Recall from the keyboard brings it back; its number key bumps it again.
    ASSERT_TRUE(chromium.pressKey(page, u"r"_s));
    ASSERT_TRUE(chromium.waitFor(page, card + u" !== null"_s, 30000)) << logs();
    ASSERT_TRUE(chromium.waitFor(other, card + u" !== null"_s, 60000)) << logs();
    const int position =
        chromium
            .evaluate(page,
                      u"Array.prototype.indexOf.call(document.getElementById('cards')"
                      u".children, "_s +
                          card + u")"_s)
            .toInt(-1);
    ASSERT_GE(position, 0);
    if (position < 9) {
        ASSERT_TRUE(chromium.pressKey(page, QString::number(position + 1)));
    } else {
        ASSERT_TRUE(chromium.evaluate(page, card + u".click(), true"_s).toBool());
    }
    // On the page's clock, no earlier than the page took the bump's time.
    ASSERT_TRUE(chromium.evaluate(page, u"window.lastBumpSeen = Date.now(), true"_s).toBool());
    EXPECT_TRUE(chromium.waitFor(other, card + u" === null"_s, 30000)) << logs();
    // Reloaded, restarted and recalled, the ticket is no news to this screen: no chime.
    EXPECT_EQ(chromium.evaluate(page, u"window.tones"_s).toInt(-1), 0);

    // One press bumps one card: a held key's repeats bump nothing, nor does a second
    // tap while the next card slides into the bumped one's place. A card being bumped
    // is marked at once, before the server answers.
    ASSERT_TRUE(chromium.waitFor(page,
                                 u"document.querySelectorAll('.card').length >= 2 && "
                                 u"document.querySelectorAll('.is-bumping').length === 0"_s,
                                 30000));
    // The last bump's tap guard (400 ms on the page's clock) is over.
    ASSERT_TRUE(chromium.waitFor(page, u"Date.now() - window.lastBumpSeen > 400"_s, 5000));
    EXPECT_EQ(chromium
                  .evaluate(page,
                            uR"((function () {
        document.dispatchEvent(new KeyboardEvent('keydown', { key: '1', repeat: true }));
        var cards = document.getElementById('cards').children;
        cards[0].dispatchEvent(new MouseEvent('click', { bubbles: true, detail: 2 }));
        var held = document.querySelectorAll('.is-bumping').length;
        cards[0].click();
        cards[1].click();
        return held * 10 + document.querySelectorAll('.is-bumping').length;
      })())"_s)
                  .toInt(-1),
              1);
}

// The expo follows a bill of two stations; a dish crossed off on one screen shows on
// the other and the last one bumps the card; a bump bar's keys work; a program that
// stops answering shows offline within seconds, and the page shows its board again
// once it answers.
TEST_F(KitchenDisplayBrowser, TheExpoCrossingOffABumpBarAndAFrozenServer) {
    using kitchen_display::QueuedTicket;
    ASSERT_TRUE(home.waitForQueue(90000)) << logs();
    QString error;
    QueuedTicket hot{1,
                     u"点菜单"_s,
                     u"A07|大厅7号"_s,
                     {},
                     u"B0301"_s,
                     u"服务员小王"_s,
                     {{u"1001"_s, u"宫保鸡丁"_s, u"份"_s, 1, {}, {}, {}},
                      {u"1002"_s, u"水煮鱼"_s, u"份"_s, 1, {}, {}, {}}}};
    QueuedTicket cold = hot;
    cold.station = u"凉菜间"_s;
    cold.dishes = {{u"2001"_s, u"拍黄瓜"_s, u"份"_s, 1, {}, {}, {}}};
    ASSERT_TRUE(home.exec(kitchen_display::queuedTicketSql(hot), &error)) << error.toStdString();
    ASSERT_TRUE(home.exec(kitchen_display::queuedTicketSql(cold), &error)) << error.toStdString();

    const QString group =
        u"Array.prototype.find.call(document.querySelectorAll('.group'), "
        "function (g) { var b = g.querySelector('.group-bill'); return b && "
        "b.textContent === 'B0301'; })"_s;
    const auto parts = [&](const QString& session) {
        return chromium
            .evaluate(session,
                      u"(function (g) { return g ? Array.prototype.map.call("
                      "g.querySelectorAll('.part'), function (p) { return p.textContent "
                      "+ (p.classList.contains('is-done') ? '+' : '-'); }).join(' ') + "
                      "(g.classList.contains('is-complete') ? ' complete' : '') : "
                      "''; })("_s +
                          group + u")"_s)
            .toString();
    };
    const QString expo = chromium.openPage(cookhub.origin() + u"/expo?key="_s + cookhub.urlKey());
    ASSERT_TRUE(chromium.waitFor(expo, group + u" !== undefined"_s, 60000)) << logs();
    EXPECT_EQ(parts(expo), u"热菜厨房- 凉菜间-"_s);

    const QString card =
        u"Array.prototype.find.call(document.querySelectorAll('.card'), "
        "function (c) { return c.querySelector('.card-bill').textContent === "
        "'B0301'; })"_s;
    const QString first = chromium.openPage(cookhub.stationUrl(kStation));
    const QString second = chromium.openPage(cookhub.stationUrl(kStation));
    ASSERT_TRUE(chromium.waitFor(first, card + u" !== undefined"_s, 60000)) << logs();
    ASSERT_TRUE(chromium.waitFor(second, card + u" !== undefined"_s, 60000)) << logs();
    EXPECT_EQ(
        chromium.evaluate(first, card + u".querySelector('.card-others').textContent"_s).toString(),
        u"待 凉菜间"_s);

    // A touch on the first dish crosses it off on the other screen too.
    ASSERT_TRUE(clickOn(chromium, first, card + u".querySelector('.dish')"_s));
    QElapsedTimer shown;
    shown.start();
    ASSERT_TRUE(chromium.waitFor(
        second, card + u".querySelector('.dish').classList.contains('is-crossed')"_s, 10000))
        << logs();
    std::cout << "crossed line shown on the second screen after " << shown.elapsed() << " ms"
              << std::endl;
    EXPECT_TRUE(chromium.evaluate(first, card + u" !== undefined"_s).toBool()) << "not bumped yet";

    // The bump bar's C crosses the highlighted card's next dish: the last, so it bumps.
    const int position =
        chromium
            .evaluate(second,
                      u"Array.prototype.indexOf.call(document.getElementById('cards')"
                      u".children, "_s +
                          card + u")"_s)
            .toInt(-1);
    ASSERT_GE(position, 0);
    ASSERT_TRUE(chromium.pressKey(second, u"c"_s));  // the first press shows the highlight
    for (int i = 0; i < position; ++i) ASSERT_TRUE(chromium.pressKey(second, u"ArrowRight"_s));
    ASSERT_TRUE(chromium.pressKey(second, u"c"_s));
    ASSERT_TRUE(chromium.waitFor(first, card + u" === undefined"_s, 30000)) << logs();
    ASSERT_TRUE(
        chromium.waitFor(expo, u"document.querySelector('.part.is-done') !== null"_s, 30000));
    EXPECT_EQ(parts(expo), u"热菜厨房+ 凉菜间-"_s);

    // At the cold station, B bumps (the map's key for every station).
    const QString coldPage = chromium.openPage(cookhub.stationUrl(2));
    ASSERT_TRUE(chromium.waitFor(coldPage, card + u" !== undefined"_s, 60000)) << logs();
    EXPECT_EQ(chromium.evaluate(coldPage, card + u".querySelector('.card-others').textContent"_s)
                  .toString(),
              u"其他档口已完成"_s);
    const int coldPosition =
        chromium
            .evaluate(coldPage,
                      u"Array.prototype.indexOf.call(document.getElementById('cards')"
                      u".children, "_s +
                          card + u")"_s)
            .toInt(-1);
    ASSERT_TRUE(chromium.pressKey(coldPage, u"b"_s));
    for (int i = 0; i < coldPosition; ++i)
        ASSERT_TRUE(chromium.pressKey(coldPage, u"ArrowRight"_s));
    ASSERT_TRUE(chromium.pressKey(coldPage, u"b"_s));
    ASSERT_TRUE(chromium.waitFor(expo, group + u".classList.contains('is-complete')"_s, 30000))
        << parts(expo).toStdString();

    // Served at the expo, and back with recall.
    ASSERT_TRUE(clickOn(chromium, expo, group));
    ASSERT_TRUE(chromium.waitFor(expo, group + u" === undefined"_s, 30000));
    ASSERT_TRUE(chromium.pressKey(expo, u"r"_s));
    ASSERT_TRUE(chromium.waitFor(expo, group + u" !== undefined"_s, 30000));

    // The program freezes (no close, no answer): the page says so within seconds, and
    // once it answers again shows the server's board, no card missed or doubled.
    ASSERT_EQ(::kill(pid_t(cookhub.processId()), SIGSTOP), 0);
    QElapsedTimer frozen;
    frozen.start();
    const bool offline =
        chromium.waitFor(first, u"document.body.classList.contains('is-offline')"_s, 10000);
    const qint64 noticed = frozen.elapsed();
    ::kill(pid_t(cookhub.processId()), SIGCONT);
    ASSERT_TRUE(offline) << "the page still showed itself live";
    std::cout << "offline shown " << noticed << " ms after the program froze" << std::endl;
    ASSERT_TRUE(home.exec(
        kitchen_display::queuedTicketSql({0,
                                          u"点菜单"_s,
                                          u"A08|大厅8号"_s,
                                          {},
                                          u"B0302"_s,
                                          u"服务员小王"_s,
                                          {{u"1001"_s, u"宫保鸡丁"_s, u"份"_s, 1, {}, {}, {}}}}),
        &error));
    ASSERT_TRUE(chromium.waitFor(first, kShowsBoard, 60000)) << logs();
    QSqlQuery open(home.database());
    ASSERT_TRUE(open.exec(
        u"select PrintId from Pos_u_PrintDish d where vch_Name = '热菜厨房' and IsPrint is not "
        "null and PrintTime > datetime('now','localtime','-120 minutes') and not exists (select 1 "
        "from Pos_u_PrintDishBump b where b.PrintId = d.PrintId) order by OrderId"_s));
    QStringList expected;
    while (open.next()) expected << open.value(0).toString();
    ASSERT_TRUE(chromium.waitFor(
        first,
        u"Array.prototype.map.call(document.getElementById('cards').children, function (c) "
        "{ return c.dataset.id; }).join(',') === '%1'"_s.arg(expected.join(u',')),
        30000))
        << "the page's cards are not the server's board: "
        << chromium
               .evaluate(first,
                         u"Array.prototype.map.call(document.getElementById('cards')"
                         u".children, function (c) { return c.dataset.id; }).join(',')"_s)
               .toString()
               .toStdString()
        << " against " << expected.join(u',').toStdString();
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
