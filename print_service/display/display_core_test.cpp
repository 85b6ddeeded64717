// The display core on a real POS file (directly, or through the SQL Server test server
// over it): cards, bump and recall, the all-day counts, the settings and the messages.
#include "board_message.h"
#include "display_settings.h"
#include "kitchen_board.h"
#include "platform/ini_file.h"
#include "test_support/display_test_support.h"
#include "test_support/engine_fixture.h"
#include "websocket_frames.h"

#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <functional>

using namespace Qt::StringLiterals;

namespace cookhub::display {
namespace {

using test::queueTicket;
using test::TestTicket;

// Tickets are written through fileDb and the board reads through db. A second connection to the
// same data can be cloned under another name.
class KitchenBoardTest : public test::QueueTest {
  protected:
    KitchenBoardTest() : QueueTest(u"display-core"_s) {}
    // Station 1 on a board with a 120-minute look-back; the card lookup below treats it as the hot
    // station.
    Station hot() { return *KitchenBoard(db, 120).station(1); }
    // Lists the hot station's card ids at the fixed now through the given connection, so a second
    // connection can be checked against the first.
    QStringList cardIds(const QSqlDatabase& on) {
        QStringList ids;
        for (const Card& c : KitchenBoard(on, 120).cards(hot(), now)) ids << c.id;
        return ids;
    }

    // A fixed clock: every minutesAgo below counts back from it.
    QDateTime now = QDateTime(QDate(2026, 12, 11), QTime(18, 40));
};

TEST_F(KitchenBoardTest, CardsAreTheStationsOpenTicketsOfTheLookBackOldestFirst) {
    // The oldest ticket, queued 30 minutes before now, with two dishes; the first carries a remark
    // and a spec.
    const QString order = queueTicket(
        fileDb, now,
        {.minutesAgo = 30,
         .dishes = {{u"宫保鸡丁"_s, 2, u"份"_s, u"少辣"_s, u"大份"_s}, {u"米饭"_s, 3, u"碗"_s}}});
    // A refund ticket already in state Y is still shown.
    const QString refund =
        queueTicket(fileDb, now,
                    {.title = u"退菜单"_s,
                     .minutesAgo = 20,
                     .isPrint = u"Y"_s,
                     .dishes = {{u"(退)米饭"_s, 1, u"碗"_s, {}, {}, u"退菜"_s}}});
    // A hurry ticket in state S is shown too.
    const QString hurry =
        queueTicket(fileDb, now, {.title = u"催菜单"_s, .minutesAgo = 10, .isPrint = u"S"_s});
    queueTicket(fileDb, now, {.minutesAgo = 5, .isPrint = {}});         // still being written
    queueTicket(fileDb, now, {.station = u"凉菜"_s, .minutesAgo = 5});  // another station
    queueTicket(fileDb, now, {.minutesAgo = 121});                      // before the look-back
    // The newest ticket is bumped, so it leaves the board.
    const QString bumped = queueTicket(fileDb, now, {.minutesAgo = 3});
    ASSERT_TRUE(KitchenBoard(db, 120).bump(hot(), bumped, now));

    // Of seven tickets only three remain. The unwritten, other-station, out-of-look-back and
    // bumped ones are filtered out, and the rest come oldest first.
    const std::vector<Card> cards = KitchenBoard(db, 120).cards(hot(), now);
    ASSERT_EQ(cards.size(), 3u);
    EXPECT_EQ(cards[0].id, order);
    EXPECT_EQ(cards[1].id, refund);
    EXPECT_EQ(cards[2].id, hurry);
    // The kind follows the title: the order gives dcd, the refund tcd and the hurry ccd.
    EXPECT_EQ(cards[0].kind, u"dcd"_s);
    EXPECT_EQ(cards[1].kind, u"tcd"_s);
    EXPECT_EQ(cards[2].kind, u"ccd"_s);
    EXPECT_EQ(cards[1].printState, u"Y"_s);
    EXPECT_EQ(cards[0].queuedAt, now.addSecs(-30 * 60));
    EXPECT_EQ(cards[0].table, u"A01|大厅1"_s);
    EXPECT_EQ(cards[0].operatorName, u"张三"_s);
    ASSERT_EQ(cards[0].dishes.size(), 2u);
    EXPECT_EQ(cards[0].dishes[0].name, u"宫保鸡丁"_s);
    EXPECT_EQ(cards[0].dishes[0].quantity, 2);
    EXPECT_EQ(cards[0].dishes[0].remark, u"少辣"_s);
    EXPECT_EQ(cards[0].dishes[0].spec, u"大份"_s);
    EXPECT_EQ(cards[0].dishes[1].unit, u"碗"_s);
    EXPECT_EQ(cards[1].dishes.at(0).reason, u"退菜"_s);
    // A ticket queued without dishes gets the helper's single default dish.
    EXPECT_EQ(cards[2].dishes.size(), 1u);
}

TEST_F(KitchenBoardTest, BumpAndRecallLastAcrossConnectionsAndLeaveTheQueueAlone) {
    const QString first = queueTicket(fileDb, now, {.minutesAgo = 9});
    const QString second = queueTicket(fileDb, now, {.minutesAgo = 8});
    const QString third = queueTicket(fileDb, now, {.minutesAgo = 7});
    const QString cold = queueTicket(fileDb, now, {.station = u"凉菜"_s});
    const QString aged = queueTicket(fileDb, now, {.minutesAgo = 121});
    // Five tickets: three hot ones inside the look-back, one cold one and one 121 minutes old.
    const Station station = hot();
    {
        KitchenBoard board(db, 120);
        // With nothing bumped yet there is nothing to recall.
        EXPECT_FALSE(board.canRecall(station, now));
        EXPECT_FALSE(board.recall(station, now));
        EXPECT_TRUE(board.bump(station, second, now));
        EXPECT_TRUE(board.bump(station, first, now));
        EXPECT_FALSE(board.bump(station, first, now)) << "a second bump changes nothing";
        EXPECT_FALSE(board.bump(station, cold, now)) << "another station's ticket";
        EXPECT_FALSE(board.bump(station, aged, now)) << "out of the look-back: no card";
        EXPECT_FALSE(board.bump(station, u"{nothing}"_s, now));
        EXPECT_FALSE(board.bump(station, QString(51, u'x'), now));
    }
    // A new connection, as after a restart, sees the same state.
    ASSERT_TRUE(openCloneConnection(u"display-core"_s, u"display-core-2"_s));
    {
        const QSqlDatabase other = QSqlDatabase::database(u"display-core-2"_s);
        // The two bumps hold on a fresh connection, so bump state lives in the database and not in
        // the KitchenBoard object.
        EXPECT_EQ(cardIds(other), QStringList{third});
        KitchenBoard board(other, 120);
        EXPECT_TRUE(board.canRecall(station, now));
        EXPECT_TRUE(board.recall(station, now));  // the last bump comes back first
        EXPECT_EQ(cardIds(other), (QStringList{first, third}));
        EXPECT_TRUE(board.recall(station, now));
        // After both recalls the cards are back in queue order, oldest first.
        EXPECT_EQ(cardIds(other), (QStringList{first, second, third}));
        // The history is empty again.
        EXPECT_FALSE(board.recall(station, now));
    }
    closeConnection(u"display-core-2"_s);
    QSqlDatabase::removeDatabase(u"display-core-2"_s);

    // All five tickets, including the cold and aged ones, still read N in the queue.
    QSqlQuery states(u"select count(*) from Pos_u_PrintDish where IsPrint = 'N'"_s, fileDb);
    ASSERT_TRUE(states.next());
    EXPECT_EQ(states.value(0).toInt(), 5) << "bumps never touch the queue's states";
}

TEST_F(KitchenBoardTest, RecallLeavesABumpWhoseTicketLeftTheLookBack) {
    // Bumped 100 minutes back. Half an hour later the ticket is 130 minutes old, past the
    // 120-minute look-back, so no recall is offered then, while at the original now one still
    // works.
    const QString old = queueTicket(fileDb, now, {.minutesAgo = 100});
    ASSERT_TRUE(KitchenBoard(db, 120).bump(hot(), old, now));
    const QDateTime later = now.addSecs(30 * 60);
    EXPECT_FALSE(KitchenBoard(db, 120).canRecall(hot(), later));
    EXPECT_FALSE(KitchenBoard(db, 120).recall(hot(), later));
    EXPECT_TRUE(KitchenBoard(db, 120).recall(hot(), now));
}

// Dishes are crossed off one by one (and back), leave the all-day count, and the card
// bumps itself with its last line; another station's card of the same bill says how
// far this station is.
TEST_F(KitchenBoardTest, CrossingOffLinesOneByOneBumpsTheCardWithItsLast) {
    // Bill B7 has tickets at both stations; B8 is only at the hot station.
    const QString id = queueTicket(
        fileDb, now, {.bill = u"B7"_s, .dishes = {{u"宫保鸡丁"_s, 2}, {u"米饭"_s, 1, u"碗"_s}}});
    const QString cold = queueTicket(fileDb, now, {.station = u"凉菜"_s, .bill = u"B7"_s});
    const QString lone = queueTicket(fileDb, now, {.bill = u"B8"_s});
    KitchenBoard board(db, 120);
    // Finds a card by station name and id, and returns an empty Card when it is absent.
    const auto card = [&](const QString& station, const QString& printId) {
        for (const Card& c : board.cards(*board.station(station == u"热菜"_s ? 1 : 2), now))
            if (c.id == printId)
                return c;
        return Card{};
    };
    const Card before = card(u"热菜"_s, id);
    ASSERT_EQ(before.dishes.size(), 2u);
    // Before any crossing, the cold station both shares B7 and is still open.
    EXPECT_EQ(before.otherStations, QStringList{u"凉菜"_s});
    EXPECT_EQ(before.otherOpen, QStringList{u"凉菜"_s});
    EXPECT_TRUE(card(u"热菜"_s, lone).otherStations.isEmpty()) << "a bill of one station";
    // The rice line's number, reused below to cross and uncross it.
    const int rice = before.dishes[1].line;

    // Only a line of an open card of this station can be crossed.
    EXPECT_FALSE(board.cross(hot(), id, before.dishes[1].line + 1000, now).changed);
    EXPECT_FALSE(board.cross(hot(), lone, rice, now).changed) << "the line of another card";
    EXPECT_FALSE(board.cross(*board.station(2), id, rice, now).changed) << "another station";

    // Crossing toggles: the first call crosses the line, and the same call again uncrosses it.
    EXPECT_TRUE(board.cross(hot(), id, rice, now).changed);
    EXPECT_TRUE(card(u"热菜"_s, id).dishes[1].crossed);
    // Crossed lines drop out of the all-day count.
    std::vector<AllDayCount> counts = allDayCounts(board.cards(hot(), now));
    ASSERT_EQ(counts.size(), 1u) << "the crossed rice left the all-day count";
    EXPECT_EQ(counts[0].dish, u"宫保鸡丁"_s);
    EXPECT_EQ(counts[0].quantity, 3);  // 2 here and 1 on the lone card
    EXPECT_TRUE(board.cross(hot(), id, rice, now).changed) << "crossed back";
    EXPECT_FALSE(card(u"热菜"_s, id).dishes[1].crossed);

    // The first dish alone does not bump, because the rice was crossed back and is open again.
    EXPECT_FALSE(board.cross(hot(), id, before.dishes[0].line, now).bumped);
    // Crossing the rice now leaves no open line, so the card bumps.
    const KitchenBoard::Crossed last = board.cross(hot(), id, rice, now);
    EXPECT_TRUE(last.changed && last.bumped) << "the last line bumps the card";
    // Only the lone B8 card is left.
    EXPECT_EQ(cardIds(db), QStringList{lone});

    const Card coldCard = card(u"凉菜"_s, cold);
    EXPECT_EQ(coldCard.otherStations, QStringList{u"热菜"_s});
    EXPECT_TRUE(coldCard.otherOpen.isEmpty()) << "the hot station is done with B7";
}

// Recall goes back through the last 20 bumps of the last 30 minutes, one a press, and
// no further however often it is pressed.
TEST_F(KitchenBoardTest, RecallHasABoundedHistory) {
    KitchenBoard board(db, 120);
    QStringList ids;
    // Twenty-five tickets, queued from 60 down to 36 minutes back, each bumped at now in queue
    // order.
    for (int i = 0; i < 25; ++i) {
        ids << queueTicket(fileDb, now, {.minutesAgo = 60 - i});
        ASSERT_TRUE(board.bump(hot(), ids.back(), now));
    }
    int recalled = 0;
    // The loop is capped at 100 presses, so a recall that never stopped fails the count instead of
    // hanging.
    for (int press = 0; press < 100 && board.recall(hot(), now); ++press) ++recalled;
    EXPECT_EQ(recalled, 20);
    // ids.mid(5) holds tickets 5 to 24: the 20 newest bumps came back, and the board shows them
    // oldest first.
    EXPECT_EQ(cardIds(db), ids.mid(5)) << "the newest 20 came back, the first 5 stay done";
    EXPECT_FALSE(board.canRecall(hot(), now));

    // A new bump is recallable; the bumps before the history still are not.
    ASSERT_TRUE(board.bump(hot(), ids.last(), now));
    EXPECT_TRUE(board.recall(hot(), now));
    EXPECT_FALSE(board.recall(hot(), now));
    // Twenty recalls from the loop plus the one just made give 21 rows.
    QSqlQuery log(u"select count(*) from Pos_u_PrintDishRecall"_s, fileDb);
    ASSERT_TRUE(log.next());
    EXPECT_EQ(log.value(0).toInt(), 21) << "every recall is logged";

    // The bump is made at now: 31 minutes later it is past the 30-minute window, 29 minutes later
    // it is not.
    ASSERT_TRUE(board.bump(hot(), ids.last(), now));
    EXPECT_FALSE(board.recall(hot(), now.addSecs(31 * 60))) << "bumped over 30 minutes ago";
    EXPECT_TRUE(board.recall(hot(), now.addSecs(29 * 60)));
}

// SQLite's plan, read on the file: on SQL Server it shows that the display's index was
// made on the queue through the server.
TEST_F(KitchenBoardTest, TheStationsReadIndexIsUsed) {
    // The plan is read directly on the file, so seeing the index name in it shows that the index
    // exists there.
    QSqlQuery plan(fileDb);
    ASSERT_TRUE(plan.exec(
        u"explain query plan select PrintId from Pos_u_PrintDish d where d.vch_Name = '热菜' "
        "and d.PrintTime > '2026-12-11 10:00:00' and d.IsPrint is not null"_s));
    QString text;
    while (plan.next()) text += plan.value(3).toString() + u'\n';
    EXPECT_TRUE(text.contains(u"IX_Pos_u_PrintDish_Station"_s)) << text.toStdString();
}

// The tickets as the worker's own intake and commit queue them.
using BoardFromWorker = cookhub::test::EngineTest;

TEST_F(BoardFromWorker, CardsShowWhatTheTicketWriterQueued) {
    station(1, u"热菜"_s, 1);  // one ticket per dish
    dish(u"A1"_s, u"宫保鸡丁"_s);
    dish(u"B1"_s, u"水煮鱼"_s);
    route(u"A1"_s, 1);
    route(u"B1"_s, 1);
    // One order line of two A1 on bill B1, carrying a remark and a barcode.
    order({.bill = u"B1"_s, .dish = u"A1"_s, .num = 2, .memo = u"少辣"_s, .barcode = u"S1"_s});
    // A cancelled B1 dish on bill B2 with print flag B; it comes out as the refund ticket.
    order({.bill = u"B2"_s,
           .table = u"T2"_s,
           .dish = u"B1"_s,
           .cancel = u"Y"_s,
           .printFlag = u"B"_s});
    int queued = 0;
    // Sums the ticket counts the intake reports; one pass over the two lines should queue two
    // tickets.
    QObject::connect(&state.queueEvents, &QueueEvents::ticketsQueued,
                     [&](int tickets) { queued += tickets; });
    runPass(IntakePass::DC);
    EXPECT_EQ(queued, 2);

    KitchenBoard board(db, 120);
    // Read at the fixture clock's now, so queuedAt matches it exactly.
    const std::vector<Card> cards = board.cards(board.station(1).value(), clock.now());
    ASSERT_EQ(cards.size(), 2u);
    EXPECT_EQ(cards[0].title, u"点菜单"_s);
    EXPECT_EQ(cards[0].kind, u"dcd"_s);
    EXPECT_EQ(cards[0].table, u"T1|一号桌"_s);
    EXPECT_EQ(cards[0].bill, u"B1"_s);
    EXPECT_EQ(cards[0].operatorName, u"小王"_s);
    EXPECT_EQ(cards[0].printState, u"N"_s);
    EXPECT_EQ(cards[0].queuedAt, clock.now());
    ASSERT_EQ(cards[0].dishes.size(), 1u);
    EXPECT_EQ(cards[0].dishes[0].name, u"宫保鸡丁"_s);
    EXPECT_EQ(cards[0].dishes[0].unit, u"份"_s);
    EXPECT_EQ(cards[0].dishes[0].quantity, 2);
    EXPECT_EQ(cards[0].dishes[0].remark, u"少辣"_s);
    EXPECT_EQ(cards[0].dishes[0].spec, u"大份"_s);
    EXPECT_EQ(cards[1].title, u"退菜单"_s);
    EXPECT_EQ(cards[1].kind, u"tcd"_s);
    EXPECT_EQ(cards[1].table, u"T2|二号桌"_s);

    // Only the ordered dish is counted, with its 2 portions.
    const std::vector<AllDayCount> counts = allDayCounts(cards);
    ASSERT_EQ(counts.size(), 1u);
    EXPECT_EQ(counts[0].dish, u"宫保鸡丁"_s);
    EXPECT_EQ(counts[0].quantity, 2);
}

// A bare card of the given kind, bill and dishes; every other field keeps its default.
Card card(const QString& kind, const QString& bill, std::vector<CardDish> dishes) {
    Card c;
    c.kind = kind;
    c.bill = bill;
    c.dishes = std::move(dishes);
    return c;
}

TEST(AllDayCounts, OpenDishesCountOnceAndReturnsTakeOffTheirOwnBill) {
    // Open dishes add up by name and unit. The hurry repeat is not counted again, and only one of
    // the held and started soup tickets counts. A returned dish takes away from its own bill only.
    // In double arithmetic 0.1 + 0.2 - 0.3 is not exactly zero, yet the 酒 line must not be listed.
    const std::vector<Card> cards{
        card(u"dcd"_s, u"B1"_s, {{u"鱼"_s, u"份"_s, 2}, {u"饭"_s, u"碗"_s, 3}}),
        card(u"dcd"_s, u"B2"_s, {{u"鱼"_s, u"份"_s, 1}}),
        card(u"ccd"_s, u"B1"_s, {{u"鱼"_s, u"份"_s, 2}}),  // a hurry repeats
        card(u"zqd"_s, u"B3"_s, {{u"汤"_s, u"份"_s, 1}}),  // held until started
        card(u"jqd"_s, u"B3"_s, {{u"汤"_s, u"份"_s, 1}}),  // started
        card(u"tcd"_s, u"B1"_s, {{u"(退)鱼"_s, u"份"_s, 1}}),
        card(u"dcd"_s, u"B2"_s, {{u"(退)鱼"_s, u"份"_s, 5}}),  // not below zero
        card(u"tcd"_s, u"B9"_s, {{u"(退)饭"_s, u"碗"_s, 1}}),  // its order was bumped
        card(u"dcd"_s, u"B4"_s, {{u"酒"_s, u"杯"_s, 0.1}, {u"酒"_s, u"杯"_s, 0.2}}),
        card(u"tcd"_s, u"B4"_s, {{u"(退)酒"_s, u"杯"_s, 0.3}}),  // all returned: not listed
    };
    const std::vector<AllDayCount> counts = allDayCounts(cards);
    ASSERT_EQ(counts.size(), 3u);
    EXPECT_EQ(counts[0].dish, u"鱼"_s);
    EXPECT_EQ(counts[0].quantity, 1);  // B1: 2 - 1, B2: 1 - 5 -> 0
    EXPECT_EQ(counts[1].dish, u"饭"_s);
    EXPECT_EQ(counts[1].quantity, 3);
    EXPECT_EQ(counts[2].dish, u"汤"_s);
    EXPECT_EQ(counts[2].quantity, 1);
}

TEST(BoardMessage, CarriesTheFieldsThePageReads) {
    Board board;
    // Id, name and printer of the station.
    board.station = {1, u"热菜"_s, u"热菜打印机"_s};
    board.now = QDateTime(QDate(2026, 12, 11), QTime(18, 40));
    // Printer name, fault, condition, backup printer and autoBackup, in the order boardJson writes
    // them.
    board.printer = {u"热菜打印机"_s, true, u"缺纸"_s, u"传菜打印机"_s, true};
    board.cards = {
        card(u"dcd"_s, u"B001"_s, {{u"宫保鸡丁"_s, u"份"_s, 2, u"少辣"_s, u"大份"_s, {}}})};
    board.cards[0].id = u"{A}"_s;
    board.cards[0].title = u"点菜单"_s;
    // Forty-eight seconds before 18:40:00, so queuedAt must read 18:39:12.
    board.cards[0].queuedAt = board.now.addSecs(-48);
    board.canRecall = true;
    // Default settings, so amberMinutes should be 8.
    const QJsonObject o = QJsonDocument::fromJson(boardMessage(board, DisplaySettings{})).object();
    EXPECT_EQ(o[u"type"_s], u"board"_s);
    EXPECT_EQ(o[u"now"_s], u"2026-12-11T18:40:00.000"_s);
    EXPECT_EQ(o[u"station"_s][u"name"_s], u"热菜"_s);
    EXPECT_EQ(o[u"settings"_s][u"amberMinutes"_s], 8);
    EXPECT_EQ(o[u"printer"_s][u"condition"_s], u"缺纸"_s);
    EXPECT_EQ(o[u"printer"_s][u"fault"_s], true);
    // The page says where the station's paper comes out meanwhile.
    EXPECT_EQ(o[u"printer"_s][u"backup"_s], u"传菜打印机"_s);
    EXPECT_EQ(o[u"printer"_s][u"autoBackup"_s], true);
    const QJsonObject c = o[u"cards"_s][0].toObject();
    // keys() comes back sorted, so this pins a card's exact field set in alphabetical order.
    EXPECT_EQ(c.keys(), (QStringList{u"bill"_s, u"dishes"_s, u"id"_s, u"kind"_s, u"oldTable"_s,
                                     u"operator"_s, u"order"_s, u"others"_s, u"printState"_s,
                                     u"queuedAt"_s, u"table"_s, u"title"_s}));
    EXPECT_EQ(c[u"queuedAt"_s], u"2026-12-11T18:39:12.000"_s);
    EXPECT_EQ(c[u"dishes"_s][0][u"quantity"_s], 2);
    EXPECT_EQ(c[u"dishes"_s][0][u"spec"_s], u"大份"_s);
    EXPECT_EQ(o[u"allDay"_s][0][u"dish"_s], u"宫保鸡丁"_s);
    EXPECT_EQ(o[u"canRecall"_s], true);

    // A bump bar's keys: the defaults, [Keys] over them, a station's own over those.
    DisplaySettings settings;
    // The [Keys] bump overrides the default. Station 1's own recall overrides that. Station 2's
    // cross does not reach station 1, which keeps the default x and X, and next stays the default.
    settings.keys.insert(u"bump"_s, {u"b"_s});
    settings.stationKeys[1].insert(u"recall"_s, {u"F2"_s});
    settings.stationKeys[2].insert(u"cross"_s, {u"c"_s});
    const QJsonObject keys = QJsonDocument::fromJson(boardMessage(board, settings))
                                 .object()[u"settings"_s][u"keys"_s]
                                 .toObject();
    EXPECT_EQ(keys[u"bump"_s].toArray(), QJsonArray{u"b"_s});
    EXPECT_EQ(keys[u"recall"_s].toArray(), QJsonArray{u"F2"_s});
    EXPECT_EQ(keys[u"cross"_s].toArray(), (QJsonArray{u"x"_s, u"X"_s}));
    EXPECT_EQ(keys[u"next"_s].toArray(), QJsonArray{u"ArrowRight"_s});
}

TEST(PageRequest, OnlyWellFormedRequestsCount) {
    const struct {
        const char* message;
        PageRequest::Kind kind;
    } cases[] = {
        {R"({"type":"bump","id":"{AB}"})", PageRequest::Kind::Bump},
        {R"({"type":"recall"})", PageRequest::Kind::Recall},
        {"", PageRequest::Kind::Invalid},
        {"bump", PageRequest::Kind::Invalid},
        {R"(["bump"])", PageRequest::Kind::Invalid},
        {R"({"type":"bump"})", PageRequest::Kind::Invalid},
        {R"({"type":"bump","id":7})", PageRequest::Kind::Invalid},
        {R"({"type":"bump","id":""})", PageRequest::Kind::Invalid},
        {R"({"type":"bump","id":"012345678901234567890123456789012345678901234567890"})",
         PageRequest::Kind::Invalid},
        {R"({"type":"delete"})", PageRequest::Kind::Invalid},
        {R"({"type":"recall")", PageRequest::Kind::Invalid},
        {R"({"type":"cross","id":"{AB}","line":12})", PageRequest::Kind::Cross},
        {R"({"type":"cross","id":"{AB}","line":0})", PageRequest::Kind::Invalid},
        {R"({"type":"cross","id":"{AB}","line":1.5})", PageRequest::Kind::Invalid},
        {R"({"type":"cross","id":"{AB}","line":"12"})", PageRequest::Kind::Invalid},
        {R"({"type":"cross","id":"{AB}","line":1e12})", PageRequest::Kind::Invalid},
        {R"({"type":"cross","line":12})", PageRequest::Kind::Invalid},
    };
    // Empty text, a bare word, an array, a missing or non-string id, a 51-character id, an unknown
    // type and truncated JSON all come out Invalid, as do line values 0, 1.5, "12" and 1e12.
    for (const auto& c : cases) EXPECT_EQ(parsePageRequest(c.message).kind, c.kind) << c.message;
    // A valid bump carries its id through unchanged.
    EXPECT_EQ(parsePageRequest(R"({"type":"bump","id":"{AB}"})").printId, u"{AB}"_s);
}

class DisplaySettingsTest : public ::testing::Test {
  protected:
    // Both variables are cleared before and after each test, so one test's environment cannot leak
    // into the next.
    void SetUp() override {
        qunsetenv("COOKHUB_DISPLAY_LISTEN");
        qunsetenv("COOKHUB_DISPLAY_KEY");
    }
    void TearDown() override { SetUp(); }
    void store(const QString& key, const QString& value) {
        WriteIniString(displaySettingsFile(home.appDir()), u"Display"_s, key, value);
    }
    cookhub::test::PosHome home{cookhub::test::PosHome::Content::Empty};
};

TEST_F(DisplaySettingsTest, OffUnlessSwitchedOnAndNoKeyWrittenThen) {
    // Loading with no file leaves the display off and writes no file.
    const DisplaySettings s = loadDisplaySettings(home.appDir());
    EXPECT_FALSE(s.enabled);
    EXPECT_EQ(s.listenText(), u"127.0.0.1:8686"_s);
    EXPECT_TRUE(s.problems.isEmpty());
    EXPECT_FALSE(QFile::exists(displaySettingsFile(home.appDir())));
}

// Switching on without a key makes a 32-character key and stores it. The file is then not readable
// by group or others, and a second load returns the same key.
TEST_F(DisplaySettingsTest, AKeyIsMadeOnceOwnerOnlyAndKept) {
    store(u"Enabled"_s, u"1"_s);
    const DisplaySettings first = loadDisplaySettings(home.appDir());
    EXPECT_TRUE(first.enabled);
    EXPECT_EQ(first.key.size(), 32);
    const QFile::Permissions permissions = QFile(displaySettingsFile(home.appDir())).permissions();
    EXPECT_FALSE(permissions & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteOther));
    EXPECT_EQ(loadDisplaySettings(home.appDir()).key, first.key);
    // Two freshly made keys differ.
    EXPECT_NE(newAccessKey(), newAccessKey());
}

TEST_F(DisplaySettingsTest, TheEnvironmentOverridesTheFile) {
    // The listen variable alone switches the display on over Enabled=0, and port 0 is kept. The
    // environment's key is used but never written to the file.
    store(u"Enabled"_s, u"0"_s);
    store(u"Listen"_s, u"127.0.0.1:9000"_s);
    store(u"Key"_s, u"stored key of the file"_s);
    qputenv("COOKHUB_DISPLAY_LISTEN", "127.0.0.1:0");
    qputenv("COOKHUB_DISPLAY_KEY", "given key of the kiosk");
    const DisplaySettings s = loadDisplaySettings(home.appDir());
    EXPECT_TRUE(s.enabled);
    EXPECT_EQ(s.port, 0);
    EXPECT_EQ(s.key, u"given key of the kiosk"_s);
    EXPECT_EQ(ReadIniString(displaySettingsFile(home.appDir()), u"Display"_s, u"Key"_s),
              u"stored key of the file"_s);
}

TEST_F(DisplaySettingsTest, MalformedValuesGetSafeDefaultsAndAMessage) {
    const struct {
        const char* key;
        const char* value;
    } cases[] = {
        {"Listen", "8686"},         {"Listen", "kitchen:8686"}, {"Listen", "127.0.0.1:70000"},
        {"Listen", "1.2.3.256:80"}, {"AmberMinutes", "soon"},   {"RedMinutes", "-3"},
        {"RedMinutes", "5"},
    };
    for (const auto& c : cases) {
        QFile::remove(displaySettingsFile(home.appDir()));
        store(u"Enabled"_s, u"1"_s);
        store(QString::fromLatin1(c.key), QString::fromLatin1(c.value));
        const DisplaySettings s = loadDisplaySettings(home.appDir());
        EXPECT_EQ(s.problems.size(), 1) << c.key << '=' << c.value;
        EXPECT_EQ(s.listenText(), u"127.0.0.1:8686"_s) << c.key << '=' << c.value;
        EXPECT_EQ(s.amberMinutes, 8);
        EXPECT_EQ(s.redMinutes, 15);
    }
    QFile::remove(displaySettingsFile(home.appDir()));
    // An unparseable listen value from the environment still switches the display on, with the
    // default address and one problem.
    qputenv("COOKHUB_DISPLAY_LISTEN", "everywhere");
    const DisplaySettings s = loadDisplaySettings(home.appDir());
    EXPECT_TRUE(s.enabled);
    EXPECT_EQ(s.listenText(), u"127.0.0.1:8686"_s);
    EXPECT_EQ(s.problems.size(), 1);

    QString host;
    quint16 port = 1;
    // parseListen strips IPv6 brackets, accepts port 0 and maps localhost to 127.0.0.1.
    EXPECT_TRUE(parseListen(u"[::1]:0"_s, &host, &port));
    EXPECT_EQ(host, u"::1"_s);
    EXPECT_EQ(port, 0);
    EXPECT_TRUE(parseListen(u"localhost:8080"_s, &host, &port));
    EXPECT_EQ(host, u"127.0.0.1"_s);
}

// Display.ini is the installer's file, and anyone may have put anything there: the
// display is off with a reason for whatever cannot be a settings file or a safe key,
// and the start never waits on it.
TEST_F(DisplaySettingsTest, AFileThatCannotBeSettingsOrAWeakKeyKeepsTheDisplayOffWithAReason) {
    const QString file = displaySettingsFile(home.appDir());
    // Removes whatever the last case left as a file, then plants the next one.
    const auto plant = [&](const std::function<bool()>& make) {
        QFile::remove(file);
        return make();
    };
    const struct {
        const char* what;
        std::function<bool()> make;
        const char* reason;
    } cases[] = {
        {"a link to /dev/zero", [&] { return QFile::link(u"/dev/zero"_s, file); },
         "Display.ini 不是普通文件"},
        {"a FIFO", [&] { return ::mkfifo(QFile::encodeName(file).constData(), 0600) == 0; },
         "Display.ini 不是普通文件"},
        {"a folder", [&] { return QDir().mkdir(file); }, "Display.ini 不是普通文件"},
        {"100 KiB of settings",
         [&] {
             QFile f(file);
             return f.open(QIODevice::WriteOnly) &&
                    f.write("[Display]\r\nEnabled=1\r\n" + QByteArray(100 * 1024, ';')) > 0;
         },
         "Display.ini 超过64KB"},
        {"garbage",
         [&] {
             QFile f(file);
             return f.open(QIODevice::WriteOnly) &&
                    f.write(QByteArray("\x00\xff\x01 Enabled=1", 13)) > 0;
         },
         "Display.ini 没有[Display]段"},
        {"a short key",
         [&] {
             store(u"Enabled"_s, u"1"_s);
             store(u"Key"_s, u"123456789012345"_s);
             return true;
         },
         "访问密钥少于16个字符"},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(plant(c.make)) << c.what;
        const DisplaySettings s = loadDisplaySettings(home.appDir());
        EXPECT_FALSE(s.enabled) << c.what;
        EXPECT_EQ(s.offReason, QString::fromUtf8(c.reason)) << c.what;
        EXPECT_FALSE(s.problems.isEmpty()) << c.what << ": nothing said on standard error";
        // Removes the folder case; for the other cases rmdir fails and does nothing.
        QDir().rmdir(file);
    }
    QFile::remove(file);
    // A key shorter than 16 characters keeps the display off even when it comes from the
    // environment.
    qputenv("COOKHUB_DISPLAY_LISTEN", "127.0.0.1:0");
    qputenv("COOKHUB_DISPLAY_KEY", "short");
    EXPECT_FALSE(loadDisplaySettings(home.appDir()).enabled) << "a short key from outside too";
}

TEST_F(DisplaySettingsTest, AKeyFileReadableByOthersIsMadeTheOwnersOnly) {
    store(u"Enabled"_s, u"1"_s);
    store(u"Key"_s, u"a key the installer typed in"_s);
    const QString file = displaySettingsFile(home.appDir());
    // Group and other read are granted first. The load must drop them and report one problem; on
    // Unix Qt reports the owner's bits as the user's bits too.
    ASSERT_TRUE(QFile::setPermissions(
        file, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther));
    const DisplaySettings s = loadDisplaySettings(home.appDir());
    EXPECT_TRUE(s.enabled);
    EXPECT_EQ(s.problems.size(), 1);
    EXPECT_EQ(QFile::permissions(file),
              QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);
}

TEST_F(DisplaySettingsTest, KeysOfABumpBarAreReadPerStation) {
    store(u"Enabled"_s, u"1"_s);
    const QString file = displaySettingsFile(home.appDir());
    // Values are comma lists with spaces trimmed. Space and Comma become the characters
    // themselves, a ".3" suffix limits a key to station 3, and an unknown action adds one problem.
    WriteIniString(file, u"Keys"_s, u"Bump"_s, u"Enter, Space"_s);
    WriteIniString(file, u"Keys"_s, u"Recall.3"_s, u"F2,Comma"_s);
    WriteIniString(file, u"Keys"_s, u"Launch"_s, u"q"_s);
    const DisplaySettings s = loadDisplaySettings(home.appDir());
    EXPECT_EQ(s.keysFor(1)[u"bump"_s], (QStringList{u"Enter"_s, u" "_s}));
    EXPECT_EQ(s.keysFor(3)[u"recall"_s], (QStringList{u"F2"_s, u","_s}));
    EXPECT_EQ(s.keysFor(1)[u"recall"_s], defaultKeyMap()[u"recall"_s]);
    EXPECT_EQ(s.problems.size(), 1) << "Launch is no action";
}

// The frames a page may send, read off bytes: masks, limits, fragments and UTF-8.
TEST(WebSocketFrames, AClientsFramesAreReadWithinTheRules) {
    // Builds a client frame: the first byte, the mask bit with a 7-bit length (so payloads under
    // 126 bytes only), the mask, then the payload XORed with it.
    const auto masked = [](quint8 first, const QByteArray& payload) {
        QByteArray frame(1, char(first));
        frame.append(char(0x80 | payload.size()));
        const QByteArray mask("\x11\x22\x33\x44", 4);
        frame.append(mask);
        for (qsizetype i = 0; i < payload.size(); ++i) frame.append(char(payload[i] ^ mask[i % 4]));
        return frame;
    };
    using Kind = WebSocketEvent::Kind;
    const struct {
        const char* what;
        QByteArray bytes;
        Kind kind;
        quint16 code;
        QByteArray payload;
    } cases[] = {
        {"text", masked(0x81, "{}"), Kind::Text, 0, "{}"},
        {"fragments around a ping", masked(0x01, "ab") + masked(0x89, "p") + masked(0x80, "cd"),
         Kind::Ping, 0, "p"},
        {"unmasked", QByteArray("\x81\x02{}", 4), Kind::Fail, 1002, {}},
        {"reserved bit", masked(0xC1, "{}"), Kind::Fail, 1002, {}},
        {"unknown opcode", masked(0x83, "{}"), Kind::Fail, 1002, {}},
        {"continuation first", masked(0x80, "{}"), Kind::Fail, 1002, {}},
        {"fragmented ping", masked(0x09, "p"), Kind::Fail, 1002, {}},
        {"bad UTF-8", masked(0x81, "\xff\xfe"), Kind::Fail, 1007, {}},
        {"a close of one byte", masked(0x88, "x"), Kind::Fail, 1002, {}},
        {"a close", masked(0x88, QByteArray("\x03\xe8ok", 4)), Kind::Close, 1000, "ok"},
        // Only the header of a 1 GiB frame: refused before a byte of it is held.
        {"too big",
         QByteArray("\x81\xff\x00\x00\x00\x00\x40\x00\x00\x00", 10),
         Kind::Fail,
         1009,
         {}},
    };
    for (const auto& c : cases) {
        // Each case gets a fresh reader with a 4096-byte limit, and only its first event is
        // checked.
        WebSocketReader reader(4096);
        reader.append(c.bytes);
        const std::optional<WebSocketEvent> event = reader.next();
        ASSERT_TRUE(event) << c.what;
        EXPECT_EQ(event->kind, c.kind) << c.what;
        EXPECT_EQ(event->code, c.code) << c.what;
        EXPECT_EQ(event->payload, c.payload) << c.what;
    }
    WebSocketReader fragments(4096);
    fragments.append(masked(0x01, "ab") + masked(0x89, "p") + masked(0x80, "cd"));
    fragments.next();  // the ping between the fragments
    // After the ping, the next event is the two fragments joined into one text.
    const std::optional<WebSocketEvent> joined = fragments.next();
    ASSERT_TRUE(joined);
    EXPECT_EQ(joined->payload, "abcd");
    EXPECT_EQ(webSocketAccept("dGhlIHNhbXBsZSBub25jZQ=="), "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=");
}

TEST(DisplaySchema, SqlServerStatementsAreGuardedAndNameTheTable) {
    // Eleven statements, each guarded by "if not exists" so that running them again on an existing
    // database changes nothing.
    const QStringList statements = SqlDialect::sqlServer().displayTables();
    ASSERT_EQ(statements.size(), 11);
    for (const QString& s : statements)
        EXPECT_TRUE(s.trimmed().startsWith(u"if not exists"_s)) << s.toStdString();
    EXPECT_TRUE(statements[0].contains(u"CREATE TABLE [Pos_u_PrintDishBump]"_s));
    for (const char* column : {"[PrintId] [varchar] (50)", "[BumpNo] [int]", "[Station]",
                               "[BumpTime] [datetime]", "PRIMARY KEY"})
        EXPECT_TRUE(statements[0].contains(QString::fromLatin1(column))) << column;
    EXPECT_TRUE(statements[1].contains(u"on [Pos_u_PrintDishBump] ([Station], [BumpNo])"_s));
    EXPECT_TRUE(statements[2].contains(u"CREATE TABLE [Pos_u_PrintDishRecall]"_s));
    EXPECT_TRUE(statements[3].contains(u"on [Pos_u_PrintDishRecall] ([Station], [RecallTime])"_s));
    EXPECT_TRUE(statements[4].contains(u"CREATE TABLE [Pos_u_PrintDishLineBump]"_s));
    EXPECT_TRUE(statements[6].contains(u"CREATE TABLE [Pos_u_PrintDishServed]"_s));
    EXPECT_TRUE(statements[9].contains(u"on [Pos_u_PrintDish] ([PrintTime])"_s));
    EXPECT_TRUE(statements[10].contains(u"on [Pos_u_PrintDish] ([vch_Name], [PrintTime])"_s));
}

}  // namespace
}  // namespace cookhub::display
