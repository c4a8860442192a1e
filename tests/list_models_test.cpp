// needs: qml ui
// RowListModel as the pages see it: a sound model under QAbstractItemModelTester, and a revision
// that lets a binding outside any delegate follow a rebuild of the same size or a changed row.
// HistoryListModel's entry keys and the playing entry, which stay with their entries.
#include "bridge/list_models.h"

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QSignalSpy>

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

// Rows standing for the entries named by `raws`, all at second 7.
void show(qorv_ui::HistoryListModel& m, std::initializer_list<const char*> raws) {
    std::vector<qorv::HistoryRow> rows;
    std::vector<std::size_t> visible;
    std::vector<qorv::EntryKey> keys;
    for (const char* raw : raws) {
        qorv::HistoryRow r;
        r.raw = raw;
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
                          Step{"filtered out", {"a", "d"}, -1},
                          Step{"shown again", {"b:c"}, 0}}) {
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

TEST(HistoryListModel, AStaleBuildIsRefused) {
    qmltest::app();
    qorv_ui::HistoryListModel m;
    struct Step {
        std::uint64_t build;
        bool taken;
    };
    for (const Step& s : {Step{1, true}, Step{3, true}, Step{2, false}, Step{3, true}, Step{4, true}}) {
        SCOPED_TRACE(s.build);
        EXPECT_EQ(m.take_build(s.build), s.taken);
    }
}

}  // namespace
