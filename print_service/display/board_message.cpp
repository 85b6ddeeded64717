/*
 * Turns a station's board, the expeditor's groups and keep-alive pings into compact JSON text
 * frames, and reads the page's JSON requests back into PageRequest values. boardJson builds the
 * station message from the cards, the all-day counts derived from those same cards, the station's
 * key map and the printer state. boardMessage, expoMessage and aliveMessage serialize with
 * QJsonDocument in compact form, and every time goes through pageTime. parsePageRequest accepts
 * only known request types whose fields pass its checks, and returns the default Invalid request
 * otherwise.
 */
#include "board_message.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>

using namespace Qt::StringLiterals;

namespace cookhub::display {

QString pageTime(const QDateTime& time) {
    // An invalid time becomes an empty string. A valid one keeps milliseconds and gets no zone
    // suffix: 18:39:12 on 2026-12-11 gives "2026-12-11T18:39:12.000".
    return time.isValid() ? time.toString(u"yyyy-MM-dd'T'HH:mm:ss.zzz"_s) : QString();
}

QJsonObject boardJson(const Board& board, const DisplaySettings& settings) {
    QJsonArray cards;
    for (const Card& card : board.cards) {
        QJsonArray dishes;
        // Dishes keep the card's order. Line and crossed let the page send a cross request back
        // for a given line.
        for (const CardDish& dish : card.dishes) {
            dishes.append(QJsonObject{{u"name"_s, dish.name},
                                      {u"unit"_s, dish.unit},
                                      {u"quantity"_s, dish.quantity},
                                      {u"remark"_s, dish.remark},
                                      {u"spec"_s, dish.spec},
                                      {u"reason"_s, dish.reason},
                                      {u"line"_s, dish.line},
                                      {u"crossed"_s, dish.crossed}});
        }
        // others stays an empty object for a card that no other station shares, so the key is
        // present on every card.
        QJsonObject others;
        if (!card.otherStations.isEmpty())
            others = QJsonObject{{u"stations"_s, QJsonArray::fromStringList(card.otherStations)},
                                 {u"open"_s, QJsonArray::fromStringList(card.otherOpen)}};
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
                                 {u"dishes"_s, dishes},
                                 {u"others"_s, others}});
    }
    // The all-day counts are computed from the very cards being sent, so the totals always match
    // the board.
    QJsonArray allDay;
    for (const AllDayCount& count : allDayCounts(board.cards)) {
        allDay.append(QJsonObject{
            {u"dish"_s, count.dish}, {u"unit"_s, count.unit}, {u"quantity"_s, count.quantity}});
    }
    QJsonObject keys;
    // These are the keys merged for this station, with each action mapped to an array of key
    // names.
    const KeyMap map = settings.keysFor(board.station.id);
    for (auto it = map.cbegin(); it != map.cend(); ++it)
        keys.insert(it.key(), QJsonArray::fromStringList(it.value()));
    // From the settings, only amberMinutes, redMinutes, sound and the keys go to the page.
    return QJsonObject{
        {u"type"_s, u"board"_s},
        {u"station"_s, QJsonObject{{u"id"_s, board.station.id}, {u"name"_s, board.station.name}}},
        {u"now"_s, pageTime(board.now)},
        {u"settings"_s, QJsonObject{{u"amberMinutes"_s, settings.amberMinutes},
                                    {u"redMinutes"_s, settings.redMinutes},
                                    {u"sound"_s, settings.sound},
                                    {u"keys"_s, keys}}},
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

QByteArray expoMessage(const std::vector<ExpoGroup>& groups, bool canRecall, const QDateTime& now,
                       const DisplaySettings& settings) {
    QJsonArray list;
    for (const ExpoGroup& group : groups) {
        QJsonArray parts;
        for (const ExpoPart& part : group.parts)
            parts.append(QJsonObject{{u"station"_s, part.station},
                                     {u"tickets"_s, part.tickets},
                                     {u"done"_s, part.done}});
        // complete comes from the group itself, so the page need not work it out from the parts.
        list.append(QJsonObject{{u"bill"_s, group.bill},
                                {u"table"_s, group.table},
                                {u"queuedAt"_s, pageTime(group.queuedAt)},
                                {u"complete"_s, group.complete()},
                                {u"parts"_s, parts}});
    }
    // Unlike a station board, the expo message carries no key map.
    const QJsonObject message{
        {u"type"_s, u"expo"_s},
        {u"now"_s, pageTime(now)},
        {u"settings"_s, QJsonObject{{u"amberMinutes"_s, settings.amberMinutes},
                                    {u"redMinutes"_s, settings.redMinutes},
                                    {u"sound"_s, settings.sound}}},
        {u"groups"_s, list},
        {u"canRecall"_s, canRecall},
    };
    return QJsonDocument(message).toJson(QJsonDocument::Compact);
}

QByteArray aliveMessage(const QDateTime& now) {
    return QJsonDocument(QJsonObject{{u"type"_s, u"alive"_s}, {u"now"_s, pageTime(now)}})
        .toJson(QJsonDocument::Compact);
}

namespace {

PageRequest request(PageRequest::Kind kind, const QString& printId = {}) {
    PageRequest made;
    made.kind = kind;
    made.printId = printId;
    return made;
}

}  // namespace

PageRequest parsePageRequest(const QByteArray& message) {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(message, &error);
    // Malformed JSON, or a top-level array or scalar, gives Invalid.
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return {};
    const QJsonObject object = document.object();
    // A missing or non-string type matches none of the comparisons below and ends as Invalid.
    const QJsonValue type = object.value(u"type"_s);
    if (type == u"recall"_s)
        return request(PageRequest::Kind::Recall);
    if (type == u"serve"_s) {
        const QJsonValue bill = object.value(u"bill"_s);
        const QJsonValue table = object.value(u"table"_s);
        // Bill and table must both be strings of at most 50 characters, and at least one must be
        // non-empty. {"bill":"","table":"T2"} passes; two empty strings do not.
        if (!bill.isString() || !table.isString() || bill.toString().size() > 50 ||
            table.toString().size() > 50 ||
            (bill.toString().isEmpty() && table.toString().isEmpty()))
            return {};
        PageRequest serve = request(PageRequest::Kind::Serve);
        serve.bill = bill.toString();
        serve.table = table.toString();
        return serve;
    }
    if (type == u"cross"_s) {
        const QJsonValue id = object.value(u"id"_s);
        const QJsonValue line = object.value(u"line"_s);
        // The default of -1 makes a missing line fail the lower bound as well. isDouble is still
        // checked, so the string "12" is refused.
        const double number = line.toDouble(-1);
        // The range test comes before the int comparison, and || short-circuits, so int(number) is
        // only taken within int range. For example, 12 passes; 1.5 fails because int(1.5) is 1;
        // 1e12 fails the upper bound.
        if (!id.isString() || id.toString().isEmpty() || id.toString().size() > 50 ||
            !line.isDouble() || number < 1 || number > 2147483647.0 || number != int(number))
            return {};
        PageRequest cross = request(PageRequest::Kind::Cross, id.toString());
        cross.line = int(number);
        return cross;
    }
    if (type == u"bump"_s) {
        const QJsonValue id = object.value(u"id"_s);
        // A bump's id follows the same rule as a cross's id: a non-empty string of at most 50
        // characters.
        if (!id.isString() || id.toString().isEmpty() || id.toString().size() > 50)
            return {};
        return request(PageRequest::Kind::Bump, id.toString());
    }
    // Any other type, such as "delete", is Invalid.
    return {};
}

}  // namespace cookhub::display
