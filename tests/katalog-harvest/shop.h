#pragma once

// A catalogue site of several listing pages on the scripted peer, for katalog-harvest as a user
// runs it: each page lists its items, each item has its own picture route, and each item leaves
// one known record in the catalogue.

#include "scripted_peer.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <string>
#include <vector>

namespace test_support {
class TempCatalogue;
}

namespace shop {

struct Item {
    QString code;
    QString picturePath; // below /cat/, without the extension
    QString ext;
    QByteArray picture;
    QString name;
    QString price; // as the page writes it, before the rouble
    double cost = 0;
};

// Item n: code 100000 + n, a JPEG or GIF head with filler to `pictureBytes`, price n + 0.25.
Item MakeItem(int n, int pictureBytes = 600);
std::vector<Item> MakeItems(int first, int count, int pictureBytes = 600);

// The record an item leaves, and the record a row leaves when its picture failed (CODE only).
std::string StoredRecord(const Item& item);
std::string CodeOnlyRecord(const Item& item);
// The record of a row whose price could not be read: everything but its cost.
std::string UnpricedRecord(const Item& item);
// Every record of the catalogue in storage order, encoded as above.
std::vector<std::string> StoredRecords(const test_support::TempCatalogue& catalogue);

// The page's bytes, UTF-8 with its byte-order mark.
QByteArray ListingPage(const std::vector<Item>& items);

class Shop {
public:
    explicit Shop(peer::ScriptedPeer& server) : server_(server) {}

    // Serves a page at /cat/index.php?cPath=<path> and the pictures of its items; gives the
    // page's address.
    QString AddPage(const QString& path, const std::vector<Item>& items,
                    const std::vector<std::string>& headers = {});
    QString SiteBase() const;
    QString Address(const QString& path) const;
    static std::string ListingTarget(const QString& path);
    static std::string PictureTarget(const Item& item);

private:
    peer::ScriptedPeer& server_;
};

// Targets of the requests the peer received, in order.
std::vector<std::string> RequestTargets(const peer::ScriptedPeer& server);
// Waits until a request for `target` has arrived; false after `milliseconds` (a guard against a
// hanging test, not a measurement).
bool WaitForRequest(const peer::ScriptedPeer& server, const std::string& target,
                    int milliseconds = 20000);

} // namespace shop
