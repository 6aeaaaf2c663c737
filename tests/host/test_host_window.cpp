/*
 * Checks that a HostWindow starts hidden with its title and a 1280 by 720 geometry at (10, 10),
 * and that showRoot shows it with the given widget as its central widget.
 */
#include "host_window.h"

#include <QApplication>
#include <QLabel>
#include <QTest>
#include <QTimer>

using namespace talvora;

class TestHostWindow : public QObject {
    Q_OBJECT
private slots:
    void hiddenUntilTheRootArrivesThenClosingEndsWithZero() {
        HostWindow window;
        QCOMPARE(window.windowTitle(), QString("Talvora POS"));
        QCOMPARE(window.geometry(), QRect(10, 10, 1280, 720));
        QVERIFY(!window.isVisible());

        auto* root = new QLabel("root");
        window.showRoot(root);
        QVERIFY(window.isVisible());
        QCOMPARE(window.centralWidget(), root);

        QApplication::setQuitOnLastWindowClosed(true);
        // The close is queued so it runs inside exec; as the only window, its closing ends the
        // loop with 0.
        QTimer::singleShot(0, &window, &QWidget::close);
        QCOMPARE(QApplication::exec(), 0);
    }
};

QTEST_MAIN(TestHostWindow)
#include "test_host_window.moc"
