#include "store/catalogue_location.h"

namespace store {

CatalogueLocation LocateCatalogue(const QString& given) {
    // Only the named file and the current folder's for now.
    return {given.isEmpty() ? QStringLiteral("katalog.mdb") : given, false};
}

} // namespace store
