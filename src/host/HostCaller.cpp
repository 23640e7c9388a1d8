#include "HostCaller.h"

#include "BrowserIds.h"
#include "HostManifest.h"

#include <QDir>
#include <QFileInfo>

namespace HostCaller {

qsizetype ourAddOn(const QStringList& arguments)
{
    if (arguments.isEmpty())
        return -1;
    // Chromium compares the origin exactly, with its "/": so does the host.
    const QString origin = QStringLiteral("chrome-extension://") +
                           QString::fromLatin1(BrowserIds::ChromiumExtensionId) + QStringLiteral("/");
    if (arguments[0] == origin) {
        const bool window = arguments.size() > 1 && arguments[1].startsWith(u"--parent-window=");
        return window ? 2 : 1;
    }
    // Firefox finds the manifest by the host's name, so its file name is always ours.
    if (arguments.size() >= 2 && arguments[1] == QLatin1String(BrowserIds::GeckoId) &&
        QDir::isAbsolutePath(arguments[0]) && QFileInfo(arguments[0]).fileName() == HostManifest::fileName())
        return 2;
    return -1;
}

QString refusal()
{
    return QStringLiteral("torvane-link-host serves the Torvane add-on only");
}

} // namespace HostCaller
