/*
 * Asks the user for the file to export the dictionary to or import it from, and turns the answer
 * into a filesystem path.
 */
#include "desktop/dictionary_dialog.h"

#include <QApplication>
#include <QFileDialog>
#include <QString>

#include "records/dictionary_file.h"
#include "log.h"

namespace qorv_ui {

namespace {
// The size is passed along because a string_view need not end in a zero byte.
QString from_view(std::string_view s) {
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}
}  // namespace

std::optional<std::filesystem::path> pick_dictionary_file(bool export_file) {
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) {
        qlog::warn("qorv_voice", "dictionary file dialog: no QApplication");
        return std::nullopt;
    }
    const QString filter = from_view(qorv::kDictionaryFilterName) + " (*." +
                           from_view(qorv::kDictionaryFilterExtension) + ")";
    const QString chosen =
        export_file ? QFileDialog::getSaveFileName(nullptr, QString(),
                                                   from_view(qorv::kDictionaryDefaultName), filter)
                    : QFileDialog::getOpenFileName(nullptr, QString(), QString(), filter);
    if (chosen.isEmpty()) return std::nullopt;
    // Going through UTF-16 keeps letters outside ASCII, such as Polish ones, where a narrow string
    // would be read in the system code page on Windows.
    return std::filesystem::path(chosen.toStdU16String());
}

}  // namespace qorv_ui
