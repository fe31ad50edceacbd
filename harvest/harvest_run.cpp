#include "harvest/harvest_run.h"

#include "harvest/listing_rules.h"
#include "harvest/listing_state.h"
#include "harvest/page_decoding.h"
#include "harvest/price_conversion.h"
#include "harvest/run_stop.h"
#include "site/site_client.h"
#include "store/field.h"
#include "store/katalog_columns.h"
#include "store/table.h"

#include <QByteArray>
#include <optional>

namespace harvest {
namespace {

void FetchPage(const QString& listingAddress, site::SiteClient& client) {
    QByteArray PictureBuffer;
    client.Get(listingAddress, PictureBuffer, site::BodyKind::Page);
    state::PageText = DecodePage(PictureBuffer);
}

void HarvestRow(site::SiteClient& client, store::Table& table, HarvestEchoes& echoes,
                QChar decimalSeparator) {
    if (const std::optional<QString> code = FindProductCode()) {
        echoes.ShowCode(*code);
        table.Append();
        table.FieldByName(store::katalog::CODE).SetAsVariant(*code);
    }
    if (const std::optional<PictureRef> picture = FindPicture()) {
        echoes.ShowPictureAddress(picture->address);
        {
            QByteArray PictureBuffer;
            client.Get(picture->address, PictureBuffer, site::BodyKind::Picture);
            table.FieldByName(store::katalog::foto).LoadFromStream(PictureBuffer);
        }
        table.FieldByName(store::katalog::ext).SetAsVariant(picture->extension);
    }
    if (const std::optional<QString> name = FindName()) {
        echoes.ShowName(*name);
        table.FieldByName(store::katalog::name_tovara).SetAsVariant(*name);
    }
    const std::optional<QString> price = FindPrice();
    if (price) {
        store::Field& cost = table.FieldByName(store::katalog::cost);
        cost.SetAsVariant(ConvertPrice(*price, decimalSeparator));
        echoes.ShowPrice(*price);
        CutAfterPrice();
        echoes.Alert();
    }
    table.Post();
    if (!price) {
        // Without a price cut the same row start would be found again: step over its tag.
        CutAfterRowStart();
    }
}

} // namespace

RunResult RunHarvest(const QString& listingAddress, site::SiteClient& client, store::Table& table,
                     HarvestEchoes& echoes, QChar decimalSeparator, const RunStop* stop) {
    (void)stop; // not yet honoured
    RunResult result;
    FetchPage(listingAddress, client);

    while (const std::optional<QString> rowTag = FindRowStart()) {
        echoes.ShowRowTag(*rowTag);
        echoes.ShowPageRest(state::PageText.fullText(), state::PageText.offset());
        HarvestRow(client, table, echoes, decimalSeparator);
        ++result.stored;
    }
    return result;
}

} // namespace harvest
