#include "store/catalogue_location.h"

#include "store/user_folders.h"

#include <QDir>
#include <QFileInfo>

namespace store {
namespace {
const char* const kFileName = "katalog.mdb";
const char* const kProgramFolder = "harvester";
} // namespace

CatalogueLocation LocateCatalogue(const QString& given) {
    if (!given.isEmpty()) {
        return {given, false};
    }
    const QString here = QString::fromUtf8(kFileName);
    // A link here counts even when its file is gone: the program then says so rather than
    // working on another catalogue behind the user's back.
    if (QFileInfo::exists(here) || QFileInfo(here).isSymLink()) {
        return {here, false};
    }
    return {QDir(DesktopCatalogueFolder()).filePath(here), true};
}

QString DesktopCatalogueFolder() {
    return QDir(UserDataFolder()).filePath(QString::fromUtf8(kProgramFolder));
}

} // namespace store
