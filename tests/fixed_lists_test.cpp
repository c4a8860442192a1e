// needs: qml ui
// The fixed option lists of the settings and reader pages, as QML delegates see them.
#include <gtest/gtest.h>

#include <QAbstractItemModelTester>

#include "bridge/fixed_lists.h"
#include "qml_util.h"

namespace {

TEST(FixedLists, ModelsAreSoundAndKeepTheirRows) {
    qmltest::app();
    FixedLists lists;
    for (QAbstractListModel* model :
         {lists.hotkey_actions(), lists.theme_options(), lists.sound_sliders()}) {
        // The tester checks the model as soon as it is built, and in Fatal mode a broken model
        // rule aborts the program, so no expectation is needed for it.
        QAbstractItemModelTester tester(model,
                                        QAbstractItemModelTester::FailureReportingMode::Fatal);
        // A model without rows could satisfy the tester, so emptiness is checked apart.
        EXPECT_GT(model->rowCount(), 0);
    }
    EXPECT_EQ(lists.theme_options(), lists.theme_options()) << "built once";
}

TEST(FixedLists, DelegatesReadTheRecords) {
    qmltest::Harness h;
    // Each delegate appends its record as it is completed, so the joined text also pins the row
    // order. The lists are rebuilt with concat and assigned, because a push into the array would
    // not notify the property. A required property that the model has no role for would be an
    // error.
    QObject* o = h.create(R"(
Item {
    property var hotkeys: []
    property var themes: []
    property var sliders: []
    Repeater { model: FixedLists.hotkey_actions; Item { required property string label; required property real action_id
        Component.onCompleted: parent.hotkeys = parent.hotkeys.concat([label + '=' + action_id]) } }
    Repeater { model: FixedLists.theme_options; Item { required property bool dark; required property string label
        Component.onCompleted: parent.themes = parent.themes.concat([label + '=' + dark]) } }
    Repeater { model: FixedLists.sound_sliders; Item { required property string label; required property real min; required property real max
        Component.onCompleted: parent.sliders = parent.sliders.concat([label + ' ' + NumberText.of_float(min) + '..' + NumberText.of_float(max)]) } }
})");
    // Stops here on a null object, which the reads below would dereference.
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->property("hotkeys").toStringList().join("|").toStdString(),
              "Dyktuj (Surowy)=1|Czytaj zaznaczenie=100");
    EXPECT_EQ(o->property("themes").toStringList().join("|").toStdString(),
              "Ciemny=true|Jasny=false");
    // The limits must come out short, such as 0.3 and 2, with no trailing digits.
    EXPECT_EQ(o->property("sliders").toStringList().join("|").toStdString(),
              "Tempo 0.5..2|Głośność 0..1.5|Pauza między zdaniami 0..1|Pauza między akapitami 0..3|"
              "Wyrazistość 0.3..1");
}

}  // namespace
