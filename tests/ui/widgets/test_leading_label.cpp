// A wrapped label in the Arabic layout, at every width around its line breaks: no letter
// is cut at its left edge (Qt draws a right-to-left line with its trailing space).

#include "ui/theme/app_fonts.h"
#include "ui/widgets/leading_label.h"

#include <QApplication>
#include <QImage>
#include <QTest>

using namespace talvora;

namespace {

// True when the image's leftmost column holds ink (a pixel far from the background).
bool inkAtLeftEdge(const QImage& image, QRgb background) {
    for (int y = 0; y < image.height(); ++y) {
        const QRgb pixel = image.pixel(0, y);
        if (std::abs(qRed(pixel) - qRed(background)) + std::abs(qGreen(pixel) - qGreen(background)) +
                std::abs(qBlue(pixel) - qBlue(background)) >
            120)
            return true;
    }
    return false;
}

} // namespace

class TestLeadingLabel : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { installAppFonts(); }

    void wrappedRightToLeftLineKeepsItsLetters_data() {
        QTest::addColumn<QString>("text");
        QTest::newRow("Arabic then Latin") << QStringLiteral("متجر تالفورا التجريبي - Talvora Demo Store");
        QTest::newRow("Latin then Arabic") << QStringLiteral("Talvora Demo Store - متجر تالفورا التجريبي");
    }
    void wrappedRightToLeftLineKeepsItsLetters() {
        QFETCH(QString, text);
        LeadingLabel label(text);
        label.setLayoutDirection(Qt::RightToLeft);
        label.setWordWrap(true);
        label.setStyleSheet(QStringLiteral("QLabel { font-size: 22px; font-weight: 700; color: black; "
                                           "background: white; }"));
        label.ensurePolished();
        for (int width = 300; width <= 520; ++width) {
            label.resize(width, label.heightForWidth(width));
            const QImage image = label.grab().toImage();
            QVERIFY2(!inkAtLeftEdge(image, qRgb(255, 255, 255)),
                     qPrintable(QStringLiteral("cut at %1 pixels").arg(width)));
        }
    }
};

QTEST_MAIN(TestLeadingLabel)
#include "test_leading_label.moc"
