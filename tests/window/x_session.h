#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

namespace window::test {

// Whether xvfb-run and xdotool are here to run the program on an X server of its own; names the
// first that is missing otherwise.
QString MissingXTool();

// Starts `script` (sh) under xvfb-run, with `arguments` as its $1, $2 ... and `folder` as its
// working directory, in an environment whose X display is the new server's. The caller waits for
// it. Under the leak checker the X platform's D-Bus library is let keep its one allocation.
void StartInXSession(QProcess& session, const QString& script, const QStringList& arguments,
                     const QString& folder);

} // namespace window::test
