#pragma once

#include "export/interruption.h"
#include "export/unique_fd.h"

#include <span>
#include <string>

namespace katalog_export {

class PictureFolder;

// One picture on its way into the folder: written under a temporary name of its own, made with
// O_EXCL and O_NOFOLLOW relative to the folder's descriptor, and renamed to its name only when
// whole. Until then a failure or a signal removes it, so the folder only ever shows whole
// pictures. On Windows the file is made new (CREATE_NEW, reparse points not followed) by its
// path and moved over the name with MoveFileExW; a name Windows refuses (a device, a trailing
// dot or space, a reserved character) is Unwritable.
class PendingPicture {
public:
    ~PendingPicture(); // removes the temporary file unless committed
    // Handed out by PictureFolder::Start as a value that is never moved.
    PendingPicture(const PendingPicture&) = delete;
    PendingPicture& operator=(const PendingPicture&) = delete;

    // Throws cli::Error (DiskFull or Unwritable).
    void Append(std::span<const unsigned char> bytes);
    // Gives the picture its name. Throws cli::Error: LinkInFolder when the name is a symbolic
    // link (someone else may have planted it there; it is left as it is), Unwritable or DiskFull.
    void Commit();

private:
    friend class PictureFolder;
    PendingPicture(const PictureFolder& folder, std::string name);
    void Fail(int error);

    const PictureFolder& folder_;
    std::string name_;
    std::string temporary_;
    UniqueFd file_;
    RemoveOnInterrupt onInterrupt_;
};

// The folder that receives the pictures, each written unchanged under its file name. A picture
// that fails leaves nothing; pictures written before stay. Nothing in the folder is ever
// followed or written through: an existing file of the same name is replaced, a link refused.
class PictureFolder {
public:
    // Makes the folder (and its parents) when missing. Throws cli::Error (Unwritable).
    explicit PictureFolder(const std::string& path);

    PendingPicture Start(const std::string& name) const { return PendingPicture(*this, name); }
    // Start, Append and Commit in one.
    void Write(const std::string& name, std::span<const unsigned char> bytes) const;

    const std::string& Path() const { return path_; }

private:
    friend class PendingPicture;
    std::string path_;
    UniqueFd dir_; // Linux: the folder's descriptor that every name is relative to
};

} // namespace katalog_export
