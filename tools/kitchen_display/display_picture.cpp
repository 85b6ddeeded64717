// kitchen-display-picture: the picture of a station's page for the documentation.
//   kitchen-display-picture FILE.png [WIDTHxHEIGHT] [--failover | --crossed | --expo]
// Runs the cookhub program on the demo's POS file with its display on, the hot
// kitchen's network printer simulated out of paper, and a few earlier tickets queued
// minutes ago beside the demo's own orders, so the cards show several kinds and ages;
// then takes the station's page in headless Chromium. With --failover the hot
// kitchen's printer has a backup in [Failover], and the picture waits until the page
// says its tickets print there. With --crossed two dishes are crossed off first; with
// --expo the picture is the expeditor's page, after the hot kitchen bumped its oldest
// card. Everything stays on 127.0.0.1.
#include "display_installation.h"
#include "headless_browser.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QThread>

#include <signal.h>
#include <sys/prctl.h>

#include <cstdio>

using namespace Qt::StringLiterals;

namespace {

int fail(const QString& why) {
    std::fprintf(stderr, "kitchen-display-picture: %s\n", qPrintable(why));
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    const bool failover = args.removeAll(u"--failover"_s) > 0;
    const bool crossed = args.removeAll(u"--crossed"_s) > 0;
    const bool expo = args.removeAll(u"--expo"_s) > 0;
    if (args.isEmpty() || args.size() > 2)
        return std::fprintf(stderr,
                            "usage: kitchen-display-picture FILE.png [WIDTHxHEIGHT] "
                            "[--failover | --crossed | --expo]\n"),
               2;
    int width = 1280, height = 960;
    if (args.size() == 2) {
        const auto size = QRegularExpression(u"^(\\d+)x(\\d+)$"_s).match(args[1]);
        if (!size.hasMatch())
            return fail(u"the size must be WIDTHxHEIGHT"_s);
        width = size.captured(1).toInt();
        height = size.captured(2).toInt();
    }

    kitchen_display::Home home;
    if (const QString prepared = home.prepare(); !prepared.isEmpty())
        return fail(prepared);
    if (failover) {
        QFile settings(home.path() + u"/Reports/Print.ini"_s);
        if (!settings.open(QIODevice::Append) ||
            settings.write("\r\n[Failover]\r\nhot-kitchen=pass\r\n") < 0)
            return fail(u"cannot write the backup printer"_s);
    }

    // The hot kitchen's printer answers, out of paper.
    QProcess printer;
    printer.setProcessChannelMode(QProcess::MergedChannels);
    printer.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    printer.start(QStringLiteral(NETPRINTER_SIM_PROGRAM),
                  {u"--port"_s, u"0"_s, u"--paper"_s, u"out"_s});
    QString address;
    const QDeadlineTimer listening(10000);
    while (address.isEmpty() && !listening.hasExpired()) {
        printer.waitForReadyRead(100);
        const auto match = QRegularExpression(u"netprinter-sim: (127\\.0\\.0\\.1:\\d+)"_s)
                               .match(QString::fromUtf8(printer.peek(4096)));
        if (match.hasMatch())
            address = match.captured(1);
        if (printer.state() == QProcess::NotRunning)
            break;
    }
    if (address.isEmpty())
        return fail(u"the printer simulator did not start"_s);
    QString error;
    if (!home.exec(u"update pos_bt_dish_cookprint set vch_PrinterIp = '%1' where int_id = 1"_s.arg(
                       address),
                   &error))
        return fail(error);

    // The demo's orders wait until the earlier tickets are in, so they queue after them.
    if (!home.exec(u"create table held_orders as select * from pos_u_orderdish;\n"
                   "delete from pos_u_orderdish"_s,
                   &error))
        return fail(error);

    kitchen_display::Cookhub cookhub(home, u"demo-picture-key-0001"_s);
    if (!cookhub.start())
        return fail(cookhub.error());
    const QList<kitchen_display::QueuedTicket> earlier{
        {19,
         u"点菜单"_s,
         u"A06|大厅6号"_s,
         {},
         u"B0090"_s,
         u"服务员小王"_s,
         {{u"1002"_s, u"水煮鱼"_s, u"份"_s, 1, u"多加辣"_s, {}, u"大份"_s},
          {u"1005"_s, u"蜜汁叉烧"_s, u"例"_s, 2, {}, {}, {}}}},
        {11,
         u"转台出品单"_s,
         u"V02|芙蓉厅"_s,
         u"V04|梅花厅"_s,
         u"B0091"_s,
         u"服务员小李"_s,
         {{u"1004"_s, u"白切鸡"_s, u"只"_s, 1, {}, {}, {}}}},
        {9,
         u"即起单"_s,
         u"A02|大厅2号"_s,
         {},
         u"B0092"_s,
         u"收银员小陈"_s,
         {{u"1001"_s, u"宫保鸡丁"_s, u"份"_s, 1, u"不要香菜"_s, {}, u"微辣"_s}}},
    };
    // The queue's tables are there once the program's first cycle has run.
    if (!home.waitForQueue(90000))
        return fail(u"the program made no queue: "_s + cookhub.log());

    for (const auto& ticket : earlier) {
        if (!home.exec(kitchen_display::queuedTicketSql(ticket), &error))
            return fail(error);
    }
    if (!home.exec(u"insert into pos_u_orderdish select * from held_orders"_s, &error))
        return fail(error);
    const QDeadlineTimer queued(90000);
    int tickets = 0;
    while (tickets < 3 + int(earlier.size()) && !queued.hasExpired()) {
        QThread::msleep(200);
        QSqlQuery count(home.database());
        count.exec(
            u"select count(*) from Pos_u_PrintDish where vch_Name = '热菜厨房' and "
            "IsPrint is not null"_s);
        tickets = count.next() ? count.value(0).toInt() : 0;
    }
    if (tickets < 3 + int(earlier.size()))
        return fail(u"the demo's orders were not queued: "_s + cookhub.log());

    browser::HeadlessBrowser chromium;
    if (!chromium.start())
        return fail(chromium.error());
    const QString page = chromium.openPage(cookhub.stationUrl(1), width, height);
    // The status monitor's first round finds the printer out of paper; with a backup,
    // its second round hands the station's tickets to it.
    const QString printerShown =
        failover ? u"document.getElementById('printer').textContent.indexOf('已自动转到') >= 0"_s
                 : u"!document.getElementById('printer').hidden"_s;
    if (page.isEmpty() ||
        !chromium.waitFor(
            page, u"document.querySelectorAll('.card').length >= 8 && "_s + printerShown, 90000))
        return fail(chromium.error() + u"\n"_s + cookhub.log());
    QString shot = page;
    if (crossed) {
        // The first dish of two cards with more than one: a card's last dish would bump it.
        chromium.evaluate(page,
                          u"Array.prototype.filter.call(document.querySelectorAll('.card'), "
                          u"function (c) { return c.querySelectorAll('.dish').length > 1; })"
                          u".slice(0, 2).forEach(function (c) { c.querySelector('.dish')"
                          u".click(); }), true"_s);
        if (!chromium.waitFor(page, u"document.querySelectorAll('.dish.is-crossed').length >= 2"_s,
                              30000))
            return fail(u"no dish was crossed off: "_s + chromium.error());
    }
    if (expo) {
        chromium.evaluate(page, u"document.querySelector('.card .card-head').click(), true"_s);
        shot =
            chromium.openPage(cookhub.origin() + u"/expo?key="_s + cookhub.urlKey(), width, height);
        if (shot.isEmpty() ||
            !chromium.waitFor(shot,
                              u"document.querySelectorAll('.group').length >= 3 && "
                              u"document.querySelector('.part.is-done') !== null"_s,
                              60000))
            return fail(u"the expo showed no groups: "_s + chromium.error());
    }
    QThread::msleep(300);  // the ages tick once more after the last board
    if (!chromium.screenshot(shot, args[0]))
        return fail(chromium.error());
    printer.kill();
    printer.waitForFinished();
    std::printf("kitchen-display-picture: %s\n", qPrintable(args[0]));
    return 0;
}
