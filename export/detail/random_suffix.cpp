/*
 * Builds a suffix from letters and digits with one generator, seeded on the first call and shared
 * by later ones.
 */
#include "export/detail/random_suffix.h"

#include <random>

namespace katalog_export::detail {

std::string RandomSuffix() {
    static constexpr char kLetters[] =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    static std::mt19937_64 generator{std::random_device{}()};
    // Both bounds are inclusive: 62 characters and the closing NUL make sizeof 63, so 61 is the
    // last index.
    std::uniform_int_distribution<std::size_t> pick(0, sizeof kLetters - 2);
    std::string suffix(8, ' ');
    for (char& c : suffix) {
        c = kLetters[pick(generator)];
    }
    return suffix;
}

} // namespace katalog_export::detail
