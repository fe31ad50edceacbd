#pragma once

#include <span>
#include <string>

namespace katalog_export {

// The folder that receives the pictures, each written unchanged under its file name. A write
// that fails removes its own file; pictures written before stay.
class PictureFolder {
public:
    // Makes the folder (and its parents) when missing. Throws ExportError (Unwritable).
    explicit PictureFolder(const std::string& path);
    ~PictureFolder();
    PictureFolder(const PictureFolder&) = delete;
    PictureFolder& operator=(const PictureFolder&) = delete;

    // Throws ExportError (DiskFull or Unwritable).
    void Write(const std::string& name, std::span<const unsigned char> bytes);

private:
    std::string path_;
    int dirFd_ = -1;
};

} // namespace katalog_export
