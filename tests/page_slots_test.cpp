// needs: qml ui
// What every page stands on: each slot of main_window hands its page the window, and no page
// shows a text as markup, even when every text it is given is markup.
#include <gtest/gtest.h>

#include <QMetaProperty>
#include <ctime>

#include "actions/update_actions.h"
#include "page_fixture.h"

namespace {

const char* const kMarkup = "<b>x</b><img src=\"file:///etc/hostname\"><a href=\"x\">y</a>";

TEST(PageSlots, EverySlotHandsItsPageTheWindow) {
    pagetest::PageFixture f;
    ASSERT_TRUE(f.ready());
    for (int page : {0, 1, 2, 3, 4, 5, 6, 7, 8, 0}) {
        SCOPED_TRACE(page);
        f.set_page(page);
        QQuickItem* shown = f.page();
        ASSERT_NE(shown, nullptr) << pagetest::kPageNames[page];
        EXPECT_EQ(shown->property("main").value<QObject*>(), f.main);
    }
}

// A hidden start makes the window with its content hidden and builds no page: the page comes
// when the content is first shown, and stays when the content is hidden again (a closed window
// keeps what was typed on its page).
TEST(PageSlots, APageIsBuiltWhenTheContentIsFirstShown) {
    qmltest::Harness h;
    qorv_ui::install_globals(h.engine());
    auto made = qorv_ui::create_root(h.engine(), qorv_ui::kMainWindowUrl,
                                     {{"content_visible", false}, {"current_page", 8}});
    ASSERT_TRUE(made) << made.error().chain();
    QQuickWindow* main = made->get();
    auto find = [main](int page) {
        return qmltest::find_item(main->contentItem(), pagetest::kPageNames[page]);
    };
    EXPECT_EQ(find(8), nullptr);
    main->setProperty("current_page", 0);
    EXPECT_EQ(find(0), nullptr);
    EXPECT_NE(qmltest::find_item(main->contentItem(), "sidebar"), nullptr);

    main->setProperty("content_visible", true);
    QQuickItem* dashboard = find(0);
    ASSERT_NE(dashboard, nullptr);
    EXPECT_EQ(dashboard->property("main").value<QObject*>(), main);

    main->setProperty("content_visible", false);
    EXPECT_EQ(find(0), dashboard);
    main->setProperty("current_page", 2);  // a page chosen while hidden is built at once
    EXPECT_NE(find(2), nullptr);
}

TEST(PageFixture, BindsEveryCallbackAndReadsTheFilesBack) {
    const auto now = std::uint64_t(std::time(nullptr));
    pagetest::PageFixture f({.page = 2, .width = 1100, .inputs = [now](qorv::AppStateInputs& in) {
                                 in.settings.dictionary.words = {"Dokploy"};
                                 in.history = {
                                     {.at = now, .raw = "stary tekst", .text = "stary tekst"}};
                             }});
    ASSERT_TRUE(f.ready());
    EXPECT_EQ(f.main->width(), 1100);
    EXPECT_NE(f.item("dictionary_page"), nullptr);
    for (const std::string& name : qorv_ui::declared_callbacks(f.main))
        EXPECT_TRUE(qorv_ui::has_handler(f.main, name)) << name;
    EXPECT_EQ(f.texts("dictionary_words", "word"), std::vector<std::string>{"Dokploy"});

    // A page's signal reaches its handler, which saves and rebuilds the page's list.
    auto added = f.spy("add_word");
    ASSERT_TRUE(added);
    QMetaObject::invokeMethod(f.main, "add_word", Q_ARG(QString, "Kubernetes"));
    f.settle();
    EXPECT_EQ(added->count(), 1);
    EXPECT_EQ(f.saved_settings().dictionary.words,
              (std::vector<std::string>{"Kubernetes", "Dokploy"}));
    EXPECT_EQ(f.texts("dictionary_words", "word"),
              (std::vector<std::string>{"Kubernetes", "Dokploy"}));

    QMetaObject::invokeMethod(f.main, "correction_learned", Q_ARG(int, 0),
                              Q_ARG(QString, "nowy tekst"));
    f.settle();
    ASSERT_EQ(f.saved_history().size(), 1u);
    EXPECT_EQ(f.saved_history()[0].text, "nowy tekst");

    QMetaObject::invokeMethod(f.main, "mic_ready_toggled", Q_ARG(bool, false));
    EXPECT_EQ(f.commands, std::vector<std::string>{"mic_ready 0"});

    // A real click on the sidebar leads to another page.
    auto page_changed = f.spy("current_pageChanged");
    for (QQuickItem* nav : f.items("nav_item"))
        if (nav->property("label").toString() == "Katalog") f.click(nav);
    EXPECT_EQ(page_changed->count(), 1);
    EXPECT_EQ(f.main->property("current_page").toInt(), 7);
    EXPECT_NE(f.page(), nullptr);
    EXPECT_EQ(f.page()->objectName(), "catalog_page");
}

// Whether `item` or one of its ancestors is the history entry's styled diff, the one styled
// text of the pages (built from escaped words).
bool in_history_diff(QQuickItem* item) {
    for (; item; item = item->parentItem())
        if (item->objectName() == "history_editor_part8") return true;
    return false;
}

// Every item below `root` with a text format that is not plain, as "objectName: text".
void collect_styled(QQuickItem* root, std::vector<std::string>& styled, int& texts) {
    const QVariant format = root->property("textFormat");
    if (format.isValid()) {
        ++texts;
        if (format.toInt() != 0 && !in_history_diff(root))
            styled.push_back(root->objectName().toStdString() + ": " +
                             root->property("text").toString().toStdString());
    }
    for (QQuickItem* child : root->childItems()) collect_styled(child, styled, texts);
}

// Every text of the state is markup: history, dictionary, modes, catalog names and notes, and
// every string the window holds.
void markup_inputs(qorv::AppStateInputs& in) {
    const std::string m = kMarkup;
    in.settings.dictionary.words = {m};
    in.settings.dictionary.pairs = {{.heard = m, .fixed = m, .uses = 3}};
    in.settings.reader.dictionary = {{.word = m, .say = m}};
    for (auto& mode : in.settings.modes) {
        mode.name = m;
        mode.description = m;
        mode.instruction = m;
    }
    for (auto& provider : in.settings.providers) provider.model = m;
    for (auto& item : in.catalog) {
        item.name = m;
        item.note = m;
        item.author = m;
    }
    const auto now = std::uint64_t(std::chrono::duration_cast<std::chrono::seconds>(
                                       std::chrono::system_clock::now().time_since_epoch())
                                       .count());
    in.history = {{.at = now, .raw = m, .text = m + " " + m, .fixes = 1},
                  {.at = now - 90000, .raw = m, .text = m}};
}

void set_every_text(QQuickWindow* main) {
    const QMetaObject* meta = main->metaObject();
    for (int i = meta->propertyOffset(); i < meta->propertyCount(); ++i) {
        QMetaProperty p = meta->property(i);
        if (!p.isWritable()) continue;
        const QVariant v = p.read(main);
        if (v.typeId() == QMetaType::QString)
            p.write(main, QString::fromUtf8(kMarkup));
        else if (v.typeId() == QMetaType::QStringList)
            p.write(main, QStringList{QString::fromUtf8(kMarkup), "b"});
    }
}

TEST(PageSlots, NoPageShowsMarkup) {
    pagetest::PageFixture f({.inputs = markup_inputs});
    ASSERT_TRUE(f.ready());
    ASSERT_EQ(f.texts("dictionary_words", "word"), std::vector<std::string>{kMarkup});
    for (int page = 0; page <= 8; ++page) {
        SCOPED_TRACE(pagetest::kPageNames[page]);
        f.set_page(page);
        set_every_text(f.main);
        f.main->setProperty("current_page", page);  // written back over the strings above
        // The update's texts too, with the banner showing the version.
        qorv_ui::UpdateActions* update = qorv_ui::update_actions(f.main);
        ASSERT_NE(update, nullptr);
        update->set_version(QString::fromUtf8(kMarkup));
        update->set_message(QString::fromUtf8(kMarkup));
        update->set_failure_notice(QString::fromUtf8(kMarkup));
        update->set_state(qorv_ui::UpdateActions::State::Newer);
        f.settle();
        std::vector<std::string> styled;
        int texts = 0;
        collect_styled(f.main->contentItem(), styled, texts);
        std::string all;
        for (const auto& s : styled) all += s + "\n";
        EXPECT_TRUE(styled.empty()) << all;
        if (page != 8) {
            EXPECT_GT(texts, 0) << "the sidebar's texts at least";
        }
    }
}

}  // namespace
