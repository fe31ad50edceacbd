// The room a body takes while it arrives: never more than a step beyond its bytes, whatever the
// answer announced, and none beyond them once it is complete.

#include "site/detail/body_sink.h"

#include <gtest/gtest.h>

namespace {

// 8 MiB, the most spare room the buffer may hold at any moment while pieces arrive.
constexpr qsizetype kStep = 8 << 20;

struct SinkCase {
    const char* name;
    std::int64_t announced; // -1: nothing announced
    std::size_t total;
    std::size_t piece;
};
void PrintTo(const SinkCase& c, std::ostream* os) {
    *os << c.name;
}

class BodySinkTest : public testing::TestWithParam<SinkCase> {};

TEST_P(BodySinkTest, HoldsLittleMoreThanWhatCame) {
    const auto& c = GetParam();
    QByteArray buffer;
    // 256 MiB is far above the largest total of 20 MiB, so no piece is refused here and only the
    // growth of the buffer is tested.
    site::BodySink sink(&buffer, std::int64_t{256} << 20);
    if (c.announced >= 0) {
        sink.Expect(c.announced);
    }
    const std::string piece(c.piece, 'b');
    qsizetype mostSpare = 0;
    // Whole pieces are sent, so total must be a multiple of piece or the size check below would
    // fail: 20 MiB in pieces of 65536 bytes makes 320 rounds.
    for (std::size_t sent = 0; sent < c.total; sent += c.piece) {
        ASSERT_TRUE(sink.Append(piece.data(), piece.size()));
        // Measured after each piece, because Finish() gives the spare room back and would hide a
        // reservation made on the word of a lying length.
        mostSpare = std::max(mostSpare, buffer.capacity() - buffer.size());
    }
    EXPECT_LE(mostSpare, kStep);
    sink.Finish();
    EXPECT_EQ(buffer.size(), qsizetype(c.total));
    EXPECT_EQ(buffer.capacity(), buffer.size());
}

INSTANTIATE_TEST_SUITE_P(Bodies, BodySinkTest,
                         testing::Values(SinkCase{"LyingLength", 1'000'000'000'000'000, 200, 200},
                                         SinkCase{"LyingLengthLargeBody", 1'000'000'000'000'000,
                                                  20 << 20, 65536},
                                         SinkCase{"UntilClose", -1, 20 << 20, 16384},
                                         SinkCase{"TrueLength", 10 << 20, 10 << 20, 65536}),
                         [](const auto& info) { return std::string(info.param.name); });

// A piece that ends exactly at the limit passes. With a null buffer the bytes are still counted,
// so 5 and then 6 pass the limit of 10.
TEST(BodySink, RefusesWhatWouldPassTheLimitAndCountsDroppedBodies) {
    QByteArray buffer;
    site::BodySink sink(&buffer, 10);
    EXPECT_TRUE(sink.Append("0123456789", 10));
    EXPECT_FALSE(sink.Append("x", 1));
    EXPECT_EQ(buffer, "0123456789");

    site::BodySink dropped(nullptr, 10);
    EXPECT_TRUE(dropped.Append("01234", 5));
    EXPECT_EQ(dropped.Received(), 5);
    EXPECT_FALSE(dropped.Append("567890", 6));
}

} // namespace
