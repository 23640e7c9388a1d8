#include "HostManifest.h"

#include "BrowserIds.h"
#include "platform/SafeFile.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

namespace HostManifest {

namespace {

const char* const kUsage =
    "Usage: torvane-link-host --install chromium|chrome|firefox [--dir DIR]\n"
    "       torvane-link-host --uninstall [chromium|chrome|firefox] [--dir DIR]\n"
    "Writes (or removes) the browser's file for the Torvane add-on's native-messaging host,\n"
    "in DIR or in the browser's folder for this user. Without a browser, --uninstall removes\n"
    "the file from the folders of all three.\n"
    "The browser starts it with the Torvane add-on's origin (Chromium, Chrome) or with the path\n"
    "of this file and the add-on's id (Firefox); it serves no other caller.\n";

QString configHome()
{
    const QString xdg = qEnvironmentVariable("XDG_CONFIG_HOME");
    return QDir::isAbsolutePath(xdg) ? xdg : QDir::homePath() + QStringLiteral("/.config");
}

QString browserName(Browser browser)
{
    switch (browser) {
    case Browser::Chromium:
        return QStringLiteral("chromium");
    case Browser::Chrome:
        return QStringLiteral("chrome");
    case Browser::Firefox:
        return QStringLiteral("firefox");
    }
    return {};
}

} // namespace

QString usage()
{
    return QString::fromLatin1(kUsage);
}

std::optional<Browser> browserNamed(const QString& name)
{
    for (Browser b : {Browser::Chromium, Browser::Chrome, Browser::Firefox}) {
        if (name == browserName(b))
            return b;
    }
    return std::nullopt;
}

QString fileName()
{
    return QString::fromLatin1(BrowserIds::HostName) + QStringLiteral(".json");
}

QString userFolder(Browser browser)
{
    switch (browser) {
    case Browser::Chromium:
    case Browser::Chrome: {
        // Chromium's own override of its configuration folder comes first.
        const QString own = qEnvironmentVariable("CHROME_CONFIG_HOME");
        const QString base = QDir::isAbsolutePath(own) ? own : configHome();
        return base + (browser == Browser::Chromium ? QStringLiteral("/chromium")
                                                     : QStringLiteral("/google-chrome")) +
               QStringLiteral("/NativeMessagingHosts");
    }
    case Browser::Firefox:
        return QDir::homePath() + QStringLiteral("/.mozilla/native-messaging-hosts");
    }
    return {};
}

QJsonObject manifest(Browser browser, const QString& hostPath)
{
    QJsonObject object{{QStringLiteral("name"), QString::fromLatin1(BrowserIds::HostName)},
                       {QStringLiteral("description"), QStringLiteral("Torvane browser link")},
                       {QStringLiteral("path"), hostPath},
                       {QStringLiteral("type"), QStringLiteral("stdio")}};
    if (browser == Browser::Firefox) {
        object.insert(QStringLiteral("allowed_extensions"),
                      QJsonArray{QString::fromLatin1(BrowserIds::GeckoId)});
    } else {
        // The trailing "/" is part of the origin as Chromium compares it.
        object.insert(QStringLiteral("allowed_origins"),
                      QJsonArray{QString(QStringLiteral("chrome-extension://") +
                                         QString::fromLatin1(BrowserIds::ChromiumExtensionId) +
                                         QStringLiteral("/"))});
    }
    return object;
}

int run(const QStringList& arguments, const QString& hostPath, QTextStream& out, QTextStream& err)
{
    bool install = false;
    bool uninstall = false;
    std::optional<Browser> browser;
    QString dir;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& a = arguments[i];
        if (a == u"--install" || a == u"--uninstall") {
            (a == u"--install" ? install : uninstall) = true;
            if (i + 1 < arguments.size() && !arguments[i + 1].startsWith(u'-')) {
                browser = browserNamed(arguments[++i]);
                if (!browser) {
                    err << "Unknown browser \"" << arguments[i] << "\"\n" << kUsage;
                    return 2;
                }
            }
        } else if (a == u"--dir" && i + 1 < arguments.size()) {
            dir = arguments[++i];
        } else {
            err << "Unknown argument \"" << a << "\"\n" << kUsage;
            return 2;
        }
    }
    if (install == uninstall || (install && !browser)) {
        err << kUsage;
        return 2;
    }

    if (install) {
        const QString folder = dir.isEmpty() ? userFolder(*browser) : dir;
        const QString path = QDir(folder).absoluteFilePath(fileName());
        const QByteArray bytes = QJsonDocument(manifest(*browser, hostPath)).toJson();
        if (!QDir().mkpath(folder)) {
            err << "Cannot create the folder " << folder << '\n';
            return 1;
        }
        if (const Result written = writeFileSafely(path, bytes,
                                                   QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                       QFileDevice::ReadGroup | QFileDevice::ReadOther);
            !written) {
            err << written.text() << '\n';
            return 1;
        }
        out << "Wrote " << path << " for " << browserName(*browser) << ":\n"
            << QString::fromUtf8(bytes);
        return 0;
    }

    QStringList folders;
    if (!dir.isEmpty())
        folders << dir;
    else if (browser)
        folders << userFolder(*browser);
    else
        folders << userFolder(Browser::Chromium) << userFolder(Browser::Chrome)
                << userFolder(Browser::Firefox);
    int status = 0;
    for (const QString& folder : folders) {
        const QString path = QDir(folder).absoluteFilePath(fileName());
        if (!QFile::exists(path)) {
            out << "Nothing to remove: " << path << " does not exist\n";
        } else if (QFile file(path); file.remove()) {
            out << "Removed " << path << '\n';
        } else {
            err << "Cannot remove " << path << ": " << file.errorString() << '\n';
            status = 1;
        }
    }
    return status;
}

} // namespace HostManifest
