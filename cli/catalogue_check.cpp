#include "cli/catalogue_check.h"

#include "cli/detail/catalogue_file.h"
#include "cli/error.h"
#include "store/katalog_columns.h"
#include "store/sqlite.h"

#include <set>
#include <sqlite3.h>

namespace cli {
namespace {

using detail::FileKind;

void CheckFile(const std::string& path) {
    const detail::CatalogueFile file = detail::LookAt(path);
    const char* what = nullptr;
    switch (file.kind) {
    case FileKind::Regular:
        return;
    case FileKind::Missing:
        throw Error(status::kNoCatalogue, "no catalogue " + path + ": no such file");
    case FileKind::DanglingLink:
        // Named as such: the user made the link and can mend it.
        throw Error(status::kNoCatalogue, "no catalogue " + path + ": it is a symbolic link to " +
                                              file.detail + ", which does not exist");
    case FileKind::Unreadable:
        throw Error(status::kNoCatalogue, "cannot open the catalogue " + path + ": " + file.detail);
    case FileKind::Folder:
        what = "a folder";
        break;
    case FileKind::NamedPipe:
        what = "a named pipe";
        break;
    case FileKind::Socket:
        what = "a socket";
        break;
    case FileKind::Device:
        what = "a device";
        break;
    case FileKind::Other:
        what = "no regular file";
        break;
    }
    throw Error(status::kNoCatalogue,
                "the catalogue " + path + " is " + what + ", not a catalogue file");
}

[[noreturn]] void RefuseNotADatabase(const std::string& path) {
    throw Error(status::kNotACatalogue, path + " is not a catalogue: file is not a database");
}

// The table katalog and its columns, read from the schema with a plain read-only open.
void CheckTable(const std::string& path, CatalogueUse use) {
    store::sqlite::Database probe;
    if (probe.TryOpen(path.c_str(), SQLITE_OPEN_READONLY) != store::sqlite::kOk) {
        return;
    }
    store::sqlite::Statement type = store::sqlite::Statement::TryPrepare(
        probe.Get(), "SELECT type FROM sqlite_schema WHERE name = 'katalog' COLLATE NOCASE AND "
                     "type IN ('table', 'view')");
    if (!type) {
        if ((store::sqlite::ExtendedCode(probe.Get()) & 0xff) == SQLITE_NOTADB) {
            RefuseNotADatabase(path);
        }
        return;
    }
    const int step = type.TryStep();
    if (step == store::sqlite::kDone) {
        RefuseNoTable(path);
    }
    if (step != store::sqlite::kRow) {
        return;
    }
    const std::string kind(type.Bytes(0));
    if (kind == "view" && use == CatalogueUse::Store) {
        throw Error(status::kNotACatalogue, "katalog in " + path +
                                                " is a view, not a table: records cannot be stored "
                                                "into it");
    }
    store::sqlite::Statement info = store::sqlite::Statement::TryPrepare(
        probe.Get(), "SELECT lower(name) FROM pragma_table_info('katalog')");
    if (!info) {
        return;
    }
    std::set<std::string> present;
    int row = store::sqlite::kRow;
    while ((row = info.TryStep()) == store::sqlite::kRow) {
        present.insert(std::string(info.Bytes(0)));
    }
    // A view whose columns cannot be read (a function it calls is refused) is no missing column.
    if (row != store::sqlite::kDone) {
        return;
    }
    std::string missing;
    for (const QString& column : store::katalog::All) {
        if (!present.contains(column.toLower().toStdString())) {
            missing += (missing.empty() ? "" : ", ") + column.toStdString();
        }
    }
    if (!missing.empty()) {
        RefuseMissingColumns(path, missing);
    }
}

} // namespace

void RefuseNoTable(const std::string& path) {
    throw Error(status::kNotACatalogue, path + " is not a catalogue: it has no table katalog");
}

void RefuseMissingColumns(const std::string& path, const std::string& missing) {
    throw Error(status::kNotACatalogue,
                "the table katalog in " + path + " lacks the column(s) " + missing);
}

void CheckCatalogue(const std::string& path, CatalogueUse use) {
    CheckFile(path);
    CheckTable(path, use);
}

} // namespace cli
