#pragma once
// main() for the window tests: picks the offscreen platform unless one is set, so the tests run without a
// display however they are started (ctest, by hand, or a test runner that passes no environment).

#include <QApplication>
#include <QtTest>

#define BOWMETER_QTEST_MAIN(TestClass)                        \
    int main(int argc, char** argv) {                         \
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) { \
            qputenv("QT_QPA_PLATFORM", "offscreen");          \
        }                                                     \
        QApplication app(argc, argv);                         \
        TestClass test;                                       \
        return QTest::qExec(&test, argc, argv);               \
    }
