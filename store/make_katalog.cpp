// Writes an empty catalogue, katalog.mdb, into the current directory.

#include "store/schema.h"

#include <QDir>
#include <cstdio>
#include <exception>

int main() {
    const QString path = QDir::current().absoluteFilePath(QStringLiteral("katalog.mdb"));
    try {
        store::CreateCatalogueFile(path);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "make-katalog: %s\n", error.what());
        return 1;
    }
    std::printf("%s\n", path.toUtf8().constData());
    return 0;
}
