#pragma once

#include <QString>
#include <QStringView>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace harvest {

// A pattern that does not compile, or a search that PCRE2 gave up on (a resource limit or lack of
// memory). A search that gives up is never reported as "not found".
class MatcherError : public std::runtime_error {
public:
    explicit MatcherError(const std::string& message) : std::runtime_error(message) {}
};

// The resource limits of a search. The defaults let the listing patterns run over a page of any
// size: they scan in loops, so neither depth nor heap grows with the text; only the match limit
// (one count per backtracking step) grows with it, so it is set to its maximum.
struct MatcherLimits {
    std::uint32_t matchLimit = UINT32_MAX;
    std::uint32_t depthLimit = UINT32_MAX;
    std::uint32_t heapLimitKiB = 4u * 1024 * 1024;
    std::size_t jitStackBytes = 8u * 1024 * 1024;
};

// The one pattern matcher: PCRE2 over UTF-16 code units (a lone surrogate is an ordinary
// character), "." matching every character including CR and LF, case-sensitive, greedy unless
// "?" follows, JIT-compiled where the platform allows. Recently used patterns stay compiled.
class Matcher {
public:
    explicit Matcher(const MatcherLimits& limits = {});
    ~Matcher();
    Matcher(const Matcher&) = delete;
    Matcher& operator=(const Matcher&) = delete;

    // Throws MatcherError when the pattern does not compile.
    void SetPattern(QStringView pattern);

    // Searches subject from code unit `from` (0-based) on, taking the first start at which the
    // pattern matches. Throws MatcherError when PCRE2 gives up; nothing is kept then.
    bool Search(QStringView subject, qsizetype from = 0);

    // After a successful search: group 0 is the whole match; positions are 1-based in subject.
    int GroupCount() const { return static_cast<int>(groups_.size()) - 1; }
    const QString& Group(int n) const { return groups_.at(n).text; }
    qsizetype Position(int n) const { return groups_.at(n).position; }
    qsizetype Length(int n) const { return groups_.at(n).text.size(); }

private:
    struct Compiled;
    struct Context;
    struct Captured {
        QString text;
        qsizetype position = 0;
    };

    std::unique_ptr<Context> context_;
    std::vector<std::unique_ptr<Compiled>> compiled_; // most recently used first
    std::vector<Captured> groups_;
};

} // namespace harvest
