/*
 * Runs a harvest inside the test process against a scripted HTTP peer and a temporary catalogue,
 * so that a suite can check both ends of it. A test first gives the peer the listing page and the
 * pictures, then runs the harvest, then compares the rows read back from the file and the texts
 * caught by the echoes. Picture bytes follow from a product's code and extension, so the served
 * picture and the expected record agree without a shared buffer.
 */
#pragma once

// The harvest run over a real catalogue file and a scripted site on loopback, for the run's suites.

#include "harvest/harvest_run.h"
#include "harvest/site_base.h"
#include "harvest_state.h"
#include "listing_page.h"
#include "scripted_peer.h"
#include "site/site_client.h"
#include "store/connection.h"
#include "store/table.h"
#include "temp_catalogue.h"

#include <QStringBuilder>
#include <QVariant>
#include <gtest/gtest.h>
#include <optional>
#include <ostream>
#include <vector>

namespace run_fixture {

using namespace Qt::StringLiterals;
using namespace listing_page;

// What the window's boxes would show after the run, and how often the alert sounded.
struct RecordingEchoes : harvest::HarvestEchoes {
    // Unset means the run never filled that box, which differs from filling it with an empty text.
    // Later rows overwrite earlier ones.
    std::optional<QString> edit1, memo1, edit2, edit3, memo2, edit4;
    int alerts = 0;

    void ShowRowTag(const QString& tag) override { edit1 = tag; }
    void ShowPageRest(const QString& page, qsizetype from) override { memo1 = page.sliced(from); }
    void ShowCode(const QString& code) override { edit2 = code; }
    void ShowPictureAddress(const QString& address) override { edit3 = address; }
    void ShowName(const QString& name) override { memo2 = name; }
    void ShowPrice(const QString& price) override { edit4 = price; }
    void Alert() override { ++alerts; }
};

// The code behind the image signature makes the pictures differ, so one stored with the wrong row
// fails the comparison: the mixer's is GIF89a418202.
inline QByteArray PictureBytes(const QString& code, const QString& ext) {
    return (ext == u"gif"_s ? QByteArray("GIF89a") : QByteArray("\xFF\xD8\xFF\xE0")) +
           code.toLatin1();
}

// A QVariant without a value stands for a column that was not written, apart from an empty text or
// a price of 0.
struct Record {
    QVariant code, foto, ext, name, cost;
    bool operator==(const Record&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const Record& r) {
    return os << "{" << r.code.toString().toStdString() << ", "
              << r.foto.toByteArray().toHex().toStdString() << ", "
              << r.ext.toString().toStdString() << ", " << r.name.toString().toStdString() << ", "
              << r.cost.toString().toStdString() << "}";
}

// `name` is the text as the run stores it, not as the page holds it: the mixer's \n has become
// \r\n.
inline Record Stored(const QString& code, const QString& ext, const QString& name,
                     std::optional<double> cost) {
    return {code, PictureBytes(code, ext), ext, name, cost ? QVariant(*cost) : QVariant()};
}

inline const Product kKettle{u"418201"_s, u"images/kettle"_s, u"jpg"_s, u"Чайник"_s,
                             u"1&nbsp;250"_s};
inline const Product kMixer{u"418202"_s, u"images/mixer"_s, u"gif"_s, u"\n  Миксер  \n"_s,
                            u"990"_s};
inline const Product kIron{u"418203"_s, u"images/iron"_s, u"jpg"_s, u"Утюг&nbsp;паровой"_s,
                           u"2&nbsp;100"_s};

class HarvestRun : public testing::Test {
protected:
    void SetUp() override { table.SetActive(true); }

    QString ListingAddress() const {
        return harvest::SiteBase() + u"index.php?cPath=418209_463431"_s;
    }

    // The target has to name the same page as ListingAddress; a target without a route answers
    // 404.
    void ServePage(const QByteArray& body) {
        peer.Route("/cat/index.php?cPath=418209_463431",
                   peer::Reply("HTTP/1.1 200 OK", {}, body.toStdString()));
    }
    void ServePictures(const std::vector<Product>& products) {
        for (const Product& p : products) {
            ServePicture(p);
        }
    }
    void ServePicture(const Product& p) {
        peer.Route(QString(u"/cat/"_s % p.picture % u"."_s % p.ext).toStdString(),
                   peer::Reply("HTTP/1.1 200 OK", {}, PictureBytes(p.code, p.ext).toStdString()));
    }

    void Run(QChar decimalSeparator = u'.') {
        harvest::RunHarvest(ListingAddress(), client, table, echoes, decimalSeparator);
    }
    // The run's error message; empty when it ended normally.
    QString RunFailing(QChar decimalSeparator = u'.') {
        try {
            Run(decimalSeparator);
        } catch (const std::exception& error) {
            return QString::fromUtf8(error.what());
        }
        return {};
    }

    // Reads the file by SQL and not through `table`, so a record still pending there is missing
    // from the result.
    std::vector<Record> Records() const {
        std::vector<Record> records;
        for (const auto& row : catalogue.Rows(
                 u"SELECT CODE, foto, ext, name_tovara, cost FROM katalog ORDER BY id"_s)) {
            records.push_back({row[0], row[1], row[2], row[3], row[4]});
        }
        return records;
    }

    // The order matters: the site base needs the peer's port, the table its connection and the
    // connection the file. Destruction runs backwards, so the table goes before its connection and
    // the connection before the catalogue.
    test_support::TempCatalogue catalogue;
    peer::ScriptedPeer peer;
    test_support::HarvestState harvestState{test_support::LoopbackSiteBase(peer.Port())};
    store::Connection connection{catalogue.Path()};
    store::Table table{connection};
    site::SiteClient client;
    RecordingEchoes echoes;
};

} // namespace run_fixture
