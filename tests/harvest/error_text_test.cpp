/*
 * Checks how an error becomes the text that is shown. A table of endings runs through
 * WithFullStop, then chains of nested exceptions go through ErrorText, whose expected results
 * follow the same rule for the ending.
 */
#include "harvest/error_text.h"

#include <gtest/gtest.h>
#include <stdexcept>

namespace harvest {
namespace {

struct FullStopCase {
    const char* text;
    const char* shown;
};

void PrintTo(const FullStopCase& c, std::ostream* os) {
    *os << '"' << c.text << '"';
}

class FullStopRule : public testing::TestWithParam<FullStopCase> {};

TEST_P(FullStopRule, AddsAStopAfterCharactersAboveTheStop) {
    EXPECT_EQ(WithFullStop(QString::fromUtf8(GetParam().text)),
              QString::fromUtf8(GetParam().shown));
}

// The last character's code decides: ":" (0x3A) and "/" (0x2F) lie above "." (0x2E) and get a
// stop, while "-" (0x2D) and ")" (0x29) lie below it and get none. Empty text stays empty.
INSTANTIATE_TEST_SUITE_P(
    Endings, FullStopRule,
    testing::Values(FullStopCase{"", ""}, FullStopCase{"Socket Error", "Socket Error."},
                    FullStopCase{"Error 404", "Error 404."}, FullStopCase{"Reason:", "Reason:."},
                    FullStopCase{"Delete?", "Delete?."}, FullStopCase{"Done.", "Done."},
                    FullStopCase{"type (Null) into type (OleStr)",
                                 "type (Null) into type (OleStr)"},
                    FullStopCase{"Stop!", "Stop!"}, FullStopCase{"'x'", "'x'"},
                    FullStopCase{"trailing ", "trailing "}, FullStopCase{"a-", "a-"},
                    FullStopCase{"a/", "a/."}, FullStopCase{"Ошибка", "Ошибка."}));

TEST(ErrorText, ShowsTheInnermostMessageThatHasOne) {
    try {
        try {
            try {
                throw std::runtime_error("Connection refused");
            } catch (...) {
                // This captures the exception being handled, so it must be called inside the catch
                // block.
                std::throw_with_nested(std::runtime_error("fetch failed"));
            }
        } catch (...) {
            std::throw_with_nested(std::runtime_error(""));
        }
    } catch (const std::exception& error) {
        EXPECT_EQ(ErrorText(error), QStringLiteral("Connection refused."));
    }
    // Here the innermost message is empty, so the outer one is shown; its ")" takes no stop.
    try {
        try {
            throw std::runtime_error("");
        } catch (...) {
            std::throw_with_nested(std::runtime_error("outer (1)"));
        }
    } catch (const std::exception& error) {
        EXPECT_EQ(ErrorText(error), QStringLiteral("outer (1)"));
    }
}

} // namespace
} // namespace harvest
