#include "export/picture_folder.h"

// What both systems' forms share (picture_folder_posix.cpp, picture_folder_windows.cpp).

namespace katalog_export {

void PictureFolder::Write(const std::string& name, std::span<const unsigned char> bytes) const {
    PendingPicture picture = Start(name);
    picture.Append(bytes);
    picture.Commit();
}

} // namespace katalog_export
