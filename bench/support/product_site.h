#pragma once

// The catalogue site that the harvest benchmarks serve from a scripted peer: products with codes
// 100000 + i, every fourth picture a GIF, each picture random bytes that are the same in every run.
// The storing floor (insert_floor.h) stores the same products. Also the median that the benchmarks
// report their iterations by.

#include "listing_page.h"
#include "scripted_peer.h"

#include <cstddef>
#include <random>
#include <string>
#include <vector>

namespace bench_site {

// `size` bytes from `random`: the same bytes for the same seed.
std::string RandomBytes(std::mt19937& random, std::size_t size);

// The products and their pictures, served by the peer from the start.
struct Products {
    // `count` products, each with a picture of `pictureBytes` routed on `peer`.
    Products(peer::ScriptedPeer& peer, int count, std::size_t pictureBytes);

    // Routes on `peer` at `target` a listing page of the first `rows` products; its size in
    // bytes.
    std::size_t ServePage(peer::ScriptedPeer& peer, const std::string& target, int rows) const;

    std::vector<listing_page::Product> products;
    std::vector<std::string> pictureTargets; // by product
    std::vector<std::string> pictures;       // by product
};

// The median of `times`, the mean of the middle two for an even count; 0 for none.
double Median(std::vector<double> times);

} // namespace bench_site
