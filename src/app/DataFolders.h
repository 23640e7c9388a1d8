#pragma once

#include <QString>
#include <QStringList>

// The executable's folder, ending with "/". Symbolic links are resolved, so a program started
// through a link finds the files of the installation it belongs to.
QString resolveAppDir();

// Where the files that come with Torvane (LANG/, installation.ini) are looked for, in this
// order, each ending with "/": AppDir itself (a build folder or a portable copy), share/torvane/
// of the prefix the program is installed in (AppDir + "../share/torvane/" from bin/), then
// torvane/ in each folder of $XDG_DATA_DIRS (/usr/local/share and /usr/share when unset).
QStringList shippedFileFolders(const QString& appDir);

// The path of `name` (a file, or a folder when it ends with "/") in the first of those folders
// that holds it; empty when none does.
QString findShippedFile(const QString& appDir, const QString& name);

// The folder of the language files, ending with "/": the first LANG/ found as above, else
// AppDir + "LANG/" (where there is none, no language is listed and none loads).
QString languageFolder(const QString& appDir);
// The languages in that folder: the names of its ".ini" files without the ending, in the order
// the folder gives them (never sorted).
QStringList languageNames(const QString& folder);

// Where the Users folder lies: $XDG_DATA_HOME/Torvane/. Only a portable copy, one that keeps its
// Users folder beside the program while that data folder does not exist, uses AppDir. On a new
// installation the data folder is created first (with its Users folder, private to the user),
// so that the first user can be saved. The installation itself is never written into: a data
// folder that cannot be made stays the answer, and saving a user then says why.
QString resolveDataDir(const QString& appDir);
