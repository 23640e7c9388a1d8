#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QTextStream>

#include <optional>

// The file that tells a browser where the host is and which add-on may start it:
// org.torvane.link.json in the browser's folder of native-messaging hosts.
namespace HostManifest {

enum class Browser { Chromium, Chrome, Firefox };

std::optional<Browser> browserNamed(const QString& name);
// The browser's per-user folder: Chromium and Chrome keep it in their configuration folder,
// Firefox in ~/.mozilla whatever XDG_CONFIG_HOME says.
QString userFolder(Browser browser);
QString fileName();
// Chromium and Chrome name the allowed add-ons by origin, Firefox by id; Firefox refuses a file
// that has "allowed_origins".
QJsonObject manifest(Browser browser, const QString& hostPath);

QString usage();
// --install BROWSER [--dir DIR] and --uninstall [BROWSER] [--dir DIR]; says what it did on
// `out`, what went wrong on `err`. Returns the exit status.
int run(const QStringList& arguments, const QString& hostPath, QTextStream& out, QTextStream& err);

} // namespace HostManifest
