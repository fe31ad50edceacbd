/*
 * Makes pipes and links through POSIX calls; a failure marks the test failed but leaves only the
 * helper.
 */
#include "catalogue_files.h"

#include <sys/stat.h>
#include <unistd.h>

namespace cli_test {

void MakeNamedPipe(const QString& path) {
    ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
}

void MakeLink(const char* target, const QString& path) {
    // The target need not exist.
    ASSERT_EQ(::symlink(target, QFile::encodeName(path).constData()), 0);
}

} // namespace cli_test
