#include "child_body.h"

#include <map>

namespace test_support {
namespace detail {
namespace {

// Filled while the suite's statics are made, before main; read only after.
std::map<std::string, ChildBody>& Bodies() {
    static std::map<std::string, ChildBody> bodies;
    return bodies;
}

} // namespace

ChildBody FindChildBody(const std::string& name) {
    const auto found = Bodies().find(name);
    return found == Bodies().end() ? nullptr : found->second;
}

void RegisterChildBody(const std::string& name, ChildBody body) {
    Bodies()[name] = body;
}

int RunChildBody(ChildBody body, const std::vector<std::string>& arguments) noexcept {
    try {
        return body(arguments);
    } catch (...) {
        return 1;
    }
}

} // namespace detail
} // namespace test_support
