/*
 * Checks ticket titles and order intake against a database set up by the engine fixture. Each
 * intake test writes stations, routing rows and order lines, runs one or more passes, then
 * compares the queued tickets, their dish lines and the dish marks with what it expects. The
 * table-driven tests empty the order, queue and routing tables before each case, so no case sees
 * another's rows. The last test reads SQLite query plans to check which index the statements an
 * idle service repeats use.
 */
#include "engine/day_counts.h"
#include "engine/ticket_title.h"
#include "platform/sql_dialect.h"
#include "test_support/engine_fixture.h"

#include <QSqlQuery>

using namespace Qt::StringLiterals;
using namespace cookhub;
using namespace cookhub::test;

namespace {

// Each row pairs a line's letter and a base title with the title TicketTitle must give. The letter
// may replace the base title, keep it (T on an order ticket, an empty letter on an output ticket)
// or count for nothing (lowercase "h"). The take-away base changes what B and N give.
TEST(TicketTitles, FollowTheLetterAndTheBaseTitle) {
    const QString takeAway = kOrderTicket + kTakeAwaySuffix;
    const struct {
        const char16_t* letter;
        QString base;
        const char16_t* title;
    } cases[] = {
        {u"H", kOrderTicket, u"催菜单"},     {u"H", kOutputTicket, u"出品单"},
        {u"S", kOrderTicket, u"特别要求单"}, {u"S", kOutputTicket, u"菜品转台出品单"},
        {u"G", kOrderTicket, u"叫起单"},     {u"G", kOutputTicket, u"叫起出品单"},
        {u"J", kOrderTicket, u"即起单"},     {u"J", kOutputTicket, u"即起出品单"},
        {u"B", kOrderTicket, u"退菜单"},     {u"B", takeAway, u"退菜出品单"},
        {u"T", kOrderTicket, u"点菜单"},     {u"T", kOutputTicket, u"转台出品单"},
        {u"N", takeAway, u"点菜单(外卖)"},   {u"", kOutputTicket, u"出品单"},
        {u"h", kOrderTicket, u"点菜单"},
    };
    // The letter and base title go into the failure message so a failing row can be told apart.
    for (const auto& c : cases)
        EXPECT_EQ(TicketTitle(QString::fromUtf16(c.letter), c.base), QString::fromUtf16(c.title))
            << QString::fromUtf16(c.letter).toStdString() << " " << c.base.toStdString();
}

class IntakeTest : public EngineTest {
  protected:
    void SetUp() override {
        EngineTest::SetUp();
        // Dish number, name, type and series. A1 and A3 share type A and series 1, A2 is type A in
        // series 2, and B1 is type B in series 2, so grouping by series and grouping by type split
        // them differently.
        for (const auto& [no, name, type, series] :
             {std::tuple{u"A1", u"宫保鸡丁", u"A", u"1"},
              std::tuple{u"A2", u"鱼香肉丝", u"A", u"2"}, std::tuple{u"A3", u"水煮鱼", u"A", u"1"},
              std::tuple{u"B1", u"拍黄瓜", u"B", u"2"}})
            dish(QString::fromUtf16(no), QString::fromUtf16(name), QString::fromUtf16(type),
                 QString::fromUtf16(series));
    }

    // Flattens each queued ticket into its title followed by its dish names, in the order
    // tickets() returns them, so a whole pass compares as one value.
    std::vector<QStringList> ticketDishes() {
        std::vector<QStringList> result;
        for (const QueuedTicket& t : tickets())
            result.push_back(QStringList{t.title} + t.dishNames());
        return result;
    }
};

// Four dishes of one bill with types A, B, A, A at a station that groups by type.
TEST_F(IntakeTest, GroupingByTypeKeepsBillsAndLettersApart) {
    // With type grouping the three A dishes share one ticket unless a different bill or letter
    // splits one off. The split-off dish gets a ticket of its own after the B ticket.
    const struct {
        const char* label;
        const char16_t* bills[4];
        const char16_t* flags[4];
        std::vector<QStringList> expected;
    } cases[] = {
        {"one bill",
         {u"B1", u"B1", u"B1", u"B1"},
         {u"N", u"N", u"N", u"N"},
         {{u"点菜单"_s, u"宫保鸡丁"_s, u"水煮鱼"_s, u"鱼香肉丝"_s}, {u"点菜单"_s, u"拍黄瓜"_s}}},
        {"last dish on another bill",
         {u"B1", u"B1", u"B1", u"B2"},
         {u"N", u"N", u"N", u"N"},
         {{u"点菜单"_s, u"宫保鸡丁"_s, u"水煮鱼"_s},
          {u"点菜单"_s, u"拍黄瓜"_s},
          {u"点菜单"_s, u"鱼香肉丝"_s}}},
        {"third dish hurried",
         {u"B1", u"B1", u"B1", u"B1"},
         {u"N", u"N", u"H", u"N"},
         {{u"点菜单"_s, u"宫保鸡丁"_s, u"鱼香肉丝"_s},
          {u"点菜单"_s, u"拍黄瓜"_s},
          {u"催菜单"_s, u"水煮鱼"_s}}},
    };
    // The dishes are ordered in this sequence, so the type-A ticket lists A1, A3, A2: the order of
    // ordering, not of dish number.
    const QString dishes[] = {u"A1"_s, u"B1"_s, u"A3"_s, u"A2"_s};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // Each case starts from empty tables, then recreates station 1 with mode 3 and routes all
        // four dishes to it.
        sql(u"delete from pos_u_orderdish"_s);
        sql(u"delete from Pos_u_PrintDish"_s);
        sql(u"delete from Pos_u_PrintDishChild"_s);
        sql(u"delete from pos_bt_dish_cookprint"_s);
        sql(u"delete from pos_cp_dish_print"_s);
        station(1, u"热菜"_s, 3);
        for (const QString& d : dishes) route(d, 1);
        for (int i = 0; i < 4; ++i) {
            OrderLine line;
            line.dish = dishes[i];
            line.bill = QString::fromUtf16(c.bills[i]);
            line.printFlag = QString::fromUtf16(c.flags[i]);
            order(line);
        }
        runPass(IntakePass::DC);
        EXPECT_EQ(ticketDishes(), c.expected);
    }
}

TEST_F(IntakeTest, ReturnedDishPrefixDependsOnTheGroupingMode) {
    // A returned dish first in its group, then a returned dish joined behind another.
    const struct {
        // A1 and A3 are returned (cancel "Y") and A2 is not. In mode 1 every dish has its own
        // ticket and no prefix shows. In modes 2 and 3 only the first returned dish of a group
        // carries the prefix, and A3 joins behind it without one. In mode 4 both returned dishes
        // carry it.
        int mode;
        std::vector<QStringList> expected;
    } cases[] = {
        {1,
         {{u"点菜单"_s, u"宫保鸡丁"_s}, {u"点菜单"_s, u"水煮鱼"_s}, {u"点菜单"_s, u"鱼香肉丝"_s}}},
        {2, {{u"点菜单"_s, u"(退)宫保鸡丁"_s, u"水煮鱼"_s}, {u"点菜单"_s, u"鱼香肉丝"_s}}},
        {3, {{u"点菜单"_s, u"(退)宫保鸡丁"_s, u"水煮鱼"_s, u"鱼香肉丝"_s}}},
        {4, {{u"点菜单"_s, u"(退)宫保鸡丁"_s, u"(退)水煮鱼"_s, u"鱼香肉丝"_s}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        for (const char16_t* table :
             {u"pos_u_orderdish", u"Pos_u_PrintDish", u"Pos_u_PrintDishChild",
              u"pos_bt_dish_cookprint", u"pos_cp_dish_print"})
            sql(u"delete from "_s + QString::fromUtf16(table));
        station(1, u"热菜"_s, c.mode);
        for (const QString& d : {u"A1"_s, u"A3"_s, u"A2"_s}) route(d, 1);
        OrderLine first{.dish = u"A1"_s, .cancel = u"Y"_s};
        OrderLine joined{.dish = u"A3"_s, .cancel = u"Y"_s};
        OrderLine plain{.dish = u"A2"_s};
        order(first);
        order(joined);
        order(plain);
        runPass(IntakePass::DC);
        EXPECT_EQ(ticketDishes(), c.expected);
    }
}

TEST_F(IntakeTest, TakeAwayFirstLineNamesEveryOrderTicketOfTheStation) {
    // The take-away first line sets the take-away base title for the station's order tickets. The
    // returned line on the other bill then gets the B title that the take-away base gives, and the
    // output pass adds one plain output ticket per dish.
    station(1, u"热菜"_s, 4);
    route(u"A1"_s, 1, 1);
    route(u"B1"_s, 1, 1);
    order({.bill = u"B1"_s, .dish = u"A1"_s, .togo = u"T9"_s});
    order({.bill = u"B2"_s, .table = u"T2"_s, .dish = u"B1"_s, .printFlag = u"B"_s});
    runPass(IntakePass::DC);
    runPass(IntakePass::CP);
    QStringList titles;
    for (const QueuedTicket& t : tickets()) titles << t.title;
    EXPECT_EQ(titles, (QStringList{u"点菜单(外卖)"_s, u"退菜出品单"_s, u"出品单"_s, u"出品单"_s}));
}

TEST_F(IntakeTest, AmountsCountPresentsInGrossOnly) {
    station(1, u"热菜"_s, 4);
    route(u"A1"_s, 1);
    route(u"A2"_s, 1);
    // The gross amount counts the present: 2×30 + 2×5 + 18 = 88. The net amount applies both
    // discounts in turn to the price part only, adds the add-price untouched and leaves the
    // present out: 60×0.9×0.5 + 10 = 37.
    order({.dish = u"A1"_s, .num = 2, .price = 30, .addPrice = 5, .discount = 90, .discount2 = 50});
    order({.dish = u"A2"_s, .num = 1, .price = 18, .present = u"Y"_s});
    runPass(IntakePass::DC);
    const auto t = tickets();
    ASSERT_EQ(t.size(), 1u);
    EXPECT_DOUBLE_EQ(t[0].allMoney, 2 * 30 + 2 * 5 + 18);
    EXPECT_DOUBLE_EQ(t[0].inMoney, (2 * 30 * 90 / 100.0) * 50 / 100.0 + 2 * 5);
}

TEST_F(IntakeTest, RoutingAreaBeforeStationCutoffAndExcludedLines) {
    station(1, u"热菜"_s, 4);
    station(2, u"传菜口"_s, 4);
    sql(u"insert into pos_cp_area_detail values (7, 2, '01')"_s);
    // A1 is reachable both through station 1 and through area 7. The area pass runs first, so the
    // expected ticket for it is at station 2.
    route(u"A1"_s, 1, 0, 7);  // by station and by area: the area pass takes it
    route(u"A2"_s, 1);
    route(u"A3"_s, 1, 1);
    const int area = order({.dish = u"A1"_s});
    // The fixture's look-back falls between these two ages: the 121-minute line stays N and the
    // 119-minute line is taken.
    const int old = order({.dish = u"A2"_s, .minutesAgo = 121});
    const int recent = order({.dish = u"A2"_s, .minutesAgo = 119});
    // The K letter keeps A3 out of both passes: its order mark stays K and its output mark stays
    // N.
    const int excluded = order({.dish = u"A3"_s, .printFlag = u"K"_s});
    runAllPasses();

    const auto t = tickets();
    ASSERT_EQ(t.size(), 2u);
    EXPECT_EQ(t[0].station, u"传菜口"_s);
    EXPECT_EQ(t[0].dishNames(), QStringList{u"宫保鸡丁"_s});
    EXPECT_EQ(t[1].station, u"热菜"_s);
    EXPECT_EQ(t[1].dishNames(), QStringList{u"鱼香肉丝"_s});
    EXPECT_EQ(flag(area), u"Y"_s);
    EXPECT_EQ(flag(recent), u"Y"_s);
    EXPECT_EQ(flag(old), u"N"_s);
    EXPECT_EQ(flag(excluded), u"K"_s);
    EXPECT_EQ(flag(excluded, u"ch_outflag1"_s), u"N"_s) << "no output ticket for a K line either";

    // A longer look-back takes the older line at the next worker's start.
    writeSetting(u"em_notprint_time"_s, u"150"_s);
    worker = makeWorker();
    runPass(IntakePass::DC);
    EXPECT_EQ(tickets().size(), 3u);
    EXPECT_EQ(flag(old), u"Y"_s);
}

// A dish with two routing rows: the first station of the station list takes it, onto
// one line of one ticket, whatever order the arrays are committed in.
TEST_F(IntakeTest, ADishWithTwoRoutingRowsGoesToTheFirstStationOnce) {
    // firstType and secondType are the modes of stations 1 and 2. A1 is routed to both and A2 only
    // to station 2. Station 1 is first in the list, so it takes A1 and station 2 gets A2 alone.
    // Queue order follows the order in which the mode arrays are committed, not the station order.
    const struct {
        int firstType, secondType;
        std::vector<QStringList> expected;  // station, then dish names, in queue order
    } cases[] = {
        // The per-table array is committed before the per-dish one.
        {1, 4, {{u"传菜"_s, u"鱼香肉丝"_s}, {u"热菜"_s, u"宫保鸡丁"_s}}},
        {4, 1, {{u"热菜"_s, u"宫保鸡丁"_s}, {u"传菜"_s, u"鱼香肉丝"_s}}},
        {3, 2, {{u"传菜"_s, u"鱼香肉丝"_s}, {u"热菜"_s, u"宫保鸡丁"_s}}},
    };
    for (const auto& c : cases) {
        // A distinct number per case for the trace, e.g. 14 for modes 1 and 4.
        SCOPED_TRACE(c.firstType * 10 + c.secondType);
        for (const char16_t* table :
             {u"pos_u_orderdish", u"Pos_u_PrintDish", u"Pos_u_PrintDishChild",
              u"pos_bt_dish_cookprint", u"pos_cp_dish_print"})
            sql(u"delete from "_s + QString::fromUtf16(table));
        station(1, u"热菜"_s, c.firstType);
        station(2, u"传菜"_s, c.secondType);
        route(u"A1"_s, 1);
        route(u"A1"_s, 2);  // a second routing row of the same dish
        route(u"A2"_s, 2);
        const int first = order({.dish = u"A1"_s});
        order({.dish = u"A2"_s});
        runPass(IntakePass::DC);
        std::vector<QStringList> queued;
        for (const QueuedTicket& t : tickets())
            queued.push_back(QStringList{t.station} + t.dishNames());
        EXPECT_EQ(queued, c.expected);
        // A1 is marked once, although two routing rows join it.
        EXPECT_EQ(flag(first), u"Y"_s);
    }
}

// Without an order the engine returns rows as its plan finds them: through the POS
// schema's index on the order time, SQLite returns these the other way round.
TEST_F(IntakeTest, TicketsAndLinesFollowTheOrderOfOrdering) {
    station(1, u"热菜"_s, 3);
    station(2, u"凉菜"_s, 1);
    for (const QString& d : {u"A1"_s, u"A3"_s, u"B1"_s, u"A2"_s}) {
        // Each dish gets two routing rows. The CP pass uses the second, at mode-1 station 2, for
        // the one-dish output tickets expected below.
        route(d, 1);
        route(d, 0, 2);
    }
    // Order times run against insertion order: A1 is inserted first but is the newest by time. The
    // expected tickets follow insertion, which is int_flowid order, while a read through the
    // order-time index would return the reverse.
    order({.dish = u"A1"_s, .minutesAgo = 5});
    order({.dish = u"B1"_s, .minutesAgo = 10});
    order({.dish = u"A3"_s, .minutesAgo = 20});
    order({.dish = u"A2"_s, .minutesAgo = 30});
    runPass(IntakePass::DC);
    runPass(IntakePass::CP);
    EXPECT_EQ(ticketDishes(),
              (std::vector<QStringList>{{u"点菜单"_s, u"宫保鸡丁"_s, u"水煮鱼"_s, u"鱼香肉丝"_s},
                                        {u"点菜单"_s, u"拍黄瓜"_s},
                                        {u"出品单"_s, u"宫保鸡丁"_s},
                                        {u"出品单"_s, u"拍黄瓜"_s},
                                        {u"出品单"_s, u"水煮鱼"_s},
                                        {u"出品单"_s, u"鱼香肉丝"_s}}));
}

TEST_F(IntakeTest, StationsWithoutPrintersOrRuleGetNothing) {
    // Station 1 has no printer (fourth argument 0) and station 2 has mode 9, which names no
    // grouping rule.
    station(1, u"无打印机"_s, 4, 0);
    station(2, u"未知分组"_s, 9);
    station(3, u"热菜"_s, 4);
    route(u"A1"_s, 1);
    route(u"A2"_s, 2);
    // Routed to the station without a printer first, and to one that prints.
    route(u"A3"_s, 1);
    route(u"A3"_s, 3);
    const int noPrinter = order({.dish = u"A1"_s});
    const int noRule = order({.dish = u"A2"_s});
    const int twoRoutes = order({.dish = u"A3"_s});
    runPass(IntakePass::DC);
    const auto t = tickets();
    // Only station 3 yields a ticket. A3 lands on it even though station 1 comes earlier in the
    // list and also routes it.
    ASSERT_EQ(t.size(), 1u);
    EXPECT_EQ(t[0].station, u"热菜"_s);
    EXPECT_EQ(t[0].dishNames(), QStringList{u"水煮鱼"_s});
    EXPECT_EQ(childRows(), 1);
    EXPECT_EQ(flag(twoRoutes), u"Y"_s);
    EXPECT_EQ(flag(noPrinter), u"Y"_s) << "taken by intake, as designed, though never printed";
    EXPECT_EQ(flag(noRule), u"N"_s) << "read again in every cycle";
}

// SQLite has no statistics in a POS database: the statements an idle service runs
// every few seconds must still seek their date index rather than walk a year of
// history in key order or through a state every old row shares.
TEST_F(IntakeTest, DateIndexesDriveTheIdleStatementsOnSqlite) {
    // Each case pairs a statement with a plan step that must appear among its steps.
    std::vector<std::pair<QString, QString>> cases;  // statement, step it must take
    for (IntakePass pass : {IntakePass::AreaDC, IntakePass::DC, IntakePass::AreaCP, IntakePass::CP})
        cases.emplace_back(intakeQuery(pass, 1, u"2026-12-11 10:00:00"_s, SqlDialect::sqlite()),
                           u"SEARCH a USING INDEX IX_pos_u_orderdish_operdate (dt_operdate>?)"_s);
    // Both day-count selections must search the queue's dTime index within the given range.
    const QStringList counts = dayCountSelections(SqlDialect::sqlite(), u"2026-12-10 23:00:00"_s,
                                                  u"2026-12-11 12:00:00"_s);
    const QString byTime =
        u"SEARCH Pos_u_PrintDish USING INDEX IX_Pos_u_PrintDish_dTime (dTime>? AND dTime<?)"_s;
    cases.emplace_back(counts[0], byTime);
    cases.emplace_back(counts[1], byTime);
    // The question a worker that wakes on orders asks five times a second.
    cases.emplace_back(
        orderSignatureQuery(u"2026-12-11 10:00:00"_s),
        u"SEARCH pos_u_orderdish USING INDEX IX_pos_u_orderdish_operdate (dt_operdate>?)"_s);
    for (const auto& [statement, step] : cases) {
        SCOPED_TRACE(statement.left(60).toStdString());
        QSqlQuery plan(fileDb);
        // The statement is adapted by the SQLite dialect, as the engine would run it, before
        // EXPLAIN QUERY PLAN. Column 3 of each result row holds that step's text.
        ASSERT_TRUE(plan.exec(SqlDialect::sqlite().adapt(u"explain query plan "_s + statement)));
        QStringList steps;
        while (plan.next()) steps << plan.value(3).toString();
        EXPECT_TRUE(steps.contains(step)) << steps.join(u'\n').toStdString();
    }
}

}  // namespace
