#pragma once

#include <QString>
#include <array>

// The columns of table katalog that the harvest writes and the picture preview reads.
namespace store::katalog {

inline const QString CODE = QStringLiteral("CODE");
inline const QString foto = QStringLiteral("foto");
inline const QString ext = QStringLiteral("ext");
inline const QString name_tovara = QStringLiteral("name_tovara");
inline const QString cost = QStringLiteral("cost");

// All five, in this order: what a table katalog must have for the harvest to store into it.
inline const std::array<QString, 5> All = {CODE, foto, ext, name_tovara, cost};

} // namespace store::katalog
