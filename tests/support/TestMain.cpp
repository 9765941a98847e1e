#include <QApplication>
#include <gtest/gtest.h>

// Every test binary runs with a QApplication on the main thread, offscreen when
// no platform is chosen, because the plug-in's view, timers and network
// replies all need one.
int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
