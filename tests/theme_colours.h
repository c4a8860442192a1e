#pragma once
// The page tests' colour tables: each row names an item and the colour it has in the dark and
// in the light theme, or under the pointer. One check for every page, so the tables stay data.
#include <gtest/gtest.h>

#include <QQuickItem>
#include <span>
#include <string>

#include "page_fixture.h"

namespace pagetest {

// `name` below the root (inside `outer` first, when given); `property` is a colour property, or
// "border" for a Rectangle's border.
struct ThemeColour {
    const char* outer;
    const char* name;
    const char* property;
    const char* dark;
    const char* light;
};

// The colour an item's `color` takes under the pointer.
struct HoverColour {
    const char* name;
    const char* dark;
    const char* light;
};

inline std::string colour_of(QQuickItem* item, const char* property) {
    return std::string(property) == "border" ? qmltest::border(item) : qmltest::rgb(item, property);
}

// Checks one row for the theme shown now; an item that is not there fails the row.
inline void expect_colour(QQuickItem* root, const ThemeColour& c, bool dark) {
    SCOPED_TRACE(std::string(c.outer ? c.outer : "") + " " + c.name + " " + c.property);
    QQuickItem* inside = c.outer ? qmltest::find_item(root, c.outer) : root;
    QQuickItem* item = inside ? qmltest::find_item(inside, c.name) : nullptr;
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(colour_of(item, c.property), dark ? c.dark : c.light);
}

inline void expect_colours(QQuickItem* root, std::span<const ThemeColour> colours, bool dark) {
    for (const ThemeColour& c : colours) expect_colour(root, c, dark);
}

// Moves the pointer onto each item below `root` and checks its colour there.
inline void expect_hover_colours(PageFixture& f, QQuickItem* root,
                                 std::span<const HoverColour> hovers, bool dark) {
    for (const HoverColour& h : hovers) {
        SCOPED_TRACE(h.name);
        QQuickItem* item = qmltest::find_item(root, h.name);
        ASSERT_NE(item, nullptr);
        f.hover(item);
        EXPECT_EQ(qmltest::rgb(item, "color"), dark ? h.dark : h.light);
    }
}

}  // namespace pagetest
