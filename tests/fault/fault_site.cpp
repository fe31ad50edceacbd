/*
 * Builds a small fake shop for the fault tests: rows made from an index, the listing page that
 * shows them, and the picture replies behind it. The same rows also yield the encoded lines
 * expected in the catalogue, so page and expectation must change together.
 */
#include "fault_site.h"

#include "harvest_state.h"
#include "post_log.h"

namespace fault {

SiteRow MakeRow(int index, std::size_t pictureBytes) {
    SiteRow row;
    row.code = std::to_string(100000 + index);
    row.ext = index % 2 ? "gif" : "jpg";
    row.picturePath = "img/p" + std::to_string(index);
    row.picture = row.ext == "gif" ? "GIF89a" : "\xFF\xD8\xFF\xE0";
    while (row.picture.size() < pictureBytes)
        row.picture += row.code + char('a' + index % 26);
    // Cuts the last repetition to give the exact size: for index 1 and 200 bytes, 6 header bytes
    // plus 28 times 7 make 202, trimmed to 200.
    row.picture.resize(pictureBytes);
    row.name = "Item " + std::to_string(index);
    // The half is exact in a double and matches the fixed ",50" that the page prints after the
    // whole part, so 2.5 appears as 2,50.
    row.cost = index + 0.5;
    return row;
}

// Tests also compare the unread page text with this, so it must stay the exact beginning of a row
// in ListingPage.
std::string RowStart(const SiteRow& row, int index) {
    return std::string("<tr class=\"productListing-") + (index % 2 ? "even" : "odd") +
           "\">\r\n<td class=\"productListing-data\">" + row.code;
}

std::string ListingPage(const std::vector<SiteRow>& rows, std::size_t filler) {
    std::string page = "\xEF\xBB\xBF<html><table>\r\n";
    const std::string padding = "<!--" + std::string(filler, 'x') + "-->\r\n";
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const SiteRow& row = rows[i];
        const std::string link =
            "<a href=\"product_info.php?products_id=" + row.code + "&amp;c=1\">";
        page += RowStart(row, int(i)) + "</td>\r\n<td class=\"productListing-data\">" + link +
                "<img src=\"" + row.picturePath + '.' + row.ext +
                "\" border=\"0\"></a></td>\r\n<td class=\"productListing-data\">" + link +
                "more</a><br>" + row.name +
                "</td>\r\n<td align=\"right\" class=\"productListing-data\">" +
                std::to_string(int(row.cost)) +
                ",50&nbsp;\xD1\x80\xD1\x83\xD0\xB1.</td>\r\n</tr>\r\n";
        if (filler)
            page += padding;
    }
    return page + "</table></html>\r\n";
}

std::string PictureTarget(const SiteRow& row) {
    return "/cat/" + row.picturePath + '.' + row.ext;
}

// Calling it again after a fault was routed puts the good replies back for the next run.
void ServeSite(peer::ScriptedPeer& server, const std::vector<SiteRow>& rows,
               const std::string& page) {
    server.Route(kListingTarget, peer::Reply("HTTP/1.1 200 OK", {}, page));
    for (const SiteRow& row : rows)
        server.Route(PictureTarget(row), peer::Reply("HTTP/1.1 200 OK", {}, row.picture));
}

std::string SiteBase(const peer::ScriptedPeer& server) {
    return test_support::LoopbackSiteBase(server.Port()).toStdString();
}

std::string ListingAddress(const peer::ScriptedPeer& server) {
    return SiteBase(server) + "index.php?cPath=1";
}

QByteArray StoredLine(const SiteRow& row) {
    // The order must match the tests' SELECT: CODE, foto, ext, name_tovara, cost.
    return EncodeRecord({QString::fromStdString(row.code), QByteArray::fromStdString(row.picture),
                         QString::fromStdString(row.ext), QString::fromStdString(row.name),
                         row.cost});
}

QByteArray CodeOnlyLine(const SiteRow& row) {
    return EncodeRecord({QString::fromStdString(row.code), {}, {}, {}, {}});
}

} // namespace fault
