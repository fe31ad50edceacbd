/*
 * Derives a whole test site from row numbers: the page text, the pictures, the server's routes and
 * the expected log lines. A row is made once and then passed to each of these, so what is served
 * and what is expected come from the same values. The page markup itself comes from the
 * listing_page helpers, and the log lines from EncodeRecord.
 */
#include "fault_site.h"

#include "harvest_state.h"
#include "listing_page.h"
#include "post_log.h"

namespace fault {

// Row 1 has code 100001, extension gif, path img/p1 and cost 1.5. Its picture is "GIF89a" followed
// by "100001b" over and over.
SiteRow MakeRow(int index, std::size_t pictureBytes) {
    SiteRow row;
    row.code = std::to_string(100000 + index);
    row.ext = index % 2 ? "gif" : "jpg";
    row.picturePath = "img/p" + std::to_string(index);
    row.picture = row.ext == "gif" ? "GIF89a" : "\xFF\xD8\xFF\xE0";
    while (row.picture.size() < pictureBytes) {
        row.picture += row.code + char('a' + index % 26);
    }
    // The loop adds whole chunks and may overshoot; this cuts to the exact size. A size below that
    // of the signature cuts the signature too.
    row.picture.resize(pictureBytes);
    row.name = "Item " + std::to_string(index);
    row.cost = index + 0.5;
    return row;
}

namespace {

listing_page::Product Product(const SiteRow& row) {
    // The price text is the whole part plus a fixed ",50", so it agrees with the cost only while
    // that ends in .5, as MakeRow sets it: 3.5 becomes "3,50".
    return {QString::fromStdString(row.code), QString::fromStdString(row.picturePath),
            QString::fromStdString(row.ext), QString::fromStdString(row.name),
            QString::number(int(row.cost)) + QStringLiteral(",50&nbsp;")};
}

// A filler of 5 gives "<!--xxxxx-->" and a line end, 14 characters; 0 gives no comment at all.
listing_page::Layout Layout(std::size_t filler) {
    const QString lineEnd = QStringLiteral("\r\n");
    return {lineEnd,
            {},
            {},
            filler ? QStringLiteral("<!--") + QString(qsizetype(filler), u'x') +
                         QStringLiteral("-->") + lineEnd
                   : QString()};
}

} // namespace

std::string RowStart(const SiteRow& row, int index) {
    return listing_page::RowStart(index, Product(row), Layout(0)).toStdString();
}

std::string ListingPage(const std::vector<SiteRow>& rows, std::size_t filler) {
    std::vector<listing_page::Product> products;
    for (const SiteRow& row : rows) {
        products.push_back(Product(row));
    }
    return "\xEF\xBB\xBF" + listing_page::Page(products, Layout(filler)).toUtf8().toStdString();
}

std::string PictureTarget(const SiteRow& row) {
    return "/cat/" + row.picturePath + '.' + row.ext;
}

// The page is passed in ready made, so a caller can serve bytes that differ from what ListingPage
// gives for these rows.
void ServeSite(peer::ScriptedPeer& server, const std::vector<SiteRow>& rows,
               const std::string& page) {
    server.Route(kListingTarget, peer::Reply("HTTP/1.1 200 OK", {}, page));
    for (const SiteRow& row : rows) {
        server.Route(PictureTarget(row), peer::Reply("HTTP/1.1 200 OK", {}, row.picture));
    }
}

std::string SiteBase(const peer::ScriptedPeer& server) {
    return test_support::LoopbackSiteBase(server.Port()).toStdString();
}

std::string ListingAddress(const peer::ScriptedPeer& server) {
    return SiteBase(server) + "index.php?cPath=1";
}

QByteArray StoredLine(const SiteRow& row) {
    // The values follow the order code, picture, extension, name, cost; another order would give a
    // different line.
    return EncodeRecord({QString::fromStdString(row.code), QByteArray::fromStdString(row.picture),
                         QString::fromStdString(row.ext), QString::fromStdString(row.name),
                         row.cost});
}

QByteArray CodeOnlyLine(const SiteRow& row) {
    // The four empty values each encode as "-", so the line is the code followed by " - - - -".
    return EncodeRecord({QString::fromStdString(row.code), {}, {}, {}, {}});
}

} // namespace fault
