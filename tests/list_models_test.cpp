// needs: qml ui
// RowListModel as the pages see it: a sound model under QAbstractItemModelTester, and a revision
// that lets a binding outside any delegate follow a rebuild of the same size or a changed row.
// HistoryListModel's entry keys and the playing entry, which stay with their entries.
#include "bridge/list_models.h"

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <algorithm>
#include <string_view>

#include "qml_util.h"

namespace {

using qorv_ui::RowListModel;

std::vector<QVariantMap> rows(std::initializer_list<const char*> names) {
    std::vector<QVariantMap> out;
    for (const char* n : names) out.push_back({{"id", QString(n)}, {"name", QString(n).toUpper()}});
    return out;
}

TEST(RowListModel, EveryReplaceAndRowUpdateRaisesTheRevision) {
    qmltest::app();
    RowListModel model({"id", "name"});
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    QSignalSpy revisions(&model, &RowListModel::revisionChanged);
    QSignalSpy counts(&model, &RowListModel::countChanged);
    struct Step {
        const char* name;
        std::function<void()> act;
        bool raised;
        bool count_changed;
    };
    const Step steps[] = {
        {"first rows",
         [&] {
             model.replace(rows({"a", "b"}));
         },
         true, true},
        {"same size, other rows",
         [&] {
             model.replace(rows({"c", "d"}));
         },
         true, false},
        {"same rows again",
         [&] {
             model.replace(rows({"c", "d"}));
         },
         true, false},
        {"one row in place", [&] { EXPECT_TRUE(model.update_row(1, rows({"e"})[0])); }, true,
         false},
        {"row out of range", [&] { EXPECT_FALSE(model.update_row(2, rows({"f"})[0])); }, false,
         false},
        {"negative row", [&] { EXPECT_FALSE(model.update_row(-1, rows({"f"})[0])); }, false, false},
        {"emptied", [&] { model.replace({}); }, true, true},
    };
    int revision = model.revision();
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        revisions.clear();
        counts.clear();
        step.act();
        EXPECT_EQ(revisions.count(), step.raised ? 1 : 0);
        EXPECT_EQ(counts.count(), step.count_changed ? 1 : 0);
        EXPECT_EQ(model.revision(), step.raised ? revision + 1 : revision);
        revision = model.revision();
    }
}

TEST(RowListModel, BindingOutsideADelegateFollowsTheRevision) {
    qmltest::Harness h;
    QObject* host = h.create(R"(
Item {
    property var rows: null
    property int at: 1
    readonly property string picked: rows ? (rows.revision, rows.get(at).name || '') : ''
})");
    ASSERT_NE(host, nullptr);
    RowListModel model({"id", "name"});
    model.replace(rows({"a", "b"}));
    host->setProperty("rows", QVariant::fromValue<QObject*>(&model));
    EXPECT_EQ(host->property("picked").toString(), "B");
    model.replace(rows({"c", "d"}));  // the count stays 2
    EXPECT_EQ(host->property("picked").toString(), "D");
    model.update_row(1, {{"id", "e"}, {"name", "Edited"}});
    EXPECT_EQ(host->property("picked").toString(), "Edited");
    host->setProperty("at", 0);
    EXPECT_EQ(host->property("picked").toString(), "C");
    host->setProperty("rows", QVariant());  // the model goes first
}

// A refresh that brings the rows a view already shows keeps the view's delegates; other rows,
// even of the same count, rebuild them.
TEST(RowListModel, TheSameRowsAgainKeepTheDelegates) {
    qmltest::Harness h;
    QObject* host = h.create(R"(
Item {
    property var rows: null
    Repeater { id: r; model: parent.rows; delegate: Item {} }
    function first() { return r.itemAt(0) }
})");
    ASSERT_NE(host, nullptr);
    RowListModel model({"id", "name"});
    model.replace(rows({"a", "b"}));
    host->setProperty("rows", QVariant::fromValue<QObject*>(&model));
    auto first = [&] {
        QVariant item;
        QMetaObject::invokeMethod(host, "first", Q_RETURN_ARG(QVariant, item));
        return item.value<QObject*>();
    };
    QObject* before = first();
    ASSERT_NE(before, nullptr);
    QSignalSpy revisions(&model, &RowListModel::revisionChanged);
    EXPECT_FALSE(model.replace_if_changed(rows({"a", "b"})));
    EXPECT_EQ(first(), before);
    EXPECT_EQ(revisions.count(), 0);
    EXPECT_TRUE(model.replace_if_changed(rows({"a", "c"})));
    EXPECT_NE(first(), before);
    EXPECT_EQ(revisions.count(), 1);
    EXPECT_EQ(model.get(1).value("name").toString(), "C");
    host->setProperty("rows", QVariant());  // the model goes first
}

}  // namespace

namespace {

// Rows standing for the entries named by `raws`, all at second 7; with `a_text`, the row of "a"
// shows that text (the same entry, changed).
void show(qorv_ui::HistoryListModel& m, std::initializer_list<const char*> raws,
          const char* a_text = nullptr) {
    std::vector<qorv::HistoryRow> rows;
    std::vector<std::size_t> visible;
    std::vector<qorv::EntryKey> keys;
    for (const char* raw : raws) {
        qorv::HistoryRow r;
        r.raw = raw;
        if (a_text && std::string(raw) == "a") r.text = a_text;
        visible.push_back(rows.size());
        rows.push_back(r);
        keys.push_back({7, raw});
    }
    m.replace(std::move(rows), std::move(visible), std::move(keys));
}

// The rows arrive with their diffs pending; a delegate's read (or get) works each one out.
TEST(HistoryListModel, ARowsDiffComesWhenTheRowIsRead) {
    qmltest::app();
    const std::vector<qorv::Entry> h = {
        {.at = 20, .raw = "ala ma kota", .text = "Ala ma psa.", .fixes = 1},
        {.at = 10, .raw = "raz dwa", .text = "Raz, trzy.", .fixes = 1}};
    auto built = qorv::build_history_page_data(h, "", 0, {}, false, 30, {});
    auto page = qorv::build_history_page_data(h, "", 0, {}, false, 30, {}, qorv::RowDiffs::Pending);
    qorv_ui::HistoryListModel m;
    QAbstractItemModelTester tester(&m, QAbstractItemModelTester::FailureReportingMode::Fatal);
    m.replace(std::move(page.rows), std::move(page.visible), std::move(page.keys),
              page.diff_colour);
    using M = qorv_ui::HistoryListModel;
    EXPECT_EQ(m.data(m.index(0), M::Diff).toString().toStdString(), built.rows[0].diff);
    EXPECT_EQ(m.data(m.index(0), M::Heard).toString().toStdString(), built.rows[0].heard);
    EXPECT_TRUE(m.data(m.index(0), M::HasDiff).toBool());
    const QVariantMap second = m.get(1);
    EXPECT_EQ(second.value("diff").toString().toStdString(), built.rows[1].diff);
    EXPECT_EQ(second.value("heard").toString().toStdString(), built.rows[1].heard);
    EXPECT_TRUE(second.value("has_diff").toBool());
    EXPECT_NE(built.rows[1].diff.find("#3f5c06"), std::string::npos) << "the light theme's colour";
}

TEST(HistoryListModel, EntryKeyAndThePlayingEntryOutliveAReplace) {
    qmltest::app();
    qorv_ui::HistoryListModel m;
    QAbstractItemModelTester tester(&m, QAbstractItemModelTester::FailureReportingMode::Fatal);
    show(m, {"a", "b:c", "d"});
    EXPECT_EQ(m.roleNames().value(qorv_ui::HistoryListModel::EntryKeyRole), "entry_key");
    EXPECT_EQ(m.data(m.index(1), qorv_ui::HistoryListModel::EntryKeyRole).toString(), "7:b:c");
    EXPECT_EQ(m.get(2).value("entry_key").toString(), "7:d");
    EXPECT_EQ(m.playing_row(), -1);
    EXPECT_FALSE(m.has_playing());
    EXPECT_EQ(m.start_playing(3), 0u) << "no such row";

    const std::uint64_t first = m.start_playing(1);
    EXPECT_EQ(m.playing_row(), 1);
    struct Step {
        const char* name;
        std::initializer_list<const char*> shown;
        int playing_row;
    };
    for (const Step& s : {Step{"moved down", {"new", "a", "b:c"}, 2},
                          Step{"filtered out", {"a", "d"}, -1}, Step{"shown again", {"b:c"}, 0}}) {
        SCOPED_TRACE(s.name);
        show(m, s.shown);
        EXPECT_EQ(m.playing_row(), s.playing_row);
        EXPECT_TRUE(m.has_playing());
    }
    // A later start owns the mark: the first playback's end leaves it, the later one's clears it.
    show(m, {"a", "b:c"});
    const std::uint64_t second = m.start_playing(0);
    EXPECT_FALSE(m.end_playing(first));
    EXPECT_EQ(m.playing_row(), 0);
    EXPECT_TRUE(m.end_playing(second));
    EXPECT_EQ(m.playing_row(), -1);
    // A stop takes the mark from the playback that was running.
    const std::uint64_t third = m.start_playing(1);
    m.stop_playing();
    EXPECT_FALSE(m.has_playing());
    EXPECT_FALSE(m.end_playing(third));
}

}  // namespace

namespace {

// Rows of the same entries change in place: a new entry is inserted, a gone one removed, a
// changed one updated, and the model is reset only for entries in another order. The tester
// checks every signal against the rows; the views keep their place on all but a reset.
TEST(HistoryListModel, ARebuildChangesTheRowsInPlace) {
    qmltest::app();
    qorv_ui::HistoryListModel m;
    QAbstractItemModelTester tester(&m, QAbstractItemModelTester::FailureReportingMode::Fatal);
    QSignalSpy resets(&m, &QAbstractItemModel::modelReset);
    QSignalSpy inserts(&m, &QAbstractItemModel::rowsInserted);
    QSignalSpy removes(&m, &QAbstractItemModel::rowsRemoved);
    QSignalSpy changes(&m, &QAbstractItemModel::dataChanged);
    QSignalSpy replaced(&m, &qorv_ui::HistoryListModel::replaced);
    show(m, {"a", "b", "c", "d"});
    struct Step {
        const char* name;
        std::initializer_list<const char*> shown;
        const char* a_text;  // the text of "a"'s row, when it changed
        int resets, inserts, removes, changes;
    };
    for (const Step& s :
         {Step{"the same rows", {"a", "b", "c", "d"}, nullptr, 0, 0, 0, 0},
          Step{"a new entry on top", {"new", "a", "b", "c", "d"}, nullptr, 0, 1, 0, 0},
          Step{"an entry changed", {"new", "a", "b", "c", "d"}, "Ala", 0, 0, 0, 1},
          Step{"filtered", {"b", "d"}, nullptr, 0, 0, 2, 0},
          Step{"filter cleared", {"new", "a", "b", "c", "d"}, nullptr, 0, 2, 0, 0},
          Step{"two alike", {"new", "a", "a", "b", "c", "d"}, nullptr, 0, 1, 0, 0},
          Step{"another order", {"d", "c", "b", "a"}, nullptr, 1, 0, 0, 0},
          Step{"emptied", {}, nullptr, 0, 0, 1, 0},
          Step{"filled", {"a", "b"}, nullptr, 0, 1, 0, 0}}) {
        SCOPED_TRACE(s.name);
        for (QSignalSpy* spy : {&resets, &inserts, &removes, &changes, &replaced}) spy->clear();
        show(m, s.shown, s.a_text);
        EXPECT_EQ(resets.count(), s.resets);
        EXPECT_EQ(inserts.count(), s.inserts);
        EXPECT_EQ(removes.count(), s.removes);
        EXPECT_EQ(changes.count(), s.changes);
        EXPECT_EQ(replaced.count(), 1);
        ASSERT_EQ(m.rowCount(), int(s.shown.size()));
        int i = 0;
        for (const char* raw : s.shown) {
            EXPECT_EQ(m.get(i).value("raw").toString().toStdString(), raw) << i;
            EXPECT_EQ(m.get(i).value("entry_key").toString().toStdString(),
                      std::string("7:") + raw);
            EXPECT_EQ(m.row_of(QString("7:") + raw),
                      std::string(raw) == "a"
                          ? int(std::find(s.shown.begin(), s.shown.end(), std::string_view("a")) -
                                s.shown.begin())
                          : i);
            ++i;
        }
        EXPECT_EQ(m.row_of("7:none"), -1);
    }
}

// A long list is not compared row by row: a rebuild of its entries changes all rows at once,
// still with no reset, and a new entry on top is still one insert.
TEST(HistoryListModel, ALongListChangesAllItsRowsAtOnce) {
    qmltest::app();
    qorv_ui::HistoryListModel m;
    QAbstractItemModelTester tester(&m, QAbstractItemModelTester::FailureReportingMode::Fatal);
    auto build = [&](int n, int first, const std::string& text) {
        const auto count = static_cast<std::size_t>(n);
        std::vector<qorv::HistoryRow> rows(count);
        std::vector<std::size_t> visible(count);
        std::vector<qorv::EntryKey> keys(count);
        for (int i = 0; i < n; ++i) {
            rows[std::size_t(i)].text = text + std::to_string(first + i);
            keys[std::size_t(i)] = {std::uint64_t(1000000 - first - i), "w"};
        }
        m.replace(std::move(rows), std::move(visible), std::move(keys));
    };
    build(5000, 0, "a");
    QSignalSpy resets(&m, &QAbstractItemModel::modelReset);
    QSignalSpy inserts(&m, &QAbstractItemModel::rowsInserted);
    QSignalSpy changes(&m, &QAbstractItemModel::dataChanged);
    build(5000, 0, "b");
    EXPECT_EQ(resets.count(), 0);
    ASSERT_EQ(changes.count(), 1);
    EXPECT_EQ(changes.at(0).at(0).toModelIndex().row(), 0);
    EXPECT_EQ(changes.at(0).at(1).toModelIndex().row(), 4999);
    EXPECT_EQ(m.data(m.index(4999), qorv_ui::HistoryListModel::Text).toString(), "b4999");
    build(5001, -1, "b");
    EXPECT_EQ(resets.count(), 0);
    EXPECT_EQ(inserts.count(), 1);
    EXPECT_EQ(m.data(m.index(0), qorv_ui::HistoryListModel::Text).toString(), "b-1");
    EXPECT_EQ(m.data(m.index(5000), qorv_ui::HistoryListModel::Text).toString(), "b4999");
}

// A diff worked out for a shown row stays with it through a rebuild of the same texts in the
// same colour; a theme switch brings the other colour's diff, as a changed row.
TEST(HistoryListModel, AShownDiffOutlivesARebuildOfTheSameRow) {
    qmltest::app();
    const std::vector<qorv::Entry> h = {
        {.at = 20, .raw = "ala ma kota", .text = "Ala ma psa.", .fixes = 1}};
    qorv_ui::HistoryListModel m;
    QAbstractItemModelTester tester(&m, QAbstractItemModelTester::FailureReportingMode::Fatal);
    QSignalSpy changes(&m, &QAbstractItemModel::dataChanged);
    auto build = [&](bool dark) {
        auto page =
            qorv::build_history_page_data(h, "", 0, {}, dark, 30, {}, qorv::RowDiffs::Pending);
        m.replace(std::move(page.rows), std::move(page.visible), std::move(page.keys),
                  page.diff_colour);
    };
    using M = qorv_ui::HistoryListModel;
    build(true);
    const QString dark_diff = m.data(m.index(0), M::Diff).toString();
    build(true);
    EXPECT_EQ(changes.count(), 0);
    EXPECT_EQ(m.data(m.index(0), M::Diff).toString(), dark_diff);
    build(false);
    EXPECT_EQ(changes.count(), 1);
    const QString light_diff = m.data(m.index(0), M::Diff).toString();
    EXPECT_NE(light_diff, dark_diff);
    EXPECT_NE(light_diff.toStdString().find(qorv::diff_colour(false)), std::string::npos);
}

TEST(HistoryListModel, AStaleBuildIsRefused) {
    qmltest::app();
    qorv_ui::HistoryListModel m;
    struct Step {
        std::uint64_t build;
        bool taken;
    };
    for (const Step& s :
         {Step{1, true}, Step{3, true}, Step{2, false}, Step{3, true}, Step{4, true}}) {
        SCOPED_TRACE(s.build);
        EXPECT_EQ(m.take_build(s.build), s.taken);
    }
}

}  // namespace
