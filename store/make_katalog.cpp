// Writes an empty catalogue, katalog.mdb, into the current directory or the folder named.

#include "store/schema.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

namespace {

const char* const kHelp =
    "Usage: make-katalog [FOLDER]\n"
    "Writes an empty catalogue for harvester, katalog.mdb with the table katalog and the\n"
    "tables of its run log, into FOLDER (default: the current folder) and prints its path.\n"
    "A file already there is left as it is.\n"
    "\n"
    "  -h, --help   show this help and exit\n"
    "  --version    show the version and exit\n"
    "\n"
    "Exit status: 0 written, 1 not written (the file exists, or cannot be made there),\n"
    "2 bad arguments.\n";
const char* const kVersion = "make-katalog " MAKE_KATALOG_VERSION "\n";

// kWritten is also what --help and --version return, though they write no file. The numbers are
// the exit statuses that the help text promises, so the two change together.
enum ExitStatus { kWritten = 0, kNotWritten = 1, kUsage = 2 };

int Usage(const std::string& message) {
    std::fprintf(stderr, "make-katalog: %s (see --help)\n", message.c_str());
    return kUsage;
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> folders;
    // Cleared by the first "--": from there on each argument is a folder, so "-- -x" names the
    // folder -x.
    bool options = true;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        // Acts as soon as it is met, before folders are counted: "a b --help" shows the help
        // instead of complaining about two folders.
        if (options && (argument == "-h" || argument == "--help")) {
            std::fputs(kHelp, stdout);
            return kWritten;
        }
        if (options && argument == "--version") {
            std::fputs(kVersion, stdout);
            return kWritten;
        }
        if (options && argument == "--") {
            options = false;
        } else if (options && argument.size() > 1 && argument[0] == '-') {
            return Usage("unknown option \"" + argument + "\"");
        } else {
            // A lone "-" lands here too, because an option needs at least one character after the
            // dash.
            folders.push_back(argument);
        }
    }
    if (folders.size() > 1) {
        return Usage("one folder at most");
    }
    QDir folder = QDir::current();
    if (!folders.empty()) {
        const QString named = QString::fromLocal8Bit(folders.front().c_str());
        // A path that names a plain file is refused here as well. This counts as not written (1),
        // not as bad arguments (2).
        if (!QFileInfo(named).isDir()) {
            std::fprintf(stderr, "make-katalog: %s: no such folder\n", folders.front().c_str());
            return kNotWritten;
        }
        folder = QDir(named);
    }
    const QString path = folder.absoluteFilePath(QStringLiteral("katalog.mdb"));
    try {
        store::CreateCatalogueFile(path);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "make-katalog: %s\n", error.what());
        return kNotWritten;
    }
    // Only the path goes to standard output, in the encoding of file names, so a script can
    // capture it; errors go to standard error.
    std::printf("%s\n", QFile::encodeName(path).constData());
    return kWritten;
}
