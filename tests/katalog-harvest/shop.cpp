/*
 * Builds numbered items and serves them from a scripted HTTP server on the local host, so that a
 * harvest can be checked against known records. One Item feeds both sides: AddPage turns it into a
 * listing row and a picture reply, and StoredRecord turns it into the record to compare with, in
 * the encoding StoredRecords applies to the catalogue's rows. RequestTargets and WaitForRequest
 * read back what the server was asked for.
 */
#include "shop.h"

#include "listing_page.h"
#include "post_log.h"
#include "temp_catalogue.h"

#include <chrono>
#include <thread>

namespace shop {

// The result depends on the arguments alone, so a test can rebuild an item later for comparison.
// MakeItem(2) is a GIF with code 100002, cost 2.25 and price "2.25"; the added quarter is exact in
// binary.
Item MakeItem(int n, int pictureBytes) {
    Item item;
    item.code = QString::number(100000 + n);
    item.ext = n % 3 == 2 ? QStringLiteral("gif") : QStringLiteral("jpg");
    item.picturePath = QStringLiteral("img/p") + QString::number(n);
    item.picture = item.ext == u"gif" ? QByteArray("GIF89a") : QByteArray("\xFF\xD8\xFF\xE0");
    // For a six-digit code each pass adds seven bytes, such as 100002c for item 2, so the filler
    // differs between items. The loop may overshoot and the resize trims it; a size below the
    // head's length cuts the head too.
    while (item.picture.size() < pictureBytes) {
        item.picture += item.code.toUtf8() + char('a' + n % 26);
    }
    item.picture.resize(pictureBytes);
    item.name = QStringLiteral("Item %1").arg(n);
    item.cost = n + 0.25;
    item.price = QString::number(item.cost, 'f', 2);
    return item;
}

std::vector<Item> MakeItems(int first, int count, int pictureBytes) {
    std::vector<Item> items;
    for (int n = first; n < first + count; ++n) {
        items.push_back(MakeItem(n, pictureBytes));
    }
    return items;
}

std::string StoredRecord(const Item& item) {
    // The field order must match the SELECT in StoredRecords, because records are compared as
    // encoded text.
    return fault::EncodeRecord({item.code, item.picture, item.ext, item.name, item.cost})
        .toStdString();
}

std::string CodeOnlyRecord(const Item& item) {
    return fault::EncodeRecord({item.code, {}, {}, {}, {}}).toStdString();
}

std::string UnpricedRecord(const Item& item) {
    return fault::EncodeRecord({item.code, item.picture, item.ext, item.name, {}}).toStdString();
}

std::vector<std::string> StoredRecords(const test_support::TempCatalogue& catalogue) {
    std::vector<std::string> records;
    for (const auto& row : catalogue.Rows(QStringLiteral(
             "SELECT CODE, foto, ext, name_tovara, cost FROM katalog ORDER BY id"))) {
        records.push_back(fault::EncodeRecord(row).toStdString());
    }
    return records;
}

QByteArray ListingPage(const std::vector<Item>& items) {
    std::vector<listing_page::Product> products;
    for (const Item& item : items) {
        products.push_back({item.code, item.picturePath, item.ext, item.name, item.price});
    }
    return "\xEF\xBB\xBF" + listing_page::Page(products).toUtf8();
}

QString Shop::AddPage(const QString& path, const std::vector<Item>& items,
                      const std::vector<std::string>& headers) {
    // The extra headers go on the listing reply only.
    server_.Route(ListingTarget(path),
                  peer::Reply("HTTP/1.1 200 OK", headers, ListingPage(items).toStdString()));
    for (const Item& item : items) {
        server_.Route(PictureTarget(item),
                      peer::Reply("HTTP/1.1 200 OK", {}, item.picture.toStdString()));
    }
    return Address(path);
}

QString Shop::SiteBase() const {
    return QStringLiteral("http://127.0.0.1:%1/cat/").arg(server_.Port());
}

QString Shop::Address(const QString& path) const {
    return SiteBase() + QStringLiteral("index.php?cPath=") + path;
}

std::string Shop::ListingTarget(const QString& path) {
    // Must stay equal to Address without its scheme, host and port, or the route would not match
    // the request.
    return "/cat/index.php?cPath=" + path.toStdString();
}

std::string Shop::PictureTarget(const Item& item) {
    return "/cat/" + item.picturePath.toStdString() + '.' + item.ext.toStdString();
}

std::vector<std::string> RequestTargets(const peer::ScriptedPeer& server) {
    std::vector<std::string> targets;
    for (const std::string& request : server.Requests()) {
        const std::size_t start = request.find(' ');
        const std::size_t end = request.find(' ', start + 1);
        // In "GET /cat/x HTTP/1.1" the spaces are at 3 and 10, so six characters from 4 on give
        // "/cat/x". A request without two spaces is kept whole, so the list still has one entry
        // per request.
        targets.push_back(start == std::string::npos || end == std::string::npos
                              ? request
                              : request.substr(start + 1, end - start - 1));
    }
    return targets;
}

bool WaitForRequest(const peer::ScriptedPeer& server, const std::string& target, int milliseconds) {
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    // Each pass looks through all requests so far, so one that arrived before the call counts too.
    // A wait of zero gives false without looking.
    while (std::chrono::steady_clock::now() < deadline) {
        for (const std::string& seen : RequestTargets(server)) {
            if (seen == target) {
                return true;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

} // namespace shop
