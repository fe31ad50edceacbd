/*
 * One static record, shared by callers, names the XDG variables and their HOME fallback.
 */
#include "user_folders.h"

namespace test_support {

const UserFolders& TheUserFolders() {
    static const UserFolders folders{"XDG_DATA_HOME", "XDG_CONFIG_HOME", "HOME", ".local/share",
                                     true};
    return folders;
}

} // namespace test_support
