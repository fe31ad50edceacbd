#pragma once

#include "store/connection.h"
#include "store/errors.h"
#include "store/query.h"
#include "store/table.h"
#include "temp_catalogue.h"

#include <QByteArray>
#include <QString>
#include <gtest/gtest.h>
#include <optional>
#include <ostream>
#include <string>

namespace store_test {

inline QString Q(const char* text) {
    return QString::fromUtf8(text);
}

// A table over a fresh catalogue, not yet opened.
struct Components {
    explicit Components(const QString& schema = QString())
        : catalogue(schema.isEmpty() ? test_support::TempCatalogue()
                                     : test_support::TempCatalogue(schema)) {}
    test_support::TempCatalogue catalogue;
    store::Connection ADOConnection1{catalogue.Path()};
    store::Table ADOTable1{ADOConnection1};
    store::Query ADOQuery1{ADOConnection1};
};

// Writes one harvested record the way the harvest run does.
inline void WriteRecord(store::Table& table, const char* code, const QByteArray& picture = {},
                        const char* ext = nullptr) {
    table.Append();
    table.FieldByName(Q("CODE")).SetAsVariant(Q(code));
    if (!picture.isNull()) {
        table.FieldByName(Q("foto")).LoadFromStream(picture);
    }
    if (ext) {
        table.FieldByName(Q("ext")).SetAsVariant(Q(ext));
    }
}

// A store error as the caller sees it: the text the user reads and the engine's extended code.
struct Caught {
    std::string message;
    int extendedCode;
    bool operator==(const Caught&) const = default;
};

inline void PrintTo(const Caught& caught, std::ostream* os) {
    *os << '"' << caught.message << "\" (extended code " << caught.extendedCode << ')';
}

// The store error the call raises, if it raises one of type E.
template <typename E, typename F> std::optional<Caught> CaughtOf(F&& call) {
    try {
        call();
    } catch (const E& error) {
        return Caught{error.what(), error.ExtendedCode()};
    }
    return std::nullopt;
}

} // namespace store_test
