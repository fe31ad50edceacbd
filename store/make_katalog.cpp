// Writes an empty catalogue, katalog.mdb, into the current directory or the folder named.

#include "cli/error.h"
#include "cli/options.h"
#include "store/schema.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

namespace {

// Bad arguments are not listed here: they end the program with the status that cli::Error carries.
enum ExitStatus { kWritten = 0, kNotWritten = 1 };

struct Settings {
    // Every folder named is collected, so that the check for more than one can wait until all
    // options are read.
    std::vector<std::string> folders;
    bool help = false;
    bool version = false;
};

constexpr cli::Entry<Settings> kOptions[] = {
    {{"-h", "--help", nullptr, "show this help and exit"},
     [](Settings& settings, const std::string&) { settings.help = true; }},
    {{nullptr, "--version", nullptr, "show the version and exit"},
     [](Settings& settings, const std::string&) { settings.version = true; }},
};

std::string HelpText() {
    // The options' help from column 16.
    constexpr std::size_t kHelpColumn = 15;
    return "Usage: make-katalog [FOLDER]\n"
           "Writes an empty catalogue for harvester, katalog.mdb with the table katalog and the\n"
           "tables of its run log, into FOLDER (default: the current folder) and prints its path.\n"
           "A file already there is left as it is.\n"
           "\n" +
           cli::OptionLines(cli::OptionsOf<Settings>(kOptions), kHelpColumn) +
           "\n"
           "Exit status: 0 written, 1 not written (the file exists, or cannot be made there),\n"
           "2 bad arguments.\n";
}

// The macro must expand to a string literal, since it is joined to its neighbours at compile time.
const char* const kVersion = "make-katalog " MAKE_KATALOG_VERSION "\n";

Settings ParseSettings(int argc, char** argv) {
    Settings settings;
    cli::ParseInto<Settings>(
        kOptions, std::vector<std::string>(argv + 1, argv + argc), settings,
        [&settings](const std::string& folder) { settings.folders.push_back(folder); });
    // Help and version win over this check: "a b --help" prints the help, while "a b" alone is a
    // usage error.
    if (settings.folders.size() > 1 && !settings.help && !settings.version) {
        cli::UsageError("one folder at most");
    }
    return settings;
}

} // namespace

int main(int argc, char** argv) {
    Settings settings;
    try {
        settings = ParseSettings(argc, argv);
    } catch (const cli::Error& error) {
        std::fprintf(stderr, "make-katalog: %s\n", error.what());
        return error.Status();
    }
    // With both options given, help is printed and the version is not.
    if (settings.help) {
        std::fputs(HelpText().c_str(), stdout);
        return kWritten;
    }
    if (settings.version) {
        std::fputs(kVersion, stdout);
        return kWritten;
    }
    QDir folder = QDir::current();
    if (!settings.folders.empty()) {
        const QString named = QString::fromLocal8Bit(settings.folders.front().c_str());
        // A missing folder and a name that belongs to a plain file are both refused here; the
        // folder is not created.
        if (!QFileInfo(named).isDir()) {
            std::fprintf(stderr, "make-katalog: %s: no such folder\n",
                         settings.folders.front().c_str());
            return kNotWritten;
        }
        folder = QDir(named);
    }
    // Made absolute, so that the path printed at the end holds from whatever folder the caller
    // uses it.
    const QString path = folder.absoluteFilePath(QStringLiteral("katalog.mdb"));
    try {
        store::CreateCatalogueFile(path);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "make-katalog: %s\n", error.what());
        return kNotWritten;
    }
    // The path goes to standard output only after the file is written, and errors go to standard
    // error, so a script can take the output as the path.
    std::printf("%s\n", QFile::encodeName(path).constData());
    return kWritten;
}
