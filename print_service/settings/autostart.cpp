/*
 * Builds, writes and removes the login autostart entry. The path comes from XDG_CONFIG_HOME or the
 * home folder; the Exec value is made in two passes, first quoting each argument, then escaping
 * the result as a desktop string value; writeAutostartEntry puts path, folder, text and commit
 * together in that order.
 */
#include "autostart.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

using namespace Qt::StringLiterals;

namespace cookhub {

QString autostartEntryPath() {
    QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    // The base directory specification: a relative value is invalid and ignored.
    if (config.isEmpty() || !QDir::isAbsolutePath(config))
        config = QDir::homePath() + u"/.config"_s;
    return config + u"/autostart/sPrint.desktop"_s;
}

QString desktopExecArgument(const QString& program) {
    static const QString reserved = u" \t\n\"'\\><~|&;$*?#()`"_s;
    // An empty program is quoted so it stays one argument, "".
    bool quote = program.isEmpty();
    for (QChar c : program) quote = quote || reserved.contains(c);

    QString argument;
    for (QChar c : program) {
        // Inside quotes only these four characters take a backslash.
        if (quote && (c == u'"' || c == u'`' || c == u'$' || c == u'\\'))
            argument += u'\\';
        argument += c;
        // Doubled whether quoted or not: "50%" becomes "50%%".
        if (c == u'%')
            argument += u'%';  // a lone % would start a field code
    }
    if (quote)
        argument = u'"' + argument + u'"';

    // The Exec value is a string value first: its own escapes come on top.
    QString value;
    // "/a b\c" leaves the first pass as "/a b\\c" in quotes and this pass as "/a b\\\\c".
    for (QChar c : argument) {
        if (c == u'\\')
            value += u"\\\\"_s;
        else if (c == u'\n')
            value += u"\\n"_s;
        else if (c == u'\t')
            value += u"\\t"_s;
        else if (c == u'\r')
            value += u"\\r"_s;
        else
            value += c;
    }
    return value;
}

QString autostartExec(const QString& program, const QString& home) {
    if (home.isEmpty())
        return desktopExecArgument(program);
    // The whole COOKHUB_HOME=<home> assignment is quoted as one argument to env.
    return u"env "_s + desktopExecArgument(u"COOKHUB_HOME="_s + home) + u' ' +
           desktopExecArgument(program);
}

bool writeAutostartEntry(const QString& program) {
    // Relative to this program's working folder, which a login start does not share.
    const QString variable = qEnvironmentVariable("COOKHUB_HOME");
    // A relative value is made absolute against the current working folder.
    const QString home = variable.isEmpty() ? QString() : QDir(variable).absolutePath();
    const QString path = autostartEntryPath();
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return false;
    const QString entry =
        u"[Desktop Entry]\n"
        u"Type=Application\n"
        u"Name=sPrint\n"
        u"Exec="_s +
        autostartExec(program, home) +
        u"\n"
        u"X-GNOME-Autostart-enabled=true\n"_s;
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly))
        return false;
    out.write(entry.toUtf8());
    // QSaveFile writes a temporary file and renames it on commit, so a failed write leaves any old
    // entry untouched.
    return out.commit();
}

bool removeAutostartEntry() {
    const QString path = autostartEntryPath();
    // A missing entry counts as removed.
    return !QFile::exists(path) || QFile::remove(path);
}

}  // namespace cookhub
