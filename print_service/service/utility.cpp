/*
 * Holds the service shell's free routines: the version text, the answers to --help and --version,
 * the choice of connection settings file, the [branch_db] settings and their connection text, the
 * opening of the three named connections, and the template folder. They share no state; each works
 * only from its arguments, the build's version macros and, for ConnectDatabase, the clock it is
 * given.
 */
#include "utility.h"

#include "platform/app_paths.h"
#include "platform/database.h"
#include "platform/ini_file.h"
#include "version.h"

#include <QFileInfo>

#include <cstdio>
#include <string_view>

using namespace Qt::StringLiterals;

namespace cookhub {

QString FileVersionText() {
    return u"%1.%2.%3.%4"_s.arg(COOKHUB_VERSION_MAJOR)
        .arg(COOKHUB_VERSION_MINOR)
        .arg(COOKHUB_VERSION_PATCH)
        .arg(COOKHUB_VERSION_TWEAK);
}

std::optional<int> answerInformationOptions(const char* program, const char* help, int argc,
                                            char** argv, bool refuseOthers) {
    // Starts at 1 to skip the program name; the first argument that decides ends the scan, so
    // "--version --help" prints only the version, and with refuseOthers "x --help" returns 2
    // without printing help.
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (argument == "--help") {
            // fputs adds no newline, so `help` must end in its own.
            std::fputs(help, stdout);
            return 0;
        }
        if (argument == "--version") {
            std::printf("%s %s\n", program, qPrintable(FileVersionText()));
            return 0;
        }
        // Without refuseOthers an unknown argument is skipped and later ones are still checked.
        if (refuseOthers) {
            std::fprintf(stderr, "%s: unknown option %s (see %s --help)\n", program, argv[i],
                         program);
            return 2;
        }
    }
    return std::nullopt;
}

QString chooseConnectionIni(const QString& appDir) {
    const QString preferred = u"tessik9.ini"_s;
    // The name is joined straight onto appDir, so appDir must end in a separator; only the bare
    // name is returned.
    return QFileInfo::exists(localPath(appDir + preferred)) ? preferred : u"rolmav3.ini"_s;
}

BranchDbSettings BranchDbSettings::read(const QString& iniFile) {
    const QString section = u"branch_db"_s;
    BranchDbSettings s;
    s.sqlPort = ReadIniString(iniFile, section, u"SQLPort"_s);
    s.logid = ReadIniString(iniFile, section, u"Logid"_s);
    s.logpass = ReadIniString(iniFile, section, u"Logpass"_s);
    s.database = ReadIniString(iniFile, section, u"Database"_s);
    s.servername = ReadIniString(iniFile, section, u"Servername"_s);
    s.provider = ReadIniString(iniFile, section, u"Provider"_s);
    s.odbcDriver = ReadIniString(iniFile, section, u"OdbcDriver"_s);
    return s;
}

QString BranchDbSettings::connectionString() const {
    ConnectionText text;
    // The provider default is applied here, not when reading.
    text.provider = provider.isEmpty() ? u"SQLOLEDB.1"_s : provider;
    text.password = logpass;
    text.userId = logid;
    text.initialCatalog = database;
    // Server "db1" and port "1433" give "db1,1433"; an empty port leaves "db1,".
    text.dataSource = servername + u',' + sqlPort;
    text.odbcDriver = odbcDriver;
    return text.format();
}

bool ConnectDatabase(Clock& clock, const QString& connectionString, const QString& appDir) {
    // The wait goes through the given Clock, so the caller's clock decides what it costs.
    clock.sleep(1000);
    for (const QString& name : {kMainConnection, kMonitorConnection, kWindowConnection}) {
        // Earlier connections stay open when a later one fails.
        if (!openConnection(name, connectionString, appDir, 10))
            return false;
    }
    return true;
}

QString resolveReportsDir(const QString& appDir, const QString& directory) {
    if (directory.isEmpty())
        return localPath(appDir + u"Reports"_s);
    // "Rpt/" becomes appDir + "Rpt/"; only a value with a colon, such as "D:/Rpt", is taken as it
    // stands.
    if (!directory.contains(u':'))
        return localPath(appDir + directory);
    return localPath(directory);
}

}  // namespace cookhub
