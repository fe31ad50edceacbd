/*
 * Generates the products in memory and routes their pictures on a scripted peer, then builds
 * listing pages from the same records on request. Pages are cut from the front of one list, so a
 * shorter page is the start of a longer one.
 */
#include "product_site.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace bench_site {

std::string RandomBytes(std::mt19937& random, std::size_t size) {
    std::string bytes(size, '\0');
    for (char& byte : bytes) {
        byte = static_cast<char>(random());
    }
    return bytes;
}

Products::Products(peer::ScriptedPeer& peer, int count, std::size_t pictureBytes) {
    // One seeded generator fills the pictures in order, so a larger count leaves the earlier ones
    // unchanged.
    std::mt19937 random(7);
    for (int i = 0; i < count; ++i) {
        const QString code = QString::number(100000 + i);
        const bool gif = i % 4 == 3;
        products.push_back({code, u"images/p"_s + code, gif ? u"gif"_s : u"jpg"_s,
                            u"Товар номер "_s + code, QString::number(100 + i % 900)});
        const std::string target = "/cat/images/p" + code.toStdString() + (gif ? ".gif" : ".jpg");
        pictures.push_back(RandomBytes(random, pictureBytes));
        peer.Route(target, peer::Reply("HTTP/1.1 200 OK", {}, pictures.back()));
        pictureTargets.push_back(target);
    }
}

std::size_t Products::ServePage(peer::ScriptedPeer& peer, const std::string& target,
                                int rows) const {
    // `rows` must not exceed the number of products; nothing checks it.
    const std::vector<listing_page::Product> page(products.begin(), products.begin() + rows);
    const QByteArray bytes = listing_page::Ansi(listing_page::Page(page));
    peer.Route(target, peer::Reply("HTTP/1.1 200 OK", {}, bytes.toStdString()));
    return std::size_t(bytes.size());
}

// Takes a copy, so sorting leaves the caller's order alone. For 4, 1, 3, 2 the middle is 2 and the
// result (2 + 3) / 2 = 2.5.
double Median(std::vector<double> times) {
    if (times.empty()) {
        return 0;
    }
    std::sort(times.begin(), times.end());
    const std::size_t middle = times.size() / 2;
    return times.size() % 2 ? times[middle] : (times[middle - 1] + times[middle]) / 2;
}

} // namespace bench_site
