#pragma once

// Starting a program as a child process with posix_spawn, for the suites and benchmarks that run
// the project's programs whole: the words of its command line as strings, its standard
// descriptors and its folder set up before it starts, the parent's environment handed on.

#include <spawn.h>
#include <string>
#include <sys/types.h>
#include <vector>

namespace test_support {

// What the child's descriptors become and where it starts, applied in the order given. Owns
// its posix_spawn_file_actions_t.
class SpawnActions {
public:
    SpawnActions();
    ~SpawnActions();
    SpawnActions(const SpawnActions&) = delete;
    SpawnActions& operator=(const SpawnActions&) = delete;

    // The child's descriptor `fd` is the file at `path`, opened with `flags` (and `mode` when
    // it is made).
    SpawnActions& Open(int fd, const std::string& path, int flags, mode_t mode = 0);
    // The child's descriptor `fd` is the parent's descriptor `from`.
    SpawnActions& Duplicate(int from, int fd);
    // The child starts in `directory`.
    SpawnActions& ChangeDirectory(const std::string& directory);

    const posix_spawn_file_actions_t* Get() const { return &actions_; }

private:
    posix_spawn_file_actions_t actions_;
};

// Starts the program `words[0]` with the command line `words` (the program's path its first
// word), the settings of `environment` ("NAME=value") before the parent's environment; the
// child's process id. Throws std::runtime_error "cannot start <program>" when it cannot start.
pid_t SpawnChild(const std::vector<std::string>& words, const SpawnActions& actions,
                 const std::vector<std::string>& environment = {});

// Waits for the child to end; its wait status (WIFEXITED and the others read it).
int WaitForChild(pid_t pid);

} // namespace test_support
