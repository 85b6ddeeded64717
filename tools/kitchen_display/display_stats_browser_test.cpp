// The speed-of-service page in a real browser: the cookhub program on the demo's POS file
// with its display on, tickets with known queue and bump times (and a recall) written
// into the POS file, and the stats page in headless Chromium drawing its own SVG: a bar
// per busy hour of each station, the median, the week's grid, the totals. Everything
// talks to 127.0.0.1 only; nothing here changes the program or its page.
#include "display_installation.h"
#include "headless_browser.h"
#include "wait_for.h"

#include <QCoreApplication>
#include <QDate>
#include <QDeadlineTimer>
#include <QSqlQuery>
#include <QThread>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using kitchen_display::Cookhub;
using kitchen_display::Home;

namespace {

const QString kKey = u"stats k3y+/&=%?# of the pass"_s;  // every character a query must escape

class KitchenDisplayStatsBrowser : public ::testing::Test {
  protected:
    void SetUp() override {
        const QString prepared = home.prepare();
        ASSERT_EQ(prepared, u""_s) << prepared.toStdString();
        ASSERT_TRUE(cookhub.start()) << cookhub.error().toStdString();
        ASSERT_TRUE(home.waitForQueue(90000)) << logs();
        // The bump table is made by the program's schema step at start.
        ASSERT_TRUE(test_support::waitFor(
            [&] {
                return QSqlQuery(home.database())
                    .exec(u"select count(*) from Pos_u_PrintDishBump"_s);
            },
            std::chrono::seconds(60), [] { QThread::msleep(100); }))
            << "no bump table" << logs();
        ASSERT_TRUE(chromium.start())
            << "the browser test needs Chromium: " << chromium.error().toStdString();
    }

    std::string logs() const {
        return (u"\ncookhub:\n"_s + cookhub.log() + u"\nchromium:\n"_s + chromium.log())
            .toStdString();
    }

    QString at(int hour, int minute) const {
        return QDateTime(day, QTime(hour, minute)).toString(u"yyyy-MM-dd hh:mm:ss"_s);
    }

    // A printed ticket of `station` queued at `queued`, bumped at `bumped` when given.
    void ticket(const QString& station, const QString& queued, const QString& bumped = {}) {
        const QString id = u"{STATS-%1}"_s.arg(++serial);
        QString error;
        ASSERT_TRUE(home.exec(
            u"insert into Pos_u_PrintDish (PrintId, PrintTime, PrintName, TableNo, Title, BillNo, "
            "IsPrint, vch_operator, vch_Name) values ('%1', '%2', 'p', 'A01|大厅1号', '点菜单', "
            "'S%3', 'Y', '小王', '%4')"_s.arg(id, queued)
                .arg(serial)
                .arg(station),
            &error))
            << error.toStdString();
        if (!bumped.isEmpty()) {
            ASSERT_TRUE(
                home.exec(u"insert into Pos_u_PrintDishBump (PrintId, BumpNo, Station, "
                          "BumpTime) values ('%1', %2, '%3', '%4')"_s.arg(id)
                              .arg(serial)
                              .arg(station, bumped),
                          &error))
                << error.toStdString();
        }
    }

    QString statsUrl(const QString& from, const QString& to) const {
        return u"%1/stats?key=%2&from=%3&to=%4"_s.arg(cookhub.origin(), cookhub.urlKey(), from, to);
    }

    Home home;
    Cookhub cookhub{home, kKey};
    browser::HeadlessBrowser chromium;
    const QDate day = QDate::currentDate().addDays(-2);
    int serial = 0;
};

TEST_F(KitchenDisplayStatsBrowser, ThePageDrawsBarsFromKnownBumpTimes) {
    const QString hot = u"热菜厨房"_s;
    ticket(hot, at(11, 5), at(11, 10));   // 5 minutes
    ticket(hot, at(11, 20), at(11, 30));  // 10: after amber (8)
    ticket(hot, at(11, 40), at(11, 57));  // 17: after red (15)
    ticket(hot, at(12, 10), at(12, 12));
    ticket(hot, at(12, 20));  // not bumped
    ticket(u"凉菜间"_s, at(11, 15), at(11, 16));
    QString error;
    ASSERT_TRUE(
        home.exec(u"insert into Pos_u_PrintDishRecall (PrintId, BumpNo, Station, "
                  "BumpTime, RecallTime) values ('{STATS-4}', 4, '%1', '%2', '%3')"_s.arg(
                      hot, at(12, 11), at(12, 11)),
                  &error))
        << error.toStdString();
    // Markup in a station's name stays text.
    ASSERT_TRUE(home.exec(
        u"update pos_bt_dish_cookprint set vch_name = '<b id=\"injected\">传菜口</b>' where int_id = 7"_s,
        &error));

    const QString date = day.toString(u"yyyy-MM-dd"_s);
    const QString page = chromium.openPage(statsUrl(date, date), 1280, 1600);
    ASSERT_FALSE(page.isEmpty()) << chromium.error().toStdString();
    ASSERT_TRUE(chromium.waitFor(page, u"document.body.classList.contains('is-drawn')"_s, 60000))
        << chromium.evaluate(page, u"document.getElementById('status').textContent"_s)
               .toString()
               .toStdString()
        << logs();

    auto js = [&](const QString& expression) { return chromium.evaluate(page, expression); };
    const QString hotChart = u"document.querySelector('[data-station=\"热菜厨房\"] svg')"_s;
    // A bar per busy hour, its height the hour's tickets.
    EXPECT_EQ(js(u"Array.from(%1.querySelectorAll('rect.bar-rect')).map(r => r.dataset.hour + "
                 "':' + r.dataset.tickets).join(',')"_s.arg(hotChart))
                  .toString(),
              u"11:3,12:2"_s);
    const double ratio = js(u"(() => { const b = %1.querySelectorAll('rect.bar-rect'); return "
                            "b[0].getBBox().height / b[1].getBBox().height; })()"_s.arg(hotChart))
                             .toDouble();
    EXPECT_NEAR(ratio, 1.5, 0.01);
    // The median of 11 o'clock (5, 10, 17 minutes), drawn over the bars, in red's colour
    // only when past red.
    EXPECT_EQ(js(u"%1.querySelector('circle.median-dot[data-hour=\"11\"]').dataset.median"_s.arg(
                     hotChart))
                  .toString(),
              u"600"_s);
    EXPECT_EQ(
        js(u"%1.querySelector('circle.median-dot[data-hour=\"11\"]').getAttribute('class')"_s.arg(
               hotChart))
            .toString(),
        u"median-dot is-amber"_s);
    EXPECT_EQ(js(u"%1.querySelectorAll('line.limit').length"_s.arg(hotChart)).toInt(), 2);
    // Stations without tickets say so instead of drawing.
    EXPECT_EQ(
        js(u"document.querySelector('[data-station=\"面点间\"] svg') === null && "
           "document.querySelector('[data-station=\"面点间\"]').textContent.includes('没有单')"_s)
            .toBool(),
        true);
    // The totals and the week's grid: every station together.
    EXPECT_EQ(js(u"Array.from(document.querySelectorAll('#totals tbody tr')).find(r => "
                 "r.cells[0].textContent === '热菜厨房').textContent"_s)
                  .toString(),
              u"热菜厨房547分30秒17分0秒50.0%25.0%1"_s);
    EXPECT_EQ(js(u"document.querySelector('#week rect[data-day=\"%1\"][data-hour=\"11\"]')"
                 ".dataset.tickets"_s.arg(date))
                  .toString(),
              u"4"_s);
    EXPECT_EQ(
        js(u"document.querySelector('#csv').getAttribute('href').includes('from=%1&to=%1')"_s.arg(
               date))
            .toBool(),
        true);
    EXPECT_TRUE(js(u"document.getElementById('injected') === null && "
                   "document.querySelector('[data-station^=\"<b\"] h3').textContent === "
                   "'<b id=\"injected\">传菜口</b>'"_s)
                    .toBool());

    // A range the server refuses is said, not drawn.
    ASSERT_TRUE(chromium.navigate(page, statsUrl(date, day.addDays(-1).toString(u"yyyy-MM-dd"_s))));
    EXPECT_TRUE(chromium.waitFor(
        page, u"document.getElementById('status').textContent === '查询失败：to is before from'"_s,
        30000))
        << chromium.evaluate(page, u"document.getElementById('status').textContent"_s)
               .toString()
               .toStdString();
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
