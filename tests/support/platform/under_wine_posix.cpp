/*
 * A POSIX build does not run under Wine, so the answer is constant.
 */
#include "under_wine.h"

namespace test_support {

bool UnderWine() {
    return false;
}

} // namespace test_support
