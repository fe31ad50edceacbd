#include "site/detail/chunk_decoder.h"
#include "site/detail/line_collector.h"

#include <gtest/gtest.h>

namespace {

using site::ReadFault;
using site::ReadStatus;

constexpr std::size_t kLimit = 16;
constexpr std::size_t kNoCap = SIZE_MAX;

struct ChunkCase {
    std::string raw;
    std::string data;
    bool done;
    ReadFault fault = ReadFault::None;
    std::size_t headCap = kNoCap; // what the decoder may spend of the answer's head cap
};

class ChunkDecoderTest : public testing::TestWithParam<ChunkCase> {};

// What decoding `raw` in pieces of `step` bytes came to.
struct Decoded {
    QByteArray data;
    ReadStatus status = ReadStatus::NeedMore;
    ReadFault fault = ReadFault::None;
};

Decoded Decode(const std::string& raw, std::size_t step, std::size_t headCap) {
    Decoded decoded;
    site::HeadBudget budget(headCap);
    site::ChunkDecoder decoder(kLimit, budget);
    site::BodySink sink(&decoded.data, INT64_MAX);
    for (std::size_t at = 0; at < raw.size() && decoded.status == ReadStatus::NeedMore;
         at += step) {
        decoded.status =
            decoder.Feed(raw.data() + at, std::min(step, raw.size() - at), sink).status;
    }
    decoded.fault = decoder.Fault();
    return decoded;
}

TEST_P(ChunkDecoderTest, DecodesWholeAndBytewise) {
    const auto& c = GetParam();
    for (std::size_t step : {c.raw.size(), std::size_t{1}}) {
        const Decoded decoded = Decode(c.raw, step, c.headCap);
        EXPECT_EQ(decoded.fault, c.fault) << "step " << step;
        if (c.fault == ReadFault::None) {
            EXPECT_EQ(decoded.data.toStdString(), c.data) << "step " << step;
            EXPECT_EQ(decoded.status == ReadStatus::Done, c.done) << "step " << step;
        } else {
            EXPECT_EQ(decoded.status, ReadStatus::Broken) << "step " << step;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Chunks, ChunkDecoderTest,
    testing::Values(
        ChunkCase{"5\r\nhello\r\n6\r\n world\r\n0\r\n\r\n", "hello world", true},
        ChunkCase{"A;name=value\r\n0123456789\r\n0\r\nX-Trailer: 1\r\n\r\n", "0123456789", true},
        ChunkCase{"3\nabc\n0\n\n", "abc", true}, ChunkCase{"5\r\nhel", "hel", false},
        ChunkCase{"0\r\n\r\nafter", "", true},
        // 16 bytes of size line pass, 17 do not.
        ChunkCase{"1;xxxxxxxxxxxxxx\r\na\r\n0\r\n\r\n", "a", true},
        ChunkCase{"1;xxxxxxxxxxxxxxx\r\na\r\n0\r\n\r\n", "", false, ReadFault::LineTooLong},
        ChunkCase{"1;xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx", "", false, ReadFault::LineTooLong},
        ChunkCase{"0\r\nX-Trailer: xxxxxxxxxxxxxxxx\r\n\r\n", "", false, ReadFault::LineTooLong},
        ChunkCase{"zz\r\nabc", "", false, ReadFault::BadChunkSize}));

// Trailer lines count whole against the head cap, line ends included; a chunk's extensions and
// what comes between its data and its line end count too; plain framing does not.
INSTANTIATE_TEST_SUITE_P(
    HeadCap, ChunkDecoderTest,
    testing::Values(
        // "T: 1\r\n" and the closing "\r\n": 8 bytes.
        ChunkCase{"2\r\nab\r\n0\r\nT: 1\r\n\r\n", "ab", true, ReadFault::None, 8},
        ChunkCase{"2\r\nab\r\n0\r\nT: 1\r\n\r\n", "", false, ReadFault::HeadTooLarge, 7},
        // Many plain chunks spend nothing.
        ChunkCase{[] {
                      std::string raw;
                      for (int i = 0; i < 1000; ++i) {
                          raw += "1\r\nx\r\n";
                      }
                      return raw + "0\r\n\r\n";
                  }(),
                  std::string(1000, 'x'), true, ReadFault::None, 2},
        // ";e=1" and "pad": 7 bytes.
        ChunkCase{"1;e=1\r\nxpad\r\n0\r\n\r\n", "x", true, ReadFault::None, 9},
        ChunkCase{"1;e=1\r\nxpad\r\n0\r\n\r\n", "", false, ReadFault::HeadTooLarge, 6},
        // Padding after every chunk's data ends the body at the cap, however it goes on.
        ChunkCase{[] {
                      std::string raw;
                      for (int i = 0; i < 100; ++i) {
                          raw += "1\r\nx" + std::string(10, 'p') + "\r\n";
                      }
                      return raw;
                  }(),
                  "", false, ReadFault::HeadTooLarge, 500},
        // An endless trailer of short lines, too.
        ChunkCase{"0\r\n" +
                      [] {
                          std::string raw;
                          for (int i = 0; i < 1000; ++i) {
                              raw += "T: 1\r\n";
                          }
                          return raw;
                      }(),
                  "", false, ReadFault::HeadTooLarge, 1000}));

// What follows the last chunk's trailer is not the body's: the decoder stops in front of it.
TEST(ChunkDecoder, ConsumesUpToTheEndOfTheTrailer) {
    site::HeadBudget budget(kNoCap);
    site::ChunkDecoder decoder(kLimit, budget);
    QByteArray out;
    site::BodySink sink(&out, INT64_MAX);
    const std::string raw = "2\r\nab\r\n0\r\nT: 1\r\n\r\nHTTP/1.1 200 OK\r\n";
    const site::ReadStep step = decoder.Feed(raw.data(), raw.size(), sink);
    EXPECT_EQ(step.used, raw.find("HTTP"));
    EXPECT_EQ(step.status, ReadStatus::Done);
    EXPECT_EQ(out, "ab");
}

// Chunk data beyond the sink's limit is refused whole, whichever piece crosses it.
TEST(ChunkDecoder, StopsWhereTheSinkRefuses) {
    for (std::size_t step : {std::size_t{1}, std::size_t{100}}) {
        site::HeadBudget budget(kNoCap);
        site::ChunkDecoder decoder(kLimit, budget);
        QByteArray out;
        site::BodySink sink(&out, 5);
        const std::string raw = "3\r\nabc\r\n3\r\ndef\r\n0\r\n\r\n";
        ReadStatus status = ReadStatus::NeedMore;
        for (std::size_t at = 0; at < raw.size() && status == ReadStatus::NeedMore; at += step) {
            status = decoder.Feed(raw.data() + at, std::min(step, raw.size() - at), sink).status;
        }
        EXPECT_EQ(status, ReadStatus::Refused) << "step " << step;
        EXPECT_LE(out.size(), 5) << "step " << step;
        EXPECT_TRUE(QByteArray("abcde").startsWith(out)) << "step " << step;
    }
}

} // namespace
