/*
 * Differential tests: a page and a code go through baseline::WalkWithRules and
 * baseline::WalkNaively, and both must give the same steps. The pages come from a generator of
 * damaged rows, from random strings of tokens, from a regular synthetic page and from one huge
 * row. The last two also check the steps themselves, since equality alone would hold if both walks
 * erred alike. Random pages depend on a seed that is printed on failure, so a failing page can be
 * made again.
 */
#include "harvest_state.h"
#include "listing_page.h"
#include "walk.h"

#include <gtest/gtest.h>
#include <random>

namespace {

using namespace Qt::StringLiterals;

// Builds awkward listing pages from the pieces the patterns look for, some of them broken or
// missing: codes repeated across rows, cells without ends, prices only in later rows, stray
// quotes, full stops, digits, line breaks and surrogates.
class PageMaker {
public:
    explicit PageMaker(unsigned seed) : random_(seed) {}

    // Gives zero to nine rows, so a page without a single row is among the inputs too.
    QString page() {
        QString text = pick({u""_s, u"<html>\r\n"_s, u"\"."_s});
        const int rows = below(10);
        for (int row = 0; row < rows; ++row) {
            // The loop counter hides the method of the same name, hence this->.
            text += this->row();
        }
        if (chance(3)) {
            text += junk();
        }
        return text;
    }

    // The pool holds near misses on purpose: 12345 is a prefix of 123456, which is a prefix of
    // 1234567. The test draws the code it walks with from this pool too, so it often equals one on
    // the page.
    QString code() {
        static const QString pool[] = {u"111111"_s, u"222222"_s, u"123456"_s, u"1234567"_s,
                                       u"12345"_s,  u""_s,       u"654321"_s};
        return pool[below(std::size(pool))];
    }

private:
    QString row() {
        QString text =
            pick({listing_page::RowTag(0), listing_page::RowTag(1),
                  u"<TR class=\"productListing-odd\">"_s, u"<tr class=\"productListing-"_s, u""_s});
        // One code serves the code cell and the links of this row, so its cells belong together
        // unless the name link below draws another.
        const QString rowCode = code();
        if (chance(2)) {
            text += cell() + rowCode + end();
        }
        if (chance(2)) {
            text += cell() + link(rowCode) + u"<img src=\""_s +
                    pick({u"images/p.jpg"_s, u"a.b.gif"_s, u"nodot"_s, u"x."_s}) +
                    pick({u"\""_s, u""_s}) + u"></a>"_s + end();
        }
        // The name "&nb&nbsp;sp;" turns into a new "&nbsp;" once the inner one is removed, which
        // tells a single pass of removal from a repeated one.
        if (chance(2)) {
            text += cell() + link(chance(3) ? code() : rowCode) + u"&nbsp;x</a><br>"_s +
                    pick({u" Name "_s, u"&nb&nbsp;sp;"_s, u"\r\n"_s, u""_s}) + end();
        }
        if (chance(2)) {
            text += listing_page::kPriceCell +
                    pick({u"1&nbsp;234,50&nbsp;"_s, u" 7 "_s, u""_s, u"\u00a0"_s}) +
                    pick({listing_page::kRouble + u'.', listing_page::kRouble, u"\u0440\u0443"_s}) +
                    end();
        }
        if (chance(4)) {
            text += junk();
        }
        return text + pick({u"\r\n"_s, u""_s, u"</tr>\r\n"_s});
    }

    QString cell() { return chance(8) ? junk() : listing_page::kDataCell; }
    QString end() { return pick({u"</td>"_s, u"</td>\r\n"_s, u""_s, u"</td"_s}); }
    QString link(const QString& linkCode) {
        return u"<a href=\"p.php?products_id="_s + linkCode +
               pick({u"&c=1\">"_s, u"\">"_s, u"\"\">"_s, u"&"_s});
    }
    QString junk() {
        return pick({u"\""_s, u"."_s, u"\">"_s, u"</td>"_s, u"000000"_s, u"id="_s,
                     u"\u0440\u0443\u0431"_s, u"\r\n"_s, QString(QChar(0xD800)), u"</a><br>"_s,
                     u"\"><img src=\""_s});
    }

    // Returns a copy, because the list's strings are gone once the calling expression ends. All
    // choices are built before one is drawn, so a choice that itself draws would advance the
    // generator even when not picked.
    QString pick(std::initializer_list<QString> choices) {
        return *(choices.begin() + below(static_cast<int>(choices.size())));
    }
    // Both ends of the distribution are inclusive, hence count - 1; count must be at least 1.
    int below(int count) { return std::uniform_int_distribution<int>(0, count - 1)(random_); }
    bool chance(int oneIn) { return below(oneIn) == 0; }

    // Every draw advances this one generator, so adding, removing or moving a draw changes the
    // pages of all seeds.
    std::mt19937 random_;
};

class WalkDifferential : public testing::Test {
protected:
    test_support::HarvestState harvestState;
};

TEST_F(WalkDifferential, GeneratedPagesWalkAsThePlainWalk) {
    for (unsigned seed = 1; seed <= 3000; ++seed) {
        PageMaker maker(seed);
        // Drawn before the page from the same generator; swapping these two lines would give the
        // seeds other inputs.
        const QString code = maker.code();
        const QString page = maker.page();
        // ASSERT stops at the first seed that differs, so one page is printed rather than
        // thousands.
        ASSERT_EQ(baseline::WalkWithRules(page, code), baseline::WalkNaively(page, code))
            << "seed " << seed << " code " << code.toStdString() << "\n"
            << page.toStdString();
    }
}

// Pages strung together from the patterns' pieces, their fragments and their neighbours, so that
// pieces overlap, nest and break off in every order: a row tag inside a name, "id=" with seven
// digits, a code as the prefix of a longer run, quotes inside names, the picture text straight
// behind the code, "&nbsp;" inside the rouble's letters.
TEST_F(WalkDifferential, PiecesInAnyOrderWalkAsThePlainWalk) {
    // The two whole row tags must stay first: the loop below picks them by index with below(2).
    const QString tokens[] = {
        u"<tr class=\"productListing-odd\">"_s,
        u"<tr class=\"productListing-even\">"_s,
        u"<tr class=\"productListing-"_s,
        u"odd\">"_s,
        u"<td class=\"productListing-data\">"_s,
        u"<td align=\"right\" class=\"productListing-data\">"_s,
        u"<td"_s,
        u"</td>"_s,
        u"</td"_s,
        u">"_s,
        u"</a><br>"_s,
        u"</a>"_s,
        u"<br>"_s,
        u"\">"_s,
        u"\"><img src=\""_s,
        u"\"><img"_s,
        u" src=\""_s,
        u"\""_s,
        u"."_s,
        u"id="_s,
        u"i"_s,
        u"d="_s,
        u"id=123456"_s,
        u"id=1234567"_s,
        u"id=654321"_s,
        u"123456"_s,
        u"12345"_s,
        u"6"_s,
        u"654321"_s,
        u"\u0440\u0443\u0431"_s,
        u"\u0440"_s,
        u"\u0443\u0431"_s,
        u"&nbsp;"_s,
        u"&nb"_s,
        u"sp;"_s,
        u"x"_s,
        u"\r\n"_s,
        u" "_s,
        u"\u00a0"_s,
        QString(QChar(0xDC00)),
    };
    // 234567 is not a token, but it is the tail of "id=1234567", so a match that starts in the
    // middle of a digit run would show.
    const QString codes[] = {u""_s, u"123456"_s, u"654321"_s, u"234567"_s};
    for (unsigned seed = 1; seed <= 10000; ++seed) {
        std::mt19937 random(seed);
        const auto below = [&](std::size_t count) {
            return std::uniform_int_distribution<std::size_t>(0, count - 1)(random);
        };
        QString page;
        for (std::size_t count = below(100); count > 0; --count) {
            // One draw in six is forced to be a row tag. With the 2 in 40 chance of the other
            // draws that makes about 21% (1/6 + 5/6 * 2/40), so pages hold enough rows to walk.
            page += tokens[below(6) == 0 ? below(2) : below(std::size(tokens))];
        }
        const QString code = codes[below(std::size(codes))];
        ASSERT_EQ(baseline::WalkWithRules(page, code), baseline::WalkNaively(page, code))
            << "seed " << seed << " code " << code.toStdString() << "\n"
            << page.toStdString();
    }
}

TEST_F(WalkDifferential, SyntheticPageWalksAsThePlainWalk) {
    const QString page = listing_page::SyntheticPage(50);
    const auto steps = baseline::WalkWithRules(page);
    // Must be an ASSERT: back() below needs a step to exist.
    ASSERT_EQ(steps.size(), 50u);
    // Codes are numbered from 0, so the last of 50 rows has number 49.
    EXPECT_EQ(steps.back().code, listing_page::SyntheticCode(49));
    EXPECT_TRUE(steps.back().picture && steps.back().name && steps.back().price);
    EXPECT_EQ(steps, baseline::WalkNaively(page));
}

// Every lazy run reaches the end of a 50 MB page before its match completes there.
TEST_F(WalkDifferential, CellsRunningToTheEndOfAHugePage) {
    const QString rouble = u"\u0440\u0443\u0431"_s;
    // A single row whose picture name holds 50 * 1024 * 1024 letters, so the full stop before
    // "jpg" and the closing cell come only at the far end. QString keeps two bytes a letter, about
    // 100 MiB in memory.
    const QString page =
        u"<tr class=\"productListing-odd\"><td class=\"productListing-data\">123456"_s +
        u"<td align=\"right\" class=\"productListing-data\">5 "_s + rouble +
        u".<a href=\"?id=123456&x\"><img src=\"images/p"_s + QString(50 * 1024 * 1024, u'x') +
        u".jpg\"></a><br>Nm</td>\r\n"_s;
    const auto steps = baseline::WalkWithRules(page);
    ASSERT_EQ(steps.size(), 1u);
    EXPECT_EQ(steps[0].code, u"123456"_s);
    // Stops the test here if there is no picture, as the next line dereferences it.
    ASSERT_TRUE(steps[0].picture);
    EXPECT_EQ(steps[0].picture->extension, u"jpg"_s);
    EXPECT_EQ(steps[0].name, u"Nm"_s);
    EXPECT_EQ(steps[0].price, u"5"_s);
    EXPECT_EQ(steps[0].remainingAfterCut, 1);
    EXPECT_EQ(steps, baseline::WalkNaively(page));
}

} // namespace
