#include "temp_catalogue.h"

#include "store/schema.h"

#include <QFile>
#include <fcntl.h>
#include <linux/fs.h>
#include <memory>
#include <sqlite3.h>
#include <stdexcept>
#include <sys/ioctl.h>
#include <unistd.h>

namespace test_support {
namespace {

struct DatabaseCloser {
    void operator()(sqlite3* handle) const { sqlite3_close_v2(handle); }
};
using Database = std::unique_ptr<sqlite3, DatabaseCloser>;

struct StatementFinalizer {
    void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};

Database OpenRaw(const QString& path) {
    sqlite3* raw = nullptr;
    const int rc = sqlite3_open_v2(path.toUtf8().constData(), &raw, SQLITE_OPEN_READWRITE, nullptr);
    Database db(raw);
    if (rc != SQLITE_OK) {
        throw std::runtime_error(raw ? sqlite3_errmsg(raw) : "out of memory");
    }
    sqlite3_busy_timeout(raw, 5000);
    return db;
}

} // namespace

TempCatalogue::TempCatalogue() : TempCatalogue(store::CatalogueSchema()) {}

TempCatalogue::TempCatalogue(const QString& schemaSql) {
    if (!dir_.isValid()) {
        throw std::runtime_error("no temporary directory");
    }
    store::CreateCatalogueFile(Path(), schemaSql);
}

TempCatalogue::~TempCatalogue() {
    if (immutable_) {
        SetImmutable(Path(), false);
    }
}

QString TempCatalogue::Path() const {
    return dir_.filePath(QStringLiteral("katalog.mdb"));
}

void TempCatalogue::Exec(const QString& sql) const {
    Database db = OpenRaw(Path());
    char* error = nullptr;
    if (sqlite3_exec(db.get(), sql.toUtf8().constData(), nullptr, nullptr, &error) != SQLITE_OK) {
        const std::string message = error ? error : sqlite3_errmsg(db.get());
        sqlite3_free(error);
        throw std::runtime_error(message);
    }
}

std::vector<std::vector<QVariant>> TempCatalogue::Rows(const QString& sql) const {
    Database db = OpenRaw(Path());
    sqlite3_stmt* raw = nullptr;
    const QByteArray text = sql.toUtf8();
    if (sqlite3_prepare_v2(db.get(), text.constData(), int(text.size()), &raw, nullptr) !=
        SQLITE_OK) {
        throw std::runtime_error(sqlite3_errmsg(db.get()));
    }
    std::unique_ptr<sqlite3_stmt, StatementFinalizer> statement(raw);
    std::vector<std::vector<QVariant>> rows;
    int rc = SQLITE_ROW;
    while ((rc = sqlite3_step(raw)) == SQLITE_ROW) {
        std::vector<QVariant> row;
        for (int column = 0; column < sqlite3_column_count(raw); ++column) {
            switch (sqlite3_column_type(raw, column)) {
            case SQLITE_INTEGER:
                row.emplace_back(qint64(sqlite3_column_int64(raw, column)));
                break;
            case SQLITE_FLOAT:
                row.emplace_back(sqlite3_column_double(raw, column));
                break;
            case SQLITE_TEXT:
                row.emplace_back(QString::fromUtf8(
                    reinterpret_cast<const char*>(sqlite3_column_text(raw, column)),
                    sqlite3_column_bytes(raw, column)));
                break;
            case SQLITE_BLOB:
                row.emplace_back(
                    QByteArray(static_cast<const char*>(sqlite3_column_blob(raw, column)),
                               sqlite3_column_bytes(raw, column)));
                break;
            default:
                row.emplace_back();
            }
        }
        rows.push_back(std::move(row));
    }
    if (rc != SQLITE_DONE) {
        throw std::runtime_error(sqlite3_errmsg(db.get()));
    }
    return rows;
}

std::vector<std::vector<QVariant>> TempCatalogue::KatalogRows() const {
    return Rows(QStringLiteral("SELECT * FROM katalog ORDER BY rowid"));
}

qint64 TempCatalogue::Count() const {
    return Rows(QStringLiteral("SELECT count(*) FROM katalog")).at(0).at(0).toLongLong();
}

bool TempCatalogue::MakeReadOnly() {
    QFile::setPermissions(Path(), QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther);
    if (::geteuid() != 0) {
        return true;
    }
    immutable_ = SetImmutable(Path(), true);
    return immutable_;
}

bool SetImmutable(const QString& path, bool on) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    int flags = 0;
    bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (done) {
        flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
    return done;
}

} // namespace test_support
