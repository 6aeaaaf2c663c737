// The sales page driven like a cashier through the real shell against a scripted server:
// its layout at the breakpoints, the open sales and their chips, the page's keys, the
// dialogs of closing a sale, clearing the cart and closing the session, the customer card
// and a scan landing in the cart.

#include "app_fixture.h"
#include "test_http_server.h"

#include "domain/json/json.h"
#include "ui/screens/pos/cart_lines_model.h"
#include "ui/screens/pos/cart_lines_view.h"
#include "ui/screens/pos/cart_panel.h"
#include "ui/screens/pos/closing_balance_dialog.h"
#include "ui/screens/pos/customer_card.h"
#include "ui/screens/pos/customer_picker_dialog.h"
#include "ui/screens/pos/pos_screen.h"
#include "ui/screens/pos/products_section.h"
#include "ui/screens/pos/sale_tabs_bar.h"
#include "ui/shell/talvora_pos_app.h"
#include "ui/widgets/app_bar.h"
#include "ui/widgets/bidi_text.h"
#include "ui/widgets/confirm_dialog.h"
#include "ui/widgets/snack_bar.h"
#include "ui/widgets/update_button.h"

#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTableView>
#include <QTest>
#include <QToolButton>
#include <QWheelEvent>

#include <memory>

using namespace talvora;
using test::ScriptedResponse;

namespace {

// Configuration served for the POS config route. The tenant name is what the app bar shows as its
// title in titleBarOfTheSession. Expected amounts are built with state().format rather than
// written out, so they follow whatever formatting the state applies.
const QByteArray kConfig = R"({"tenant_name": "Shop", "currency_decimal_places": 2})";
// The only session the server lists. It is open, numbered S-17, and in warehouse Main; the
// subtitle expectations use that number and name. closingWithUnsyncedSalesStays scripts no session
// detail route and expects the balance field to read 100 against this opening balance of 100.00.
const QByteArray kSessions = R"([{"id": 17, "session_number": "S-17", "status": "open",
    "warehouse": {"id": 3, "name": "Main"}, "opening_balance": "100.00"}])";
// Two products with ids 1 and 2 that the tests add by id. The sums used below come from their
// prices: three Tea and three Cake give 30 + 16.5 = 46.5, and two of each give 20 + 11 = 31.
const QByteArray kCatalog = R"([
    {"id": 1, "name": "Tea", "barcode": "12345", "price": "10", "stock": "50", "category_name": "Drinks"},
    {"id": 2, "name": "Cake", "barcode": "67890", "price": "5.5", "stock": "50", "category_name": "Food"}])";
// The close path is used both to script the answer and to count POSTs. The tests that must send
// nothing check it with requestsTo(...).isEmpty().
const QByteArray kClose = "/api/sales/pos/sessions/17/close/";

// One signed-in till per test, built in order: routes first, then the fixture on the server's URL,
// stored tokens and user, a state restore, the first session selected, and finally the shell
// window shown and active. Every test slot builds its own, so no sale, tab or route carries over
// to the next test.
struct Till {
    // Declared before app and root, so it is constructed first and destroyed last. The server
    // therefore still answers while the window and the fixture are torn down.
    test::TestHttpServer server;
    // Held by pointer because its constructor needs server.baseUrl(), which is only known once the
    // server listens.
    std::unique_ptr<test::AppFixture> app;
    // Destroyed before app, since members go in reverse order of declaration. The window is built
    // on app->context and so goes before the fixture that owns it.
    std::unique_ptr<TalvoraPosApp> root;

    // Defaults give the Arabic tenant case of a 1280x800 window with user Sara. An empty userName
    // skips storing a display name, which the "no user" title row relies on.
    explicit Till(const QByteArray& config = kConfig, const QString& userName = QStringLiteral("Sara"),
                  QSize size = {1280, 800}) {
        // Must run before baseUrl() is handed to the fixture below.
        server.listen();
        // Every route is registered before the fixture exists, so any request made during restore
        // or session selection already has a scripted answer.
        server.route("GET", "/api/sales/pos/config/", ScriptedResponse::json(200, config));
        server.route("GET", "/api/sales/pos/sessions/", ScriptedResponse::json(200, kSessions));
        server.route("GET", "/api/inventory/categories/", ScriptedResponse::json(200, "[]"));
        // The general inventory list is empty. The products the tests add come from the session
        // catalog on the next route.
        server.route("GET", "/api/inventory/products/", ScriptedResponse::json(200, "[]"));
        server.route("GET", "/api/sales/pos/sessions/17/catalog/", ScriptedResponse::json(200, kCatalog));
        // By default a barcode lookup finds nothing. scanLandsInTheCart routes the same path again
        // with a 200 answer carrying Cake.
        server.route("POST", "/api/barcode/lookup/lookup/",
                     ScriptedResponse::json(404, R"({"detail": "Not found."})"));
        app = std::make_unique<test::AppFixture>(server.baseUrl());
        // Tokens, and the display name when one is given, are stored before restore() runs, and
        // each await completes before the next step starts.
        test::awaitTask(app->tokens.saveTokens(QStringLiteral("token-1"), QStringLiteral("refresh-1")));
        if (!userName.isEmpty())
            test::awaitTask(app->tokens.saveUserDisplayName(userName));
        test::awaitTask(app->state.restore());
        // value(0) yields a default-constructed session when the list is empty. A failed selection
        // stops the whole process, because no test can run without a selected session.
        if (!test::awaitTask(app->state.selectSession(app->state.sessions().value(0))))
            qFatal("no session");
        // Built only after a session is selected. screen() below casts the shell's current screen
        // to PosScreen and gets null otherwise.
        root = std::make_unique<TalvoraPosApp>(app->context);
        root->resize(size);
        root->show();
        root->activateWindow();
        // The key helpers send to QApplication::focusWidget(), which needs an active window, so a
        // window that never becomes active aborts the run.
        if (!QTest::qWaitForWindowActive(root.get()))
            qFatal("the window is not active");
    }

    // The state's operations that a test set going finish before the till goes away.
    ~Till() {
        // Waits up to 5 s for busy, catalog loading and scanning to clear. The page may be null
        // here because a closed session leaves the shell on the sessions page. A till that does
        // not settle only warns; the test's verdict is left as it stands.
        const bool settled = QTest::qWaitFor(
            [this] {
                const PosScreen* page = screen();
                return !app->state.busy() && !app->state.catalogLoading() &&
                       !(page && page->productsSection()->scanning());
            },
            5000);
        if (!settled)
            qWarning("the till did not settle");
    }

    AppState& state() const { return app->state; }
    // Null whenever the shell shows another screen, for example after the session has been closed.
    PosScreen* screen() const { return qobject_cast<PosScreen*>(root->shell()->currentScreen()); }
    // Searches the whole window tree by object name and returns the first match of type T, or null
    // when there is none.
    template <typename T> T* find(const char* name) const { return root->findChild<T*>(QLatin1String(name)); }
    // Both fields belong to the products section, and layoutFollowsTheWidth measures their parent
    // containers rather than the fields themselves.
    QLineEdit* searchField() const { return screen()->productsSection()->searchField(); }
    QLineEdit* barcodeField() const { return screen()->productsSection()->barcodeField(); }

    // Adds the catalog product `id` to the current sale `times` times.
    void add(qint64 id, int times = 1) {
        // A linear search over the products the state has loaded. QVERIFY and QFAIL inside this
        // void helper return from the helper only, so the calling test records the failure and
        // goes on.
        for (const Product& product : state().products()) {
            if (product.id == id) {
                for (int i = 0; i < times; ++i)
                    QVERIFY(state().addProduct(product));
                return;
            }
        }
        // Reached only when no loaded product has that id.
        QFAIL("no such product");
    }
    // A key pressed by the cashier, wherever the focus is.
    static void press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        // Null when no window of the application has the focus, which QVERIFY reports as a failure
        // before any key is sent.
        QWidget* target = QApplication::focusWidget();
        QVERIFY(target);
        QTest::keyClick(target, Qt::Key(key), modifiers);
    }
    // The same key still held: the window system sends it again marked as a repeat
    // (through the shortcut map, as QTest does for a first press).
    static void hold(int key) {
        QWidget* target = QApplication::focusWidget();
        QVERIFY(target);
        // Sends only the shortcut override event, with the auto-repeat flag set and a count of
        // one. No key press or release follows it here, so a repeated key is seen only by whatever
        // handles shortcuts.
        qt_sendShortcutOverrideEvent(target, 0, key, Qt::NoModifier, QString(), true, 1);
    }
    QString notice() const {
        // Null when no snack bar is showing, so an empty string means no notice.
        SnackBar* bar = SnackBar::current(root.get());
        return bar ? bar->text() : QString();
    }
    // The dialog of that name once it is shown; null when none shows up. The page deletes
    // a dialog once it has read its answer.
    template <typename D = ConfirmDialog> QPointer<D> dialog(const char* name) const {
        // Polls for up to 3 s and keeps the last visible child with that name. The QPointer turns
        // null once the page deletes the dialog, which the tests' QTRY_VERIFY(!dialog) waits for.
        D* found = nullptr;
        const bool shown = QTest::qWaitFor(
            [&] {
                for (D* candidate : screen()->findChildren<D*>(QLatin1String(name)))
                    if (candidate->isVisible())
                        found = candidate;
                return found != nullptr;
            },
            3000);
        return QPointer<D>(shown ? found : nullptr);
    }
    // Chip texts in the order of the tab bar's buttons.
    QStringList chipLabels() const {
        QStringList labels;
        for (QToolButton* chip : screen()->saleTabsBar()->chipButtons())
            labels.append(chip->text());
        return labels;
    }
    // Tab ids are not reused. In closingASale, ids {1, 2} lose the empty 2, and the next new sale
    // gets 3, giving {1, 3}.
    QList<qint64> tabIds() const {
        QList<qint64> ids;
        for (const SaleTab& tab : state().tabs())
            ids.append(tab.id());
        return ids;
    }
    // Product ids of the current sale's lines, in line order, so both an undo's restored position
    // and a cleared cart show up in the list.
    QList<qint64> cartProducts() const {
        QList<qint64> ids;
        for (const CartItemPtr& line : state().currentTab().items)
            ids.append(line->productId);
        return ids;
    }
};

// A customer picker that answers at once with what the test holds, counting its calls.
QCoro::Task<std::optional<Customer>> answerWith(int* asked, const std::optional<Customer>* answer) {
    // Reads *answer at the time of the call, so a test changes the reply just by assigning to its
    // optional between presses. The counter shows how many times the page asked.
    ++*asked;
    co_return *answer;
}

} // namespace

// Each slot is one cashier scenario on a fresh Till. Rows of the _data slots run the same scenario
// under different widths, languages, configs or customers. Expected texts are in Arabic unless a
// test toggles to English.
class TestPosScreen : public QObject {
    Q_OBJECT
private slots:
    // Runs after every test function and every data row, so a language toggled to English never
    // leaks into the next case.
    void cleanup() { resetLanguageForTests(); }

    // Below 900 the products stand above the cart (search above barcode); from 900 side by
    // side with the cart after the products in reading direction; 7 : 3 from 1600, else 65 : 35.
    void layoutFollowsTheWidth_data() {
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("english");
        QTest::addColumn<bool>("stacked");
        QTest::addColumn<double>("share");
        // Rows sit on both sides of each breakpoint: 899 against 900 for stacking, and 1599
        // against 1600 for the 65 : 35 to 7 : 3 split.
        QTest::newRow("899") << 899 << false << true << 0.65;
        QTest::newRow("900") << 900 << false << false << 0.65;
        QTest::newRow("900, English") << 900 << true << false << 0.65;
        QTest::newRow("1599") << 1599 << false << false << 0.65;
        QTest::newRow("1600") << 1600 << false << false << 0.70;
        QTest::newRow("1600, English") << 1600 << true << false << 0.70;
    }
    void layoutFollowsTheWidth() {
        QFETCH(int, width);
        QFETCH(bool, english);
        QFETCH(bool, stacked);
        QFETCH(double, share);
        // The window height is fixed at 900 in every row, so only the width decides the layout.
        Till till(kConfig, QStringLiteral("Sara"), {width, 900});
        if (english)
            till.app->lang.toggle();
        QWidget* products = till.screen()->productsSection();
        QWidget* cart = till.screen()->cartPanel();
        QWidget* search = till.searchField()->parentWidget();
        QWidget* barcode = till.barcodeField()->parentWidget();
        // Waits for the resize to reach the page before anything is measured.
        QTRY_COMPARE(till.screen()->width(), width);
        // Flushes pending layout requests so the geometries read below come from the layout at the
        // new width, not the old one.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QCOMPARE(till.screen()->stacked(), stacked);
        double measured = 0;
        if (stacked) {
            QVERIFY(products->geometry().bottom() < cart->geometry().top());
            QCOMPARE(products->x(), cart->x());
            QCOMPARE(products->width(), cart->width());
            QVERIFY(search->geometry().bottom() < barcode->geometry().top());
            // When stacked, the share is measured on heights. At 899 the products should take
            // about 0.65 of the height the two parts have together.
            measured = double(products->height()) / (products->height() + cart->height());
        } else {
            QCOMPARE(products->y(), cart->y());
            if (english)
                QVERIFY(products->geometry().right() < cart->geometry().left());
            else
                QVERIFY(cart->geometry().right() < products->geometry().left());
            QCOMPARE(barcode->y(), search->y());
            // The barcode field's container keeps a fixed width of 250 while the search field
            // takes the rest of the row.
            QCOMPARE(barcode->width(), 250);
            QVERIFY(english ? barcode->x() > search->x() : barcode->x() < search->x());
            measured = double(products->width()) / (products->width() + cart->width());
        }
        // The 0.01 tolerance absorbs whole-pixel rounding. At 1600 wide the products get about
        // 0.70 of the width shared by the two parts.
        QVERIFY2(qAbs(measured - share) < 0.01, qPrintable(QString::number(measured)));
    }

    // Two lines of quantity 3 read 2 in the chip, with the sale's total; an empty sale only
    // its number. The current sale's chip is filled with the highlight colour.
    void chipsNameTheSales() {
        Till till;
        // Three Tea at 10 and three Cake at 5.5 make two lines and 30 + 16.5 = 46.5. The first
        // chip reads the line count 2, not the quantity 6.
        till.add(1, 3);
        till.add(2, 3);
        // The new sale becomes the current one, which is why the second chip is the selected one
        // below.
        QVERIFY(till.state().newTab());
        // The amount is passed through isolate() after formatting, as the chip shows it. The empty
        // sale's chip has no count and no amount.
        QCOMPARE(till.chipLabels(), (QStringList{QStringLiteral("بيع 1 (2) — ") +
                                                     isolate(till.state().format(test::dec("46.5"))),
                                                 QStringLiteral("بيع 2")}));
        const auto chips = till.screen()->saleTabsBar()->chipButtons();
        QVERIFY(!chips.at(0)->property("chipSelected").toBool());
        QVERIFY(chips.at(1)->property("chipSelected").toBool());
        QWidget* current = chips.at(1)->parentWidget();
        // Samples one pixel near the top middle of the current chip's container against an opaque
        // colour. QTRY allows the fill to appear only after styling and repaint.
        QTRY_COMPARE(current->grab().toImage().pixelColor(current->width() / 2, 4), QColor(0xFF1B63FF));
        QCOMPARE(chips.at(0)->accessibleName(), chips.at(0)->text());

        // A click on a chip switches the state's active tab, and the chip's selected property
        // follows it.
        QTest::mouseClick(chips.at(0), Qt::LeftButton);
        QCOMPARE(till.state().activeTab(), 0);
        QVERIFY(chips.at(0)->property("chipSelected").toBool());

        // There is one close button per chip, the empty sale's included.
        const auto closers = till.screen()->saleTabsBar()->closeButtons();
        QCOMPARE(closers.size(), 2);
        QCOMPARE(closers.at(0)->toolTip(), QStringLiteral("إغلاق"));
        QCOMPARE(closers.at(0)->accessibleName(), QStringLiteral("إغلاق"));
        QToolButton* newSale = till.find<QToolButton>("newSaleButton");
        QCOMPARE(newSale->toolTip(), QStringLiteral("بيع جديد (F9)"));
        QCOMPARE(newSale->accessibleName(), QStringLiteral("بيع جديد (F9)"));

        // A language toggle relabels the existing chips and tooltips in place, without the chips
        // being rebuilt by the test.
        till.app->lang.toggle();
        QCOMPARE(till.chipLabels().at(1), QStringLiteral("Sale 2"));
        QCOMPARE(newSale->toolTip(), QStringLiteral("New sale (F9)"));
    }

    // The page opens with the focus on itself, not in a field; F9 then opens a sale and puts
    // the focus in the barcode field; at eight sales it only says so.
    void newSaleKeyUpToTheLimit() {
        Till till;
        // Waited for, because the focus reaches the page only after the window has been activated.
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(till.screen()));
        // Six more sales on top of the one the till starts with make seven, so a single F9 reaches
        // the limit of eight.
        for (int i = 0; i < 6; ++i)
            QVERIFY(till.state().newTab());
        // The focus is put back on the page so that F9 is tested from the page itself.
        till.screen()->setFocus();
        QCOMPARE(till.state().tabs().size(), 7);
        Till::press(Qt::Key_F9);
        QCOMPARE(till.state().tabs().size(), 8);
        // The new sale is the last tab, index 7, and it becomes the current one.
        QCOMPARE(till.state().activeTab(), 7);
        QCOMPARE(QApplication::focusWidget(), till.barcodeField());
        QVERIFY(till.notice().isEmpty());

        // A ninth sale is refused. The tab count and the number of chips stay at 8, and only the
        // notice appears.
        Till::press(Qt::Key_F9);
        QCOMPARE(till.state().tabs().size(), 8);
        QCOMPARE(till.notice(), QStringLiteral("وصلت إلى الحد الأقصى للبيوعات المفتوحة (8)."));
        QCOMPARE(till.screen()->saleTabsBar()->chipButtons().size(), 8);
    }

    // Every key works from either field and from the page itself, and a held key repeats.
    void keysWorkWhereverTheFocusIs() {
        Till till;
        till.add(1);
        // Three sales in all, with Tea only in the first; the test returns to that sale before F8
        // at the end.
        QVERIFY(till.state().newTab());
        QVERIFY(till.state().newTab());
        till.state().switchTab(0);

        till.screen()->setFocus();
        Till::press(Qt::Key_F2);
        QCOMPARE(QApplication::focusWidget(), till.searchField());
        Till::press(Qt::Key_F4);
        QCOMPARE(QApplication::focusWidget(), till.barcodeField());
        // Ctrl+Tab from the barcode field moves to the next sale, 0 to 1.
        Till::press(Qt::Key_Tab, Qt::ControlModifier);
        QCOMPARE(till.state().activeTab(), 1);
        till.searchField()->setFocus();
        // From the search field it works the same way, 1 to 2, and at the last sale it wraps
        // around to 0.
        Till::press(Qt::Key_Tab, Qt::ControlModifier);
        QCOMPARE(till.state().activeTab(), 2);
        Till::press(Qt::Key_Tab, Qt::ControlModifier);
        QCOMPARE(till.state().activeTab(), 0);
        // With Shift it is another key.
        Till::press(Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
        // Still 0 after Ctrl+Shift+Backtab, so that combination is not handled as Ctrl+Tab.
        QCOMPARE(till.state().activeTab(), 0);

        // F9 held: one more sale per repeat.
        Till::press(Qt::Key_F9);
        // One press and two held repeats add three sales, taking three tabs to six.
        Till::hold(Qt::Key_F9);
        Till::hold(Qt::Key_F9);
        QCOMPARE(till.state().tabs().size(), 6);

        // F8 from the barcode field goes to payment for a sale with lines.
        till.state().switchTab(0);
        till.barcodeField()->setFocus();
        Till::press(Qt::Key_F8);
        QCOMPARE(till.state().page(), AppPage::payment);
    }

    // F8 on an empty sale stays.
    void payKeyNeedsLines() {
        Till till;
        till.screen()->setFocus();
        Till::press(Qt::Key_F8);
        // With no lines the page stays on the POS page.
        QCOMPARE(till.state().page(), AppPage::pos);
    }

    // While a dialog is open the page's keys do nothing.
    void keysRestWhileADialogIsOpen() {
        Till till;
        // The clear button needs a line in the cart to be clickable, so one is added first.
        till.add(1);
        QTest::mouseClick(till.screen()->cartPanel()->clearButton(), Qt::LeftButton);
        QPointer<ConfirmDialog> dialog = till.dialog("clearCartDialog");
        QVERIFY(dialog);
        // Waited on, so that the focus widget the keys go to lies inside the dialog and not on the
        // page.
        QTRY_VERIFY(dialog->isActiveWindow());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_F9);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_F2);
        QCOMPARE(till.state().tabs().size(), 1);
        QVERIFY(!till.searchField()->hasFocus());
        // Escape rejects the dialog, and the page then deletes it, which nulls the QPointer.
        QTest::keyClick(dialog, Qt::Key_Escape);
        QTRY_VERIFY(!dialog);
        // Rejecting leaves the cart as it was.
        QCOMPARE(till.cartProducts(), QList<qint64>{1});
    }

    // Ctrl+Z puts back the line removed last, but not while the cashier types in a field.
    void undoOnlyOutsideTheFields() {
        Till till;
        till.add(1);
        till.add(2);
        // Removes the Tea line, leaving only Cake.
        till.state().remove(till.state().currentTab().items.first());
        QCOMPARE(till.cartProducts(), QList<qint64>{2});

        till.searchField()->setFocus();
        Till::press(Qt::Key_Z, Qt::ControlModifier);
        // Ctrl+Z typed in either field leaves the removed line out.
        QCOMPARE(till.cartProducts(), QList<qint64>{2});
        till.barcodeField()->setFocus();
        Till::press(Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(till.cartProducts(), QList<qint64>{2});

        till.screen()->setFocus();
        Till::press(Qt::Key_Z, Qt::ControlModifier);
        // From the page, Ctrl+Z puts Tea back at its old first place, before Cake.
        QCOMPARE(till.cartProducts(), (QList<qint64>{1, 2}));
    }

    // A sale with lines is closed only when the cashier confirms; an empty one at once; the
    // only sale is emptied and kept.
    void closingASale() {
        Till till;
        till.add(1);
        QVERIFY(till.state().newTab());
        QCOMPARE(till.tabIds(), (QList<qint64>{1, 2}));

        // Empty: no question.
        QTest::mouseClick(till.screen()->saleTabsBar()->closeButtons().at(1), Qt::LeftButton);
        QCOMPARE(till.tabIds(), QList<qint64>{1});
        QVERIFY(!till.screen()->findChild<ConfirmDialog*>());

        QVERIFY(till.state().newTab());
        // The new sale gets id 3, not 2: ids keep counting after a sale is closed.
        QCOMPARE(till.tabIds(), (QList<qint64>{1, 3}));
        // With lines: asks; Cancel and Escape keep it.
        for (const char* how : {"cancel", "escape"}) {
            // Index 0 is sale 1, which holds Tea, so this close asks first.
            QTest::mouseClick(till.screen()->saleTabsBar()->closeButtons().at(0), Qt::LeftButton);
            QPointer<ConfirmDialog> dialog = till.dialog("closeSaleDialog");
            QVERIFY(dialog);
            QCOMPARE(dialog->windowTitle(), QStringLiteral("إغلاق البيع؟"));
            QCOMPARE(dialog->findChild<QLabel*>("confirmText")->text(),
                     QStringLiteral("ستتم إزالة جميع منتجات هذا البيع المعلّق."));
            QCOMPARE(dialog->noButton()->text(), QStringLiteral("إلغاء"));
            QCOMPARE(dialog->yesButton()->text(), QStringLiteral("إغلاق"));
            // Yes is the default button, so Return in this dialog confirms the close.
            QVERIFY(dialog->yesButton()->isDefault());
            if (QByteArray(how) == "cancel")
                QTest::mouseClick(dialog->noButton(), Qt::LeftButton);
            else
                QTest::keyClick(dialog, Qt::Key_Escape);
            QTRY_VERIFY(!dialog);
            // A short pause lets any deferred close run before the ids are checked.
            QTest::qWait(20);
            QCOMPARE(till.tabIds(), (QList<qint64>{1, 3}));
        }
        // Confirmed: that sale goes.
        QTest::mouseClick(till.screen()->saleTabsBar()->closeButtons().at(0), Qt::LeftButton);
        QPointer<ConfirmDialog> dialog = till.dialog("closeSaleDialog");
        QVERIFY(dialog);
        QTest::mouseClick(dialog->yesButton(), Qt::LeftButton);
        // Sale 1 goes, and sale 3 becomes the only one.
        QTRY_COMPARE(till.tabIds(), QList<qint64>{3});

        // The only sale: emptied, with its number and customer kept.
        till.add(2, 2);
        QTest::mouseClick(till.screen()->saleTabsBar()->closeButtons().at(0), Qt::LeftButton);
        dialog = till.dialog("closeSaleDialog");
        QVERIFY(dialog);
        QTest::mouseClick(dialog->yesButton(), Qt::LeftButton);
        // The last sale is not removed but emptied in place.
        QTRY_VERIFY(till.state().currentTab().items.isEmpty());
        QCOMPARE(till.tabIds(), QList<qint64>{3});
        // With no lines the chip shows only the sale's number.
        QCOMPARE(till.chipLabels(), QStringList{QStringLiteral("بيع 3")});
    }

    // The cart panel's clear button asks first, and only a Clear empties the sale.
    void clearingTheCart() {
        Till till;
        QToolButton* clear = till.screen()->cartPanel()->clearButton();
        // Disabled while the sale has no lines.
        QVERIFY(!clear->isEnabled());
        QCOMPARE(clear->toolTip(), QStringLiteral("مسح السلة"));
        till.add(1);
        till.add(2);
        QVERIFY(clear->isEnabled());
        QTest::mouseClick(clear, Qt::LeftButton);
        QPointer<ConfirmDialog> dialog = till.dialog("clearCartDialog");
        QVERIFY(dialog);
        QCOMPARE(dialog->windowTitle(), QStringLiteral("مسح السلة؟"));
        QCOMPARE(dialog->findChild<QLabel*>("confirmText")->text(),
                 QStringLiteral("ستتم إزالة جميع المنتجات من البيع الحالي."));
        QTest::mouseClick(dialog->noButton(), Qt::LeftButton);
        QTRY_VERIFY(!dialog);
        // No leaves both lines in place.
        QCOMPARE(till.cartProducts(), (QList<qint64>{1, 2}));

        QTest::mouseClick(clear, Qt::LeftButton);
        dialog = till.dialog("clearCartDialog");
        QVERIFY(dialog);
        QCOMPARE(dialog->yesButton()->text(), QStringLiteral("مسح"));
        // Return activates the dialog's default button, which here empties the sale.
        QTest::keyClick(dialog, Qt::Key_Return);
        QTRY_VERIFY(till.cartProducts().isEmpty());
        // The button turns off again once the sale is empty.
        QVERIFY(!clear->isEnabled());
    }

    // Close session is off, with the reason as its tooltip, while any sale has a line.
    void closeSessionWaitsForEmptySales() {
        Till till;
        QToolButton* close = till.find<QToolButton>("closeSessionButton");
        QCOMPARE(close->text(), QStringLiteral("إغلاق الجلسة"));
        // With no line in any sale, the button is enabled and has no tooltip.
        QVERIFY(close->isEnabled());
        QVERIFY(close->toolTip().isEmpty());
        // The update slot and its button are disabled and enabled together with close session, as
        // the checks below show.
        QWidget* update = till.find<QWidget>("updateButtonSlot");
        QVERIFY(update->isEnabled());
        auto* updateButton = till.find<UpdateButton>("updateButton");
        QVERIFY(updateButton && updateButton->isVisibleTo(update) && updateButton->isEnabled());

        till.add(1);
        QVERIFY(till.state().newTab());
        // The line sits in sale 1 while sale 2 is current, so a line in any sale blocks closing,
        // not just one in the current sale.
        QVERIFY(!close->isEnabled());
        QVERIFY(!update->isEnabled());
        QVERIFY(!updateButton->isEnabled());
        QCOMPARE(close->toolTip(), QStringLiteral("أنهِ البيع الحالي قبل إغلاق الجلسة"));
        QCOMPARE(close->accessibleDescription(), close->toolTip());

        // Clearing sale 0 enables it again even though the empty sale 2 still exists.
        till.state().switchTab(0);
        till.state().clearCart();
        QVERIFY(close->isEnabled());
        QVERIFY(close->toolTip().isEmpty());
        QVERIFY(updateButton->isEnabled());
    }

    // The balance, then the confirmation, then the server; the text goes without blanks.
    void closingTheSession() {
        Till till;
        // The session detail supplies the expected balance that the balance field starts with:
        // 245.50 is shown as 245.5.
        till.server.route("GET", "/api/sales/pos/sessions/17/",
                          ScriptedResponse::json(200, R"({"id": 17, "expected_balance": "245.50"})"));
        till.server.route("POST", kClose, ScriptedResponse::json(200, "{}"));

        // Cancel at the balance and Back at the confirmation send nothing.
        for (const char* step : {"balance", "confirm"}) {
            QTest::mouseClick(till.find<QToolButton>("closeSessionButton"), Qt::LeftButton);
            QPointer<ClosingBalanceDialog> balance =
                till.dialog<ClosingBalanceDialog>("closingBalanceDialog");
            QVERIFY(balance);
            if (QByteArray(step) == "balance") {
                QTest::keyClick(balance, Qt::Key_Escape);
                QTRY_VERIFY(!balance);
                continue;
            }
            QTest::mouseClick(balance->continueButton(), Qt::LeftButton);
            QPointer<ConfirmDialog> confirm = till.dialog("confirmCloseSessionDialog");
            QVERIFY(confirm);
            QCOMPARE(confirm->noButton()->text(), QStringLiteral("رجوع"));
            QTest::mouseClick(confirm->noButton(), Qt::LeftButton);
            QTRY_VERIFY(!confirm);
        }
        // Gives a stray POST time to reach the server before the check that none arrived.
        QTest::qWait(50);
        QVERIFY(till.server.requestsTo("POST", kClose).isEmpty());
        QCOMPARE(till.state().page(), AppPage::pos);

        QTest::mouseClick(till.find<QToolButton>("closeSessionButton"), Qt::LeftButton);
        QPointer<ClosingBalanceDialog> balance = till.dialog<ClosingBalanceDialog>("closingBalanceDialog");
        QVERIFY(balance);
        QCOMPARE(balance->windowTitle(), QStringLiteral("إغلاق الجلسة"));
        // The balance is shown with its trailing zero dropped.
        QCOMPARE(balance->balanceField()->text(), QStringLiteral("245.5"));
        QCOMPARE(balance->balanceField()->accessibleName(), QStringLiteral("الرصيد الختامي"));
        QTRY_COMPARE(QApplication::focusWidget(), balance->balanceField());
        // The typed text has blanks on both sides. The POST checked below carries 250.5, with
        // neither the blanks nor the starting 245.5.
        QTest::keyClicks(balance->balanceField(), QStringLiteral(" 250.5 "));
        // Return in the field acts as Continue and leads on to the confirmation.
        QTest::keyClick(balance->balanceField(), Qt::Key_Return);
        QPointer<ConfirmDialog> confirm = till.dialog("confirmCloseSessionDialog");
        QVERIFY(confirm);
        QCOMPARE(confirm->windowTitle(), QStringLiteral("تأكيد إغلاق الجلسة"));
        QCOMPARE(confirm->findChild<QLabel*>("confirmText")->text(),
                 QStringLiteral("لن تتمكن من إضافة مبيعات جديدة إلى هذه الجلسة."));
        QCOMPARE(confirm->yesButton()->text(), QStringLiteral("إغلاق الجلسة"));
        QTest::mouseClick(confirm->yesButton(), Qt::LeftButton);
        // A successful close leaves the POS page for the sessions page.
        QTRY_COMPARE(till.state().page(), AppPage::sessions);
        const auto posts = till.server.requestsTo("POST", kClose);
        QCOMPARE(posts.size(), 1);
        // Exactly one POST was made, and its JSON body's closing_balance is the string 250.5.
        QCOMPARE(Json::parse(posts.first().body.toStdString())["closing_balance"].get<std::string>(),
                 "250.5");
    }

    // Sales still on the device keep the session open: the state's message is shown.
    void closingWithUnsyncedSalesStays() {
        Till till;
        // Queues a sale in the device's store for session 17, standing for a sale not yet synced.
        test::awaitTask(till.app->store->enqueue(QStringLiteral("uuid-1"), 17, QStringLiteral("10"),
                                                 Json::array({Json{{"product_id", 1}}})));
        QTest::mouseClick(till.find<QToolButton>("closeSessionButton"), Qt::LeftButton);
        QPointer<ClosingBalanceDialog> balance = till.dialog<ClosingBalanceDialog>("closingBalanceDialog");
        QVERIFY(balance);
        // No session detail is scripted in this test, and the field reads 100.
        QCOMPARE(balance->balanceField()->text(), QStringLiteral("100"));
        QTest::mouseClick(balance->continueButton(), Qt::LeftButton);
        QPointer<ConfirmDialog> confirm = till.dialog("confirmCloseSessionDialog");
        QVERIFY(confirm);
        QTest::mouseClick(confirm->yesButton(), Qt::LeftButton);
        // The state refuses the close with its message. The page stays on POS, and no close
        // request reaches the server.
        QTRY_COMPARE(till.notice(), QStringLiteral("هناك طلبات لم تتم مزامنتها"));
        QCOMPARE(till.state().page(), AppPage::pos);
        QVERIFY(till.server.requestsTo("POST", kClose).isEmpty());
    }

    // A failed reload shows the state's message; the button rests while the catalog loads.
    void refreshingTheCatalog() {
        Till till;
        QToolButton* refresh = till.find<QToolButton>("refreshCatalogButton");
        QCOMPARE(refresh->toolTip(), QStringLiteral("تحديث الكتالوج"));
        QCOMPARE(refresh->accessibleName(), QStringLiteral("تحديث الكتالوج"));
        // Queues a 500 for the catalog, delayed 200 ms, long enough for the test to see the
        // loading state and the disabled button.
        till.server.enqueue("GET", "/api/sales/pos/sessions/17/catalog/",
                            ScriptedResponse::json(500, R"({"detail": "Catalog is down."})")
                                .delayed(std::chrono::milliseconds(200)));
        QTest::mouseClick(refresh, Qt::LeftButton);
        QTRY_VERIFY(till.state().catalogLoading());
        QVERIFY(!refresh->isEnabled());
        // The notice is the server's detail text.
        QTRY_COMPARE(till.notice(), QStringLiteral("Catalog is down."));
        // The button is enabled again after the failure.
        QVERIFY(refresh->isEnabled());
        // The failed reload keeps the two products loaded earlier.
        QCOMPARE(till.state().products().size(), 2);
    }

    // The title: the tenant in bold over the session line; the user and the actions in order.
    void titleBarOfTheSession_data() {
        QTest::addColumn<QByteArray>("config");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("subtitle");
        // Rows cover the tenant and user together, an empty tenant name, and an empty user.
        QTest::newRow("tenant and user")
            << kConfig << "Sara"
            << "Shop"
            << "جلسة " + isolate("S-17") + " — " + isolate("Main") + " · " + isolate("Sara");
        // An empty tenant gives an empty title, and the title label is hidden.
        QTest::newRow("no tenant") << QByteArray(R"({"tenant_name": ""})") << "Sara"
                                   << ""
                                   << "جلسة " + isolate("S-17") + " — " + isolate("Main") + " · " +
                                          isolate("Sara");
        // With no user, the subtitle ends at the warehouse and drops the separator along with the
        // name.
        QTest::newRow("no user") << kConfig << ""
                                 << "Shop"
                                 << "جلسة " + isolate("S-17") + " — " + isolate("Main");
    }
    void titleBarOfTheSession() {
        QFETCH(QByteArray, config);
        QFETCH(QString, user);
        QFETCH(QString, title);
        QFETCH(QString, subtitle);
        Till till(config, user);
        AppBar* bar = till.screen()->appBar();
        QCOMPARE(bar->title(), title);
        QCOMPARE(bar->subtitle(), subtitle);
        // Each label is visible exactly when its text is not empty.
        QCOMPARE(till.find<QLabel>("appBarTitle")->isVisibleTo(bar), !title.isEmpty());
        QCOMPARE(till.find<QLabel>("posUserName")->isVisibleTo(bar), !user.isEmpty());

        // In this order, reading direction: nothing else, and no sign-out.
        QStringList order;
        // The action row. The loop below checks that every name exists in it, and collects only
        // the ones that are visible.
        QWidget* row = till.find<QWidget>("posActions");
        QList<QWidget*> shown;
        for (const char* name :
             {"posUserName", "recentReceiptsButton", "returnsButton", "syncButton", "closeSessionButton",
              "refreshCatalogButton", "themeLightButton", "langToggleButton"}) {
            QWidget* widget = row->findChild<QWidget*>(QLatin1String(name));
            QVERIFY2(widget, name);
            if (widget->isVisibleTo(row))
                shown.append(widget);
        }
        // In the right-to-left Arabic layout, each shown action lies left of the one before it in
        // the list, so reading order runs from right to left.
        for (qsizetype i = 1; i < shown.size(); ++i)
            QVERIFY2(shown.at(i)->mapTo(row, QPoint()).x() < shown.at(i - 1)->mapTo(row, QPoint()).x(),
                     qPrintable(shown.at(i)->objectName()));
        // The sign-out button is not on this page at all.
        QVERIFY(!till.screen()->findChild<QWidget*>("sessionsLogoutButton"));
    }

    // The customer card: name and phone, the name alone, or the walk-in text without a
    // remove button.
    void customerCardTexts_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("phone");
        QTest::addColumn<bool>("walkIn");
        QTest::addColumn<QString>("shown");
        // With a phone, the card text starts with U+200F, the right-to-left mark, and both parts
        // are isolated. With the name alone it is the plain name.
        QTest::newRow("name and phone")
            << "Ali"
            << "0555 123" << false << QString(QChar(0x200F)) + isolate("Ali") + " - " + isolate("0555 123");
        QTest::newRow("empty phone") << "Ali"
                                     << "" << false << "Ali";
        // No customer is set for this row, so the walk-in text shows.
        QTest::newRow("walk-in") << ""
                                 << "" << true << "عميل نقدي";
    }
    void customerCardTexts() {
        QFETCH(QString, name);
        QFETCH(QString, phone);
        QFETCH(bool, walkIn);
        QFETCH(QString, shown);
        Till till;
        if (!walkIn)
            test::awaitTask(till.state().setCustomer(Customer{7, name, phone, QString()}));
        CustomerCard* card = till.screen()->cartPanel()->customerCard();
        QCOMPARE(card->objectName(), QStringLiteral("customerCard"));
        QCOMPARE(card->text(), shown);
        QCOMPARE(card->findChild<QLabel*>("customerCaption")->text(), QStringLiteral("العميل"));
        // Only a real customer has a remove button to show.
        QCOMPARE(card->removeButton()->isVisibleTo(card), !walkIn);
        QCOMPARE(card->pickButton()->toolTip(), QStringLiteral("اختيار عميل (F3)"));
        QCOMPARE(card->pickButton()->accessibleName(), QStringLiteral("اختيار عميل (F3)"));
        QCOMPARE(card->removeButton()->accessibleName(), QStringLiteral("إزالة العميل"));
    }

    // The destructive buttons (clear cart, remove customer) take the theme's error colour,
    // and follow a change of theme.
    void destructiveButtonsFollowTheTheme() {
        Till till;
        till.add(1);
        // A customer is set so that the remove button is shown and its icon can be checked.
        test::awaitTask(till.state().setCustomer(Customer{7, QStringLiteral("Ali"), QString(), QString()}));
        const QList<QToolButton*> buttons{till.screen()->cartPanel()->clearButton(),
                                          till.screen()->cartPanel()->customerCard()->removeButton()};
        // Light first, then dark, on the same buttons, so the icons must be redrawn when the theme
        // changes.
        for (bool dark : {false, true}) {
            if (dark)
                till.app->theme.setDark();
            const QColor error = till.app->theme.theme().colors().error;
            for (QToolButton* button : buttons) {
                // Renders each icon at 22 px and looks for one nearly opaque pixel, alpha above
                // 200, in exactly the theme's error colour; the search stops at the first one
                // found.
                const QImage icon = button->icon().pixmap(22).toImage();
                bool drawn = false;
                for (int y = 0; y < icon.height() && !drawn; ++y)
                    for (int x = 0; x < icon.width() && !drawn; ++x)
                        drawn =
                            icon.pixelColor(x, y).alpha() > 200 && icon.pixelColor(x, y).rgb() == error.rgb();
                // On failure the message names the button and the theme.
                QVERIFY2(drawn, qPrintable(button->objectName() + (dark ? " dark" : " light")));
            }
        }
    }

    // F3, the card and its button open the picker; its customer goes to the current sale.
    // The remove button takes it away. The page's own picker is the customer picker dialog,
    // which Escape closes with no customer.
    void pickingACustomer() {
        Till till;
        CustomerCard* card = till.screen()->cartPanel()->customerCard();
        till.screen()->setFocus();
        // The real picker dialog opens, and the focus lands in its search field.
        Till::press(Qt::Key_F3);
        QPointer<CustomerPickerDialog> picker = till.dialog<CustomerPickerDialog>("customerPickerDialog");
        QVERIFY(picker);
        QTRY_COMPARE(QApplication::focusWidget(), picker->searchField());
        // Escape goes to the picker's focus widget, rejecting the dialog, which the page then
        // deletes.
        Till::press(Qt::Key_Escape);
        QTRY_VERIFY(!picker);
        QTest::mouseClick(card, Qt::LeftButton);
        picker = till.dialog<CustomerPickerDialog>("customerPickerDialog");
        QVERIFY(picker);
        // Rejected from code, the picker closes and leaves the sale without a customer.
        picker->reject();
        QTRY_VERIFY(!picker);
        QVERIFY(!till.state().currentTab().customer);
        till.screen()->setFocus();

        int asked = 0;
        std::optional<Customer> answer = Customer{5, QStringLiteral("Mona"), QString(), QString()};
        // Replaces the page's picker with the coroutine. The parent widget is ignored, and every
        // open now counts in asked.
        till.screen()->setCustomerPicker([&asked, &answer](QWidget*) { return answerWith(&asked, &answer); });
        // First call, asked becomes 1: Mona goes to the current sale and the card shows her plain
        // name.
        Till::press(Qt::Key_F3);
        QTRY_VERIFY(till.state().currentTab().customer.has_value());
        QCOMPARE(till.state().currentTab().customer->name, QStringLiteral("Mona"));
        QTRY_COMPARE(card->text(), QStringLiteral("Mona"));

        // With no answer, the card click and its button make calls 2 and 3, and Mona stays: an
        // empty answer does not remove the customer.
        answer = std::nullopt;
        QTest::mouseClick(card, Qt::LeftButton);
        QTest::mouseClick(card->pickButton(), Qt::LeftButton);
        QTRY_COMPARE(asked, 3);
        QCOMPARE(till.state().currentTab().customer->name, QStringLiteral("Mona"));

        // Remove does not call the picker, so asked stays at 3, and the card falls back to the
        // walk-in text.
        QTest::mouseClick(card->removeButton(), Qt::LeftButton);
        QTRY_VERIFY(!till.state().currentTab().customer);
        QCOMPARE(card->text(), QStringLiteral("عميل نقدي"));
        QVERIFY(!card->removeButton()->isVisibleTo(card));
        QCOMPARE(asked, 3);
    }

    // A scan through the real page: F4, a code typed at scanner speed, the line in the
    // cart's list with the total, and the focus back in the barcode field.
    void scanLandsInTheCart() {
        Till till;
        // The lookup now finds Cake, id 2, priced at 5.5.
        till.server.route("POST", "/api/barcode/lookup/lookup/",
                          ScriptedResponse::json(200, R"({"product": {"id": 2, "name": "Cake",
                              "barcode": "67890", "price": "5.5", "stock": "50"}})"));
        till.screen()->setFocus();
        Till::press(Qt::Key_F4);
        QCOMPARE(QApplication::focusWidget(), till.barcodeField());
        // keyClicks types the whole code in one burst, as a scanner does.
        QTest::keyClicks(till.barcodeField(), QStringLiteral("67890"));
        QTest::keyClick(till.barcodeField(), Qt::Key_Return);
        QTRY_COMPARE(till.cartProducts(), QList<qint64>{2});
        // Waits for the scan to finish, so that the focus check below sees the final state.
        QTRY_VERIFY(!till.screen()->productsSection()->scanning());
        QCOMPARE(QApplication::focusWidget(), till.barcodeField());

        CartPanel* cart = till.screen()->cartPanel();
        CartLinesView* lines = cart->linesView();
        QVERIFY(lines->isVisible());
        QAbstractItemModel* model = lines->model();
        QCOMPARE(model->rowCount(), 1);
        // Column 0 shows the product name, and the quantity comes from a separate role.
        QCOMPARE(model->index(0, 0).data().toString(), QStringLiteral("Cake"));
        QCOMPARE(model->index(0, 0).data(CartLinesModel::QuantityRole).toInt(), 1);
        const QString amount = isolate(till.state().format(test::dec("5.5")));
        // The subtitle is split into lines, and one of them must equal the formatted 5.5.
        QVERIFY(
            model->index(0, 0).data(CartLinesModel::SubtitleRole).toString().split('\n').contains(amount));
        QCOMPARE(till.find<QLabel>("cartTotal")->text(), amount);
        QCOMPARE(cart->findChild<QLabel*>("cartCount")->text(), QStringLiteral("1 صنف"));

        // The same code again: the quantity, not a second line.
        QTest::keyClicks(till.barcodeField(), QStringLiteral("67890"));
        QTest::keyClick(till.barcodeField(), Qt::Key_Return);
        QTRY_COMPARE(model->index(0, 0).data(CartLinesModel::QuantityRole).toInt(), 2);
        QCOMPARE(model->rowCount(), 1);
        QCOMPARE(till.find<QLabel>("cartTotal")->text(), isolate(till.state().format(test::dec("11"))));
    }

    // At the design width every action is in view and the titles give way; in a narrow
    // window the row scrolls sideways under the wheel.
    void actionsScrollWhenNarrow_data() {
        QTest::addColumn<bool>("english");
        QTest::newRow("Arabic") << false;
        QTest::newRow("English") << true;
    }
    void actionsScrollWhenNarrow() {
        QFETCH(bool, english);
        Till till;
        if (english)
            till.app->lang.toggle();
        auto* strip = till.find<QScrollArea>("posActions");
        // Waits until the row has grown to its size hint, so the widths compared below are final.
        QTRY_COMPARE(strip->widget()->width(), strip->widget()->sizeHint().width());
        // At 1280 wide the whole row fits in the viewport, so nothing needs to scroll.
        QVERIFY(strip->viewport()->width() >= strip->widget()->width());
        QVERIFY(till.find<QLabel>("appBarTitle")->width() >= AppBar::kMinTitleWidth);
        // Inside the bar, taller Arabic labels included.
        AppBar* bar = till.screen()->appBar();
        // Each tool button's rectangle, mapped into the bar, must lie inside the bar's own
        // rectangle.
        for (QToolButton* button : strip->widget()->findChildren<QToolButton*>()) {
            const QRect inBar(button->mapTo(bar, QPoint()), button->size());
            QVERIFY2(bar->rect().contains(inBar), qPrintable(button->objectName()));
        }

        // At 899 the row is wider than its viewport, while the title keeps its minimum width.
        till.root->resize(899, 800);
        QTRY_VERIFY(strip->viewport()->width() < strip->widget()->width());
        QVERIFY(till.find<QLabel>("appBarTitle")->width() >= AppBar::kMinTitleWidth);
        // Rolled down, the wheel brings the row's end (the language switch) into view.
        QWidget* last = till.find<QWidget>("langToggleButton");
        auto inView = [&] {
            const QRect shown(last->mapTo(strip->viewport(), QPoint()), last->size());
            return strip->viewport()->rect().contains(shown);
        };
        QVERIFY(!inView());
        // Each event is one downward notch of vertical wheel delta sent to the viewport. The loop
        // stops once the switch is fully in view and gives up after 20 notches.
        for (int i = 0; i < 20 && !inView(); ++i) {
            QWheelEvent wheel(QPointF(10, 10), strip->mapToGlobal(QPointF(10, 10)), QPoint(), QPoint(0, -120),
                              Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
            QApplication::sendEvent(strip->viewport(), &wheel);
        }
        QVERIFY(inView());
    }

    // The totals under the lines: the subtotal, the tax under the server's own name when the
    // account has tax, and the total with it; the chip shows the same total.
    void totalsOfTheSale_data() {
        QTest::addColumn<QByteArray>("config");
        QTest::addColumn<bool>("taxed");
        QTest::addColumn<QString>("total");
        // Two Tea and two Cake: 2 × 10 + 2 × 5.5 = 31, with no tax row.
        QTest::newRow("no tax") << kConfig << false << "31";
        // With 15 % tax, 31 × 0.15 = 4.65, so the total is 31 + 4.65 = 35.65.
        QTest::newRow("VAT 15") << QByteArray(R"({"currency_decimal_places": 2, "enable_tax": true,
                                                 "tax_rate": "15", "tax_name": "VAT"})")
                                << true << "35.65";
    }
    void totalsOfTheSale() {
        QFETCH(QByteArray, config);
        QFETCH(bool, taxed);
        QFETCH(QString, total);
        Till till(config);
        till.add(1, 2);
        till.add(2, 2);
        // Checks the visibility of the label's parent row relative to the window, not of the label
        // itself.
        auto shown = [&](const char* name) {
            return till.find<QLabel>(name)->parentWidget()->isVisibleTo(till.root.get());
        };
        auto amount = [&](const char* value) { return isolate(till.state().format(test::dec(value))); };
        QCOMPARE(till.find<QLabel>("cartSubtotal")->text(), amount("31"));
        QCOMPARE(till.find<QLabel>("cartSubtotal")->accessibleName(), QStringLiteral("المجموع الفرعي"));
        QCOMPARE(shown("cartTax"), taxed);
        if (taxed) {
            QCOMPARE(till.find<QLabel>("cartTax")->text(), amount("4.65"));
            // The tax label's accessible name is the tax_name the server sends.
            QCOMPARE(till.find<QLabel>("cartTax")->accessibleName(), QStringLiteral("VAT"));
        }
        // With no discount applied, both discount rows stay hidden.
        QVERIFY(!shown("cartBeforeDiscount"));
        QVERIFY(!shown("cartManualDiscount"));
        QCOMPARE(till.find<QLabel>("cartTotal")->text(), amount(qPrintable(total)));
        // The first chip's label ends with the same formatted total as the cart.
        QVERIFY(till.chipLabels().first().endsWith(amount(qPrintable(total))));
    }

    // An empty sale shows the empty text instead of the list.
    void emptyCart() {
        Till till;
        CartPanel* cart = till.screen()->cartPanel();
        QCOMPARE(cart->findChild<QLabel*>("cartEmpty")->text(), QStringLiteral("السلة فارغة"));
        QVERIFY(cart->findChild<QLabel*>("cartEmpty")->isVisible());
        // The list is hidden while the empty text shows.
        QVERIFY(!till.find<QWidget>("cartLines")->isVisible());
        QCOMPARE(cart->findChild<QLabel*>("cartCount")->text(), QStringLiteral("0 صنف"));
        // An empty sale's total is the formatted zero.
        QCOMPARE(till.find<QLabel>("cartTotal")->text(), isolate(till.state().format(test::dec("0"))));
    }
};

// Creates the application object and runs every private slot in order, running each _data row as
// its own case.
QTEST_MAIN(TestPosScreen)
#include "test_pos_screen.moc"
