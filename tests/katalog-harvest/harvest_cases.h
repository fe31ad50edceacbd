#pragma once

// The program's cases' common ground: a catalogue of the case's own, the scripted shop on
// loopback, and the ways a case reads what the program wrote.

#include "harvest_process.h"
#include "scripted_peer.h"
#include "shop.h"
#include "temp_catalogue.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <gtest/gtest.h>
#include <initializer_list>
#include <ostream>
#include <string>
#include <vector>

inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

namespace harvest_test {

inline std::vector<std::string> Records(std::initializer_list<std::vector<shop::Item>> pages) {
    std::vector<std::string> records;
    for (const std::vector<shop::Item>& page : pages) {
        for (const shop::Item& item : page) {
            records.push_back(shop::StoredRecord(item));
        }
    }
    return records;
}

// The lines of a text, without empty ones.
inline QStringList Lines(const QString& text) {
    return text.split(u'\n', Qt::SkipEmptyParts);
}

// A page's line with its time replaced by "T".
inline QString Untimed(const QString& line) {
    QString text = line;
    text.replace(QRegularExpression(QStringLiteral(" in \\d+\\.\\d s")), QStringLiteral(" in T s"));
    return text;
}

class KatalogHarvest : public testing::Test {
protected:
    // Harvests the given addresses into the test's catalogue, with the shop's site base.
    shop::Outcome Harvest(const QStringList& addresses, const QStringList& options = {}) {
        return shop::RunHarvest(Arguments(addresses, options), catalogue.Dir());
    }
    QStringList Arguments(const QStringList& addresses, const QStringList& options = {}) const {
        return QStringList{QStringLiteral("--catalogue"), catalogue.Path(),
                           QStringLiteral("--site-base"), site.SiteBase()} +
               options + addresses;
    }
    QString WriteFile(const char* name, const QByteArray& bytes) const {
        const QString path = QDir(catalogue.Dir()).filePath(QString::fromUtf8(name));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }

    peer::ScriptedPeer server;
    shop::Shop site{server};
    test_support::TempCatalogue catalogue;
};

} // namespace harvest_test
