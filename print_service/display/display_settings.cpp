/*
 * Builds the kitchen display's settings from Display.ini and the environment. loadDisplaySettings
 * has readStored check the file and read [Display], looks values up with valueOf, and checks each
 * with small helpers. It then reads [Keys] through readKeys and applies the environment overrides.
 * Last, it decides whether the display stays on, making and storing a key when none is given. A
 * rejected value keeps its default and adds a line to the struct's problems list, which every
 * helper receives by pointer.
 */
#include "display_settings.h"

#include "platform/ini_file.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <array>

using namespace Qt::StringLiterals;

namespace cookhub::display {

namespace {

const QString kSection = u"Display"_s;

// A whole number of minutes between 1 and a day; anything else keeps `fallback`.
int minutesSetting(const QString& text, const QString& name, int fallback, QStringList* problems) {
    // Blank or whitespace-only text counts as unset and is not reported; only text that is present
    // but bad adds a problem.
    if (text.trimmed().isEmpty())
        return fallback;
    bool ok = false;
    const int value = text.trimmed().toInt(&ok);
    // For example "0", "1441" or "8.5" (toInt fails) all return the fallback with a problem line.
    if (!ok || value < 1 || value > 24 * 60) {
        problems->append(u"%1 '%2' is not a number of minutes from 1 to 1440; using %3"_s.arg(
            name, text, QString::number(fallback)));
        return fallback;
    }
    return value;
}

bool switchOn(const QString& text) {
    const QString t = text.trimmed().toLower();
    // Any other text, such as "no", "2" or empty, means off, so a missing Enabled leaves the
    // display disabled.
    return t == u"1"_s || t == u"y"_s || t == u"yes"_s || t == u"true"_s || t == u"on"_s;
}

}  // namespace

KeyMap defaultKeyMap() {
    return {
        {u"bump"_s, {u"Enter"_s, u" "_s}}, {u"recall"_s, {u"r"_s, u"R"_s, u"0"_s, u"Backspace"_s}},
        {u"next"_s, {u"ArrowRight"_s}},    {u"previous"_s, {u"ArrowLeft"_s}},
        {u"up"_s, {u"ArrowUp"_s}},         {u"down"_s, {u"ArrowDown"_s}},
        {u"cross"_s, {u"x"_s, u"X"_s}},    {u"sound"_s, {u"s"_s, u"S"_s}}};
}

// Starts from the global keys, then each action the station defines replaces that action's whole
// list. With keys bump=[Enter," "] and stationKeys[3] bump=[b], station 3 bumps only with b and
// keeps the global recall; other stations get `keys` unchanged.
KeyMap DisplaySettings::keysFor(int station) const {
    KeyMap map = keys;
    const auto own = stationKeys.constFind(station);
    if (own != stationKeys.constEnd())
        for (auto it = own->cbegin(); it != own->cend(); ++it) map.insert(it.key(), it.value());
    return map;
}

QString DisplaySettings::listenText() const {
    // Any colon means IPv6, which is bracketed so the port colon stays unambiguous: host "::1"
    // with port 8686 gives "[::1]:8686", a form parseListen accepts back.
    const QString address = host.contains(u':') ? u'[' + host + u']' : host;
    return address + u':' + QString::number(port);
}

bool parseListen(const QString& text, QString* host, quint16* port) {
    static const QRegularExpression ipv4(
        u"^((25[0-5]|2[0-4][0-9]|1[0-9][0-9]|[1-9]?[0-9])\\.){3}"
        "(25[0-5]|2[0-4][0-9]|1[0-9][0-9]|[1-9]?[0-9])$"_s);
    static const QRegularExpression ipv6(u"^\\[([0-9A-Fa-f:.]*:[0-9A-Fa-f:.]*)\\]$"_s);
    const QString t = text.trimmed();
    // Splitting at the last colon keeps the colons inside "[...]" with the address; -1 (no colon)
    // and 0 (empty address) are both rejected.
    const qsizetype colon = t.lastIndexOf(u':');
    if (colon <= 0)
        return false;
    QString address = t.left(colon);
    bool ok = false;
    // An empty port fails toUInt; port 0 passes.
    const uint number = t.mid(colon + 1).toUInt(&ok, 10);
    if (!ok || number > 65535)
        return false;
    if (address.compare(u"localhost"_s, Qt::CaseInsensitive) == 0) {
        address = u"127.0.0.1"_s;
    } else if (const auto v6 = ipv6.match(address); v6.hasMatch()) {
        // The brackets are dropped so host holds the bare address. The pattern only checks the
        // characters and that there is at least one colon.
        address = v6.captured(1);
    } else if (!ipv4.match(address).hasMatch()) {
        return false;
    }
    *host = address;
    *port = static_cast<quint16>(number);
    return true;
}

QString displaySettingsFile(const QString& appDir) {
    // No separator is added, so appDir must already end with one.
    return appDir + u"Display.ini"_s;
}

QString newAccessKey() {
    std::array<quint32, 4> words{};
    QRandomGenerator::system()->fillRange(words.data(), words.size());
    QString key;
    for (quint32 word : words)
        key += u"%1"_s.arg(static_cast<qulonglong>(word), 8, 16, QChar(u'0'));
    return key;
}

namespace {

// "Bump=Enter,b" and "Bump.3=b" of [Keys]: key names as the browser gives them, with
// Space and Comma for the two a list cannot hold.
void readKeys(const IniValues& entries, DisplaySettings* s) {
    const KeyMap defaults = defaultKeyMap();
    for (const auto& [name, value] : entries) {
        // "Bump.3" gives action "bump" and station text "3"; plain "Bump" gives empty station text
        // and goes to the global keys, while "Bump.0" goes to stationKeys[0].
        const QString action = name.section(u'.', 0, 0).toLower();
        const QString stationText = name.section(u'.', 1);
        bool numeric = true;
        const int station = stationText.isEmpty() ? 0 : stationText.toInt(&numeric);
        // An unknown action, non-numeric station or negative station is reported and skipped.
        if (!defaults.contains(action) || !numeric || station < 0) {
            s->problems.append(u"[Keys] %1 in Display.ini is not an action (%2); ignored"_s.arg(
                name, defaults.keys().join(u", "_s)));
            continue;
        }
        QStringList keys;
        // Empty parts and names over 20 characters are dropped without a problem line.
        for (const QString& part : value.split(u',')) {
            const QString key = part.trimmed();
            if (key.compare(u"Space"_s, Qt::CaseInsensitive) == 0)
                keys << u" "_s;
            else if (key.compare(u"Comma"_s, Qt::CaseInsensitive) == 0)
                keys << u","_s;
            else if (!key.isEmpty() && key.size() <= 20)
                keys << key;
        }
        // A value with no usable key leaves the existing list in place rather than unbinding the
        // action.
        if (keys.isEmpty())
            continue;
        // insert replaces the default list for that action wholly; a later duplicate line replaces
        // an earlier one.
        if (stationText.isEmpty())
            s->keys.insert(action, keys);
        else
            s->stationKeys[station].insert(action, keys);
    }
}

// A settings file is a few hundred bytes; anything far bigger is not one.
constexpr qint64 kMaxSettingsBytes = 64 * 1024;

// Display.ini as it stands on disk: read only when it is a small regular file, so a
// link to a device or a FIFO can neither grow memory nor hold up the start.
struct StoredSettings {
    bool exists = false;
    IniValues values;
    QString trouble;  // why the file cannot be used, in the window's words
};

StoredSettings readStored(const QString& file, QStringList* problems) {
    StoredSettings stored;
    const QFileInfo info(file);
    // A dangling link does not exist but is a link; counting it as present makes it reported as
    // not regular instead of silently absent.
    if (!info.exists() && !info.isSymLink())
        return stored;
    stored.exists = true;
    // isFile follows links, so a link to a regular file passes, while a directory, device or FIFO
    // is refused before anything is read.
    if (!info.isFile()) {
        problems->append(u"%1 is not a regular file; the display is off"_s.arg(file));
        stored.trouble = u"Display.ini 不是普通文件"_s;
        return stored;
    }
    if (info.size() > kMaxSettingsBytes) {
        problems->append(u"%1 is larger than 64 KiB; the display is off"_s.arg(file));
        stored.trouble = u"Display.ini 超过64KB"_s;
        return stored;
    }
    stored.values = ReadIniSection(file, kSection);
    // A non-empty file with neither section is refused; a file holding only [Keys] is accepted,
    // and an empty file is simply unset.
    if (stored.values.empty() && info.size() > 0 && ReadIniSection(file, u"Keys"_s).empty()) {
        problems->append(u"%1 has no [Display] section; the display is off"_s.arg(file));
        stored.trouble = u"Display.ini 没有[Display]段"_s;
    }
    return stored;
}

// Names match case-insensitively and the first match wins; a missing name gives an empty string,
// which callers treat as unset.
QString valueOf(const IniValues& values, const QString& key) {
    for (const auto& [name, value] : values)
        if (name.compare(key, Qt::CaseInsensitive) == 0)
            return value;
    return {};
}

// The key is the only guard of the display: a file holding it is its owner's alone.
void keepOwnerOnly(const QString& file, QStringList* problems) {
    const QFile::Permissions others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup |
                                      QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;
    const QFile::Permissions now = QFile::permissions(file);
    // Only group and other bits are cleared; the owner's bits stay as they were.
    if (!(now & others))
        return;
    if (QFile::setPermissions(file, now & ~others))
        problems->append(
            u"%1 holds the access key and was readable by others; it is now its owner's only"_s.arg(
                file));
    else
        problems->append(
            u"%1 holds the access key and is readable by others; it cannot be changed"_s.arg(file));
}

}  // namespace

DisplaySettings loadDisplaySettings(const QString& appDir) {
    const QString file = displaySettingsFile(appDir);
    DisplaySettings s;
    const StoredSettings stored = readStored(file, &s.problems);
    auto value = [&](const QString& key) { return valueOf(stored.values, key); };

    s.enabled = switchOn(value(u"Enabled"_s));
    // parseListen writes host and port only on success, so a bad value keeps the defaults that the
    // message reports.
    if (const QString listen = value(u"Listen"_s);
        !listen.isEmpty() && !parseListen(listen, &s.host, &s.port)) {
        s.problems.append(
            u"Listen '%1' in Display.ini is not host:port; using %2"_s.arg(listen, s.listenText()));
    }
    s.key = value(u"Key"_s);
    if (!s.key.isEmpty())
        keepOwnerOnly(file, &s.problems);
    s.amberMinutes = minutesSetting(value(u"AmberMinutes"_s), u"AmberMinutes"_s, 8, &s.problems);
    s.redMinutes = minutesSetting(value(u"RedMinutes"_s), u"RedMinutes"_s, 15, &s.problems);
    // Checked after each value is defaulted on its own: AmberMinutes=20 alone gives 15 <= 20, so
    // both reset to 8 and 15.
    if (s.redMinutes <= s.amberMinutes) {
        s.problems.append(u"RedMinutes %1 is not after AmberMinutes %2; using 8 and 15"_s.arg(
            QString::number(s.redMinutes), QString::number(s.amberMinutes)));
        s.amberMinutes = 8;
        s.redMinutes = 15;
    }
    // An absent Sound keeps the default on; present but unrecognised text turns it off.
    if (const QString sound = value(u"Sound"_s); !sound.isEmpty())
        s.sound = switchOn(sound);
    if (stored.trouble.isEmpty() && stored.exists)
        readKeys(ReadIniSection(file, u"Keys"_s), &s);

    // Being set at all turns the display on, even when empty. A bad value resets to loopback and
    // kDefaultPort instead of keeping the file's address.
    if (qEnvironmentVariableIsSet("COOKHUB_DISPLAY_LISTEN")) {
        const QString listen = qEnvironmentVariable("COOKHUB_DISPLAY_LISTEN");
        s.enabled = true;
        if (!parseListen(listen, &s.host, &s.port)) {
            s.host = u"127.0.0.1"_s;
            s.port = kDefaultPort;
            s.problems.append(u"COOKHUB_DISPLAY_LISTEN '%1' is not host:port; using %2"_s.arg(
                listen, s.listenText()));
        }
    }
    // Applied after keepOwnerOnly, so a key from the environment is neither checked against the
    // file nor written to it.
    if (const QString key = qEnvironmentVariable("COOKHUB_DISPLAY_KEY").trimmed(); !key.isEmpty())
        s.key = key;

    // Trouble with the file wins over the environment: even COOKHUB_DISPLAY_LISTEN cannot switch
    // the display on.
    if (!stored.trouble.isEmpty()) {
        // A file the installer made but that cannot be read: the display stays off, the
        // way a file saying Enabled=0 would, but not without a word.
        s.enabled = false;
        s.offReason = stored.trouble;
        return s;
    }
    if (!s.enabled)
        return s;
    // If the write fails, the key lasts only for this run and the next start makes a different
    // one.
    if (s.key.isEmpty()) {
        s.key = newAccessKey();
        if (!WriteIniValues(file, kSection, {{u"Key"_s, s.key}}))
            s.problems.append(
                u"cannot write the new access key to %1; it lasts until exit"_s.arg(file));
    } else if (s.key.size() < kMinimumKeyLength) {
        // A short key is not replaced; the display is switched off with a reason instead.
        s.problems.append(
            u"the access key is shorter than %1 characters; the display is off (remove Key "
            "from Display.ini and a long one is made)"_s.arg(kMinimumKeyLength));
        s.enabled = false;
        s.offReason = u"访问密钥少于%1个字符"_s.arg(kMinimumKeyLength);
    }
    return s;
}

}  // namespace cookhub::display
