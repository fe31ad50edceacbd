#include "harvest/listing_text.h"

#include "harvest/listing_index.h"

#include <algorithm>

namespace harvest {

ListingText::ListingText() = default;
ListingText::~ListingText() = default;

ListingText& ListingText::operator=(const QString& page) {
    page_ = page;
    offset_ = 0;
    index_.reset();
    return *this;
}

void ListingText::cut(qsizetype count) {
    if (count > 0) {
        offset_ += std::min(count, size());
    }
}

const ListingIndex& ListingText::index() const {
    if (!index_) {
        index_ = std::make_unique<ListingIndex>(page_);
    }
    return *index_;
}

} // namespace harvest
