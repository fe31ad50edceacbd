// Arbitrary bytes as a listing page body: the decoded text must keep the page's invariants, and
// the walk with the listing rules must give, row by row, what the plain walk gives (same values,
// same remaining text after each cut).

#include "fuzz_check.h"
#include "harvest/detail/page_decoding.h"
#include "harvest_state.h"
#include "walk.h"

#include <cstddef>
#include <cstdint>
#include <sstream>

namespace {

void CheckPageText(const QString& text) {
    using fuzz::Check;
    Check(!text.contains(QChar(u'\0')), "decoded page holds a NUL");
    if (text.isEmpty()) {
        return;
    }
    Check(text.endsWith(u"\r\n"), "decoded page does not end with CR LF");
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == u'\r') {
            Check(i + 1 < text.size() && text[i + 1] == u'\n', "CR without LF in decoded page");
        }
        if (text[i] == u'\n') {
            Check(i > 0 && text[i - 1] == u'\r', "LF without CR in decoded page");
        }
    }
}

std::string Describe(const std::vector<baseline::WalkStep>& steps) {
    std::ostringstream out;
    for (const auto& step : steps) {
        PrintTo(step, &out);
        out << '\n';
    }
    return out.str();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const test_support::HarvestState harvestState;
    const QByteArray body(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const QString page = harvest::DecodePage(body);
    CheckPageText(page);

    // A code left by an earlier run steers the picture and name searches of code-less rows.
    for (const QString& earlierCode : {QString(), QStringLiteral("123456")}) {
        const auto fast = baseline::WalkWithRules(page, earlierCode);
        const auto plain = baseline::WalkNaively(page, earlierCode);
        if (fast != plain) {
            fuzz::Fail("listing rules differ from the plain walk",
                       "rules:\n" + Describe(fast) + "plain:\n" + Describe(plain));
        }
    }
    return 0;
}
