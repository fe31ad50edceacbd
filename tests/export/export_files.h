#pragma once

// What the suites of the export's own files share: a temporary folder removed with everything in
// it, and the files in it read back as bytes and names.

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <span>
#include <string>
#include <vector>

namespace export_files {

namespace fs = std::filesystem;

// A new empty folder under the system's temporary one (export_files_posix.cpp,
// export_files_windows.cpp). Throws std::runtime_error when none can be made.
fs::path MakeTempDir();
// Makes a named pipe at path; false where the file system has none (Windows).
bool MakeFifo(const std::string& path);

class TempDir {
public:
    TempDir() : path_(MakeTempDir()) {}
    ~TempDir() {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    std::string operator/(const std::string& name) const { return (path_ / name).string(); }
    const fs::path& Path() const { return path_; }

private:
    fs::path path_;
};

inline std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// Every name under the folder, hidden ones included, sorted, with "/" between names; folders
// end with "/".
inline std::vector<std::string> Tree(const fs::path& root) {
    std::vector<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        names.push_back(entry.path().lexically_relative(root).generic_string() +
                        (entry.is_directory() && !entry.is_symlink() ? "/" : ""));
    }
    std::sort(names.begin(), names.end());
    return names;
}

inline std::span<const unsigned char> Bytes(const std::string& text) {
    return {reinterpret_cast<const unsigned char*>(text.data()), text.size()};
}

} // namespace export_files
