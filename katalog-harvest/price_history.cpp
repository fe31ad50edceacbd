#include "katalog-harvest/price_history.h"

#include "store/field.h"
#include "store/katalog_columns.h"
#include "store/table.h"

#include <algorithm>
#include <utility>

namespace katalog_harvest {
namespace {

bool IsNumber(const QVariant& value) {
    const int type = value.typeId();
    return !value.isNull() &&
           (type == QMetaType::LongLong || type == QMetaType::Double || type == QMetaType::Int);
}

// A code as the key of its records: text as it stands, numbers as their digits; null is none.
QString CodeKey(const QVariant& code) {
    if (code.isNull() || !code.isValid()) {
        return QString();
    }
    if (code.typeId() == QMetaType::QByteArray) {
        return QString::fromUtf8(code.toByteArray());
    }
    return code.toString();
}

} // namespace

bool CostChanged(const QVariant& before, const QVariant& now) {
    if (IsNumber(before) && IsNumber(now)) {
        return before.toDouble() != now.toDouble();
    }
    if (before.isNull() || now.isNull()) {
        return before.isNull() != now.isNull();
    }
    return before != now;
}

PriceHistory::PriceHistory(store::Table& table) : table_(table) {
    const store::Field* code = table.FindField(store::katalog::CODE);
    const store::Field* cost = table.FindField(store::katalog::cost);
    if (code == nullptr || cost == nullptr) {
        return; // nothing to count with
    }
    codeColumn_ = code->Index();
    costColumn_ = cost->Index();
    QVariant ignored;
    last_.reserve(table.RecordCount());
    for (int row = 0; row < table.RecordCount(); ++row) {
        const qint64 rowid = table.Rowid(row);
        Learn(CodeKey(table.Value(row, codeColumn_)), rowid, table.Value(row, costColumn_),
              ignored);
        seen_ = std::max(seen_, rowid);
    }
    // What others store meanwhile is read as it comes, by rowid: the table sees none of it
    // until it is opened again.
    // Without it (a view, say) only the table's own records are counted.
    between_ = store::sqlite::Statement::TryPrepare(
        table.Handle(), u"SELECT rowid, " + store::sqlite::QuoteIdentifier(code->FieldName()) +
                            u", " + store::sqlite::QuoteIdentifier(cost->FieldName()) +
                            u" FROM katalog WHERE rowid > ?1 AND rowid < ?2 ORDER BY rowid");
}

PriceHistory::~PriceHistory() = default;

bool PriceHistory::Learn(const QString& code, qint64 rowid, const QVariant& cost,
                         QVariant& previous) {
    if (code.isNull()) {
        return true;
    }
    const auto known = last_.find(code);
    if (known == last_.end()) {
        last_.insert(code, {rowid, cost});
        return true;
    }
    previous = known->cost;
    // Rows of a table without rowids come as 0: their order is the snapshot's.
    if (rowid == 0 || rowid >= known->rowid) {
        *known = {rowid, cost};
    }
    return false;
}

void PriceHistory::CatchUp(qint64 below) {
    if (!between_ || below <= seen_ + 1) {
        return;
    }
    between_.TryBind(1, seen_);
    between_.TryBind(2, below);
    QVariant ignored;
    // A failing read (a busy file) leaves those records out of the counts, never the harvest.
    while (between_.TryStep() == store::sqlite::kRow) {
        Learn(CodeKey(between_.Column(1)), between_.Int64(0), between_.Column(2), ignored);
    }
    between_.Reset();
}

void PriceHistory::Stored(int row) {
    ++counts_.records;
    if (codeColumn_ < 0) {
        return;
    }
    const QString code = CodeKey(table_.Value(row, codeColumn_));
    const QVariant cost = table_.Value(row, costColumn_);
    const qint64 rowid = table_.Rowid(row);
    CatchUp(rowid);
    seen_ = std::max(seen_, rowid);
    if (code.isNull()) {
        return;
    }
    QVariant previous;
    if (Learn(code, rowid, cost, previous)) {
        ++counts_.newCodes;
        counts_.newCodeList.append(code);
    } else if (CostChanged(previous, cost)) {
        ++counts_.pricesChanged;
        counts_.priceChanges.append({code, previous, cost});
    }
}

PageCounts PriceHistory::Take() {
    return std::exchange(counts_, PageCounts{});
}

} // namespace katalog_harvest
