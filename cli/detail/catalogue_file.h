#pragma once

// What lies at a catalogue's path, looked at before anything opens it: the open of a named pipe
// would wait for a writer forever, and a folder or a device is no catalogue. A link is followed,
// as the engine's open follows it. One form a platform: catalogue_file_posix.cpp (stat, readlink)
// and catalogue_file_windows.cpp (the file's handle and its type; a reparse point is followed as
// a symbolic link is).

#include <string>

namespace cli::detail {

enum class FileKind {
    Regular,
    Missing,
    DanglingLink, // a link whose target is gone; `detail` is the target
    Folder,
    NamedPipe,
    Socket,
    Device,
    Other,
    Unreadable, // it cannot be looked at; `detail` is the system's reason
};

struct CatalogueFile {
    FileKind kind;
    std::string detail;
};

// The path is UTF-8 (on Linux the bytes of the file's name).
CatalogueFile LookAt(const std::string& path);

} // namespace cli::detail
