// needs: qml ui
// RowListModel as the pages see it: a sound model under QAbstractItemModelTester, and a revision
// that lets a binding outside any delegate follow a rebuild of the same size or a changed row.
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

}  // namespace
