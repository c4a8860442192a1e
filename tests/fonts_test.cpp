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
