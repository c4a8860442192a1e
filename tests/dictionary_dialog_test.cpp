// needs: qml ui
#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QTimer>

#include "desktop/dictionary_dialog.h"
#include "test_util.h"

namespace {

// What the open dialog showed, and the answer given to it.
struct Seen {
    // Stays false if no dialog ever appeared, which tells that case apart from a dialog with empty
    // fields.
    bool found = false;
    QStringList filters;
    QString title;
    // The file name alone, without its folder, so the check does not depend on the current
    // directory.
    QString proposed;
    bool save = false;
};

// Must be called before the dialog opens, because the opening call blocks and the timer fires
// inside the dialog's own event loop. It looks every 50 ms and re-arms itself until tries reaches
// 0: 101 looks, about 5 s. An empty file means cancel. seen is held by reference and has to
// outlive the timer.
void answer_when_shown(Seen& seen, const QString& file, int tries = 100) {
    QTimer::singleShot(50, [&seen, file, tries] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dialog) {
            if (tries > 0) answer_when_shown(seen, file, tries - 1);
            return;
        }
        seen.found = true;
        seen.filters = dialog->nameFilters();
        seen.title = dialog->windowTitle();
        seen.save = dialog->acceptMode() == QFileDialog::AcceptSave;
        const QStringList selected = dialog->selectedFiles();
        seen.proposed = selected.isEmpty() ? QString() : QFileInfo(selected.front()).fileName();
        if (file.isEmpty()) {
            dialog->reject();
        } else {
            // Typed into the name field, as a user would.
            auto* edit = dialog->findChild<QLineEdit*>("fileNameEdit");
            ASSERT_NE(edit, nullptr);
            edit->setText(file);
            // accept() is protected in QFileDialog but public in QDialog. The call is virtual, so
            // the file dialog's own version still runs.
            static_cast<QDialog*>(dialog)->accept();
        }
    });
}

class DictionaryDialog : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        // Static because QApplication keeps references to argc and argv for its whole life.
        static int argc = 1;
        static char name[] = "dictionary_dialog_test";
        static char* argv[] = {name, nullptr};
        app_ = new QApplication(argc, argv);
    }
    static void TearDownTestSuite() {
        delete app_;
        app_ = nullptr;
    }
    static QApplication* app_;
};
QApplication* DictionaryDialog::app_ = nullptr;

TEST_F(DictionaryDialog, SaveDialogProposesTheFileName) {
    testutil::TempDir dir;
    const QString target = QString::fromStdString((dir / "moj-slownik.json").string());
    Seen seen;
    answer_when_shown(seen, target);
    const auto path = qorv_ui::pick_dictionary_file(true);
    ASSERT_TRUE(seen.found);
    EXPECT_TRUE(seen.save);
    EXPECT_EQ(seen.filters, QStringList{"Słownik QORV Voice (*.json)"});
    EXPECT_EQ(seen.proposed, "slownik-qorv-voice.json");
    ASSERT_TRUE(path.has_value());
    EXPECT_EQ(path->filename(), "moj-slownik.json");
}

TEST_F(DictionaryDialog, OpenDialogAndCancel) {
    testutil::TempDir dir;
    testutil::write_file(dir / "in.json", "{}");
    Seen seen;
    answer_when_shown(seen, QString::fromStdString((dir / "in.json").string()));
    const auto path = qorv_ui::pick_dictionary_file(false);
    ASSERT_TRUE(seen.found);
    EXPECT_FALSE(seen.save);
    EXPECT_EQ(seen.filters, QStringList{"Słownik QORV Voice (*.json)"});
    ASSERT_TRUE(path.has_value());
    EXPECT_EQ(*path, dir / "in.json");

    Seen cancelled;
    answer_when_shown(cancelled, QString());
    EXPECT_EQ(qorv_ui::pick_dictionary_file(false), std::nullopt);
    // Shows that the nullopt came from rejecting a real dialog, not from one that never opened.
    EXPECT_TRUE(cancelled.found);
}

}  // namespace
