#pragma once

// What the client has learned of each host and port about requests sent ahead: how many answers
// it keeps up with at once, how many answers it gives one connection, and whether requests sent
// ahead came back mixed up. Each lesson is about a moment and a connection, so most fade: a
// connection that outlives the limit it was thought to have raises it, and a site that mixed up
// answers after it had paired them right gets one request at a time for a while, then is tried
// again. Only a site that never paired them right, or keeps changing its cookie, keeps one at a
// time for the client's life.

#include <QString>
#include <cstddef>
#include <map>
#include <optional>
#include <utility>

namespace site {

using HostKey = std::pair<QString, int>; // lower-case host, port

class HostHabits {
public:
    HostHabits(std::size_t firstDepth, std::size_t mostDepth);

    // Requests may go ahead to the host now.
    bool MaySendAhead(const HostKey& key) const;
    // Answers owed at once on a connection that has served `served` answers.
    std::size_t MostOwed(const HostKey& key, std::size_t served) const;
    // The depth is bounded by a keep-alive limit rather than by the site keeping up.
    bool BoundByKeepAlive(const HostKey& key, std::size_t served) const;

    // A check came back in its place: the depth grows.
    void CheckPassed(const HostKey& key);
    // Requests sent ahead came back mixed up, were not answered in time, or an answer's end was
    // not fixed by its head.
    void MixedUp(const HostKey& key);
    // An answer read with nothing else owed: one of those a site that mixed up waits out.
    void AnsweredAlone(const HostKey& key);
    // The site's 304s name no entity tag: its checks compare bodies.
    void TagsUnusable(const HostKey& key);
    bool TagsUsable(const HostKey& key) const;
    // A cookie changed by an answer made the requests sent ahead go again.
    void CookieResend(const HostKey& key);
    // The site ended a connection after `served` answers with requests still owed.
    void EndedAfter(const HostKey& key, std::size_t served);
    // A connection that has served the limit's answers is still open when the next request is
    // due. True when the limit is forgotten and the connection goes on; false when the limit has
    // shown itself twice in a row, so the next request goes on a fresh connection rather than
    // alone on this one.
    bool OutlivedLimit(const HostKey& key);
    // The connection has served as many answers as the site is known to give one.
    bool AtLimit(const HostKey& key, std::size_t served) const;

private:
    struct Habit {
        std::size_t depth = 0;
        bool paired = false; // a check has come back in its place
        bool never = false;
        int mixups = 0;
        std::size_t aloneLeft = 0;
        int cookieResends = 0;
        bool tagsUnusable = false;
        std::optional<std::size_t> keepAlive;
        std::optional<std::size_t> lastEnd; // answers of the last connection that ended
        bool keepAliveConfirmed = false;    // two connections in a row ended after as many
    };
    Habit& For(const HostKey& key);
    const Habit* Find(const HostKey& key) const;

    std::size_t firstDepth_;
    std::size_t mostDepth_;
    std::map<HostKey, Habit> habits_;
};

} // namespace site
