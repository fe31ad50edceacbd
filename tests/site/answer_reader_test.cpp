// The answer reader on raw bytes, as the connection may deliver them: whole, a byte at a time,
// and split in two at every point. Each case is the reply's bytes beside what the reader must
// make of them; the bytes after the answer belong to what follows it and are never taken.

#include "site/detail/answer_reader.h"
#include "site/detail/line_collector.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using site::ReadFault;
using site::ReadStatus;

constexpr std::int64_t kLimit = 64;

constexpr std::size_t kAll = SIZE_MAX;
// A broken or refused answer's bytes are not for anything after it, and its fetch fails: how
// many it took, and how much of its body had come, are not checked.
constexpr std::size_t kUnchecked = SIZE_MAX - 1;

struct ReaderCase {
    const char* name;
    std::string answer;
    ReadStatus status; // after every byte was offered (before any close)
    std::string body;  // what reached the buffer
    // Bytes the reader took: kAll for the whole answer; the start of what follows (`after`)
    // is never taken.
    std::size_t used = kAll;
    bool endFixed = true; // the head alone fixes where the answer ends
    ReadFault fault = ReadFault::None;
    std::string headerName = {};
    std::string headerValue = {};
    std::string after = "HTTP/1.1 200 OK\r\n";

    std::string Raw() const { return answer + after; }
    std::size_t Used() const { return used == kAll ? answer.size() : used; }
};
void PrintTo(const ReaderCase& c, std::ostream* os) {
    *os << c.name;
}

struct Result {
    ReadStatus status = ReadStatus::NeedMore;
    std::string body;
    std::size_t used = 0;
    bool headDone = false;
    bool endFixed = false;
    ReadFault fault = ReadFault::None;
    std::string header;
};

// Offers the bytes in pieces that end at `splits`, as one connection's reads would.
Result Read(const ReaderCase& c, const std::vector<std::size_t>& splits) {
    const std::string raw = c.Raw();
    QByteArray buffer;
    site::AnswerReader reader(buffer, kLimit, [](const QByteArray&, bool) {});
    Result result;
    std::size_t from = 0;
    for (std::size_t i = 0; i <= splits.size() && result.status == ReadStatus::NeedMore; ++i) {
        const std::size_t to = i < splits.size() ? splits[i] : raw.size();
        std::size_t offset = from;
        while (offset < to && result.status == ReadStatus::NeedMore) {
            const site::ReadStep step = reader.Feed(raw.data() + offset, to - offset);
            result.status = step.status;
            offset += step.used;
            result.used += step.used;
            if (step.used == 0) {
                break;
            }
        }
        from = to;
    }
    result.body = buffer.toStdString();
    result.headDone = reader.HeadDone();
    result.endFixed = reader.HeadDone() && reader.EndFixedByHead();
    result.fault = reader.Fault();
    if (!c.headerName.empty()) {
        result.header = reader.FinalHead().Header(c.headerName.c_str()).toStdString();
    }
    return result;
}

void ExpectCase(const ReaderCase& c, const Result& r, const std::string& how) {
    EXPECT_EQ(r.status, c.status) << how;
    if (c.used != kUnchecked) {
        EXPECT_EQ(r.body, c.body) << how;
        EXPECT_EQ(r.used, c.Used()) << how;
    }
    EXPECT_EQ(r.fault, c.fault) << how;
    if (r.headDone) {
        EXPECT_EQ(r.endFixed, c.endFixed) << how;
    }
    if (!c.headerName.empty()) {
        EXPECT_EQ(r.header, c.headerValue) << how;
    }
}

class AnswerReaderTest : public testing::TestWithParam<ReaderCase> {};

TEST_P(AnswerReaderTest, ReadsTheSameWhateverTheReadsAre) {
    const ReaderCase& c = GetParam();
    ExpectCase(c, Read(c, {}), "whole");
    const std::size_t size = c.Raw().size();
    std::vector<std::size_t> everyByte;
    for (std::size_t i = 1; i < size; ++i) {
        everyByte.push_back(i);
    }
    ExpectCase(c, Read(c, everyByte), "byte by byte");
    for (std::size_t split = 1; split < size; ++split) {
        ExpectCase(c, Read(c, {split}), "split at " + std::to_string(split));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Replies, AnswerReaderTest,
    testing::Values(
        ReaderCase{"Length", "HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\nabc", ReadStatus::Done,
                   "abc"},
        ReaderCase{"LfOnlyLineEnds", "HTTP/1.1 200 OK\nContent-Length: 2\n\nab", ReadStatus::Done,
                   "ab"},
        ReaderCase{"Chunked",
                   "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nab\r\n1\r\nc\r\n0\r\n"
                   "\r\n",
                   ReadStatus::Done, "abc"},
        // "chunked" anywhere in the coding list frames the body as chunks.
        ReaderCase{"ChunkedInAList",
                   "HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip, chunked\r\n\r\n1\r\na\r\n0\r\n\r\n",
                   ReadStatus::Done, "a"},
        // ... and so does a coding that merely contains the word, in any case: the program's
        // rule is "contains", kept as it stands, since that is how its sites have been read.
        ReaderCase{"ChunkedInsideAWord",
                   "HTTP/1.1 200 OK\r\nTransfer-Encoding: xCHUNKEDy\r\n\r\n1\r\na\r\n0\r\n\r\n",
                   ReadStatus::Done, "a"},
        ReaderCase{"NoContent", "HTTP/1.1 204 No Content\r\nContent-Length: 5\r\n\r\n",
                   ReadStatus::Done, ""},
        ReaderCase{"NotModified", "HTTP/1.1 304 Not Modified\r\nETag: \"x\"\r\n\r\n",
                   ReadStatus::Done, "", kAll, true, ReadFault::None, "etag", "\"x\""},
        ReaderCase{"ContinueThenAnswer",
                   "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 1\r\n\r\nz",
                   ReadStatus::Done, "z"},
        // Without a length the body runs until the close, what follows included: its end is not
        // the head's to say.
        ReaderCase{"UntilClose", "HTTP/1.1 200 OK\r\n\r\nabc", ReadStatus::NeedMore,
                   "abcHTTP/1.1 200 OK\r\n", 39, false},
        ReaderCase{"LengthList", "HTTP/1.1 200 OK\r\nContent-Length: 2, 2\r\n\r\nab",
                   ReadStatus::NeedMore, "abHTTP/1.1 200 OK\r\n", 60, false},
        ReaderCase{"LengthsThatDisagree",
                   "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nContent-Length: 3\r\n\r\nab",
                   ReadStatus::Done, "ab", kAll, false},
        ReaderCase{"LengthAndChunked",
                   "HTTP/1.1 200 OK\r\nContent-Length: 9\r\nTransfer-Encoding: chunked\r\n\r\n"
                   "1\r\na\r\n0\r\n\r\n",
                   ReadStatus::Done, "a", kAll, false},
        // The first of repeated headers counts; a line without a colon, or one that starts
        // with a space (an obsolete folded line), is no header of its own and is passed over.
        ReaderCase{"FirstOfRepeatedHeaders",
                   "HTTP/1.1 200 OK\r\nX-A: one\r\nX-A: two\r\nContent-Length: 0\r\n\r\n",
                   ReadStatus::Done, "", kAll, true, ReadFault::None, "x-a", "one"},
        ReaderCase{"LineWithoutColonAndFoldedLine",
                   "HTTP/1.1 200 OK\r\nno colon here\r\n folded: x\r\nContent-Length: 1\r\n\r\nq",
                   ReadStatus::Done, "q", kAll, true, ReadFault::None, "folded", ""},
        // What does not begin "HTTP/" and a version is refused.
        ReaderCase{"NotHttp", "<html>hello</html>", ReadStatus::Broken, "", kUnchecked, true,
                   ReadFault::NotHttp},
        ReaderCase{"BodyPastTheLimit",
                   "HTTP/1.1 200 OK\r\nContent-Length: 65\r\n\r\n" + std::string(65, 'x'),
                   ReadStatus::Refused, "", kUnchecked}),
    [](const auto& info) { return std::string(info.param.name); });

// The line collector alone: lines end at LF (CR LF taken whole), and a line over the limit is
// refused as soon as it is too long, its end come or not.
TEST(LineCollector, EndsLinesAtLineFeedsAndRefusesLongOnesAtOnce) {
    const std::string raw = "one\r\ntwo\nthree";
    site::LineCollector lines(8);
    const char* data = raw.data();
    const char* end = raw.data() + raw.size();
    ASSERT_EQ(lines.Take(data, end), site::LineCollector::State::Complete);
    EXPECT_EQ(lines.Line().toStdString(), "one");
    ASSERT_EQ(lines.Take(data, end), site::LineCollector::State::Complete);
    EXPECT_EQ(lines.Line().toStdString(), "two");
    EXPECT_EQ(lines.Take(data, end), site::LineCollector::State::Partial);
    EXPECT_EQ(data, end);

    // Eight bytes and a CR may yet end in LF; a tenth byte cannot.
    const auto state = [](const std::string& bytes) {
        site::LineCollector bounded(8);
        const char* from = bytes.data();
        return bounded.Take(from, bytes.data() + bytes.size());
    };
    EXPECT_EQ(state(std::string(8, 'x') + "\r"), site::LineCollector::State::Partial);
    EXPECT_EQ(state(std::string(10, 'x')), site::LineCollector::State::TooLong);
    EXPECT_EQ(state(std::string(8, 'x') + "\r\n"), site::LineCollector::State::Complete);
    EXPECT_EQ(state(std::string(9, 'x') + "\n"), site::LineCollector::State::TooLong);
}

} // namespace
