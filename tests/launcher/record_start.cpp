// A stand-in for the window in the launcher's suite: writes the folder it was started in to the
// file that RECORD_START_TO names, so the suite sees where and whether it started.

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

int main() {
    const char* record = std::getenv("RECORD_START_TO");
    if (record == nullptr) {
        std::fputs("record_start: RECORD_START_TO is not set\n", stderr);
        return 2;
    }
    // Written whole under another name first, so that the suite never reads half of it.
    const std::filesystem::path target(record);
    std::filesystem::path partial = target;
    partial += ".part";
    {
        const std::u8string folder = std::filesystem::current_path().generic_u8string();
        std::ofstream out(partial, std::ios::binary);
        out.write(reinterpret_cast<const char*>(folder.data()),
                  static_cast<std::streamsize>(folder.size()));
    }
    std::filesystem::rename(partial, target);
    return 0;
}
