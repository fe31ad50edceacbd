/*
 * These versions make nothing: they skip the running test, and since GTEST_SKIP returns only from
 * the helper, callers check IsSkipped() themselves.
 */
#include "catalogue_files.h"

namespace cli_test {

void MakeNamedPipe(const QString&) {
    GTEST_SKIP() << "a named pipe on Windows lives in the pipe namespace (\\\\.\\pipe\\), "
                    "never at a file's path";
}

void MakeLink(const char*, const QString&) {
    GTEST_SKIP() << "making a symbolic link on Windows takes a privilege (or developer mode) "
                    "that a test cannot count on";
}

} // namespace cli_test
