#include "board_message.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>

using namespace Qt::StringLiterals;

namespace cookhub::display {

QString pageTime(const QDateTime& time) {
    return time.isValid() ? time.toString(u"yyyy-MM-dd'T'HH:mm:ss.zzz"_s) : QString();
}

QJsonObject boardJson(const Board& board, const DisplaySettings& settings) {
    QJsonArray cards;
    for (const Card& card : board.cards) {
        QJsonArray dishes;
        for (const CardDish& dish : card.dishes) {
            dishes.append(QJsonObject{{u"name"_s, dish.name},
                                      {u"unit"_s, dish.unit},
                                      {u"quantity"_s, dish.quantity},
                                      {u"remark"_s, dish.remark},
                                      {u"spec"_s, dish.spec},
                                      {u"reason"_s, dish.reason}});
        }
        cards.append(QJsonObject{{u"id"_s, card.id},
                                 {u"order"_s, card.order},
                                 {u"title"_s, card.title},
                                 {u"kind"_s, card.kind},
                                 {u"table"_s, card.table},
                                 {u"oldTable"_s, card.oldTable},
                                 {u"bill"_s, card.bill},
                                 {u"operator"_s, card.operatorName},
                                 {u"queuedAt"_s, pageTime(card.queuedAt)},
                                 {u"printState"_s, card.printState},
                                 {u"dishes"_s, dishes}});
    }
    QJsonArray allDay;
    for (const AllDayCount& count : allDayCounts(board.cards)) {
        allDay.append(QJsonObject{
            {u"dish"_s, count.dish}, {u"unit"_s, count.unit}, {u"quantity"_s, count.quantity}});
    }
    return QJsonObject{
        {u"type"_s, u"board"_s},
        {u"station"_s, QJsonObject{{u"id"_s, board.station.id}, {u"name"_s, board.station.name}}},
        {u"now"_s, pageTime(board.now)},
        {u"settings"_s, QJsonObject{{u"amberMinutes"_s, settings.amberMinutes},
                                    {u"redMinutes"_s, settings.redMinutes},
                                    {u"sound"_s, settings.sound}}},
        {u"printer"_s, QJsonObject{{u"name"_s, board.printer.name},
                                   {u"fault"_s, board.printer.fault},
                                   {u"condition"_s, board.printer.condition},
                                   {u"backup"_s, board.printer.backup},
                                   {u"autoBackup"_s, board.printer.autoBackup}}},
        {u"cards"_s, cards},
        {u"allDay"_s, allDay},
        {u"canRecall"_s, board.canRecall},
    };
}

QByteArray boardMessage(const Board& board, const DisplaySettings& settings) {
    return QJsonDocument(boardJson(board, settings)).toJson(QJsonDocument::Compact);
}

QByteArray aliveMessage(const QDateTime& now) {
    return QJsonDocument(QJsonObject{{u"type"_s, u"alive"_s}, {u"now"_s, pageTime(now)}})
        .toJson(QJsonDocument::Compact);
}

PageRequest parsePageRequest(const QByteArray& message) {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(message, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return {};
    const QJsonObject object = document.object();
    const QJsonValue type = object.value(u"type"_s);
    if (type == u"recall"_s)
        return {PageRequest::Kind::Recall, {}};
    if (type == u"bump"_s) {
        const QJsonValue id = object.value(u"id"_s);
        if (!id.isString() || id.toString().isEmpty() || id.toString().size() > 50)
            return {};
        return {PageRequest::Kind::Bump, id.toString()};
    }
    return {};
}

}  // namespace cookhub::display
