#include "foundation/AppPaths.h"

#include <QApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

// Widgets need a QApplication; tests run offscreen unless told otherwise.
int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    // Error logs, exports and photos of a test that sets no program folder
    // of its own land here, never in the folder the tests run from.
    QTemporaryDir scratch;
    if (!scratch.isValid())
        return 1;
    AppPaths::setProgramFolder(scratch.path());
    return RUN_ALL_TESTS();
}
