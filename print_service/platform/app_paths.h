// Where the print service's files are and how stored Windows paths find them.
//
// Settings hold Windows paths ("Reports\80格式\dcd.rmf", "D:\x.rmf") and name files
// without regard to case. These helpers turn such a text into a Linux path that finds
// the file as Windows would; they never create or change anything on disk, except
// prepareApplicationFolder, which only ever adds files that are missing.
#pragma once

#include <QString>

namespace cookhub {

// The home: settings, templates, trace and Display.ini, with a trailing '/'.
// COOKHUB_HOME when that is set; else, for an installed program (see shippedFolder),
// the user's $XDG_CONFIG_HOME/cookhub (~/.config/cookhub); else the executable's
// folder, as a build runs.
QString applicationFolder();
// The same choice from its inputs (`configHome` without the "/cookhub").
QString chooseApplicationFolder(const QString& homeOverride, const QString& executableFolder,
                                const QString& configHome);

// The read-only files a package ships ("<prefix>/share/cookhub/", with the templates
// in its Reports/) when the executable is "<prefix>/bin/NAME" beside them; empty for
// a build's executable.
QString shippedFolder();
QString shippedFolderFor(const QString& executableFolder);

// Makes the home when it is missing and copies in each shipped template the home
// lacks (all of them at the first start); never replaces a file that exists. Nothing
// to do for a build's executable. Returns the home, or sets `error` to what failed.
QString prepareApplicationFolder(QString* error);
// The copy itself: every file below `from` missing below `to`. False, with `error`
// naming the file, when one cannot be copied.
bool copyMissingFiles(const QString& from, const QString& to, QString* error);

// A stored path is absolute when it names a drive ("C:\...", any ':') or starts with '/';
// one that starts with a backslash is below the program folder, as the settings mean it.
bool isAbsoluteStoredPath(const QString& stored);

// Backslashes become '/', and every existing component is matched without regard to
// case ("reports/print.ini" finds "Reports/Print.ini"). A path with a drive letter is
// kept as written: there is no such drive here. Missing components are kept as given,
// so the result also names a file that is still to be created.
QString localPath(const QString& stored);

// `stored` relative to `appDir` unless it is absolute, then made local.
QString resolveStoredPath(const QString& appDir, const QString& stored);

}  // namespace cookhub
