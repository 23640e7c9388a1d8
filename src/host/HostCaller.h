#pragma once

#include <QStringList>

// Who started the host, from the arguments the browser starts it with: Chromium and Chrome the
// calling add-on's origin, "chrome-extension://<id>/" (on Windows then "--parent-window=<n>");
// Firefox the path of the host's manifest, then the calling add-on's id. The browsers start
// the host only for the add-ons that its manifest allows, and the host does not rely on that
// alone: anyone can start it, with any arguments.
namespace HostCaller {

// How many of the arguments are the browser's when they name the Torvane add-on; -1 when they
// name another add-on, or none at all.
qsizetype ourAddOn(const QStringList& arguments);

// The one message the host writes to whoever else started it.
QString refusal();

} // namespace HostCaller
