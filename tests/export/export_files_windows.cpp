/*
 * Makes temporary folders under random names and answers false to every request for a FIFO.
 */
#include "export_files.h"

#include <random>
#include <stdexcept>

namespace export_files {

fs::path MakeTempDir() {
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const fs::path path =
            fs::temp_directory_path() / ("export-files." + std::to_string(random()));
        std::error_code error;
        // False also for a folder already there, so the one returned is always new.
        if (fs::create_directory(path, error)) {
            return path;
        }
    }
    throw std::runtime_error("no temporary directory");
}

bool MakeFifo(const std::string&) {
    return false;
}

} // namespace export_files
