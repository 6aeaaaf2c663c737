// The road of one sale by keyboard alone against the demo server: sign in, open a session,
// F4 and a scanned code, F3 and a customer picked from the list, F8 to the payment page.
// Every key goes to the widget that has the focus, as on a real keyboard.

#include "app_fixture.h"
#include "demo_server.h"
#include "ui/screens/pos/customer_picker_dialog.h"
#include "ui/shell/talvora_pos_app.h"

#include <QApplication>
#include <QLineEdit>
#include <QListView>
#include <QTest>

using namespace talvora;

namespace {

// The demo server's code of a product: 628, the id in nine digits, the EAN-13 check digit.
QString ean13(qint64 id) {
    QString digits = QStringLiteral("628") + QString::number(id).rightJustified(9, u'0');
    int sum = 0;
    for (int i = 0; i < 12; ++i)
        sum += (digits[i].unicode() - '0') * (i % 2 ? 3 : 1);
    return digits + QString::number((10 - sum % 10) % 10);
}

QString focusName() {
    QWidget* focus = QApplication::focusWidget();
    return focus ? focus->objectName() : QString();
}

// Keys typed wherever the focus is.
void press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QWidget* target = QApplication::focusWidget();
    QVERIFY2(target, "nothing has the keyboard focus");
    QTest::keyClick(target, key, modifiers);
}

void type(const QString& text) {
    QWidget* target = QApplication::focusWidget();
    QVERIFY2(target, "nothing has the keyboard focus");
    QTest::keyClicks(target, text);
}

} // namespace

class TestSaleRoad : public QObject {
    Q_OBJECT
private slots:
    void oneSaleByKeyboard() {
        demo::DemoServerOptions options;
        options.port = 0;
        options.controlPort = 0;
        demo::DemoServer server(options);
        if (!server.start())
            QFAIL(qPrintable(server.errorString()));
        const QString url = QStringLiteral("http://127.0.0.1:%1").arg(server.port());
        test::AppFixture app(url);
        TalvoraPosApp root(app.context);
        root.resize(1280, 800);
        root.show();
        root.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&root));
        AppState& state = app.state;

        // Sign in: user, Tab, password, Tab, the server toggle, Tab, the server address.
        QTRY_COMPARE(focusName(), QStringLiteral("loginUserEdit"));
        type(QStringLiteral("cashier"));
        press(Qt::Key_Tab);
        QCOMPARE(focusName(), QStringLiteral("loginPasswordEdit"));
        type(QStringLiteral("cashier"));
        press(Qt::Key_Tab);
        QCOMPARE(focusName(), QStringLiteral("loginServerToggle"));
        press(Qt::Key_Space);
        press(Qt::Key_Tab);
        QCOMPARE(focusName(), QStringLiteral("loginServerEdit"));
        press(Qt::Key_A, Qt::ControlModifier);
        type(url);
        press(Qt::Key_Return);
        QTRY_COMPARE(state.page(), AppPage::sessions);

        // A new session: the button has the focus, its dialog the balance field.
        QTRY_COMPARE(focusName(), QStringLiteral("newSessionButton"));
        press(Qt::Key_Space);
        QTRY_COMPARE(focusName(), QStringLiteral("newSessionBalance"));
        press(Qt::Key_A, Qt::ControlModifier);
        type(QStringLiteral("100"));
        press(Qt::Key_Return);
        QTRY_COMPARE(state.page(), AppPage::pos);
        QTRY_VERIFY(!state.busy() && !state.catalogLoading());
        // The session dialog took the activation with it; a window manager gives it back.
        if (!root.isActiveWindow()) {
            root.activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(&root));
        }

        // F4 and a code at scanner speed, without Enter.
        press(Qt::Key_F4);
        QCOMPARE(focusName(), QStringLiteral("barcodeField"));
        type(ean13(1));
        QTRY_COMPARE(state.currentTab().items.size(), qsizetype(1));
        QCOMPARE(state.currentTab().items.first()->productId, qint64(1));

        // F3: the picker opens on its search field; Down enters the list, Enter picks.
        press(Qt::Key_F3);
        QTRY_COMPARE(focusName(), QStringLiteral("customerSearchField"));
        auto* picker = root.findChild<CustomerPickerDialog*>(QStringLiteral("customerPickerDialog"));
        QVERIFY(picker);
        QTRY_VERIFY(!picker->loading());
        QVERIFY(!picker->customers().isEmpty());
        const Customer first = picker->customers().first();
        press(Qt::Key_Down);
        QCOMPARE(focusName(), QStringLiteral("customerList"));
        press(Qt::Key_Return);
        QTRY_VERIFY(state.currentTab().customer.has_value());
        QCOMPARE(state.currentTab().customer->id, first.id);
        QTRY_VERIFY(!state.catalogLoading());

        // F8: the payment page, wherever the focus came back to.
        QTRY_VERIFY(QApplication::focusWidget() &&
                    !qobject_cast<CustomerPickerDialog*>(QApplication::focusWidget()->window()));
        press(Qt::Key_F8);
        QTRY_COMPARE(state.page(), AppPage::payment);
        QCOMPARE(state.currentTab().items.size(), qsizetype(1));
    }
};

QTEST_MAIN(TestSaleRoad)
#include "test_sale_road.moc"
