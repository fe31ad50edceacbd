/*
 * Turns the command line into an Options value and produces the help and version texts. The table
 * kOptions serves both: ParseInto gets its rows with their handlers, which fill the Options, and
 * OptionTable hands the same rows to the help. A handler checks its own value and refuses it
 * through cli::UsageError, while the rule that spans several options waits until all words are
 * parsed. No file is opened and no setting applied here; the caller gets plain values to act on.
 */
#include "katalog-harvest/options.h"

#include "cli/error.h"
#include "cli/options.h"
#include "harvest/site_base.h"
#include "harvest/site_settings.h"

using namespace Qt::StringLiterals;

namespace katalog_harvest {
namespace {

// For messages put together from QString pieces; handlers that work on the std::string call
// cli::UsageError directly.
void Usage(const QString& message) {
    cli::UsageError(message.toStdString());
}

// A file name option's value may not be empty.
QString FileName(const std::string& value, const char* option) {
    // ParseOptions takes an empty addressesFrom to mean that the option was not given, so an empty
    // value must not get through as if it were a name.
    if (value.empty()) {
        cli::UsageError(std::string(option) + " needs a file name");
    }
    return QString::fromStdString(value);
}

// One row an option: the parser and --help both read this table.
constexpr cli::Entry<Options> kOptions[] = {
    {{nullptr, "--catalogue", "FILE",
      "the catalogue to store into (default ./katalog.mdb\nwhen it exists, else the desktop "
      "catalogue\n$XDG_DATA_HOME/harvester/katalog.mdb)"},
     [](Options& options, const std::string& value) {
         options.catalogue = FileName(value, "--catalogue");
     }},
    {{nullptr, "--addresses-from", "FILE",
      "harvest the addresses FILE lists, one a line, after\nthose given as arguments; blank "
      "lines and lines\nstarting with # are skipped"},
     [](Options& options, const std::string& value) {
         options.addressesFrom = FileName(value, "--addresses-from");
     }},
    {{nullptr, "--site-base", "URL",
      "the site's base address for picture addresses,\ninstead of the settings' or the "
      "built-in one:\nhttp://HOST[:PORT]/cat/"},
     [](Options& options, const std::string& text) {
         const QString value = QString::fromStdString(text);
         options.siteBase = value;
         // Held to the same test as the settings file's base, but blanks around the value are not
         // trimmed first as they are there.
         if (const char* fault = harvest::SiteBaseFault(value)) {
             Usage(u"--site-base \""_s + value + u"\" is refused: "_s + QString::fromUtf8(fault) +
                   u"; it must be http://HOST[:PORT]/cat/"_s);
         }
     }},
    {{nullptr, "--retries", "N",
      "try a page again up to N times (default 0) when its\nlisting page timed out, was "
      "refused, or answered\n429 or 503, after a growing pause or the site's\nRetry-After "
      "(at most 2 minutes)"},
     [](Options& options, const std::string& text) {
         const QString value = QString::fromStdString(text);
         bool number = false;
         options.retries = value.toInt(&number);
         // toInt gives 0 on failure, which is itself a valid count, so the flag has to be tested
         // as well. "abc" and a number too large for an int fail by the flag, "-1" and "101" by
         // the range, and "+5", which toInt accepts, by its sign.
         if (!number || options.retries < 0 || options.retries > 100 || value.startsWith(u'+')) {
             Usage(u"--retries \""_s + value + u"\" is not a number from 0 to 100"_s);
         }
     }},
    {{nullptr, "--store", "WHAT",
      "all (default): a record for every product row;\nchanges: only where a code is new or its "
      "name,\nprice or picture changed, every run noting the\ncodes it listed"},
     [](Options& options, const std::string& value) {
         if (value != "all" && value != "changes") {
             cli::UsageError("--store takes all or changes, not \"" + value + '"');
         }
         // Assigned both ways and not merely set, so "all" after an earlier "changes" turns the
         // flag off again.
         options.storeChanges = value == "changes";
     }},
    {{nullptr, "--changes", nullptr,
      "after each page harvested whole, print on standard\noutput which codes are new, which "
      "prices changed\n(old -> new) and which codes vanished since the\nprevious run of the page"},
     [](Options& options, const std::string&) { options.changes = true; }},
    {{nullptr, "--changes-format", "FORMAT",
      "text (default), csv or json (one object a page);\nimplies --changes"},
     [](Options& options, const std::string& value) {
         // The options keep the format as text, so a new format needs its word here and in the
         // help above as well as a value in ChangeFormat.
         if (value != "text" && value != "csv" && value != "json") {
             cli::UsageError("--changes-format takes text, csv or json, not \"" + value + '"');
         }
         options.changes = true;
         options.changesFormat = QString::fromStdString(value);
     }},
    {{nullptr, "--notify", nullptr,
      "a desktop notification (session bus) when a page\nbrought changes or failed"},
     [](Options& options, const std::string&) { options.notify = true; }},
    {{nullptr, "--runs", nullptr,
      "list the runs of the catalogue's run log and exit:\nstart, end, address, records, "
      "outcome, message"},
     [](Options& options, const std::string&) { options.runs = true; }},
    {{nullptr, "--decimal", "C",
      "the decimal separator of the site's prices (, or .),\ninstead of the settings' or the "
      "locale's"},
     [](Options& options, const std::string& text) {
         const QString value = QString::fromStdString(text);
         options.decimal = value;
         // The same test as for [site] decimal in the settings file: "," and "." pass, while "5",
         // "-", a blank and an empty value are refused.
         if (const char* fault = harvest::DecimalFault(value)) {
             Usage(u"--decimal \""_s + value + u"\" is refused: "_s + QString::fromUtf8(fault));
         }
     }},
    {{"-q", "--quiet", nullptr, "print failures only"},
     [](Options& options, const std::string&) { options.quiet = true; }},
    {{"-h", "--help", nullptr, "show this help and exit"},
     [](Options& options, const std::string&) { options.help = true; }},
    {{nullptr, "--version", nullptr, "show the version and exit"},
     [](Options& options, const std::string&) { options.version = true; }},
};

} // namespace

std::vector<cli::Option> OptionTable() {
    // Gives the rows as plain cli::Option values, so that code outside can list the options
    // although kOptions is local to this file.
    return cli::OptionsOf<Options>(kOptions);
}

Options ParseOptions(const QStringList& arguments) {
    std::vector<std::string> words;
    for (const QString& argument : arguments) {
        // toStdString writes UTF-8 and the handlers' fromStdString reads it back, so file names
        // beyond ASCII come through unchanged whatever the locale.
        words.push_back(argument.toStdString());
    }
    Options options;
    cli::ParseInto<Options>(kOptions, words, options, [&options](const std::string& address) {
        options.addresses.append(QString::fromStdString(address));
    });
    // Checked after the parse, because --runs may stand before or after an address on the command
    // line.
    if (options.runs && (!options.addresses.isEmpty() || !options.addressesFrom.isEmpty())) {
        cli::UsageError("--runs harvests nothing and takes no address");
    }
    return options;
}

// A new option shows up in the help by itself through the table, but the exit statuses are written
// out by hand, so a change to ExitStatus has to be repeated in this text.
QString HelpText() {
    // The options' help from column 27.
    constexpr std::size_t kHelpColumn = 26;
    // One arg() call fills both places at once, so a sequence such as %2F in the address is not
    // taken for a place marker, as it could be with two chained calls.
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
        .arg(harvest::DefaultListingAddress(),
             QString::fromStdString(cli::OptionLines(OptionTable(), kHelpColumn)));
}

QString VersionText() {
    // The build must define the version as a quoted string literal, since it is joined to its
    // neighbours at compile time.
    return QStringLiteral("katalog-harvest " KATALOG_HARVEST_VERSION "\n");
}

} // namespace katalog_harvest
