#include "display_settings.h"

#include "platform/ini_file.h"

#include <QRandomGenerator>
#include <QRegularExpression>

#include <array>

using namespace Qt::StringLiterals;

namespace cookhub::display {

namespace {

const QString kSection = u"Display"_s;

// A whole number of minutes between 1 and a day; anything else keeps `fallback`.
int minutesSetting(const QString& text, const QString& name, int fallback, QStringList* problems) {
    if (text.trimmed().isEmpty())
        return fallback;
    bool ok = false;
    const int value = text.trimmed().toInt(&ok);
    if (!ok || value < 1 || value > 24 * 60) {
        problems->append(u"%1 '%2' is not a number of minutes from 1 to 1440; using %3"_s.arg(
            name, text, QString::number(fallback)));
        return fallback;
    }
    return value;
}

bool switchOn(const QString& text) {
    const QString t = text.trimmed().toLower();
    return t == u"1"_s || t == u"y"_s || t == u"yes"_s || t == u"true"_s || t == u"on"_s;
}

}  // namespace

QString DisplaySettings::listenText() const {
    const QString address = host.contains(u':') ? u'[' + host + u']' : host;
    return address + u':' + QString::number(port);
}

bool parseListen(const QString& text, QString* host, quint16* port) {
    static const QRegularExpression ipv4(
        u"^((25[0-5]|2[0-4][0-9]|1[0-9][0-9]|[1-9]?[0-9])\\.){3}"
        "(25[0-5]|2[0-4][0-9]|1[0-9][0-9]|[1-9]?[0-9])$"_s);
    static const QRegularExpression ipv6(u"^\\[([0-9A-Fa-f:.]*:[0-9A-Fa-f:.]*)\\]$"_s);
    const QString t = text.trimmed();
    const qsizetype colon = t.lastIndexOf(u':');
    if (colon <= 0)
        return false;
    QString address = t.left(colon);
    bool ok = false;
    const uint number = t.mid(colon + 1).toUInt(&ok, 10);
    if (!ok || number > 65535)
        return false;
    if (address.compare(u"localhost"_s, Qt::CaseInsensitive) == 0) {
        address = u"127.0.0.1"_s;
    } else if (const auto v6 = ipv6.match(address); v6.hasMatch()) {
        address = v6.captured(1);
    } else if (!ipv4.match(address).hasMatch()) {
        return false;
    }
    *host = address;
    *port = static_cast<quint16>(number);
    return true;
}

QString displaySettingsFile(const QString& appDir) {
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

DisplaySettings loadDisplaySettings(const QString& appDir) {
    const QString file = displaySettingsFile(appDir);
    auto stored = [&](const QString& key) { return ReadIniString(file, kSection, key); };

    DisplaySettings s;
    s.enabled = switchOn(stored(u"Enabled"_s));
    if (const QString listen = stored(u"Listen"_s);
        !listen.isEmpty() && !parseListen(listen, &s.host, &s.port)) {
        s.problems.append(
            u"Listen '%1' in Display.ini is not host:port; using %2"_s.arg(listen, s.listenText()));
    }
    s.key = stored(u"Key"_s);
    s.amberMinutes = minutesSetting(stored(u"AmberMinutes"_s), u"AmberMinutes"_s, 8, &s.problems);
    s.redMinutes = minutesSetting(stored(u"RedMinutes"_s), u"RedMinutes"_s, 15, &s.problems);
    if (s.redMinutes <= s.amberMinutes) {
        s.problems.append(u"RedMinutes %1 is not after AmberMinutes %2; using 8 and 15"_s.arg(
            QString::number(s.redMinutes), QString::number(s.amberMinutes)));
        s.amberMinutes = 8;
        s.redMinutes = 15;
    }
    if (const QString sound = stored(u"Sound"_s); !sound.isEmpty())
        s.sound = switchOn(sound);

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
    if (const QString key = qEnvironmentVariable("COOKHUB_DISPLAY_KEY").trimmed(); !key.isEmpty())
        s.key = key;

    if (s.enabled && s.key.isEmpty()) {
        s.key = newAccessKey();
        if (!WriteIniValues(file, kSection, {{u"Key"_s, s.key}}))
            s.problems.append(
                u"cannot write the new access key to %1; it lasts until exit"_s.arg(file));
    }
    return s;
}

}  // namespace cookhub::display
