#pragma once

#include <QString>
#include <cstddef>
#include <string_view>

namespace harvest {

// The catalogue site's base address ("http://", the host, "/cat/"). Picture addresses always
// start with it, whatever host the listing address names. It holds the address fixed when the
// program is built, or as the user's settings name it (site_settings.h); tests point it at their
// loopback site, and katalog-harvest's --site-base replaces it for one process (after
// SiteBaseFault has accepted the text).
QString SiteBase();

// SiteBase followed by the default listing page, the address the window starts with.
QString DefaultListingAddress();

namespace state {
extern QString SiteBase;
} // namespace state

namespace detail {

template <typename Char> constexpr bool IsAsciiLetterOrDigit(Char c) {
    return (c >= Char('a') && c <= Char('z')) || (c >= Char('A') && c <= Char('Z')) ||
           (c >= Char('0') && c <= Char('9'));
}

} // namespace detail

// What is wrong with `base` as a site base: nullptr when it is "http://" (in any case), a host
// of ASCII letters, digits, ".", "-" and "_" or an IPv6 literal in brackets ("[::1]"), an
// optional ":" and port from 1 to 65535, and the path "/cat/" with nothing behind it. The build
// checks SITE_BASE with the same rule.
template <typename Char> constexpr const char* SiteBaseFault(std::basic_string_view<Char> base) {
    constexpr std::string_view scheme = "http://";
    if (base.size() < scheme.size()) {
        return "it does not start with http://";
    }
    for (std::size_t i = 0; i < scheme.size(); ++i) {
        Char c = base[i];
        if (c >= Char('A') && c <= Char('Z')) {
            c = Char(c - Char('A') + Char('a'));
        }
        if (c != Char(scheme[i])) {
            return "it does not start with http://";
        }
    }
    std::size_t at = scheme.size();
    const std::size_t hostStart = at;
    if (at < base.size() && base[at] == Char('[')) {
        // An IPv6 literal, as listing addresses write one: hex digits, ":" and "." in brackets.
        ++at;
        std::size_t colons = 0;
        while (at < base.size() && (detail::IsAsciiLetterOrDigit(base[at]) ||
                                    base[at] == Char(':') || base[at] == Char('.'))) {
            const Char c = base[at];
            if (detail::IsAsciiLetterOrDigit(c) && !(c >= Char('0') && c <= Char('9')) &&
                !(c >= Char('a') && c <= Char('f')) && !(c >= Char('A') && c <= Char('F'))) {
                return "its IPv6 address holds a character other than hex digits, \":\" and \".\"";
            }
            colons += c == Char(':') ? 1 : 0;
            ++at;
        }
        if (at >= base.size() || base[at] != Char(']') || colons < 2) {
            return "its IPv6 address is not closed by \"]\" or is no IPv6 address";
        }
        ++at;
    }
    while (at < base.size() && (detail::IsAsciiLetterOrDigit(base[at]) || base[at] == Char('.') ||
                                base[at] == Char('-') || base[at] == Char('_'))) {
        if (base[hostStart] == Char('[')) {
            return "its host holds a character other than letters, digits, \".\", \"-\" and \"_\"";
        }
        ++at;
    }
    if (at == hostStart) {
        return "it names no host";
    }
    if (at < base.size() && base[at] == Char(':')) {
        ++at;
        long port = 0;
        std::size_t digits = 0;
        while (at < base.size() && base[at] >= Char('0') && base[at] <= Char('9') && digits < 6) {
            port = port * 10 + long(base[at] - Char('0'));
            ++at;
            ++digits;
        }
        if (digits == 0 || port < 1 || port > 65535) {
            return "its port is not a number from 1 to 65535";
        }
    }
    if (at < base.size() && base[at] != Char('/')) {
        return "its host holds a character other than letters, digits, \".\", \"-\" and \"_\"";
    }
    constexpr std::string_view path = "/cat/";
    bool samePath = base.size() - at == path.size();
    for (std::size_t i = 0; samePath && i < path.size(); ++i) {
        samePath = base[at + i] == Char(path[i]);
    }
    if (!samePath) {
        return "its path is not /cat/";
    }
    return nullptr;
}

inline const char* SiteBaseFault(const QString& base) {
    return SiteBaseFault(std::u16string_view(reinterpret_cast<const char16_t*>(base.utf16()),
                                             std::size_t(base.size())));
}

} // namespace harvest
