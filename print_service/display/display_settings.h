// The kitchen display's settings: whether it runs, where it listens, the access key
// every address needs, and the age limits of the cards.
//
// Stored in the program folder's Display.ini [Display]; the environment overrides the
// file for tests and kiosks (COOKHUB_DISPLAY_LISTEN switches the display on at that
// address, COOKHUB_DISPLAY_KEY sets the key). A malformed value never stops the
// service: it gets a safe default and a line in `problems`.
#pragma once

#include <QMap>
#include <QString>
#include <QStringList>

namespace cookhub::display {

inline constexpr quint16 kDefaultPort = 8686;
// A shorter key can be guessed by anyone on the kitchen network.
inline constexpr int kMinimumKeyLength = 16;

// Which keys do what on a station's page, by the browser's key names ("Enter", "r",
// "ArrowLeft"): a bump bar is a keyboard with a few fixed keys. Actions: bump (the
// highlighted card), recall, next, previous, up, down (the highlight), cross (the
// highlighted card's next open line), sound. The digits 1 to 9 always bump that card.
using KeyMap = QMap<QString, QStringList>;
KeyMap defaultKeyMap();

struct DisplaySettings {
    bool enabled = false;
    QString host = QStringLiteral("127.0.0.1");  // an IPv4 or IPv6 address
    quint16 port = kDefaultPort;                 // 0: any free port
    QString key;
    int amberMinutes = 8;
    int redMinutes = 15;
    bool sound = true;              // the screens' default; each screen can switch it off
    KeyMap keys = defaultKeyMap();  // [Keys] of Display.ini over the defaults
    QMap<int, KeyMap> stationKeys;  // a station's own ("Bump.3=b"), over `keys`
    KeyMap keysFor(int station) const;
    // What was wrong with the stored or given values, one line each.
    QStringList problems;
    // Why a display that was set up is off (a file that cannot be read, a short key),
    // in the window's words; empty when it is on or simply not switched on.
    QString offReason;

    QString listenText() const;
};

// "host:port" with an IPv4 address, "localhost" (127.0.0.1) or "[IPv6]"; false for
// anything else (host names are not looked up).
bool parseListen(const QString& text, QString* host, quint16* port);

// Display.ini of `appDir` with the environment over it. The file is read only when it
// is a small regular file, and made its owner's only when it holds the key. When the
// display is on and no key is given anywhere, a random key is made and written to
// Display.ini, readable by its owner only, so the installation keeps it; a key shorter
// than kMinimumKeyLength keeps the display off.
DisplaySettings loadDisplaySettings(const QString& appDir);

QString displaySettingsFile(const QString& appDir);

// A new random access key: 128 bits as 32 hexadecimal digits.
QString newAccessKey();

}  // namespace cookhub::display
