#include "store/user_folders.h"

#include <QDir>

namespace store {
namespace {

// As the XDG base directory rules read it: only an absolute path counts.
QString BaseDirectory(const char* variable, const char16_t* fallback) {
    QString folder = qEnvironmentVariable(variable);
    if (folder.isEmpty() || !QDir::isAbsolutePath(folder)) {
        folder = QDir::homePath() + QStringView(fallback);
    }
    return folder;
}

} // namespace

QString UserDataFolder() {
    return BaseDirectory("XDG_DATA_HOME", u"/.local/share");
}

QString UserConfigFolder() {
    return BaseDirectory("XDG_CONFIG_HOME", u"/.config");
}

} // namespace store
