#pragma once

// Where the companions find the user's folders, for the cases that point them elsewhere
// (user_folders_posix.cpp, user_folders_windows.cpp).

namespace test_support {

struct UserFolders {
    const char* data;   // the variable naming the data folder: XDG_DATA_HOME, LOCALAPPDATA
    const char* config; // the configuration folder's: XDG_CONFIG_HOME, APPDATA
    // The variable naming the home folder that the data folder falls back to, with its place
    // below it: HOME and .local/share. nullptr on Windows, whose profile folder is the
    // account's, not a variable's.
    const char* home;
    const char* dataBelowHome;
    // Whether a folder's own modes say who may reach it (POSIX); on Windows a folder under the
    // profile is the user's alone by what it inherits.
    bool folderModes;
};

const UserFolders& TheUserFolders();

} // namespace test_support
