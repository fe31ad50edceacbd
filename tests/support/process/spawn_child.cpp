/*
 * Starts child processes with posix_spawn and waits for them. SpawnActions collects the descriptor
 * and folder changes, and SpawnChild passes them on with pointer arrays built from its own copies
 * of the words and settings, which live until the call returns.
 */
#include "spawn_child.h"

#include <cerrno>
#include <stdexcept>
#include <sys/wait.h>

extern char** environ;

namespace test_support {
namespace {

// A null-ended array of pointers into `words`, as posix_spawn takes argv and envp.
std::vector<char*> PointersTo(std::vector<std::string>& words) {
    std::vector<char*> pointers;
    pointers.reserve(words.size() + 1);
    for (std::string& word : words) {
        // The pointers borrow the strings' buffers, so `words` must outlive the array and stay
        // unchanged.
        pointers.push_back(word.data());
    }
    pointers.push_back(nullptr);
    return pointers;
}

} // namespace

SpawnActions::SpawnActions() {
    posix_spawn_file_actions_init(&actions_);
}

SpawnActions::~SpawnActions() {
    posix_spawn_file_actions_destroy(&actions_);
}

SpawnActions& SpawnActions::Open(int fd, const std::string& path, int flags, mode_t mode) {
    posix_spawn_file_actions_addopen(&actions_, fd, path.c_str(), flags, mode);
    return *this;
}

SpawnActions& SpawnActions::Duplicate(int from, int fd) {
    posix_spawn_file_actions_adddup2(&actions_, from, fd);
    return *this;
}

SpawnActions& SpawnActions::ChangeDirectory(const std::string& directory) {
    // The program is started after the actions, so a relative program path is resolved in this
    // directory.
    posix_spawn_file_actions_addchdir_np(&actions_, directory.c_str());
    return *this;
}

pid_t SpawnChild(const std::vector<std::string>& words, const SpawnActions& actions,
                 const std::vector<std::string>& environment) {
    std::vector<std::string> argvWords(words);
    std::vector<std::string> settings(environment);
    // The parent's settings come last: when a name occurs twice, getenv finds the first entry, so
    // the caller's value wins.
    for (char** setting = environ; *setting != nullptr; ++setting) {
        settings.emplace_back(*setting);
    }
    const std::vector<char*> argv = PointersTo(argvWords);
    const std::vector<char*> envp = PointersTo(settings);
    pid_t pid = -1;
    // The empty check comes first, because argv[0] is then null and must not reach posix_spawn.
    if (words.empty() ||
        posix_spawn(&pid, argv[0], actions.Get(), nullptr, argv.data(), envp.data()) != 0) {
        throw std::runtime_error("cannot start " + (words.empty() ? std::string() : words[0]));
    }
    return pid;
}

int WaitForChild(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

} // namespace test_support
