#pragma once

// What the suite's cases put at a catalogue's path: real files, folders, pipes and links.

#include "temp_catalogue.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <gtest/gtest.h>

namespace cli_test {

// A database made from the statements, in the rollback journal's mode (a copy of it is whole).
inline void MakeDatabase(const QString& path, const char* sql) {
    const test_support::TempCatalogue scratch{QString::fromUtf8(sql)};
    scratch.Exec(QStringLiteral("PRAGMA journal_mode=DELETE;"));
    ASSERT_TRUE(QFile::copy(scratch.Path(), path));
}

// The five columns, behind a view named katalog.
inline void MakeView(const QString& path) {
    MakeDatabase(path, "CREATE TABLE k (CODE, foto, ext, name_tovara, cost); CREATE VIEW katalog "
                       "AS SELECT * FROM k;");
}

inline void MakeNoTable(const QString& path) {
    MakeDatabase(path, "CREATE TABLE other (x);");
}

// A file of the given bytes: no database for any number of them but 0.
inline void MakeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

inline void MakeJunk(const QString& path) {
    MakeFile(path, QByteArray(4096, 'x'));
}

inline void MakeFolder(const QString& path) {
    ASSERT_TRUE(QDir().mkdir(path));
}

// A named pipe and a symbolic link at the path; where the system has no such thing at a file's
// path, or a test cannot make one, each skips its case with the reason
// (catalogue_files_posix.cpp, catalogue_files_windows.cpp).
void MakeNamedPipe(const QString& path);
void MakeLink(const char* target, const QString& path);

} // namespace cli_test
