#pragma once

// The catalogue site of the fault tests: a listing page of numbered rows, each with its own code,
// picture, name and price, served with its pictures by the scripted peer, and the record each row
// must leave in the catalogue.

#include "scripted_peer.h"

#include <QVariant>
#include <string>
#include <vector>

namespace fault {

struct SiteRow {
    std::string code;
    std::string picturePath; // below /cat/, without the extension
    std::string ext;
    std::string picture; // the picture's bytes
    std::string name;
    double cost = 0;
};

// Row i: code 100000 + i, a JPEG or GIF of about pictureBytes bytes, name "Item i", price
// "i,50" (a comma is the decimal separator the driver uses).
SiteRow MakeRow(int index, std::size_t pictureBytes = 1024);

// The page's bytes: UTF-8 with its byte-order mark; `filler` ASCII characters without digits
// follow every row.
std::string ListingPage(const std::vector<SiteRow>& rows, std::size_t filler = 0);

// The start of row i in the decoded page, which no other row shares.
std::string RowStart(const SiteRow& row, int index);

inline const std::string kListingTarget = "/cat/index.php?cPath=1";
std::string PictureTarget(const SiteRow& row);

// Routes the listing page and every picture.
void ServeSite(peer::ScriptedPeer& server, const std::vector<SiteRow>& rows,
               const std::string& page);

std::string SiteBase(const peer::ScriptedPeer& server);
std::string ListingAddress(const peer::ScriptedPeer& server);

// The post-log line of the record a row leaves; the CODE-only record a failed row leaves pending.
QByteArray StoredLine(const SiteRow& row);
QByteArray CodeOnlyLine(const SiteRow& row);

} // namespace fault
