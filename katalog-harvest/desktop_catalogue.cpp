/*
 * Creates a catalogue in two moves: it is built complete under a random scratch name in the
 * target's folder, then given its real name by a step that does not overwrite. The result tells
 * who made it: true for this call, false when something already had the name, at the start or at
 * the last step. Other failures end in a cli::Error with NoCatalogue.
 */
#include "katalog-harvest/desktop_catalogue.h"

#include "katalog-harvest/exit_status.h"
#include "katalog-harvest/new_file.h"
#include "store/schema.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

using namespace Qt::StringLiterals;

namespace katalog_harvest {
namespace {

[[noreturn]] void CannotMake(const QString& path, const QString& reason) {
    throw cli::Error(
        ExitStatus::NoCatalogue,
        QString(u"cannot make the desktop catalogue "_s + path + u": "_s + reason).toStdString());
}

} // namespace

bool MakeDesktopCatalogue(const QString& path) {
    // exists() follows links, so a dangling symbolic link would look absent; isSymLink() catches
    // it.
    if (QFileInfo(path).exists() || QFileInfo(path).isSymLink()) {
        return false;
    }
    const QString folder = QFileInfo(path).absolutePath();
    if (!QFileInfo(folder).isDir()) {
        if (!MakePrivateFolder(folder)) {
            CannotMake(path, u"its folder cannot be made"_s);
        }
    }
    // Written under a name of its own beside it, then linked under its name, which fails
    // rather than replaces when someone else got there first.
    const QString scratch = folder + u"/.katalog.mdb."_s +
                            QString::number(QRandomGenerator::system()->generate64(), 36);
    try {
        store::CreateCatalogueFile(scratch);
    } catch (const std::exception& error) {
        CannotMake(path, QString::fromUtf8(error.what()));
    }
    const NewName placed = PlaceUnderNewName(scratch, path);
    // Removed whatever the outcome: after a hard link the data lives on under the other name, and
    // after a move nothing is left to remove.
    QFile::remove(scratch);
    if (placed.outcome == NewName::Outcome::Placed) {
        return true;
    }
    if (placed.outcome == NewName::Outcome::Taken) {
        return false;
    }
    CannotMake(path, placed.reason);
}

} // namespace katalog_harvest
