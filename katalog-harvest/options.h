#pragma once

#include "cli/options.h"

#include <QString>
#include <QStringList>
#include <vector>

namespace katalog_harvest {

struct Options {
    QString catalogue;     // empty: found by the companions' lookup
    QString siteBase;      // empty: the settings' or the one the program was built with
    QString decimal;       // empty: the settings' or the locale's
    QString addressesFrom; // empty: none
    QStringList addresses; // from the command line, in order
    bool quiet = false;
    bool runs = false; // list the catalogue's runs instead of harvesting
    int retries = 0;   // further tries of a page whose listing fetch failed for a passing reason
    bool storeChanges = false; // --store changes: records only where something changed
    bool changes = false;      // report what changed on each page on standard output
    bool notify = false;       // a desktop notification for changes and failures
    QString changesFormat = QStringLiteral("text"); // text, csv or json
    bool help = false;
    bool version = false;
};

// Reads the command line (without the program name). Throws cli::Error (Usage); a site base
// is checked as the build checks its own; --runs takes no address.
Options ParseOptions(const QStringList& arguments);

// The options, as the parser and --help read them.
std::vector<cli::Option> OptionTable();

QString HelpText();
QString VersionText();

} // namespace katalog_harvest
