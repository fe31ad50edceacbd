#pragma once

#include <string>

namespace katalog_export {

// Refuses, before anything opens it, a catalogue path that is no regular file: a folder, a
// named pipe (whose open would wait for a writer forever), a device or a socket. Throws
// ExportError (NoCatalogue) naming the path and what it is; a missing file is "no such file".
void CheckCatalogueFile(const std::string& path);

} // namespace katalog_export
