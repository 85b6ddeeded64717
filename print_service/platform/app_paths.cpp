#include "app_paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace cookhub {

namespace {

bool hasDriveLetter(const QString& text) {
    return text.size() >= 2 && text[1] == u':' && text[0].isLetter();
}

// The entry of `folder` that equals `name` without regard to case; `name` itself when
// there is an exact match or none at all.
QString matchEntry(const QString& folder, const QString& name) {
    const QString dir = folder.isEmpty() ? u"."_s : folder;
    if (QFileInfo::exists(dir + u'/' + name))
        return name;
    const QStringList entries =
        QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        if (entry.compare(name, Qt::CaseInsensitive) == 0)
            return entry;
    }
    return name;
}

}  // namespace

QString shippedFolderFor(const QString& executableFolder) {
    const QDir bin(executableFolder);
    if (bin.dirName() != u"bin"_s)
        return QString();
    const QString shipped = QDir::cleanPath(bin.absoluteFilePath(u"../share/cookhub"_s));
    return QFileInfo(shipped + u"/Reports"_s).isDir() ? shipped + u'/' : QString();
}

QString shippedFolder() {
    return shippedFolderFor(QCoreApplication::applicationDirPath());
}

QString chooseApplicationFolder(const QString& homeOverride, const QString& executableFolder,
                                const QString& configHome) {
    QString folder = homeOverride;
    if (folder.isEmpty()) {
        // A build keeps its Reports beside the executable; an installed program may
        // not write beside /usr/bin, so the user's settings folder holds its home.
        folder = shippedFolderFor(executableFolder).isEmpty() ? executableFolder
                                                              : configHome + u"/cookhub"_s;
    }
    folder = QDir(folder).absolutePath();
    if (!folder.endsWith(u'/'))
        folder += u'/';
    return folder;
}

QString applicationFolder() {
    // XDG: a relative $XDG_CONFIG_HOME is invalid and ignored.
    QString configHome = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (!QDir::isAbsolutePath(configHome))
        configHome = QDir::homePath() + u"/.config"_s;
    return chooseApplicationFolder(qEnvironmentVariable("COOKHUB_HOME"),
                                   QCoreApplication::applicationDirPath(), configHome);
}

bool copyMissingFiles(const QString& from, const QString& to, QString* error) {
    const QDir source(from);
    QDirIterator it(from, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        // Found as the templates are found, without regard to case: a restaurant's
        // "reports/print.ini" is its Print.ini and must not get a shipped twin.
        const QString target = localPath(to + u'/' + source.relativeFilePath(file));
        if (QFileInfo::exists(target) || QFileInfo(target).isSymLink())
            continue;
        if (!QDir().mkpath(QFileInfo(target).absolutePath()) || !QFile::copy(file, target)) {
            if (error)
                *error = u"cannot copy "_s + file + u" to "_s + target;
            return false;
        }
        // The shipped file is read-only for this user; the restaurant edits its copy.
        QFile(target).setPermissions(QFile(target).permissions() | QFile::WriteOwner);
    }
    return true;
}

QString prepareApplicationFolder(QString* error) {
    const QString home = applicationFolder();
    const QString shipped = shippedFolder();
    if (shipped.isEmpty())
        return home;
    if (!QDir().mkpath(home)) {
        if (error)
            *error = u"cannot make the home folder "_s + home;
        return home;
    }
    copyMissingFiles(shipped + u"Reports"_s, home + u"Reports"_s, error);
    return home;
}

bool isAbsoluteStoredPath(const QString& stored) {
    // "\Reports\x.rmf" has no drive: Windows took it on the program's drive, and the
    // settings mean it below the program folder.
    return stored.contains(u':') || stored.startsWith(u'/');
}

QString localPath(const QString& stored) {
    if (hasDriveLetter(stored))
        return stored;
    QString path = stored;
    path.replace(u'\\', u'/');
    const bool absolute = path.startsWith(u'/');
    const QStringList parts = path.split(u'/', Qt::SkipEmptyParts);

    QString result = absolute ? u"/"_s : QString();
    bool stillOnDisk = true;
    for (const QString& part : parts) {
        QString name = part;
        if (stillOnDisk && part != u"."_s && part != u".."_s) {
            name = matchEntry(result, part);
            stillOnDisk = QFileInfo::exists((result.isEmpty() ? u"."_s : result) + u'/' + name);
        }
        if (!result.isEmpty() && !result.endsWith(u'/'))
            result += u'/';
        result += name;
    }
    if (path.endsWith(u'/') && !result.endsWith(u'/'))
        result += u'/';
    return result;
}

QString resolveStoredPath(const QString& appDir, const QString& stored) {
    if (isAbsoluteStoredPath(stored))
        return localPath(stored);
    return localPath(appDir + stored);
}

}  // namespace cookhub
