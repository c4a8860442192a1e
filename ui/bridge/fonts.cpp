// Registers the fonts the program carries in its resources. They are stored uncompressed, so
// each is handed to the font database as the resource's own bytes in the mapped program file:
// registering by path would read every file into the heap first, and the database keeps that
// copy for as long as the program runs.
#include "bridge/fonts.h"

#include <QByteArray>
#include <QDirIterator>
#include <QFontDatabase>
#include <QResource>

namespace qorv_ui {

namespace {

// The font's bytes: the resource's own where it is stored as it is, else a copy unpacked.
QByteArray font_bytes(const QString& path) {
    QResource resource(path);
    if (!resource.isValid()) return {};
    if (resource.compressionAlgorithm() == QResource::NoCompression)
        return QByteArray::fromRawData(reinterpret_cast<const char*>(resource.data()),
                                       static_cast<qsizetype>(resource.size()));
    return resource.uncompressedData();
}

}  // namespace

QStringList load_embedded_fonts() {
    QStringList families;
    QDirIterator it(":/fonts", QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QString path = it.next();
        if (!path.endsWith(".ttf") && !path.endsWith(".otf")) continue;
        const QByteArray bytes = font_bytes(path);
        if (bytes.isEmpty()) continue;
        int id = QFontDatabase::addApplicationFontFromData(bytes);
        if (id < 0) continue;
        for (const QString& f : QFontDatabase::applicationFontFamilies(id))
            if (!families.contains(f)) families << f;
    }
    return families;
}

bool embedded_fonts_are_mapped() {
    QDirIterator it(":/fonts", QDirIterator::Subdirectories);
    bool any = false;
    while (it.hasNext()) {
        const QString path = it.next();
        if (!path.endsWith(".ttf") && !path.endsWith(".otf")) continue;
        QResource resource(path);
        if (!resource.isValid()) return false;
        if (resource.compressionAlgorithm() != QResource::NoCompression) return false;
        any = true;
    }
    return any;
}

}  // namespace qorv_ui
