#pragma once

// Whether the suite runs under Wine rather than on Windows or Linux, for the cases that skip
// there with their reason.

namespace test_support {

bool UnderWine();

} // namespace test_support
