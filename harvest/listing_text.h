#pragma once

#include <QString>
#include <QStringView>
#include <QtGlobal>
#include <memory>

namespace harvest {

class ListingIndex;

// The part of a listing page not yet consumed. The walk cuts it from the front once or twice per
// row, so it keeps the whole page and a start offset: a cut is O(1), never a move of the rest.
// The anchor index over the page is built on first use and dropped when a new page is assigned.
// A copy shares the page and its index (built then if it was not yet), so a second walk over the
// same page costs no second scan; copies are for one thread, as the index is.
class ListingText {
public:
    ListingText();
    ~ListingText();
    ListingText(const ListingText& other);
    ListingText& operator=(const ListingText& other);

    // A new page: nothing of it consumed yet.
    ListingText& operator=(const QString& page);

    QStringView view() const { return QStringView(page_).sliced(offset_); }
    QString toString() const { return page_.sliced(offset_); }
    qsizetype size() const { return page_.size() - offset_; }
    bool isEmpty() const { return size() == 0; }

    // The whole page and how much of it is consumed, for echoes that follow the walk cheaply.
    const QString& fullText() const { return page_; }
    qsizetype offset() const { return offset_; }

    // Removes the first `count` characters, or all when fewer remain; a count below 1 removes none.
    void cut(qsizetype count);

    const ListingIndex& index() const;

private:
    const std::shared_ptr<const ListingIndex>& sharedIndex() const;

    QString page_;
    qsizetype offset_ = 0;
    mutable std::shared_ptr<const ListingIndex> index_;
};

} // namespace harvest
