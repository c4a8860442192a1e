#include "bridge/fonts.h"

#include <QDirIterator>
#include <QFontDatabase>

namespace qorv_ui {

QStringList load_embedded_fonts() {
    QStringList families;
    QDirIterator it(":/fonts", QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QString path = it.next();
        if (!path.endsWith(".ttf") && !path.endsWith(".otf")) continue;
        int id = QFontDatabase::addApplicationFont(path);
        if (id < 0) continue;
        for (const QString& f : QFontDatabase::applicationFontFamilies(id))
            if (!families.contains(f)) families << f;
    }
    return families;
}

}  // namespace qorv_ui
