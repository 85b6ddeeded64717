// The speed-of-service addresses of the display server: /stats (the page), /stats.json
// (its figures) and /stats.csv (the same for a spreadsheet). The key has been checked
// by DisplayServer::answer before a request gets here. Reads the database only through
// service_stats, never writes it, and never puts anything from the address into a
// statement or a page: the dates are parsed, the rest is ignored.
#include "display_server.h"
#include "service/cookhub_service.h"
#include "service_stats.h"

#include <QUrlQuery>

using namespace Qt::StringLiterals;

namespace cookhub::display {

HttpAnswer DisplayServer::statsRoute(const QString& path, const QUrlQuery& query) {
    auto words = [](int status, const QString& text) {
        return HttpAnswer{status, text.toUtf8() + '\n', "text/plain; charset=utf-8"};
    };
    if (path == u"/stats"_s) {
        QByteArray page = pageFile(u"stats.html"_s);
        if (page.isEmpty())
            return words(404, u"page missing"_s);
        page.replace("%KEY%", QUrl::toPercentEncoding(settings_.key));
        return {200, page, "text/html; charset=utf-8"};
    }
    const bool json = path == u"/stats.json"_s;
    if (!json && path != u"/stats.csv"_s)
        return words(404, u"not found"_s);

    const QSqlDatabase db = database();
    if (!db.isOpen())
        return words(503, u"no database"_s);
    const QString from = query.queryItemValue(u"from"_s, QUrl::FullyDecoded).trimmed();
    const QString to = query.queryItemValue(u"to"_s, QUrl::FullyDecoded).trimmed();
    const QDateTime now = service_.clock().now();
    // The last day close is read only for the default range.
    const QDateTime lastClose = from.isEmpty() && to.isEmpty() ? lastDayClose(db) : QDateTime();
    QString error;
    const std::optional<StatsRange> range = parseStatsRange(from, to, now, lastClose, &error);
    if (!range)
        return words(400, error);
    const ServiceStats stats =
        readServiceStats(db, *range, settings_.amberMinutes, settings_.redMinutes);
    if (json)
        return {200, statsJson(stats), "application/json"};
    const QString file = u"stats-%1-%2.csv"_s.arg(range->from.toString(u"yyyyMMdd"_s),
                                                  range->to.toString(u"yyyyMMdd"_s));
    return {200, statsCsv(stats), "text/csv; charset=utf-8",
            "Content-Disposition: attachment; filename=\"" + file.toLatin1() + "\"\r\n"};
}

}  // namespace cookhub::display
