/*
 * Walks a listing page read from disk through the harvest's own search functions, with no site,
 * run or catalogue involved. The functions pass no text between them: they share the global page
 * text, so their order within a row matters.
 */
#include "harvest/detail/listing_rules.h"
#include "harvest/detail/page_decoding.h"
#include "harvest/listing_state.h"
#include "harvest/price_conversion.h"
#include "harvest/site_base.h"
#include "harvest_state.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// The bundled sample site: every row of its listing page yields a code, a picture that exists,
// a name and a whole-rouble price, read by the same rules the harvest uses.
TEST(SampleSite, EveryRowYieldsCodePictureNameAndPrice) {
    const QDir cat(QStringLiteral(SAMPLE_SITE_DIR "/cat"));
    QFile listing(cat.filePath(u"index.php"_s));
    ASSERT_TRUE(listing.open(QIODevice::ReadOnly));
    const QByteArray bytes = listing.readAll();
    // The raw bytes go to the decoder, so a UTF-8 byte order mark is ruled out first.
    ASSERT_FALSE(bytes.startsWith("\xEF\xBB\xBF"));

    const test_support::HarvestState harvestState;
    harvest::state::PageText = harvest::DecodePage(bytes);

    QStringList codes;
    while (harvest::FindRowStart()) {
        const std::optional<QString> code = harvest::FindProductCode();
        ASSERT_TRUE(code) << "row " << codes.size() + 1;
        // A code search that strayed into a neighbouring row would show up here as a repeated
        // code.
        ASSERT_FALSE(codes.contains(*code)) << code->toStdString();
        codes << *code;
        const std::optional<harvest::PictureRef> picture = harvest::FindPicture();
        ASSERT_TRUE(picture) << code->toStdString();
        EXPECT_TRUE(picture->extension == u"jpg"_s || picture->extension == u"gif"_s);
        EXPECT_TRUE(picture->address.startsWith(harvest::SiteBase()));
        // Looked up relative to the cat folder: path images/a with extension gif needs
        // cat/images/a.gif.
        EXPECT_TRUE(cat.exists(picture->path + u"."_s + picture->extension))
            << picture->path.toStdString();
        const std::optional<QString> name = harvest::FindName();
        ASSERT_TRUE(name) << code->toStdString();
        EXPECT_FALSE(name->trimmed().isEmpty());
        const std::optional<QString> price = harvest::FindPrice();
        ASSERT_TRUE(price) << code->toStdString();
        EXPECT_GT(harvest::ConvertPrice(*price, u'.'), 0.0) << price->toStdString();
        // Moves the shared text on, so the next row search starts behind this price.
        harvest::CutAfterPrice();
    }
    // Without this count, a page yielding no rows would pass, as the loop would check nothing.
    EXPECT_EQ(codes.size(), 30);
}

} // namespace
