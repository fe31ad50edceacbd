#include "harvest/listing_text.h"

#include "harvest/detail/listing_index.h"

#include <algorithm>

namespace harvest {

ListingText::ListingText() = default;
ListingText::~ListingText() = default;

ListingText::ListingText(const ListingText& other)
    : page_(other.page_), offset_(other.offset_), index_(other.SharedIndex()) {}

ListingText& ListingText::operator=(const ListingText& other) {
    if (this != &other) {
        index_ = other.SharedIndex();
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

void ListingText::Cut(qsizetype count) {
    if (count > 0) {
        offset_ += std::min(count, Size());
    }
}

const ListingIndex& ListingText::Index() const {
    return *SharedIndex();
}

const std::shared_ptr<const ListingIndex>& ListingText::SharedIndex() const {
    if (!index_) {
        index_ = std::make_shared<const ListingIndex>(page_);
    }
    return index_;
}

} // namespace harvest
