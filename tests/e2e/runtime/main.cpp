#include <gtest/gtest.h>

#include <QApplication>

// The desktop runtime's tests run on a display (a virtual desktop in the test suite); Qt needs
// its application object before any widget.
int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
