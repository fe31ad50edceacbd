#pragma once

#include <QString>
#include <QTemporaryDir>
#include <QVariant>
#include <vector>

namespace test_support {

// A fresh katalog.mdb in its own temporary directory, made from the built-in schema or from
// the given statements, with raw SQL access through a connection of its own.
class TempCatalogue {
public:
    TempCatalogue();
    explicit TempCatalogue(const QString& schemaSql);
    ~TempCatalogue();
    TempCatalogue(const TempCatalogue&) = delete;
    TempCatalogue& operator=(const TempCatalogue&) = delete;

    QString Dir() const { return dir_.path(); }
    // Absolute path of the catalogue file (Dir()/katalog.mdb).
    QString Path() const;

    // Runs statements on a connection of its own; throws std::runtime_error with the
    // engine's message.
    void Exec(const QString& sql) const;
    // Every row of a query, each value as the store reads it (null, qint64, double, QString,
    // QByteArray).
    std::vector<std::vector<QVariant>> Rows(const QString& sql) const;
    // Rows of katalog in storage order.
    std::vector<std::vector<QVariant>> KatalogRows() const;
    qint64 Count() const;

    // Makes the file unwritable for this process (immutable when running as root).
    // False when the file system offers no way to do so.
    bool MakeReadOnly();

private:
    QTemporaryDir dir_;
    bool immutable_ = false;
};

// Sets or clears the file system's immutable flag (root only); false when it could not.
bool SetImmutable(const QString& path, bool on);

} // namespace test_support
