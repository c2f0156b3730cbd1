// The screen's tests run real widgets, which need one QApplication for the
// whole program; ctest sets QT_QPA_PLATFORM=offscreen so no display is used.
#include <gtest/gtest.h>

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
