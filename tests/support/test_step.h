#pragma once

#include <QTest>

// Runs a helper that checks with QVERIFY/QCOMPARE and stops the test when it failed: a
// failed check inside a helper only leaves the helper.
#define TEST_STEP(call)                                                                                      \
    do {                                                                                                     \
        call;                                                                                                \
        if (QTest::currentTestFailed())                                                                      \
            return;                                                                                          \
    } while (false)
