// Speed of service on a real POS file (directly, or through the SQL Server test server
// over it): the range an address asks for, the percentiles, and the figures, JSON and
// CSV of tickets with known queue and bump times, bumped and recalled through the
// display's own calls. Each test has its own temporary POS file and touches nothing
// else.
#include "kitchen_board.h"
#include "service_stats.h"
#include "test_support/display_test_support.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

using namespace Qt::StringLiterals;

namespace cookhub::display {
namespace {

using test::queueTicket;

// Every accepted case uses the same now, 13:00 on 11 December, and only a close before now and
// within the day before moves the start.
TEST(StatsRange, AddressesAndTheBusinessDay) {
    const QDateTime now(QDate(2026, 12, 11), QTime(13, 0));
    const QDateTime lastNight(QDate(2026, 12, 10), QTime(23, 30));
    const QDateTime midnight(QDate(2026, 12, 11), QTime(0, 0));
    const QDateTime tomorrow(QDate(2026, 12, 12), QTime(0, 0));
    auto at = [](QDate day) { return QDateTime(day, QTime(0, 0)); };
    struct Case {
        const char* what;
        QString from, to;
        QDateTime lastClose;
        QDateTime start, end;
        QDate shownFrom, shownTo;
    };
    const QString none;
    // Last night's 23:30 close gives a range from that close to midnight ending the 11th, shown as
    // the 10th to the 11th; an absent, two-day-old or future close falls back to today's midnight.
    // Given dates make a half-open range that ends at midnight after the last day. 1 January to 1
    // April 2024, a leap year, is 31 + 29 + 31 + 1 = 92 days counted inclusively, the longest
    // accepted.
    const std::vector<Case> cases{
        {"default after last night's close", none, none, lastNight, lastNight, tomorrow,
         QDate(2026, 12, 10), QDate(2026, 12, 11)},
        {"default without a close", none, none, QDateTime(), midnight, tomorrow, now.date(),
         now.date()},
        {"a close two days old is not today's", none, none, lastNight.addDays(-2), midnight,
         tomorrow, now.date(), now.date()},
        {"a close after now (a clock set wrong)", none, none, now.addSecs(60), midnight, tomorrow,
         now.date(), now.date()},
        {"one day", u"2026-12-01"_s, u"2026-12-01"_s, lastNight, at(QDate(2026, 12, 1)),
         at(QDate(2026, 12, 2)), QDate(2026, 12, 1), QDate(2026, 12, 1)},
        {"from alone is that day", u"2026-12-01"_s, none, QDateTime(), at(QDate(2026, 12, 1)),
         at(QDate(2026, 12, 2)), QDate(2026, 12, 1), QDate(2026, 12, 1)},
        {"to alone is that day", none, u"2026-12-03"_s, QDateTime(), at(QDate(2026, 12, 3)),
         at(QDate(2026, 12, 4)), QDate(2026, 12, 3), QDate(2026, 12, 3)},
        {"92 days", u"2024-01-01"_s, u"2024-04-01"_s, QDateTime(), at(QDate(2024, 1, 1)),
         at(QDate(2024, 4, 2)), QDate(2024, 1, 1), QDate(2024, 4, 1)},
    };
    for (const Case& c : cases) {
        QString error;
        const std::optional<StatsRange> range =
            parseStatsRange(c.from, c.to, now, c.lastClose, &error);
        ASSERT_TRUE(range) << c.what << ": " << error.toStdString();
        EXPECT_EQ(range->start, c.start) << c.what;
        EXPECT_EQ(range->end, c.end) << c.what;
        EXPECT_EQ(range->from, c.shownFrom) << c.what;
        EXPECT_EQ(range->to, c.shownTo) << c.what;
        // Only the default, with neither date given, is a business day; any given date, even
        // alone, makes a calendar range.
        EXPECT_EQ(range->businessDay, c.from.isEmpty() && c.to.isEmpty()) << c.what;
    }

    struct Refused {
        const char* what;
        QString from, to, error;
    };
    const QString notADate = u" is not a date of the form yyyy-MM-dd"_s;
    // The same inclusive count applies: ending on 2 April makes 93 days.
    const std::vector<Refused> refused{
        {"93 days", u"2024-01-01"_s, u"2024-04-02"_s, u"the range is longer than 92 days"_s},
        {"to before from", u"2026-12-02"_s, u"2026-12-01"_s, u"to is before from"_s},
        {"no leading zero", u"2026-12-1"_s, u"2026-12-01"_s, u"from"_s + notADate},
        {"no such day", u"2026-12-01"_s, u"2026-02-30"_s, u"to"_s + notADate},
        {"words", u"yesterday"_s, none, u"from"_s + notADate},
        {"markup", none, u"<script>"_s, u"to"_s + notADate},
        {"the POS's zero date", u"1899-12-30"_s, u"2026-12-01"_s, u"from"_s + notADate},
        {"a time after the date", u"2026-12-01 00:00"_s, none, u"from"_s + notADate},
    };
    for (const Refused& c : refused) {
        QString error;
        // Refused input is checked with no close given. The message names the field that failed,
        // from or to, and must match exactly, so a change to a message changes these cases.
        EXPECT_FALSE(parseStatsRange(c.from, c.to, now, {}, &error)) << c.what;
        EXPECT_EQ(error, c.error) << c.what;
    }
}

// The inputs are in seconds and are multiplied into milliseconds for summarise, which reports
// seconds. The median averages the two middle values for an even count ({30, 90} gives 60). The
// 90th percentile expectations fit the nearest rank ceil(0.9 × n): the 9th of ten is 9, the 10th
// of eleven is 10, the 4th of four is 901. An empty list gives no figures at all, not zero.
TEST(StatsFigures, MedianNinetiethPercentileAndTheLimits) {
    struct Case {
        std::vector<qint64> seconds;
        std::optional<double> median, p90;
        int afterAmber, afterRed;  // amber 8 minutes, red 15
    };
    std::vector<qint64> oneToTen;
    for (qint64 i = 1; i <= 10; ++i) oneToTen.push_back(i);
    std::vector<qint64> oneToEleven = oneToTen;
    oneToEleven.push_back(11);
    const std::vector<Case> cases{
        {{}, std::nullopt, std::nullopt, 0, 0},
        {{42}, 42, 42, 0, 0},
        {{90, 30}, 60, 90, 0, 0},
        {oneToTen, 5.5, 9, 0, 0},
        {oneToEleven, 6, 10, 0, 0},
        // Exactly at a limit is not after it.
        {{480, 481, 900, 901}, 690.5, 901, 3, 1},
        {{3600, 0, 0}, 0, 3600, 1, 1},
    };
    for (const Case& c : cases) {
        std::vector<qint64> ms;
        for (qint64 s : c.seconds) ms.push_back(s * 1000);
        StatsFigures figures;
        // The limits are passed in minutes, 8 and 15, so the seconds compared are 480 and 900;
        // {3600, 0, 0} sorts to 0, 0, 3600, giving median 0, 90th percentile 3600 and one ticket
        // past both limits.
        summarise(ms, 8, 15, &figures);
        const std::string what = ::testing::PrintToString(c.seconds);
        EXPECT_EQ(figures.bumped, int(c.seconds.size())) << what;
        EXPECT_EQ(figures.medianSeconds, c.median) << what;
        EXPECT_EQ(figures.p90Seconds, c.p90) << what;
        EXPECT_EQ(figures.afterAmber, c.afterAmber) << what;
        EXPECT_EQ(figures.afterRed, c.afterRed) << what;
    }
}

// Each test gets its own POS file under the given name. Tickets are queued with fileDb and read
// and bumped with db. Every board is made fresh with a 120-minute look-back, so a bump succeeds
// only for a ticket queued within the two hours before its bump time.
class ServiceStatsTest : public test::QueueTest {
  protected:
    ServiceStatsTest() : QueueTest(u"display-stats"_s) {}
    // Every date falls in December 2026; day is the day of the month.
    QDateTime at(int day, int hour, int minute, int second = 0) const {
        return QDateTime(QDate(2026, 12, day), QTime(hour, minute, second));
    }
    // A ticket of `station` queued at `queued`; bumped at `bumped` through the board,
    // as a screen bumps it, when that is given.
    QString ticket(const QString& station, const QDateTime& queued, const QDateTime& bumped = {},
                   const QString& isPrint = u"Y"_s) {
        // An empty isPrint gives a ticket that the figures leave out, as kitchenDays uses it.
        const QString id =
            queueTicket(fileDb, queued, {.station = station, .minutesAgo = 0, .isPrint = isPrint});
        if (bumped.isValid()) {
            // The bump time is passed as the board's now, so the look-back is measured back from
            // the bump, not from the test's clock.
            EXPECT_TRUE(KitchenBoard(db, 120).bump(stationNamed(station), id, bumped));
        }
        return id;
    }
    Station stationNamed(const QString& name) {
        for (const Station& s : KitchenBoard(db, 120).stations())
            if (s.name == name)
                return s;
        // A missing station fails the test but returns an empty Station, so the caller goes on and
        // its own expectations fail as well.
        ADD_FAILURE() << "no station " << name.toStdString();
        return {};
    }
    // Two days of the hot kitchen and one ticket of the cold kitchen, at known times.
    void kitchenDays() {
        const QString hot = u"热菜"_s;
        // Hour 11 of the 10th holds 300, 600 and 1020 seconds bumped, one ticket open and one
        // unprinted: 4 tickets and 3 bumped in the CSV.
        ticket(hot, at(10, 11, 5), at(10, 11, 10));   // 300 s
        ticket(hot, at(10, 11, 20), at(10, 11, 30));  // 600 s: after amber
        ticket(hot, at(10, 11, 40), at(10, 11, 57));  // 1020 s: after red
        ticket(hot, at(10, 11, 50));                  // not bumped
        ticket(hot, at(10, 11, 30), {}, {});          // still being written: not counted
        // Bumped, recalled, bumped again: its last bump counts, the recall in its hour.
        const QString again = ticket(hot, at(10, 12, 10), at(10, 12, 12));
        ASSERT_TRUE(KitchenBoard(db, 120).recall(stationNamed(hot), at(10, 12, 13)));
        // Queued 12:10, bumped 12:12, recalled 12:13 and bumped again at 12:14:30: 270 seconds,
        // with one recall in hour 12.
        ASSERT_TRUE(KitchenBoard(db, 120).bump(stationNamed(hot), again, at(10, 12, 14, 30)));
        ticket(hot, at(11, 9, 0), at(11, 9, 8));            // 480 s: at amber, not after
        // Queued one second before midnight on the 9th: outside the given range of the 10th to the
        // 11th, but inside a business day that starts at a 23:30 close on the 9th, counted in hour
        // 23 with 181 seconds.
        ticket(hot, at(9, 23, 59, 59), at(10, 0, 3));       // the evening before
        ticket(u"凉菜"_s, at(10, 11, 15), at(10, 11, 16));  // 60 s
        // A third station with no tickets and a name holding '=', a comma and a double quote, to
        // show how the CSV writes such a name and that an empty station still gets a total row.
        QSqlQuery station(fileDb);
        ASSERT_TRUE(station.prepare(
            u"insert into pos_bt_dish_cookprint (int_id, vch_name, vch_printer1) values (3, ?, '')"_s));
        station.addBindValue(u"=面,点\"间"_s);
        ASSERT_TRUE(station.exec());
    }
};

TEST_F(ServiceStatsTest, FiguresPerStationAndHourFromKnownBumpTimes) {
    kitchenDays();
    QString error;
    // A given range, so businessDay is false and no close matters.
    const StatsRange range =
        parseStatsRange(u"2026-12-10"_s, u"2026-12-11"_s, at(11, 13, 0), {}, &error).value();
    const ServiceStats stats = readServiceStats(db, range, 8, 15);

    // The spreadsheet's figures, whole.
    const QByteArray csv = statsCsv(stats);
    // The file starts with three fixed bytes, which the comparison below skips with mid(3).
    ASSERT_TRUE(csv.startsWith("\xEF\xBB\xBF"));
    // Rows run station by station in id order, each station's hours in date and hour order and
    // then its total. Hot hour 11: the median of 300, 600, 1020 is 600, 2 of 3 past amber is
    // 66.7%, 1 of 3 past red 33.3%. The hot total over 270, 300, 480, 600, 1020 has median 480 and
    // 2 of 5 = 40.0%. The empty station's name is quoted with its quote doubled and an apostrophe
    // before the '=', and its figures are left blank.
    EXPECT_EQ(QString::fromUtf8(csv.mid(3)),
              u"档口,日期,小时,单数,已完成,中位数秒,90%秒,超黄灯比例,超红灯比例,撤销次数\r\n"
              "热菜,2026-12-10,11,4,3,600,1020,66.7%,33.3%,0\r\n"
              "热菜,2026-12-10,12,1,1,270,270,0.0%,0.0%,1\r\n"
              "热菜,2026-12-11,9,1,1,480,480,0.0%,0.0%,0\r\n"
              "热菜,合计,合计,6,5,480,1020,40.0%,20.0%,1\r\n"
              "凉菜,2026-12-10,11,1,1,60,60,0.0%,0.0%,0\r\n"
              "凉菜,合计,合计,1,1,60,60,0.0%,0.0%,0\r\n"
              "\"'=面,点\"\"间\",合计,合计,0,0,,,,,0\r\n"_s);

    const QJsonObject json = QJsonDocument::fromJson(statsJson(stats)).object();
    EXPECT_EQ(json[u"from"_s].toString(), u"2026-12-10"_s);
    EXPECT_EQ(json[u"to"_s].toString(), u"2026-12-11"_s);
    EXPECT_EQ(json[u"amberMinutes"_s].toInt(), 8);
    const QJsonArray stations = json[u"stations"_s].toArray();
    ASSERT_EQ(stations.size(), 3);
    const QJsonObject hot = stations[0].toObject();
    EXPECT_EQ(hot[u"name"_s].toString(), u"热菜"_s);
    // Every station has 24 hour entries indexed by hour, whether or not it had tickets then.
    ASSERT_EQ(hot[u"hours"_s].toArray().size(), 24);
    const QJsonObject eleven = hot[u"hours"_s].toArray()[11].toObject();
    EXPECT_EQ(eleven[u"hour"_s].toInt(), 11);
    EXPECT_EQ(eleven[u"tickets"_s].toInt(), 4);
    EXPECT_EQ(eleven[u"medianSeconds"_s].toDouble(), 600);
    EXPECT_EQ(eleven[u"p90Seconds"_s].toDouble(), 1020);
    // Shares are fractions rounded to three places: 2/3 becomes 0.667, where the CSV shows 66.7%.
    EXPECT_EQ(eleven[u"amberShare"_s].toDouble(), 0.667);
    EXPECT_EQ(hot[u"total"_s][u"recalls"_s].toInt(), 1);
    // The empty station's median is JSON null, matching its blank CSV field.
    EXPECT_TRUE(stations[2][u"total"_s][u"medianSeconds"_s].isNull());
    // The week: both days, every station together.
    const QJsonObject week = json[u"week"_s].toObject();
    EXPECT_EQ(week[u"days"_s].toArray(), (QJsonArray{u"2026-12-10"_s, u"2026-12-11"_s}));
    // The week's hours are indexed [day][hour] and pool every station. Day 0, hour 11 holds the
    // four hot tickets and the cold one, and the bumped times 60, 300, 600, 1020 have median (300
    // + 600) / 2 = 450.
    const QJsonObject cell = week[u"hours"_s][0][11].toObject();
    EXPECT_EQ(cell[u"tickets"_s].toInt(), 5);
    EXPECT_EQ(cell[u"medianSeconds"_s].toDouble(), 450);  // 60, 300, 600, 1020
    EXPECT_EQ(week[u"hours"_s][1][9][u"tickets"_s].toInt(), 1);
}

// lastDayClose returns the end of the close row, 23:30 on the 9th. With now at 13:00 on the 10th,
// the default range runs from that close to midnight ending the 10th. So the 11th's ticket is out
// and the 23:59:59 ticket is in: the five tickets of the 10th plus that one make six.
TEST_F(ServiceStatsTest, TheDefaultIsTheBusinessDaySinceTheLastClose) {
    kitchenDays();
    QSqlQuery close(fileDb);
    ASSERT_TRUE(
        close.exec(u"insert into pos_u_day_sumup (dt_begin, dt_end) values ('2026-12-09 09:00:00', "
                   "'2026-12-09 23:30:00')"_s));
    const QDateTime lastClose = lastDayClose(db);
    EXPECT_EQ(lastClose, at(9, 23, 30));
    const StatsRange range = parseStatsRange({}, {}, at(10, 13, 0), lastClose, nullptr).value();
    const ServiceStats stats = readServiceStats(db, range, 8, 15);
    ASSERT_EQ(stats.stations.size(), 3u);
    // The evening before's ticket came after the close: it is today's.
    EXPECT_EQ(stats.stations[0].total.tickets, 6);
    EXPECT_EQ(stats.stations[0].byHour[23].tickets, 1);
    EXPECT_EQ(stats.stations[0].byHour[23].medianSeconds, 181);
    // The week's days run from the close's date, the 9th, to the 10th.
    EXPECT_EQ(stats.weekDays, (std::vector<QDate>{QDate(2026, 12, 9), QDate(2026, 12, 10)}));
}

}  // namespace
}  // namespace cookhub::display
