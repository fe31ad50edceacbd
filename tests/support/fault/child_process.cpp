#include "child_process.h"

#include <fstream>
#include <iterator>

namespace fault {

std::string ReadFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), {}};
}

// For "a\nb" only "a" is returned; an empty line counts as a line.
std::vector<std::string> CompleteLines(const std::string& path) {
    const std::string text = ReadFile(path);
    std::vector<std::string> lines;
    for (std::size_t from = 0, end; (end = text.find('\n', from)) != std::string::npos;
         from = end + 1) {
        lines.push_back(text.substr(from, end - from));
    }
    return lines;
}

} // namespace fault
