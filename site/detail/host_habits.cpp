#include "site/detail/host_habits.h"

#include <algorithm>

namespace site {

namespace {

// A site whose answers set a new cookie this often sends every request ahead twice: one at a
// time costs it less.
constexpr int kCookieResendsTolerated = 3;
// Answers taken one at a time after the first mix-up of a site that had paired answers right;
// doubled at each further one. Past kMixupsTolerated the site gets one at a time for good.
constexpr std::size_t kAloneAfterMixup = 32;
constexpr int kMixupsTolerated = 4;

} // namespace

HostHabits::HostHabits(std::size_t firstDepth, std::size_t mostDepth)
    : firstDepth_(std::max<std::size_t>(1, std::min(firstDepth, mostDepth))),
      mostDepth_(std::max<std::size_t>(1, mostDepth)) {}

HostHabits::Habit& HostHabits::For(const HostKey& key) {
    auto [habit, fresh] = habits_.try_emplace(key);
    if (fresh) {
        habit->second.depth = firstDepth_;
    }
    return habit->second;
}

const HostHabits::Habit* HostHabits::Find(const HostKey& key) const {
    const auto found = habits_.find(key);
    return found == habits_.end() ? nullptr : &found->second;
}

bool HostHabits::MaySendAhead(const HostKey& key) const {
    const Habit* habit = Find(key);
    return mostDepth_ > 1 && (habit == nullptr || (!habit->never && habit->aloneLeft == 0));
}

std::size_t HostHabits::MostOwed(const HostKey& key, std::size_t served) const {
    const Habit* habit = Find(key);
    std::size_t most = habit ? habit->depth : firstDepth_;
    if (habit && habit->keepAlive) {
        most = std::min(most, *habit->keepAlive > served ? *habit->keepAlive - served : 0);
    }
    return most;
}

bool HostHabits::BoundByKeepAlive(const HostKey& key, std::size_t served) const {
    const Habit* habit = Find(key);
    return habit && habit->keepAlive && *habit->keepAlive < served + habit->depth;
}

void HostHabits::CheckPassed(const HostKey& key) {
    Habit& habit = For(key);
    habit.paired = true;
    habit.depth = std::min(mostDepth_, habit.depth * 2);
}

void HostHabits::MixedUp(const HostKey& key) {
    Habit& habit = For(key);
    habit.depth = firstDepth_;
    if (!habit.paired || ++habit.mixups > kMixupsTolerated) {
        habit.never = true;
        return;
    }
    habit.aloneLeft = kAloneAfterMixup << (habit.mixups - 1);
}

void HostHabits::AnsweredAlone(const HostKey& key) {
    const auto found = habits_.find(key);
    if (found != habits_.end() && found->second.aloneLeft > 0) {
        --found->second.aloneLeft;
    }
}

void HostHabits::TagsUnusable(const HostKey& key) {
    For(key).tagsUnusable = true;
}

bool HostHabits::TagsUsable(const HostKey& key) const {
    const Habit* habit = Find(key);
    return habit == nullptr || !habit->tagsUnusable;
}

void HostHabits::CookieResend(const HostKey& key) {
    Habit& habit = For(key);
    if (++habit.cookieResends >= kCookieResendsTolerated) {
        habit.never = true;
    }
}

void HostHabits::EndedAfter(const HostKey& key, std::size_t served) {
    Habit& habit = For(key);
    habit.keepAliveConfirmed = habit.lastEnd == served;
    habit.lastEnd = served;
    habit.keepAlive = habit.keepAlive ? std::min(*habit.keepAlive, served) : served;
}

bool HostHabits::AtLimit(const HostKey& key, std::size_t served) const {
    const Habit* habit = Find(key);
    return habit && habit->keepAlive && served >= *habit->keepAlive;
}

bool HostHabits::OutlivedLimit(const HostKey& key) {
    Habit& habit = For(key);
    // A limit seen once may have been a moment's (a server reloading its workers closes every
    // connection once): the connection that outlived it shows it gone.
    if (habit.keepAliveConfirmed) {
        return false;
    }
    habit.keepAlive.reset();
    return true;
}

} // namespace site
