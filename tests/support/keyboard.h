#pragma once

// Keys for widget tests, sent to whatever widget has the keyboard focus, as a cashier's
// keyboard would.

#include <QApplication>
#include <QTest>
#include <QWidget>

namespace talvora::test {

// The object name of the widget with the keyboard focus; empty when nothing has it.
inline QString focusName() {
    QWidget* focus = QApplication::focusWidget();
    return focus ? focus->objectName() : QString();
}

inline void press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QWidget* target = QApplication::focusWidget();
    QVERIFY2(target, "nothing has the keyboard focus");
    QTest::keyClick(target, key, modifiers);
}

// QTest maps only ASCII to keys: other letters (Arabic-Indic digits) go as the text of
// key events without a key code, as an input method sends them.
inline void type(const QString& text) {
    QWidget* target = QApplication::focusWidget();
    QVERIFY2(target, "nothing has the keyboard focus");
    for (QChar c : text) {
        if (c.unicode() < 0x80) {
            QTest::keyClick(target, c.toLatin1());
        } else {
            QTest::sendKeyEvent(QTest::Press, target, Qt::Key_unknown, QString(c), Qt::NoModifier);
            QTest::sendKeyEvent(QTest::Release, target, Qt::Key_unknown, QString(c), Qt::NoModifier);
        }
    }
}

} // namespace talvora::test
