#include <QApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    // Headless unless the caller asked for a platform (screenshots under Xvfb do).
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    qputenv("XDG_RUNTIME_DIR", VIRLOK_TEST_RUNTIME_DIR);
    QApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
