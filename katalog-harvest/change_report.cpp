/*
 * Formats one page's new codes, price changes and vanished codes as text lines, CSV rows or a JSON
 * object, and writes them to the given stream. Page builds its whole output in memory first, then
 * writes and flushes it. The only state carried from page to page is headed_, which keeps the CSV
 * header to the first call. A page without changes adds no line of its own in text or CSV, whereas
 * JSON gives an object for it too.
 */
#include "katalog-harvest/change_report.h"

#include "katalog-harvest/progress.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

using namespace Qt::StringLiterals;

namespace katalog_harvest {
namespace {

QString Price(const QVariant& cost) {
    if (cost.isNull()) {
        return {};
    }
    bool number = false;
    const double value = cost.toDouble(&number);
    // Fifteen significant digits hide binary rounding noise: a stored 0.30000000000000004 prints
    // as 0.3, and 100.25 stays 100.25. A cost that is no number is shown as its text.
    return number ? QString::number(value, 'g', 15) : cost.toString();
}

QJsonValue JsonPrice(const QVariant& cost) {
    bool number = false;
    const double value = cost.toDouble(&number);
    // Null is tested first, so a missing price becomes JSON null and not 0 or an empty string.
    return cost.isNull() ? QJsonValue() : number ? QJsonValue(value) : QJsonValue(cost.toString());
}

// A CSV field as RFC 4180 has it.
QString Field(const QString& text) {
    if (!text.contains(u';') && !text.contains(u'"') && !text.contains(u'\n') &&
        !text.contains(u'\r')) {
        return text;
    }
    // Quotes inside are doubled before the whole is wrapped: a;"b" becomes "a;""b""".
    return u'"' + QString(text).replace(u"\""_s, u"\"\""_s) + u'"';
}

} // namespace

void ChangeReport::Page(const QString& address, qint64 runId, const PageCounts& counts,
                        const QStringList& vanished) {
    QString text;
    switch (format_) {
    case ChangeFormat::Text: {
        const QString name = Progress::PageName(address) + u": "_s;
        for (const QString& code : counts.newCodeList) {
            text += name + u"new "_s + code + u'\n';
        }
        for (const PriceChange& change : counts.priceChanges) {
            text += name + u"price "_s + change.code + u' ' + Price(change.before) + u" -> "_s +
                    Price(change.now) + u'\n';
        }
        for (const QString& code : vanished) {
            text += name + u"vanished "_s + code + u'\n';
        }
        break;
    }
    case ChangeFormat::Csv: {
        // The header comes with the first page even when nothing changed there, so the output is a
        // valid table in that case too.
        if (!headed_) {
            text += u"page;change;code;old;new\r\n"_s;
            headed_ = true;
        }
        const QString page = Field(address) + u';';
        for (const QString& code : counts.newCodeList) {
            // The two empty fields at the end keep the row at five columns, as in
            // page;new;100005;;.
            text += page + u"new;"_s + Field(code) + u";;\r\n"_s;
        }
        for (const PriceChange& change : counts.priceChanges) {
            text += page + u"price;"_s + Field(change.code) + u';' + Price(change.before) + u';' +
                    Price(change.now) + u"\r\n"_s;
        }
        for (const QString& code : vanished) {
            text += page + u"vanished;"_s + Field(code) + u";;\r\n"_s;
        }
        break;
    }
    case ChangeFormat::Json: {
        QJsonArray changed;
        for (const PriceChange& change : counts.priceChanges) {
            changed.append(QJsonObject{{u"code"_s, change.code},
                                       {u"old"_s, JsonPrice(change.before)},
                                       {u"new"_s, JsonPrice(change.now)}});
        }
        const QJsonObject page{{u"page"_s, address},
                               {u"run"_s, runId},
                               {u"new"_s, QJsonArray::fromStringList(counts.newCodeList)},
                               {u"changed"_s, changed},
                               {u"vanished"_s, QJsonArray::fromStringList(vanished)}};
        // The compact form holds no line break, so a reader can split the output into objects by
        // line.
        text = QString::fromUtf8(QJsonDocument(page).toJson(QJsonDocument::Compact)) + u'\n';
        break;
    }
    }
    std::fputs(text.toUtf8().constData(), out_);
    // Flushed for each page, so that a reader on a pipe sees it when it is done and not when the
    // buffer fills.
    std::fflush(out_);
}

} // namespace katalog_harvest
