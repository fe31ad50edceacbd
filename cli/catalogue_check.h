#pragma once

// The one check of whether a file is a catalogue, with the same message and status for the same
// fault in every companion. It reads the file read-only and writes nothing, so a file it refuses
// stays exactly as it was (the store's open for harvesting would switch it to WAL).

#include <string>

namespace cli {

enum class CatalogueUse {
    Read,  // a view named katalog is read as the table would be
    Store, // records are stored into katalog: a view is refused
};

// Throws Error: kNoCatalogue when the path holds no file (nothing, a link whose target is gone),
// or none that can be opened as one (a folder, a named pipe, a device, one the system refuses);
// kNotACatalogue when the file is no database, has no table katalog (or a view, for Store) or
// lacks one of its five columns. What the engine cannot read here is left for the program's
// open, which then reports it.
void CheckCatalogue(const std::string& path, CatalogueUse use);

// The refusals, for a program's own reading of the table after the check.
[[noreturn]] void RefuseNoTable(const std::string& path);
[[noreturn]] void RefuseMissingColumns(const std::string& path, const std::string& missing);

} // namespace cli
