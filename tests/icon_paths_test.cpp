// needs: ui
// Path data of the icons and its scaling, and the shortest number texts the scaling writes.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "bridge/icon_paths.h"
#include "bridge/number_text.h"

#include <QRegularExpression>

namespace {

// The overload chosen decides how many digits are needed, because a text only has to tell a value
// from its neighbours of the same type. One third takes 8 digits as a float and 16 as a double.
TEST(ShortestText, RoundTripsWithTheFewestDigits) {
    struct Row {
        const char* name;
        double value;
        bool as_float;
        const char* want;
    };
    const Row rows[] = {
        {"float tenth", 0.1, true, "0.1"},
        {"double tenth", 0.1, false, "0.1"},
        {"float third", 1.0 / 3.0, true, "0.33333334"},
        {"double third", 1.0 / 3.0, false, "0.3333333333333333"},
        {"whole", 2.0, true, "2"},
        {"negative", -4.34, true, "-4.34"},
        {"large", 1e20, true, "1e+20"},
        {"float of 0.3 sum", 0.1f + 0.2f, true, "0.3"},
        {"double of 0.3 sum", 0.1 + 0.2, false, "0.30000000000000004"},
        {"zero", 0.0, true, "0"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A table value is held as a double, so the cast is what selects the float overload. 0.1f
        // + 0.2f comes back from the double unchanged and is written "0.3", while the double sum
        // needs 17 digits.
        QString got = row.as_float ? qorv_ui::shortest_text(static_cast<float>(row.value))
                                   : qorv_ui::shortest_text(row.value);
        EXPECT_EQ(got.toStdString(), row.want);
        // The text reads back to the very same value.
        if (row.as_float)
            EXPECT_EQ(got.toFloat(), static_cast<float>(row.value));
        else
            EXPECT_EQ(got.toDouble(), row.value);
    }
    EXPECT_EQ(qorv_ui::shortest_text(std::numeric_limits<float>::infinity()).toStdString(), "inf");
}

// Input that cannot be read to its end gives an empty string, not the part read so far.
TEST(ScalePath, RewritesEveryCommandInAbsoluteScaledForm) {
    struct Row {
        const char* name;
        const char* data;
        double sx, sy;
        const char* want;
    };
    // In the first row the relative steps run through 6,9, 12,15 and 18,9, and 0.75 turns these
    // into 4.5,6.75, 9,11.25 and 13.5,6.75. In an arc only the radii and the end point scale; the
    // rotation and the two flags stay.
    const Row rows[] = {
        {"relative lines at 0.75", "M6 9l6 6l6 -6", 0.75, 0.75, "M 4.5,6.75 L 9,11.25 L 13.5,6.75"},
        {"unit scale keeps values", "M 20,6 L 9,17 l -5,-5", 1, 1, "M 20,6 L 9,17 L 4,12"},
        {"h and v become lines", "M5 21h14M12 4v13", 1, 1, "M 5,21 L 19,21 M 12,4 L 12,17"},
        {"minus as a separator", "M12 3l1.8 4.7L18.5 9l-4.7 1.8z", 1, 1,
         "M 12,3 L 13.8,7.7 L 18.5,9 L 13.8,10.8 Z"},
        {"relative arc with compact flags", "M15.5 8.5a5 5 0 0 1 0 7", 2, 2,
         "M 31,17 A 10,10 0 0,1 31,31"},
        {"arc radii follow each axis", "M 3,12 a 9,9 0 1,0 9,-9", 2, 1, "M 6,12 A 18,9 0 1,0 24,3"},
        {"pairs after a move are lines", "M 1,1 2,2 3,3", 1, 1, "M 1,1 L 2,2 L 3,3"},
        {"cubic, relative", "M 1,1 c 1,1 2,2 3,3", 1, 1, "M 1,1 C 2,2 3,3 4,4"},
        {"close returns to the subpath start", "M 2,2 L 4,2 z l 1,1", 1, 1, "M 2,2 L 4,2 Z L 3,3"},
        {"missing number", "M 1", 1, 1, ""},
        {"unknown command", "M 1,1 X 2,2", 1, 1, ""},
        {"numbers before a command", "1,1", 1, 1, ""},
        {"empty", "", 1, 1, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(qorv_ui::scale_path(row.data, row.sx, row.sy).toStdString(), row.want);
    }
}

TEST(IconPaths, TwentyOneNamesAndNothingElse) {
    const char* names[] = {"dash",    "history", "book",  "spark", "speaker", "chip",     "gear",
                           "catalog", "search",  "play",  "stop",  "refresh", "down",     "chev",
                           "bulb",    "x",       "check", "mute",  "spark1",  "speaker1", "pause"};
    // One object serves each name at two sizes, so a path kept for 24 px must not come back for 12
    // px.
    IconPaths icons;
    for (const char* name : names) {
        SCOPED_TRACE(name);
        QString data = qorv_ui::icon_path(name);
        ASSERT_FALSE(data.isEmpty());
        // Every icon's data reads, and at 24 px it stays on the 24-unit grid.
        QString at24 = icons.path(name, 24, 24);
        // An empty path would give the loop below no tokens, and the grid check would pass without
        // looking at a number.
        ASSERT_FALSE(at24.isEmpty());
        for (const QString& token : at24.split(QRegularExpression("[ ,]"), Qt::SkipEmptyParts)) {
            bool ok = false;
            double v = token.toDouble(&ok);
            if (ok) EXPECT_LE(std::abs(v), 24.0) << token.toStdString();
        }
        // 12 px on the 24-unit grid is a factor of 12 / 24 = 0.5 on both axes.
        EXPECT_EQ(icons.path(name, 12, 12), qorv_ui::scale_path(data, 0.5, 0.5));
    }
    // Names match exactly: other case or a trailing space makes a name unknown.
    for (const char* unknown : {"", "Play", "CHEV", "play ", "arrow"}) {
        SCOPED_TRACE(unknown);
        EXPECT_TRUE(icons.path(unknown, 18, 18).isEmpty());
    }
    // The Part's own path data is used exactly.
    EXPECT_EQ(qorv_ui::icon_path("down").toStdString(), "M12 4v13M6 11l6 6l6 -6M5 21h14");
    EXPECT_EQ(qorv_ui::icon_path("check").toStdString(), "M 20,6 L 9,17 l -5,-5");
}

}  // namespace
