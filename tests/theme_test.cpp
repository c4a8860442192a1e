// needs: qml ui
// The palette: every colour pair in both variants, the constants, and that `dark` alone switches
// it.
#include <gtest/gtest.h>

#include <QColor>

#include "bridge/globals.h"
#include "qml_util.h"

namespace {

// Compares the palette object with a table of colour pairs: each row is read through colour(),
// which also insists on a valid, opaque colour, while the tests flip the one `dark` property and
// read again. The later tests watch the same object through bindings in small QML items, as Theme
// and, once install_globals has run on the engine, as theme. Each test builds its own Harness and
// either sets `dark` itself or relies on dark being the default.
struct Pair {
    const char* name;
    const char* dark;
    const char* light;
};

// Written as lower-case #rrggbb because QColor::name() returns that form and the comparison is by
// text. A row added or removed also changes the count of 33 that the first test expects.
const Pair kPairs[] = {
    {"accent_soft", "#1a2410", "#eef7d6"},
    {"accent_border", "#3a4f17", "#cfe59a"},
    {"accent_faint", "#141a0e", "#f5fbe6"},
    {"accent_text", "#c9f25a", "#3f5c06"},
    {"chart_bar", "#2a302a", "#dde1d8"},
    {"background", "#0b0c0b", "#f4f5f1"},
    {"button_text", "#dfe3dc", "#2a2e29"},
    {"card", "#131513", "#ffffff"},
    {"card_border", "#232723", "#e3e6df"},
    {"neutral_soft", "#171a17", "#f0f1ed"},
    {"neutral_text", "#a3a9a1", "#5f665d"},
    {"faint_text", "#7d847b", "#7a8178"},
    {"button_hover", "#222622", "#e3e6de"},
    {"input_bg", "#0e100e", "#fafbf8"},
    {"chip_bg", "#1a1d1a", "#f0f1ed"},
    {"track", "#1f231f", "#eef0eb"},
    {"link", "#b4e925", "#4c7a00"},
    {"link_hover", "#d2ff4d", "#2c4a00"},
    {"muted_text", "#8f968d", "#5f665d"},
    {"nav_active_bg", "#1a1e18", "#ffffff"},
    {"secondary_text", "#a3a9a1", "#4f564d"},
    {"amber_soft", "#2a1f12", "#fff1df"},
    {"amber", "#ffc27a", "#9a5a0c"},
    {"accent_hover", "#c6f63e", "#a3d61b"},
    {"violet_soft", "#1d1a2a", "#efebff"},
    {"violet", "#c4b8ff", "#5a45c8"},
    {"red", "#ff8a80", "#c0392b"},
    {"sidebar_bg", "#0e100e", "#eceee8"},
    {"sidebar_border", "#1d201d", "#e0e3dc"},
    {"button_bg", "#181b18", "#f0f1ed"},
    {"control_border", "#2a2f2a", "#dfe2db"},
    {"text_strong", "#f1f3ee", "#0b0c0b"},
    {"text_body", "#eef0ea", "#141613"},
};

// A misspelt name gives an invalid QColor, which name() would still print as #000000, so validity
// is checked first. Alpha has its own check because name() leaves it out.
std::string colour(QObject* theme, const char* name) {
    QColor c = theme->property(name).value<QColor>();
    EXPECT_TRUE(c.isValid()) << name;
    EXPECT_EQ(c.alpha(), 255) << name;
    return c.name().toStdString();
}

TEST(Theme, ThirtyThreePairsFollowDark) {
    qmltest::Harness h;
    QObject* theme = h.theme();
    ASSERT_NE(theme, nullptr);
    EXPECT_EQ(std::size(kPairs), 33u);
    EXPECT_TRUE(theme->property("dark").toBool()) << "dark is the default";
    // The third pass shows that switching back restores the dark values: accent_soft reads
    // #1a2410, #eef7d6, then #1a2410 again.
    for (bool dark : {true, false, true}) {
        theme->setProperty("dark", dark);
        for (const Pair& row : kPairs) {
            SCOPED_TRACE(row.name);
            EXPECT_EQ(colour(theme, row.name), dark ? row.dark : row.light);
        }
        EXPECT_EQ(colour(theme, "accent"), "#b4e925");
        EXPECT_EQ(qmltest::str(theme->property("display_font")), "Space Grotesk");
        EXPECT_EQ(qmltest::str(theme->property("mono_font")), "JetBrains Mono");
    }
}

TEST(Theme, SharedValuesStaySeparateProperties) {
    qmltest::Harness h;
    QObject* theme = h.theme();
    ASSERT_NE(theme, nullptr);
    // Equal in one variant, different in the other.
    theme->setProperty("dark", false);
    // Both are #f0f1ed in light but #1a1d1a and #181b18 in dark, so making one an alias of the
    // other would fail here.
    EXPECT_EQ(colour(theme, "chip_bg"), colour(theme, "button_bg"));
    theme->setProperty("dark", true);
    EXPECT_NE(colour(theme, "chip_bg"), colour(theme, "button_bg"));
    EXPECT_EQ(colour(theme, "link"), colour(theme, "accent"));
    theme->setProperty("dark", false);
    EXPECT_NE(colour(theme, "link"), colour(theme, "accent"));
}

TEST(Theme, ComponentsSeeTheSameInstance) {
    qmltest::Harness h;
    QObject* item = h.create("Item { property color c: Theme.card; property bool d: Theme.dark }");
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->property("c").value<QColor>().name().toStdString(), "#131513");
    // No event loop turn is needed before the next read: the bindings are re-evaluated while
    // setProperty runs.
    h.theme()->setProperty("dark", false);
    EXPECT_EQ(item->property("c").value<QColor>().name().toStdString(), "#ffffff");
    EXPECT_FALSE(item->property("d").toBool());
}

}  // namespace

namespace {

TEST(Theme, ReachableAsLowerCaseThemeAfterInstall) {
    qmltest::Harness h;
    qorv_ui::install_globals(h.engine());
    QObject* item = h.create("Item { property color c: theme.text_strong }");
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->property("c").value<QColor>().name().toStdString(), "#f1f3ee");
    h.theme()->setProperty("dark", false);
    EXPECT_EQ(item->property("c").value<QColor>().name().toStdString(), "#0b0c0b");
    // Compares addresses, so a second palette with equal colours would not pass.
    EXPECT_EQ(qorv_ui::theme(h.engine()), h.theme());
}

}  // namespace
