#pragma once

// Three stored records with pictures, under the schemas whose rowids behave differently, and
// what other connections do to them after the open.

#include "store_fixture.h"

namespace store_test {

inline constexpr int kPictureBytes = 3000;

// Three pictures of one size, so that only their bytes tell them apart.
inline QByteArray Picture(int index) {
    QByteArray bytes(kPictureBytes, Qt::Uninitialized);
    for (int i = 0; i < bytes.size(); ++i) {
        bytes[i] = char((i * 7 + index * 61 + 1) & 0xFF);
    }
    return bytes;
}

// CODE 100001 to 100003 with Picture(0) to Picture(2), at rowids 1 to 3.
inline QString SeedThreeRecords() {
    QString sql = Q("INSERT INTO katalog (CODE, foto, ext, name_tovara, cost) VALUES ");
    for (int i = 0; i < 3; ++i) {
        sql += QStringLiteral("%1('10000%2', X'%3', 'jpg', 'name %2', %2)")
                   .arg(i ? Q(", ") : QString())
                   .arg(i + 1)
                   .arg(QString::fromLatin1(Picture(i).toHex()));
    }
    return sql + u';';
}

inline constexpr const char* kAutoKey = nullptr; // the catalogue's own schema
inline constexpr const char* kPlainKey =
    "CREATE TABLE katalog (id INTEGER PRIMARY KEY, CODE TEXT, foto BLOB, ext TEXT, name_tovara "
    "TEXT, cost REAL);";
inline constexpr const char* kNoKey =
    "CREATE TABLE katalog (CODE TEXT, foto BLOB, ext TEXT, name_tovara TEXT, cost REAL);";

inline constexpr const char* kDeleteFirstVacuum =
    "DELETE FROM katalog WHERE CODE = '100001'; VACUUM;";
// Without AUTOINCREMENT the new row takes the deleted one's rowid.
inline constexpr const char* kDeleteLastInsertOther =
    "DELETE FROM katalog WHERE CODE = '100003'; INSERT INTO katalog (CODE, foto, ext, "
    "name_tovara, cost) VALUES ('200003', zeroblob(3000), 'jpg', 'name 3', 3);";
inline constexpr const char* kDeleteLastInsertAlike =
    "DELETE FROM katalog WHERE CODE = '100003'; INSERT INTO katalog (CODE, foto, ext, "
    "name_tovara, cost) VALUES ('100003', zeroblob(3000), 'jpg', 'name 3', 3);";
// A second record just like the second one, then the rows renumbered.
inline constexpr const char* kTwinThenVacuum =
    "INSERT INTO katalog (CODE, foto, ext, name_tovara, cost) SELECT CODE, zeroblob(3000), ext, "
    "name_tovara, cost FROM katalog WHERE CODE = '100002'; "
    "DELETE FROM katalog WHERE CODE = '100001'; VACUUM;";
inline constexpr const char* kSecondDeleted = "DELETE FROM katalog WHERE CODE = '100002';";
inline constexpr const char* kPictureGone = "UPDATE katalog SET foto = NULL WHERE CODE = '100002';";
inline constexpr const char* kPictureResized =
    "UPDATE katalog SET foto = zeroblob(10) WHERE CODE = '100002';";
inline constexpr const char* kPictureReplaced =
    "UPDATE katalog SET foto = zeroblob(3000) WHERE CODE = '100002';";
inline constexpr const char* kRenamed =
    "UPDATE katalog SET name_tovara = 'renamed' WHERE CODE = '100002';";
inline constexpr const char* kNothing = "SELECT 1;";

} // namespace store_test
