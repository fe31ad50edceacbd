#include "store/user_folders.h"

#include <QDir>

namespace store {
namespace {

// The variable as Windows sets it for every session; the profile's own folder when it is
// missing or relative.
QString ApplicationData(const char* variable, const char16_t* fallback) {
    const QString folder = QDir::fromNativeSeparators(qEnvironmentVariable(variable));
    if (!folder.isEmpty() && QDir::isAbsolutePath(folder)) {
        return folder;
    }
    return QDir::homePath() + QStringView(fallback);
}

} // namespace

QString UserDataFolder() {
    return ApplicationData("LOCALAPPDATA", u"/AppData/Local");
}

QString UserConfigFolder() {
    return ApplicationData("APPDATA", u"/AppData/Roaming");
}

} // namespace store
