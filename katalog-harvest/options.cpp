#include "katalog-harvest/options.h"

#include "harvest/site_base.h"
#include "katalog-harvest/exit_status.h"

#include <optional>

using namespace Qt::StringLiterals;

namespace katalog_harvest {
namespace {

[[noreturn]] void Usage(const QString& message) {
    throw HarvestError(ExitStatus::Usage, QString(message + u" (see --help)").toStdString());
}

} // namespace

Options ParseOptions(const QStringList& arguments) {
    Options options;
    bool optionsEnd = false;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        QString name = arguments[i];
        if (optionsEnd || !name.startsWith(u'-') || name == u"-") {
            options.addresses.append(name);
            continue;
        }
        if (name == u"--") {
            optionsEnd = true;
            continue;
        }
        std::optional<QString> inlineValue;
        if (name.startsWith(u"--")) {
            if (const qsizetype equals = name.indexOf(u'='); equals >= 0) {
                inlineValue = name.mid(equals + 1);
                name.truncate(equals);
            }
        }
        const auto value = [&]() -> QString {
            if (inlineValue) {
                return *inlineValue;
            }
            if (i + 1 >= arguments.size()) {
                Usage(name + u" needs a value");
            }
            return arguments[++i];
        };
        const auto flag = [&] {
            if (inlineValue) {
                Usage(name + u" takes no value");
            }
        };
        if (name == u"--help" || name == u"-h") {
            flag();
            options.help = true;
        } else if (name == u"--version") {
            flag();
            options.version = true;
        } else if (name == u"--quiet" || name == u"-q") {
            flag();
            options.quiet = true;
        } else if (name == u"--catalogue") {
            options.catalogue = value();
            if (options.catalogue.isEmpty()) {
                Usage(u"--catalogue needs a file name"_s);
            }
        } else if (name == u"--addresses-from") {
            options.addressesFrom = value();
            if (options.addressesFrom.isEmpty()) {
                Usage(u"--addresses-from needs a file name"_s);
            }
        } else if (name == u"--site-base") {
            options.siteBase = value();
            if (const char* fault = harvest::SiteBaseFault(options.siteBase)) {
                Usage(u"--site-base \""_s + options.siteBase + u"\" is refused: "_s +
                      QString::fromUtf8(fault) + u"; it must be http://HOST[:PORT]/cat/"_s);
            }
        } else {
            Usage(u"unknown option \""_s + arguments[i] + u'"');
        }
    }
    return options;
}

QString HelpText() {
    return QStringLiteral(
               R"(Usage: katalog-harvest [OPTION]... [ADDRESS]...
Harvests catalogue listing pages into the catalogue without the window, as its
harvest button does: one record per product row, with its picture. Pages are
harvested in order over one connection, cookies carried from page to page; a
page that fails is reported and the next one is harvested.

With no ADDRESS and no --addresses-from, the default listing page is harvested:
  %1

  --catalogue FILE        the catalogue to store into (default ./katalog.mdb
                          when it exists, else the desktop catalogue
                          $XDG_DATA_HOME/harvester/katalog.mdb)
  --addresses-from FILE   harvest the addresses FILE lists, one a line, after
                          those given as arguments; blank lines and lines
                          starting with # are skipped
  --site-base URL         the site's base address for picture addresses,
                          instead of the built-in one: http://HOST[:PORT]/cat/
  -q, --quiet             print failures only
  -h, --help              show this help and exit
  --version               show the version and exit

Progress goes to standard error: a bar on a terminal, otherwise one line per
page. SIGINT, SIGTERM and SIGHUP stop the harvest at the next row boundary;
the records stored so far stay. A second signal ends the program at once.

Exit status: 0 every page harvested, 1 some page failed, 2 bad arguments or an
address list that cannot be read, 3 no catalogue file, 4 not a catalogue (no
database, no table katalog or a missing column), 5 the catalogue is read-only,
6 the disk is full, 130 stopped by SIGINT, 143 by SIGTERM, 129 by SIGHUP.
)")
        .arg(harvest::DefaultListingAddress());
}

QString VersionText() {
    return QStringLiteral("katalog-harvest " KATALOG_HARVEST_VERSION "\n");
}

} // namespace katalog_harvest
