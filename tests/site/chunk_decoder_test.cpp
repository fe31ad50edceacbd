#include "site/detail/chunk_decoder.h"
#include "site/site_errors.h"

#include <gtest/gtest.h>

namespace {

constexpr std::size_t kLimit = 16;

struct ChunkCase {
    std::string raw;
    std::string data;
    bool done;
    bool overlong;
};

class ChunkDecoderTest : public testing::TestWithParam<ChunkCase> {};

// Decodes `raw` in pieces of `step` bytes; true when the line limit was hit.
bool Decode(const std::string& raw, std::size_t step, QByteArray& out,
            site::ChunkDecoder& decoder) {
    site::BodySink sink(&out, INT64_MAX);
    try {
        for (std::size_t at = 0; at < raw.size(); at += step) {
            decoder.Feed(raw.data() + at, std::min(step, raw.size() - at), sink);
        }
    } catch (const site::ReadLnMaxLineLengthExceeded&) {
        return true;
    }
    return false;
}

TEST_P(ChunkDecoderTest, DecodesWholeAndBytewise) {
    const auto& c = GetParam();
    for (std::size_t step : {c.raw.size(), std::size_t{1}}) {
        site::ChunkDecoder decoder(kLimit);
        QByteArray out;
        const bool overlong = Decode(c.raw, step, out, decoder);
        EXPECT_EQ(overlong, c.overlong) << "step " << step;
        if (!c.overlong) {
            EXPECT_EQ(out.toStdString(), c.data) << "step " << step;
            EXPECT_EQ(decoder.Done(), c.done) << "step " << step;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Chunks, ChunkDecoderTest,
    testing::Values(ChunkCase{"5\r\nhello\r\n6\r\n world\r\n0\r\n\r\n", "hello world", true, false},
                    ChunkCase{"A;name=value\r\n0123456789\r\n0\r\nX-Trailer: 1\r\n\r\n",
                              "0123456789", true, false},
                    ChunkCase{"3\nabc\n0\n\n", "abc", true, false},
                    ChunkCase{"5\r\nhel", "hel", false, false},
                    ChunkCase{"0\r\n\r\nafter", "", true, false},
                    // 16 bytes of size line pass, 17 do not.
                    ChunkCase{"1;xxxxxxxxxxxxxx\r\na\r\n0\r\n\r\n", "a", true, false},
                    ChunkCase{"1;xxxxxxxxxxxxxxx\r\na\r\n0\r\n\r\n", "", false, true},
                    ChunkCase{"1;xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx", "", false, true},
                    ChunkCase{"0\r\nX-Trailer: xxxxxxxxxxxxxxxx\r\n\r\n", "", false, true}));

TEST(ChunkDecoder, SizeLineWithoutNumberIsBroken) {
    site::ChunkDecoder decoder(kLimit);
    QByteArray out;
    site::BodySink sink(&out, INT64_MAX);
    EXPECT_EQ(decoder.Feed("zz\r\nabc", 7, sink), 4u);
    EXPECT_TRUE(decoder.Broken());
    EXPECT_TRUE(out.isEmpty());
}

// What follows the last chunk's trailer is not the body's: the decoder stops in front of it.
TEST(ChunkDecoder, ConsumesUpToTheEndOfTheTrailer) {
    site::ChunkDecoder decoder(kLimit);
    QByteArray out;
    site::BodySink sink(&out, INT64_MAX);
    const std::string raw = "2\r\nab\r\n0\r\nT: 1\r\n\r\nHTTP/1.1 200 OK\r\n";
    EXPECT_EQ(decoder.Feed(raw.data(), raw.size(), sink), raw.find("HTTP"));
    EXPECT_TRUE(decoder.Done());
    EXPECT_EQ(out, "ab");
}

// Chunk data beyond the sink's limit is refused whole, whichever piece crosses it.
TEST(ChunkDecoder, StopsWhereTheSinkRefuses) {
    for (std::size_t step : {std::size_t{1}, std::size_t{100}}) {
        site::ChunkDecoder decoder(kLimit);
        QByteArray out;
        site::BodySink sink(&out, 5);
        const std::string raw = "3\r\nabc\r\n3\r\ndef\r\n0\r\n\r\n";
        for (std::size_t at = 0; at < raw.size() && !decoder.Refused(); at += step) {
            decoder.Feed(raw.data() + at, std::min(step, raw.size() - at), sink);
        }
        EXPECT_TRUE(decoder.Refused()) << "step " << step;
        EXPECT_FALSE(decoder.Done());
        EXPECT_LE(out.size(), 5) << "step " << step;
        EXPECT_TRUE(QByteArray("abcde").startsWith(out)) << "step " << step;
    }
}

} // namespace
