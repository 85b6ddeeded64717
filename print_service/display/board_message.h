// The messages between the display server and a station's page: the whole board the
// server sends, and the page's requests (bump, recall). Text frames of JSON, as
// docs/KITCHEN_DISPLAY.md gives them.
#pragma once

#include "display_settings.h"
#include "kitchen_board.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>

#include <vector>

namespace cookhub::display {

struct Board {
    Station station;
    QDateTime now;
    PrinterState printer;
    std::vector<Card> cards;
    bool canRecall = false;
};

QJsonObject boardJson(const Board& board, const DisplaySettings& settings);
QByteArray boardMessage(const Board& board, const DisplaySettings& settings);

// The message a page gets when nothing changed for a while: it shows the link lives.
QByteArray aliveMessage(const QDateTime& now);

// Date-times as the page reads them: local time, "yyyy-MM-ddTHH:mm:ss.zzz".
QString pageTime(const QDateTime& time);

struct PageRequest {
    enum class Kind { Invalid, Bump, Recall };
    Kind kind = Kind::Invalid;
    QString printId;  // for a bump
};

// Anything but a JSON object of a known type with its fields (a bump's id a text of
// at most 50 characters) is Invalid.
PageRequest parsePageRequest(const QByteArray& message);

}  // namespace cookhub::display
