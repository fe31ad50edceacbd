#pragma once

// The catalogue that the benchmarks over a link serve: listing pages of the first N products,
// written as the site writes them, and a picture (3 KB unless told) of seeded random bytes for
// every product
// (every fourth a GIF). Products, pictures and their order match the bare insert floor
// (insert_floor.h), so the floor stores the same records that a harvest of a page stores.

#include "latency_peer.h"

#include <map>
#include <string>
#include <vector>

namespace bench_link {

constexpr std::size_t kPictureBytes = 3 * 1024;

class LinkSite {
public:
    // Pictures of `pictureBytes` for `products` products; one listing page for each count in
    // `pageRows` (each at most `products`).
    LinkSite(int products, const std::vector<int>& pageRows,
             std::size_t pictureBytes = kPictureBytes);

    // "/cat/index.php?cPath=N" for the page of N rows.
    static std::string ListingTarget(int rows);

    const std::vector<std::string>& PictureTargets() const { return pictureTargets_; }
    const std::vector<std::string>& Pictures() const { return pictures_; }
    const std::string& Page(int rows) const { return pages_.at(rows); }

    // Every page and picture by its target, for a LatencyPeer.
    std::map<std::string, Answer> Answers() const;

    // Writes the page of `rows` rows as DIR/cat/index.php and the pictures it names into
    // DIR/cat/images/, for a web server to serve; throws std::runtime_error when a write fails.
    void WriteFiles(const std::string& dir, int rows) const;

private:
    std::vector<std::string> pictureTargets_;
    std::vector<std::string> pictures_;
    std::map<int, std::string> pages_;
};

} // namespace bench_link
