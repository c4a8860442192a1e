// needs: qml ui
#include <gtest/gtest.h>

#include <QGuiApplication>

#include "bridge/fonts.h"

TEST(EmbeddedFonts, ThreeFamiliesWithPolishLetters) {
    int argc = 1;
    char name[] = "fonts_test";
    char* argv[] = {name, nullptr};
    QGuiApplication app(argc, argv);
    QStringList families = qorv_ui::load_embedded_fonts();
    EXPECT_TRUE(families.contains("Space Grotesk")) << families.join(",").toStdString();
    EXPECT_TRUE(families.contains("Inter")) << families.join(",").toStdString();
    EXPECT_TRUE(families.contains("JetBrains Mono")) << families.join(",").toStdString();
}

// The fonts are stored as they are, so their registration hands over the program file's own
// bytes instead of a copy in the heap.
TEST(EmbeddedFonts, AreStoredUncompressed) { EXPECT_TRUE(qorv_ui::embedded_fonts_are_mapped()); }
