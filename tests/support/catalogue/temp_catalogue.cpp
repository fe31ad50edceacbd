#include "temp_catalogue.h"

#include "store/schema.h"
#include "store/sqlite.h"

#include <QFile>
#include <fcntl.h>
#include <linux/fs.h>
#include <sqlite3.h>
#include <stdexcept>
#include <sys/ioctl.h>
#include <unistd.h>

namespace test_support {
namespace {

using store::sqlite::Database;

Database OpenRaw(const QString& path) {
    Database db(path.toStdString(), SQLITE_OPEN_READWRITE);
    store::sqlite::SetBusyTimeout(db.Get(), 5000);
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
    OpenRaw(Path()).Exec(sql);
}

std::vector<std::vector<QVariant>> TempCatalogue::Rows(const QString& sql) const {
    const Database db = OpenRaw(Path());
    store::sqlite::Statement statement(db.Get(), sql);
    std::vector<std::vector<QVariant>> rows;
    while (statement.Step()) {
        std::vector<QVariant> row;
        for (int column = 0; column < statement.ColumnCount(); ++column) {
            row.push_back(statement.Column(column));
        }
        rows.push_back(std::move(row));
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
