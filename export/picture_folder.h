#pragma once

#include "export/unique_fd.h"

#include <span>
#include <string>

namespace katalog_export {

// The folder that receives the pictures, each written unchanged under its file name. A write
// that fails removes its own file; pictures written before stay.
class PictureFolder {
public:
    // Makes the folder (and its parents) when missing. Throws ExportError (Unwritable).
    explicit PictureFolder(const std::string& path);

    // Throws ExportError (DiskFull or Unwritable).
    void Write(const std::string& name, std::span<const unsigned char> bytes);

private:
    std::string path_;
    UniqueFd dir_;
};

} // namespace katalog_export
