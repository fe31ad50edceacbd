/*
 * Keeps the whole page and an offset into it, so a cut only moves the offset and the lazily built
 * index stays valid until another page is assigned.
 */
#include "harvest/listing_text.h"

#include "harvest/listing_index.h"

#include <algorithm>

namespace harvest {

ListingText::ListingText() = default;
ListingText::~ListingText() = default;

// Copies share one index, built here if needed, so they must not be searched from two threads at
// once.
ListingText::ListingText(const ListingText& other)
    : page_(other.page_), offset_(other.offset_), index_(other.sharedIndex()) {}

ListingText& ListingText::operator=(const ListingText& other) {
    if (this != &other) {
        index_ = other.sharedIndex();
        page_ = other.page_;
        offset_ = other.offset_;
    }
    return *this;
}

ListingText& ListingText::operator=(const QString& page) {
    page_ = page;
    offset_ = 0;
    index_.reset();
    return *this;
}

void ListingText::cut(qsizetype count) {
    if (count > 0) {
        // Stops at the page's end: cutting 10 with 4 left moves 4.
        offset_ += std::min(count, size());
    }
}

const ListingIndex& ListingText::index() const {
    return *sharedIndex();
}

const std::shared_ptr<const ListingIndex>& ListingText::sharedIndex() const {
    if (!index_) {
        index_ = std::make_shared<const ListingIndex>(page_);
    }
    return index_;
}

} // namespace harvest
