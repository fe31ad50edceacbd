#pragma once

#include <stdexcept>
#include <string>
#include <type_traits>

namespace cli {

// The exit statuses that mean the same in every companion program, so that a script reads them
// alike whichever program it runs. Each program names its other statuses in an enum of its own.
namespace status {
inline constexpr int kUsage = 2;       // an unknown option, a bad value, an unexpected argument
inline constexpr int kNoCatalogue = 3; // no catalogue file: none, a dangling link, no regular file
inline constexpr int kNotACatalogue = 4; // a file, but no catalogue: no database, no table katalog
inline constexpr int kStopBase = 128;    // a stop ends with 128 plus the signal's number
} // namespace status

// A failure that ends a companion program: what() is the whole message the program prints
// behind its name, and Status() the status it exits with.
class Error : public std::runtime_error {
public:
    Error(int status, const std::string& message) : std::runtime_error(message), status_(status) {}
    // A program's own enum of statuses.
    template <class Status>
        requires std::is_enum_v<Status>
    Error(Status status, const std::string& message) : Error(static_cast<int>(status), message) {}

    int Status() const noexcept { return status_; }

private:
    int status_;
};

// Throws Error (kUsage) with the message and the pointer to --help that every usage error ends in.
[[noreturn]] void UsageError(const std::string& message);

} // namespace cli
