#include "katalog-harvest/options.h"

#include "harvest/site_base.h"
#include "harvest/site_settings.h"
#include "katalog-harvest/exit_status.h"

#include <optional>

using namespace Qt::StringLiterals;

namespace katalog_harvest {
namespace {

[[noreturn]] void Usage(const QString& message) {
    throw HarvestError(ExitStatus::Usage, QString(message + u" (see --help)").toStdString());
}

// One option: the parser and --help both read this table.
struct OptionEntry {
    const char16_t* shortName; // u"-q", or nullptr
    const char16_t* longName;  // u"--quiet"
    const char16_t* value;     // what follows it in the help (u"FILE"), or nullptr for a flag
    const char16_t* help;      // lines of the help text, "\n" between them
    void (*apply)(Options& options, const QString& value);
};

// A file name option's value may not be empty.
QString FileName(const QString& value, const char16_t* option) {
    if (value.isEmpty()) {
        Usage(QString::fromUtf16(option) + u" needs a file name");
    }
    return value;
}

constexpr OptionEntry kOptions[] = {
    {nullptr, u"--catalogue", u"FILE",
     u"the catalogue to store into (default ./katalog.mdb\nwhen it exists, else the desktop "
     u"catalogue\n$XDG_DATA_HOME/harvester/katalog.mdb)",
     [](Options& options, const QString& value) {
         options.catalogue = FileName(value, u"--catalogue");
     }},
    {nullptr, u"--addresses-from", u"FILE",
     u"harvest the addresses FILE lists, one a line, after\nthose given as arguments; blank "
     u"lines and lines\nstarting with # are skipped",
     [](Options& options, const QString& value) {
         options.addressesFrom = FileName(value, u"--addresses-from");
     }},
    {nullptr, u"--site-base", u"URL",
     u"the site's base address for picture addresses,\ninstead of the settings' or the "
     u"built-in one:\nhttp://HOST[:PORT]/cat/",
     [](Options& options, const QString& value) {
         options.siteBase = value;
         if (const char* fault = harvest::SiteBaseFault(value)) {
             Usage(u"--site-base \""_s + value + u"\" is refused: "_s + QString::fromUtf8(fault) +
                   u"; it must be http://HOST[:PORT]/cat/"_s);
         }
     }},
    {nullptr, u"--retries", u"N",
     u"try a page again up to N times (default 0) when its\nlisting page timed out, was "
     u"refused, or answered\n429 or 503, after a growing pause or the site's\nRetry-After "
     u"(at most 2 minutes)",
     [](Options& options, const QString& value) {
         bool number = false;
         options.retries = value.toInt(&number);
         if (!number || options.retries < 0 || options.retries > 100 || value.startsWith(u'+')) {
             Usage(u"--retries \""_s + value + u"\" is not a number from 0 to 100"_s);
         }
     }},
    {nullptr, u"--store", u"WHAT",
     u"all (default): a record for every product row;\nchanges: only where a code is new or its "
     u"name,\nprice or picture changed, every run noting the\ncodes it listed",
     [](Options& options, const QString& value) {
         if (value != u"all" && value != u"changes") {
             Usage(u"--store takes all or changes, not \""_s + value + u'"');
         }
         options.storeChanges = value == u"changes";
     }},
    {nullptr, u"--changes", nullptr,
     u"after each page harvested whole, print on standard\noutput which codes are new, which "
     u"prices changed\n(old -> new) and which codes vanished since the\nprevious run of the page",
     [](Options& options, const QString&) { options.changes = true; }},
    {nullptr, u"--changes-format", u"FORMAT",
     u"text (default), csv or json (one object a page);\nimplies --changes",
     [](Options& options, const QString& value) {
         if (value != u"text" && value != u"csv" && value != u"json") {
             Usage(u"--changes-format takes text, csv or json, not \""_s + value + u'"');
         }
         options.changes = true;
         options.changesFormat = value;
     }},
    {nullptr, u"--notify", nullptr,
     u"a desktop notification (session bus) when a page\nbrought changes or failed",
     [](Options& options, const QString&) { options.notify = true; }},
    {nullptr, u"--runs", nullptr,
     u"list the runs of the catalogue's run log and exit:\nstart, end, address, records, "
     u"outcome, message",
     [](Options& options, const QString&) { options.runs = true; }},
    {nullptr, u"--decimal", u"C",
     u"the decimal separator of the site's prices (, or .),\ninstead of the settings' or the "
     u"locale's",
     [](Options& options, const QString& value) {
         options.decimal = value;
         if (const char* fault = harvest::DecimalFault(value)) {
             Usage(u"--decimal \""_s + value + u"\" is refused: "_s + QString::fromUtf8(fault));
         }
     }},
    {u"-q", u"--quiet", nullptr, u"print failures only",
     [](Options& options, const QString&) { options.quiet = true; }},
    {u"-h", u"--help", nullptr, u"show this help and exit",
     [](Options& options, const QString&) { options.help = true; }},
    {nullptr, u"--version", nullptr, u"show the version and exit",
     [](Options& options, const QString&) { options.version = true; }},
};

const OptionEntry* Find(const QString& name) {
    for (const OptionEntry& option : kOptions) {
        if ((option.shortName && name == QStringView(option.shortName)) ||
            name == QStringView(option.longName)) {
            return &option;
        }
    }
    return nullptr;
}

// The options' lines of the help: names from column 3, their help from column 27.
QString OptionLines() {
    constexpr qsizetype kHelpColumn = 26;
    QString lines;
    for (const OptionEntry& option : kOptions) {
        QString names = u"  "_s;
        if (option.shortName) {
            names += QString::fromUtf16(option.shortName) + u", ";
        }
        names += QString::fromUtf16(option.longName);
        if (option.value) {
            names += u' ' + QString::fromUtf16(option.value);
        }
        const QStringList help = QString::fromUtf16(option.help).split(u'\n');
        lines += names.leftJustified(kHelpColumn) + help.first() + u'\n';
        for (qsizetype i = 1; i < help.size(); ++i) {
            lines += QString(kHelpColumn, u' ') + help[i] + u'\n';
        }
    }
    return lines;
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
        const OptionEntry* option = Find(name);
        if (option == nullptr) {
            Usage(u"unknown option \""_s + arguments[i] + u'"');
        }
        QString value;
        if (option->value) {
            if (inlineValue) {
                value = *inlineValue;
            } else if (i + 1 < arguments.size()) {
                value = arguments[++i];
            } else {
                Usage(name + u" needs a value");
            }
        } else if (inlineValue) {
            Usage(name + u" takes no value");
        }
        option->apply(options, value);
    }
    if (options.runs && (!options.addresses.isEmpty() || !options.addressesFrom.isEmpty())) {
        Usage(u"--runs harvests nothing and takes no address"_s);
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

The site base and the prices' decimal separator come from the settings file
$XDG_CONFIG_HOME/harvester/harvester.conf ([site] base=..., decimal=...), which
the window reads too, else from the build and the locale.

%2
Progress goes to standard error: a bar on a terminal, otherwise one line per
page. SIGINT, SIGTERM and SIGHUP stop the harvest at the next row boundary;
the records stored so far stay. A second signal ends the program at once.

Exit status: 0 every page harvested, 1 some page failed, 2 bad arguments, a
refused setting or an address list that cannot be read, 3 no catalogue file
that can be opened or made, 4 not a catalogue (no database, no table katalog,
a view or a missing column), 5 the catalogue is read-only, 6 the disk is full,
7 some page listed no product row (and none failed), 130 stopped by SIGINT,
143 by SIGTERM, 129 by SIGHUP.
)")
        .arg(harvest::DefaultListingAddress(), OptionLines());
}

QString VersionText() {
    return QStringLiteral("katalog-harvest " KATALOG_HARVEST_VERSION "\n");
}

} // namespace katalog_harvest
