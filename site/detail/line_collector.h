#pragma once

// Collects the lines of an answer as its bytes arrive: status and header lines, chunk-size lines,
// the line end after a chunk's data, trailer lines. A line longer than the limit is refused as
// soon as it is too long, whether or not its end has come.

#include <QByteArray>
#include <cstddef>

namespace site {

class LineCollector {
public:
    enum class State { Partial, Complete, TooLong };

    explicit LineCollector(std::size_t maxLength) : maxLength_(maxLength) {}

    // Takes bytes from `data` up to and including the next LF and moves `data` past them. After
    // Complete the next call starts a new line.
    State Take(const char*& data, const char* end);

    // The line so far; once Complete, without its line end (LF, or CR LF).
    const QByteArray& Line() const { return line_; }

private:
    std::size_t maxLength_;
    QByteArray line_;
    bool complete_ = false;
};

// The bytes of one answer's heads (1xx heads and the chunked trailer included), and what a
// chunked body carries besides its data and plain line ends, against one cap.
class HeadBudget {
public:
    explicit HeadBudget(std::size_t cap) : left_(cap) {}
    // False once the bytes spent pass the cap.
    [[nodiscard]] bool Spend(std::size_t bytes) {
        const bool fits = bytes <= left_;
        left_ = fits ? left_ - bytes : 0;
        return fits;
    }

private:
    std::size_t left_;
};

} // namespace site
