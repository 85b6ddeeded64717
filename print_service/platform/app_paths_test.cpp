/*
 * Checks the path helpers against real folders made in QTemporaryDir. The tests cover
 * case-insensitive matching of stored Windows paths, what counts as absolute, and the home chosen
 * for a build, a package and an override. They also cover the copying of shipped templates, which
 * leaves the restaurant's own files alone. Each test builds its own tree, and the one that sets
 * COOKHUB_HOME clears it again.
 */
#include "platform/app_paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace cookhub;

namespace {

TEST(AppPaths, StoredPathsFindFilesAsOnWindows) {
    QTemporaryDir dir;
    ASSERT_TRUE(QDir(dir.path()).mkpath(u"Reports/80格式"_s));
    QFile file(dir.path() + u"/Reports/80格式/Print.ini"_s);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    const QString home = dir.path() + u'/';

    // Both "reports" and "print.ini" take the case found on disk, and the backslashes become
    // slashes.
    EXPECT_EQ(resolveStoredPath(home, u"reports\\80格式\\print.ini"_s),
              home + u"Reports/80格式/Print.ini"_s);
    // Components that do not exist yet are kept as written, for files still to be made.
    EXPECT_EQ(resolveStoredPath(home, u"REPORTS\\58格式\\Print.ini"_s),
              home + u"Reports/58格式/Print.ini"_s);
    EXPECT_EQ(resolveStoredPath(home, u"\\Reports\\80格式\\print.ini"_s),
              home + u"Reports/80格式/Print.ini"_s)
        << "a leading backslash names no drive: still below the program folder";
    // An absolute path is kept, and its missing last component stays as written.
    EXPECT_EQ(resolveStoredPath(home, u"/etc/HOSTNAME-none"_s), u"/etc/HOSTNAME-none"_s);
    // A drive letter leaves the text untouched, backslashes and all.
    EXPECT_EQ(resolveStoredPath(home, u"D:\\tickets\\a.rmf"_s), u"D:\\tickets\\a.rmf"_s);
}

TEST(AppPaths, WhatCountsAsAbsolute) {
    EXPECT_TRUE(isAbsoluteStoredPath(u"C:\\x.rmf"_s));
    EXPECT_TRUE(isAbsoluteStoredPath(u"/srv/x.rmf"_s));
    EXPECT_FALSE(isAbsoluteStoredPath(u"Reports\\80格式\\x.rmf"_s));
    EXPECT_FALSE(isAbsoluteStoredPath(u"\\Reports\\80格式\\x.rmf"_s));
    // An empty text has neither a ':' nor a leading '/'.
    EXPECT_FALSE(isAbsoluteStoredPath(QString()));
}

// Makes the parent folders first, and fails on a short write as well as on a failed open.
bool writeFile(const QString& path, const QByteArray& content) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

QByteArray readFile(const QString& path) {
    QFile file(path);
    // A marker instead of empty bytes, so a missing file never equals an expected empty content.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(missing)");
}

// A build runs in its own folder; a packaged program ("<prefix>/bin" beside
// "<prefix>/share/cookhub/Reports") in the user's settings folder; COOKHUB_HOME wins.
TEST(AppPaths, HomeOfABuildAndOfAnInstalledProgram) {
    QTemporaryDir dir;
    const QString prefix = dir.path() + u"/usr"_s;
    ASSERT_TRUE(QDir().mkpath(prefix + u"/bin"_s));
    ASSERT_TRUE(QDir().mkpath(prefix + u"/share/cookhub/Reports"_s));
    ASSERT_TRUE(QDir().mkpath(dir.path() + u"/build/bin/Reports"_s));
    ASSERT_TRUE(QDir().mkpath(dir.path() + u"/other/bin"_s));
    const QString config = dir.path() + u"/home/.config"_s;

    // home is what chooseApplicationFolder must return and shipped what shippedFolderFor must
    // return. The build's Reports sit inside bin, not in a share/cookhub beside it, so that bin
    // counts as a build's. An override wins even for a packaged executable, whose shipped folder
    // is still found.
    struct Case {
        QString override, executableFolder, home, shipped;
    } const cases[] = {
        {QString(), dir.path() + u"/build/bin"_s, dir.path() + u"/build/bin/"_s, QString()},
        {QString(), prefix + u"/bin"_s, config + u"/cookhub/"_s, prefix + u"/share/cookhub/"_s},
        {dir.path() + u"/restaurant"_s, prefix + u"/bin"_s, dir.path() + u"/restaurant/"_s,
         prefix + u"/share/cookhub/"_s},
        // A bin folder without the shipped templates beside it is a build's.
        {QString(), dir.path() + u"/other/bin"_s, dir.path() + u"/other/bin/"_s, QString()},
    };
    for (const Case& c : cases) {
        // Names the failing case in the test output.
        SCOPED_TRACE(c.executableFolder.toStdString());
        EXPECT_EQ(chooseApplicationFolder(c.override, c.executableFolder, config), c.home);
        EXPECT_EQ(shippedFolderFor(c.executableFolder), c.shipped);
    }
}

TEST(AppPaths, ShippedTemplatesFillOnlyWhatTheHomeLacks) {
    QTemporaryDir shipped, home;
    ASSERT_TRUE(writeFile(shipped.path() + u"/Print.ini"_s, "shipped run parameters"));
    ASSERT_TRUE(writeFile(shipped.path() + u"/80格式/dcd.rmf"_s, "shipped 80"));
    ASSERT_TRUE(writeFile(shipped.path() + u"/80格式/Print.ini"_s, "shipped 80 ini"));
    ASSERT_TRUE(writeFile(shipped.path() + u"/58格式/dcd.rmf"_s, "shipped 58"));
    // Read permissions only, so the isWritable check below shows that the copy gains WriteOwner.
    QFile::setPermissions(shipped.path() + u"/58格式/dcd.rmf"_s,
                          QFile::ReadOwner | QFile::ReadOther);
    // The restaurant's own: an edited template, and a file named in another case.
    ASSERT_TRUE(writeFile(home.path() + u"/Reports/80格式/dcd.rmf"_s, "the restaurant's 80"));
    // Lower-case "print.ini" matches the shipped "Print.ini" without regard to case, so it must
    // block the copy.
    ASSERT_TRUE(writeFile(home.path() + u"/Reports/print.ini"_s, "the restaurant's parameters"));

    QString error;
    ASSERT_TRUE(copyMissingFiles(shipped.path(), home.path() + u"/Reports"_s, &error))
        << error.toStdString();
    const QString reports = home.path() + u"/Reports"_s;
    EXPECT_EQ(readFile(reports + u"/80格式/dcd.rmf"_s), "the restaurant's 80");
    EXPECT_EQ(readFile(reports + u"/print.ini"_s), "the restaurant's parameters");
    // QFileInfo::exists matches case exactly here, so this shows that no second file was made.
    EXPECT_FALSE(QFileInfo::exists(reports + u"/Print.ini"_s)) << "no twin in another case";
    EXPECT_EQ(readFile(reports + u"/80格式/Print.ini"_s), "shipped 80 ini");
    EXPECT_EQ(readFile(reports + u"/58格式/dcd.rmf"_s), "shipped 58");
    EXPECT_TRUE(QFileInfo(reports + u"/58格式/dcd.rmf"_s).isWritable())
        << "the copy of a read-only shipped file is the restaurant's to edit";

    // A second start finds everything there and changes nothing.
    ASSERT_TRUE(writeFile(reports + u"/58格式/dcd.rmf"_s, "edited since"));
    // The same call on a filled home finds every target present, so the edit is not copied over.
    ASSERT_TRUE(copyMissingFiles(shipped.path(), reports, &error));
    EXPECT_EQ(readFile(reports + u"/58格式/dcd.rmf"_s), "edited since");

    // A home that cannot be made (a file stands where its folder would be) says which
    // file failed.
    ASSERT_TRUE(writeFile(home.path() + u"/not-a-folder"_s, "x"));
    // mkpath cannot make a folder below a regular file, so the first file fails and the call
    // returns false.
    EXPECT_FALSE(
        copyMissingFiles(shipped.path(), home.path() + u"/not-a-folder/Reports"_s, &error));
    EXPECT_TRUE(error.startsWith(u"cannot copy "_s + shipped.path())) << error.toStdString();
}

TEST(AppPaths, HomeOverrideHasATrailingSlash) {
    QTemporaryDir dir;
    qputenv("COOKHUB_HOME", QFile::encodeName(dir.path()));
    EXPECT_EQ(applicationFolder(), dir.path() + u'/');
    qunsetenv("COOKHUB_HOME");
}

}  // namespace
