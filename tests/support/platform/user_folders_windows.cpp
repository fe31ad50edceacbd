/*
 * The Windows record leaves home null, so callers test it before use.
 */
#include "user_folders.h"

namespace test_support {

const UserFolders& TheUserFolders() {
    static const UserFolders folders{"LOCALAPPDATA", "APPDATA", nullptr, "AppData/Local", false};
    return folders;
}

} // namespace test_support
