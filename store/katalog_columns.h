#pragma once

#include <QString>

// The columns of table katalog that the harvest writes and the picture preview reads.
namespace store::katalog {

inline const QString CODE = QStringLiteral("CODE");
inline const QString foto = QStringLiteral("foto");
inline const QString ext = QStringLiteral("ext");
inline const QString name_tovara = QStringLiteral("name_tovara");
inline const QString cost = QStringLiteral("cost");

} // namespace store::katalog
