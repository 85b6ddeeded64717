// The messages between the display server and a station's page: the whole board the
// server sends, and the page's requests (bump, recall). Text frames of JSON, as
// docs/KITCHEN_DISPLAY.md gives them.
#pragma once

#include "display_settings.h"
#include "expo_board.h"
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

// The expeditor's board: every open group of the look-back, oldest first.
QByteArray expoMessage(const std::vector<ExpoGroup>& groups, bool canRecall, const QDateTime& now,
                       const DisplaySettings& settings);

// The message a page gets when nothing changed for a while: it shows the link lives.
QByteArray aliveMessage(const QDateTime& now);

// Date-times as the page reads them: local time, "yyyy-MM-ddTHH:mm:ss.zzz".
QString pageTime(const QDateTime& time);

struct PageRequest {
    enum class Kind { Invalid, Bump, Recall, Cross, Serve };
    Kind kind = Kind::Invalid;
    QString printId;  // for a bump and a cross
    int line = 0;     // for a cross: the dish line's number
    QString bill;     // for a serve (the expo): the group's bill and table
    QString table;
};

// Anything but a JSON object of a known type with its fields (a bump's id a text of
// at most 50 characters, a cross's line a whole number from 1) is Invalid.
PageRequest parsePageRequest(const QByteArray& message);

}  // namespace cookhub::display
