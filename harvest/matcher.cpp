/*
 * Compiles patterns with PCRE2 and searches text with the one set last. SetPattern puts its
 * pattern at the front of compiled_, and Search runs that front entry, so SetPattern must come
 * first. All patterns share one match context, which carries the limits and the JIT stack. Search
 * copies what it captured into groups_, so the results outlive both the subject and a change of
 * pattern, until the next search.
 */
#include "harvest/matcher.h"

// Must stand before pcre2.h: it maps the generic names to the 16-bit functions, whose code units
// are those of QString.
#define PCRE2_CODE_UNIT_WIDTH 16
#include <algorithm>
#include <iterator>
#include <pcre2.h>

namespace harvest {
namespace {

constexpr std::size_t kCompiledKept = 8;
constexpr std::size_t kJitStackStartBytes = 32 * 1024;
const std::string kCompileFailed = "The pattern matcher cannot compile the pattern: ";
const std::string kSearchFailed = "The pattern matcher gave up the search: ";
const std::string kOutOfMemory = "The pattern matcher is out of memory";

// A negative length means PCRE2 has no text for the code or the buffer is too small; the bare
// number is reported then.
std::string ErrorText(int code) {
    PCRE2_UCHAR buffer[256];
    const int length = pcre2_get_error_message(code, buffer, std::size(buffer));
    if (length < 0) {
        return "PCRE2 error " + std::to_string(code);
    }
    return QString::fromUtf16(reinterpret_cast<const char16_t*>(buffer), length).toStdString();
}

struct CodeDeleter {
    void operator()(pcre2_code* code) const { pcre2_code_free(code); }
};
struct MatchDataDeleter {
    void operator()(pcre2_match_data* data) const { pcre2_match_data_free(data); }
};
struct MatchContextDeleter {
    void operator()(pcre2_match_context* context) const { pcre2_match_context_free(context); }
};
struct JitStackDeleter {
    void operator()(pcre2_jit_stack* stack) const { pcre2_jit_stack_free(stack); }
};

} // namespace

struct Matcher::Compiled {
    QString pattern;
    std::unique_ptr<pcre2_code, CodeDeleter> code;
    std::unique_ptr<pcre2_match_data, MatchDataDeleter> matchData;
};

// The match context holds only a plain pointer to the JIT stack, so the stack must live as long as
// searches run.
struct Matcher::Context {
    std::unique_ptr<pcre2_match_context, MatchContextDeleter> match;
    std::unique_ptr<pcre2_jit_stack, JitStackDeleter> jitStack;
};

Matcher::Matcher(const MatcherLimits& limits) : context_(std::make_unique<Context>()) {
    context_->match.reset(pcre2_match_context_create(nullptr));
    if (!context_->match) {
        throw MatcherError(kOutOfMemory);
    }
    pcre2_set_match_limit(context_->match.get(), limits.matchLimit);
    pcre2_set_depth_limit(context_->match.get(), limits.depthLimit);
    pcre2_set_heap_limit(context_->match.get(), limits.heapLimitKiB);
    // The start size is capped by the maximum: the defaults start at 32 KiB and may grow to 8 MiB,
    // while a maximum of 16 KiB also starts at 16.
    context_->jitStack.reset(pcre2_jit_stack_create(
        std::min(kJitStackStartBytes, limits.jitStackBytes), limits.jitStackBytes, nullptr));
    if (!context_->jitStack) {
        throw MatcherError(kOutOfMemory);
    }
    // With a null callback, the last argument is taken as the stack itself.
    pcre2_jit_stack_assign(context_->match.get(), nullptr, context_->jitStack.get());
}

Matcher::~Matcher() = default;

void Matcher::SetPattern(QStringView pattern) {
    const auto kept = std::find_if(compiled_.begin(), compiled_.end(),
                                   [&](const auto& entry) { return entry->pattern == pattern; });
    if (kept != compiled_.end()) {
        // Moves the entry to the front and keeps the order of the others: A, B, C becomes C, A, B
        // when C is set.
        std::rotate(compiled_.begin(), kept, kept + 1);
        return;
    }

    int error = 0;
    PCRE2_SIZE errorOffset = 0;
    // The entry is completed before compiled_ is touched, so a pattern that fails to compile
    // leaves the previous one current.
    auto entry = std::make_unique<Compiled>();
    entry->pattern = pattern.toString();
    entry->code.reset(pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.utf16()),
                                    static_cast<PCRE2_SIZE>(pattern.size()), PCRE2_DOTALL, &error,
                                    &errorOffset, nullptr));
    if (!entry->code) {
        throw MatcherError(kCompileFailed + ErrorText(error) + " at offset " +
                           std::to_string(errorOffset));
    }
    // Without JIT support the interpreter runs the same pattern with the same limits.
    pcre2_jit_compile(entry->code.get(), PCRE2_JIT_COMPLETE);
    // Sized from the pattern, it has room for every group, so a match cannot run short of pairs.
    entry->matchData.reset(pcre2_match_data_create_from_pattern(entry->code.get(), nullptr));
    if (!entry->matchData) {
        throw MatcherError(kOutOfMemory);
    }

    // The last entry is the least recently used one; a ninth pattern drops it.
    if (compiled_.size() == kCompiledKept) {
        compiled_.pop_back();
    }
    compiled_.insert(compiled_.begin(), std::move(entry));
}

bool Matcher::Search(QStringView subject, qsizetype from) {
    // Cleared before anything can fail: after a miss or a throw GroupCount() is -1 and no old
    // capture can be read.
    groups_.clear();
    if (compiled_.empty()) {
        throw MatcherError(kSearchFailed + "no pattern set");
    }
    // A start equal to the size is allowed, since a pattern may match empty text at the end.
    if (from < 0 || from > subject.size()) {
        return false;
    }
    Compiled& current = *compiled_.front();
    // An empty view may carry no data pointer; PCRE2 wants one even for length 0.
    static const char16_t empty = 0;
    const auto* data = subject.isEmpty() ? &empty : subject.utf16();
    // The start is passed as an offset instead of slicing the subject, so lookbehind and anchors
    // see the text before it and positions count from the subject's own start.
    const int result =
        pcre2_match(current.code.get(), reinterpret_cast<PCRE2_SPTR>(data),
                    static_cast<PCRE2_SIZE>(subject.size()), static_cast<PCRE2_SIZE>(from), 0,
                    current.matchData.get(), context_->match.get());
    if (result == PCRE2_ERROR_NOMATCH) {
        return false;
    }
    if (result < 0) {
        throw MatcherError(kSearchFailed + ErrorText(result));
    }

    const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(current.matchData.get());
    // Taken from the pattern, not from result, which leaves out trailing groups that took no part:
    // (a)|(b) on "a" gives result 2 but 3 pairs.
    const std::uint32_t pairs = pcre2_get_ovector_count(current.matchData.get());
    groups_.resize(pairs);
    for (std::uint32_t n = 0; n < pairs; ++n) {
        const PCRE2_SIZE start = ovector[2 * n];
        const PCRE2_SIZE end = ovector[2 * n + 1];
        if (start == PCRE2_UNSET) {
            continue; // a group that took no part keeps empty text at position 0
        }
        groups_[n].position = static_cast<qsizetype>(start) + 1;
        groups_[n].text =
            subject.sliced(static_cast<qsizetype>(start), static_cast<qsizetype>(end - start))
                .toString();
    }
    return true;
}

} // namespace harvest
