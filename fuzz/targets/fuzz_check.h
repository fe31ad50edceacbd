#pragma once

// Shared by the fuzz targets: a finding prints what differed and aborts, so libFuzzer keeps the
// input and the replay runner fails.

#include <QByteArray>
#include <QString>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace fuzz {

[[noreturn]] inline void Fail(const std::string& what, const std::string& detail = {}) {
    std::fprintf(stderr, "FINDING: %s\n%s\n", what.c_str(), detail.c_str());
    std::fflush(stderr);
    std::abort();
}

inline std::string Quoted(const QString& text) {
    return '"' + text.toStdString() + '"';
}

inline void Check(bool holds, const std::string& what, const std::string& detail = {}) {
    if (!holds) {
        Fail(what, detail);
    }
}

} // namespace fuzz
