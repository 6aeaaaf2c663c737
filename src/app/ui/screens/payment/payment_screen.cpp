/*
 * Builds the payment page of the current sale and keeps it in step with the app state. The
 * constructor makes the app bar and one scrolling card of chips, the due amount, the method
 * buttons, the amount fields, the tax and change rows and a confirm button. refresh() fills texts,
 * visibility and enabled states from the state, rebuilding the method buttons only when the
 * offered list changes. Picking a method goes through select(), which stores m_selected and
 * refreshes. Typing updates the change, or the card part of a split. submit() hands the chosen
 * method and the parsed amounts to AppState::checkout and shows the state's error on failure.
 */
#include "ui/screens/payment/payment_screen.h"

#include "data/async/detached.h"
#include "state/app_state.h"
#include "ui/theme/app_icons.h"
#include "ui/theme/app_theme.h"
#include "ui/theme/app_theme_controller.h"
#include "ui/widgets/app_bar.h"
#include "ui/widgets/bidi_text.h"
#include "ui/widgets/busy_indicator.h"
#include "ui/widgets/card_scroll_area.h"
#include "ui/widgets/centered_flow_layout.h"
#include "ui/widgets/icon_text_button.h"
#include "ui/widgets/lang_toggle_button.h"
#include "ui/widgets/leading_label.h"
#include "ui/widgets/snack_bar.h"
#include "ui/widgets/text_field.h"
#include "ui/widgets/theme_toggle_buttons.h"

#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QToolButton>
#include <QVBoxLayout>

namespace talvora {

namespace {

// Compared against PaymentMethod::code. kSplit is also the code of the method that methods() adds
// on its own.
const QString kCash = QStringLiteral("cash");
const QString kCard = QStringLiteral("card");
const QString kManual = QStringLiteral("pos_manual");
const QString kSplit = QStringLiteral("split");
// The label of the split method this page adds; translated when shown.
const QString kSplitLabel = QStringLiteral("دفع مقسّم");

// Cash gets Payments, card and manual share CreditCard, and split gets CallSplit. Any other code
// falls through to Wallet.
AppIcons::Glyph methodGlyph(const QString& code) {
    if (code == kCash)
        return AppIcons::Payments;
    if (code == kManual || code == kCard)
        return AppIcons::CreditCard;
    if (code == kSplit)
        return AppIcons::CallSplit;
    return AppIcons::Wallet;
}

// A rounded chip with an icon and a text.
QWidget* chip(QWidget* parent, const char* name, AppIcons::Glyph glyph, QLabel*& text) {
    // The label is handed back through the reference so the caller can set its text later. The
    // icon is painted here once, in primary at 18 px.
    auto* frame = new QFrame(parent);
    frame->setObjectName(QLatin1String(name));
    frame->setProperty("paymentChip", true);
    auto* row = new QHBoxLayout(frame);
    row->setContentsMargins(12, 6, 12, 6);
    row->setSpacing(6);
    auto* icon = new QLabel(frame);
    icon->setPixmap(AppIcons::icon(glyph, AppTheme::primary, 18).pixmap(18, 18));
    row->addWidget(icon);
    text = new LeadingLabel(frame);
    text->setObjectName(QLatin1String(name) + QStringLiteral("Text"));
    row->addWidget(text);
    return frame;
}

// A label and a value at the two ends of a line.
QWidget* sumRow(QWidget* parent, const char* name, QLabel*& label, QLabel*& value) {
    // The label takes the stretch (1), which pushes the value to the trailing end. Both
    // out-parameters are filled before returning.
    auto* line = new QWidget(parent);
    line->setObjectName(QLatin1String(name));
    auto* row = new QHBoxLayout(line);
    row->setContentsMargins(0, 0, 0, 0);
    label = new LeadingLabel(line);
    label->setObjectName(QLatin1String(name) + QStringLiteral("Label"));
    row->addWidget(label, 1);
    auto* amount = new LeadingLabel(line);
    amount->setTrailing(true);
    amount->setObjectName(QLatin1String(name) + QStringLiteral("Value"));
    value = amount;
    row->addWidget(amount);
    return line;
}

TextField* numberField(QWidget* parent, const char* name) {
    auto* field = new TextField(parent);
    field->setObjectName(QLatin1String(name));
    field->edit()->setObjectName(QLatin1String(name) + QStringLiteral("Edit"));
    // This only hints at a numeric keyboard and does not limit what can be typed, so parse() must
    // still cope with any text.
    field->edit()->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    return field;
}

} // namespace

// buildCard() fills the card and column that CardScrollArea(650) provides. applyLook() runs before
// refresh(), so the first paint already has the style sheet.
PaymentScreen::PaymentScreen(AppContext& context, QWidget* parent)
    : Screen(context, parent) {
    setObjectName(QStringLiteral("paymentScreen"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    buildAppBar();
    layout->addWidget(m_appBar);

    auto* body = new CardScrollArea(650, this);
    body->setObjectName(QStringLiteral("paymentScroll"));
    buildCard(body->card(), body->column());
    layout->addWidget(body, 1);

    applyLook();
    connect(&context.theme, &AppThemeController::changed, this, &PaymentScreen::applyLook);
    refresh();
}

void PaymentScreen::buildAppBar() {
    m_appBar = new AppBar(this);
    m_back = AppBar::iconButton(m_appBar, "paymentBackButton", AppIcons::ArrowBack);
    // Going back is left to the state, which refuses it during a checkout (see keyPressEvent).
    connect(m_back, &QToolButton::clicked, this, [this] { state().cancelPayment(); });
    m_appBar->setLeading(m_back);
    m_appBar->addAction(new ThemeToggleButtons(context().theme, context().lang, m_appBar));
    m_appBar->addAction(new LangToggleButton(context().lang, m_appBar));
}

void PaymentScreen::buildCard(QFrame* card, QVBoxLayout* column) {
    card->setObjectName(QStringLiteral("paymentCard"));
    column->setSpacing(12);

    auto* chips = new QHBoxLayout;
    chips->setSpacing(8);
    m_customerChip = chip(card, "paymentCustomerChip", AppIcons::Person, m_customerText);
    chips->addWidget(m_customerChip);
    m_currencyChip = chip(card, "paymentCurrencyChip", AppIcons::Payments, m_currencyText);
    chips->addWidget(m_currencyChip);
    chips->addStretch(1);
    column->addLayout(chips);

    m_dueCaption = new LeadingLabel(card);
    m_dueCaption->setObjectName(QStringLiteral("paymentDueCaption"));
    setTextRole(m_dueCaption, "caption");
    column->addWidget(m_dueCaption);
    m_due = new LeadingLabel(card);
    m_due->setObjectName(QStringLiteral("paymentDue"));
    column->addWidget(m_due);

    m_methodCaption = new LeadingLabel(card);
    setTextRole(m_methodCaption, "title");
    column->addWidget(m_methodCaption);
    m_methodsLayout = new CenteredFlowLayout(10);
    column->addLayout(m_methodsLayout);

    m_amount = numberField(card, "paymentAmountField");
    // Only the single amount and the cash part have handlers. Editing the card part changes
    // neither the change nor the cash part.
    connect(m_amount->edit(), &QLineEdit::textChanged, this, &PaymentScreen::updateChange);
    column->addWidget(m_amount);
    m_splitFields = new QWidget(card);
    auto* splitRow = new QHBoxLayout(m_splitFields);
    splitRow->setContentsMargins(0, 0, 0, 0);
    splitRow->setSpacing(12);
    m_cash = numberField(m_splitFields, "paymentCashField");
    connect(m_cash->edit(), &QLineEdit::textChanged, this, &PaymentScreen::_syncSplit);
    splitRow->addWidget(m_cash);
    m_card = numberField(m_splitFields, "paymentCardField");
    splitRow->addWidget(m_card);
    column->addWidget(m_splitFields);

    m_taxRow = sumRow(card, "paymentTax", m_taxLabel, m_taxValue);
    column->addWidget(m_taxRow);
    m_changeRow = sumRow(card, "paymentChange", m_changeLabel, m_changeValue);
    column->addWidget(m_changeRow);
    column->addSpacing(8);
    column->addWidget(buildConfirm(card));
}

QWidget* PaymentScreen::buildConfirm(QWidget* parent) {
    // Its own content, so that the progress circle can take the icon's place.
    auto* button = new QToolButton(parent);
    m_confirm = button;
    button->setObjectName(QStringLiteral("paymentConfirmButton"));
    button->setProperty("variant", QStringLiteral("filled"));
    button->setFocusPolicy(Qt::StrongFocus);
    button->setCursor(Qt::PointingHandCursor);
    button->setFixedHeight(58);
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto* row = new QHBoxLayout(button);
    row->setContentsMargins(16, 0, 16, 0);
    row->setSpacing(10);
    row->addStretch(1);
    m_confirmIcon = new QLabel(button);
    m_confirmIcon->setPixmap(AppIcons::icon(AppIcons::Check, AppTheme::onPrimary, 22).pixmap(22, 22));
    row->addWidget(m_confirmIcon);
    m_confirmBusy = new BusyIndicator(20, 2, button);
    m_confirmBusy->setObjectName(QStringLiteral("paymentConfirmBusy"));
    m_confirmBusy->setColor(AppTheme::onPrimary);
    row->addWidget(m_confirmBusy);
    m_confirmText = new QLabel(button);
    m_confirmText->setObjectName(QStringLiteral("paymentConfirmText"));
    m_confirmText->setTextFormat(Qt::PlainText);
    row->addWidget(m_confirmText);
    row->addStretch(1);
    // These children ignore the mouse, so a click on the icon, the circle or the text reaches the
    // button.
    for (QWidget* inner : {static_cast<QWidget*>(m_confirmIcon), static_cast<QWidget*>(m_confirmBusy),
                           static_cast<QWidget*>(m_confirmText)})
        inner->setAttribute(Qt::WA_TransparentForMouseEvents);
    connect(button, &QToolButton::clicked, this, [this] { runDetached(submit()); });
    return button;
}

// %1 is the theme's chip colour and %2 is the primary colour. The disabled confirm button keeps
// the primary background and dims its labels to 70% white, so while busy it does not turn grey.
void PaymentScreen::applyLook() {
    const ThemeColors& colors = context().theme.theme().colors();
    const QString primary = AppTheme::primary.name();
    // The page keeps one text size at every window width.
    setStyleSheet(
        AppTheme::textSizes(1.0) +
        QStringLiteral("QFrame[paymentChip=\"true\"] { background: %1; border-radius: 16px; }"
                       "QLabel#paymentDue { font-size: 34px; font-weight: 700; color: %2; }"
                       "QToolButton[paymentMethod=\"true\"] { font-size: 15px; font-weight: 600; }"
                       "QLabel#paymentChangeLabel, QLabel#paymentChangeValue"
                       " { font-size: 18px; font-weight: 700; }"
                       "QToolButton#paymentConfirmButton:disabled { background: %2; border-color: %2; }"
                       "QToolButton#paymentConfirmButton QLabel"
                       " { color: white; font-size: 17px; font-weight: 600; }"
                       "QToolButton#paymentConfirmButton QLabel:disabled"
                       " { color: rgba(255, 255, 255, 0.7); }")
            .arg(colors.chip.name(), primary));
}

// For example, " 12,50 " becomes "12.50". U+0661 U+0662 becomes "12", and U+066B is read as the
// point. Whatever Decimal::parse rejects comes back as a default Decimal.
Decimal PaymentScreen::parse(const QString& text) {
    QString plain = text.trimmed();
    plain.replace(QChar(0x066B), QLatin1Char('.'));
    plain.replace(QLatin1Char(','), QLatin1Char('.'));
    for (QChar& c : plain) {
        if (c.unicode() >= 0x0660 && c.unicode() <= 0x0669)
            c = QChar(u'0' + (c.unicode() - 0x0660));
    }
    return Decimal::parse(plain).value_or(Decimal());
}

// Skips methods with an empty code, and methods equal, by PaymentMethod's ==, to one already
// taken. Split goes last, with this page's own label, and only when the config supports it and
// nothing equal to {kSplit, {}} is already in the list.
QList<PaymentMethod> PaymentScreen::methods() const {
    QList<PaymentMethod> taken;
    for (const PaymentMethod& method : state().paymentMethods()) {
        if (!method.code.isEmpty() && !taken.contains(method))
            taken.append(method);
    }
    const std::optional<PosConfig>& config = state().config();
    if (config && config->supportsSplitPayment && !taken.contains(PaymentMethod{kSplit, {}}))
        taken.append(PaymentMethod{kSplit, kSplitLabel});
    return taken;
}

// Cash and manual always get this page's translation, whatever label the server sent. Split is
// translated only when it carries this page's own label, so a split sent by the server keeps its
// label. Every other method shows its label unchanged.
QString PaymentScreen::_methodLabel(const PaymentMethod& method) const {
    if (method.code == kCash)
        return talvora::translate(QStringLiteral("نقدي"));
    if (method.code == kManual)
        return talvora::translate(QStringLiteral("بطاقة / جهاز يدوي"));
    if (method.code == kSplit && method.label == kSplitLabel)
        return talvora::translate(QStringLiteral("دفع مقسّم"));
    return method.label;
}

bool PaymentScreen::isSplit() const {
    return m_selected && m_selected->code == kSplit;
}

// Subtotal plus tax, taken from the state each time it is asked for.
Decimal PaymentScreen::due() const {
    return state().subtotal() + state().tax();
}

// For example, with 10 due and a blank field, paid is 10 and the change is 0.
Decimal PaymentScreen::paidAmount() const {
    const QString typed = m_amount->edit()->text();
    return typed.trimmed().isEmpty() ? due() : parse(typed);
}

// For example, with 12.50 due, typing 20 gives 7.50 change, while typing 5 gives 0; the change
// never goes below zero.
void PaymentScreen::updateChange() {
    const Decimal paid = paidAmount();
    const Decimal amountDue = due();
    m_changeValue->setText(state().format(paid > amountDue ? paid - amountDue : Decimal()));
}

// For example, with 30 due, a cash part of 12 gives a card part of 18, and a cash part of 40 gives
// 0. Writing the card text does not loop back here, since only the cash field is connected.
void PaymentScreen::_syncSplit() {
    const Decimal rest = due() - parse(m_cash->edit()->text());
    m_card->edit()->setText((rest.isNegative() ? Decimal() : rest).plain());
}

void PaymentScreen::buildMethodButtons(const QList<PaymentMethod>& methods) {
    // std::equal with both ranges also compares the lengths. The size check catches buttons that
    // no longer match m_shownMethods. On an unchanged list, the existing buttons stay and keep
    // their look.
    const bool same = std::equal(methods.begin(), methods.end(), m_shownMethods.begin(), m_shownMethods.end(),
                                 [](const PaymentMethod& a, const PaymentMethod& b) {
                                     return a.code == b.code && a.label == b.label;
                                 });
    if (same && m_methodButtons.size() == methods.size())
        return;
    // deleteLater keeps each old button alive until control returns to the event loop. This
    // matters when the rebuild runs from refresh() inside a button's own click, through select().
    for (IconTextButton* button : m_methodButtons) {
        m_methodsLayout->removeWidget(button);
        button->hide();
        button->deleteLater();
    }
    m_methodButtons.clear();
    m_shownMethods = methods;
    QWidget* card = m_due->parentWidget();
    for (const PaymentMethod& method : methods) {
        auto* button = new IconTextButton("outlined", card);
        button->setObjectName(QStringLiteral("paymentMethodButton"));
        button->setProperty("paymentMethod", true);
        button->setProperty("methodCode", method.code);
        button->setMinimumSize(170, 56);
        // Checked tells a screen reader which method is chosen.
        button->setCheckable(true);
        // The method is captured by value, so the button keeps working after m_shownMethods is
        // replaced.
        connect(button, &QToolButton::clicked, this, [this, method] { select(method); });
        m_methodsLayout->addWidget(button);
        m_methodButtons.append(button);
    }
    // Made after the fields, the buttons would come last in the Tab order: put them back
    // where they are seen, just before the amount.
    QList<QWidget*> order(m_methodButtons.begin(), m_methodButtons.end());
    order << m_amount->edit() << m_cash->edit() << m_card->edit() << m_confirm;
    for (qsizetype i = 1; i < order.size(); ++i)
        setTabOrder(order[i - 1], order[i]);
}

// Focus moves only when the page goes into or out of split. For example, cash to card keeps focus
// where it is, while cash to split moves it to the cash part.
void PaymentScreen::select(const PaymentMethod& method) {
    const bool wasSplit = isSplit();
    m_selected = method;
    refresh();
    // The field that the new method shows takes the keyboard.
    if (isSplit() != wasSplit)
        (isSplit() ? m_cash : m_amount)->edit()->setFocus(Qt::OtherFocusReason);
}

QWidget* PaymentScreen::initialFocus() const {
    return isSplit() ? m_cash->edit() : m_amount->edit();
}

void PaymentScreen::keyPressEvent(QKeyEvent* event) {
    // The keypad modifier is masked out, so keypad Enter counts as a plain Enter.
    const bool plain = (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
    if (plain && event->key() == Qt::Key_Escape) {
        // Refused by the state while the checkout runs.
        state().cancelPayment();
        return;
    }
    if (plain && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
        // On a button Enter presses it, as on every page (a method is chosen, not paid with
        // the old one); anywhere else it confirms.
        auto* button = qobject_cast<QAbstractButton*>(QApplication::focusWidget());
        // A focused button inside the page falls through to Screen::keyPressEvent. Focus anywhere
        // else clicks the confirm button, but only while it is enabled.
        if (!button || !isAncestorOf(button)) {
            if (m_confirm->isEnabled())
                m_confirm->click();
            return;
        }
    }
    Screen::keyPressEvent(event);
}

void PaymentScreen::refresh() {
    const AppState& s = state();
    // A running checkout is the busy state here; it disables the back button, the method buttons
    // and the confirm button.
    const bool busy = s.checkingOut();
    const std::optional<PosConfig>& config = s.config();

    m_appBar->setTitle(talvora::translate(QStringLiteral("الدفع")));
    // In right-to-left layouts the forward arrow points back.
    m_back->setIcon(
        AppIcons::icon(layoutDirection() == Qt::RightToLeft ? AppIcons::ArrowForward : AppIcons::ArrowBack,
                       AppTheme::onTitleBar, 20));
    m_back->setEnabled(!busy);
    m_back->setToolTip(talvora::translate(QStringLiteral("رجوع")));
    m_back->setAccessibleName(m_back->toolTip());

    const std::optional<Customer>& customer = s.currentTab().customer;
    m_customerChip->setVisible(customer.has_value());
    m_customerText->setText(customer ? customer->name : QString());
    m_currencyChip->setVisible(config.has_value());
    m_currencyText->setText(config ? config->currencyCode + QStringLiteral(" (") + config->currencySymbol +
                                         QStringLiteral(")")
                                   : QString());

    m_dueCaption->setText(talvora::translate(QStringLiteral("الإجمالي المستحق")));
    m_due->setText(s.format(due()));
    m_due->setAccessibleName(m_dueCaption->text());

    m_methodCaption->setText(talvora::translate(QStringLiteral("طريقة الدفع")));
    const QList<PaymentMethod> offered = methods();
    buildMethodButtons(offered);
    // The first offered method is chosen when nothing is selected yet.
    if (!m_selected && !offered.isEmpty())
        m_selected = offered.first();
    // Button i stands for offered[i]; buildMethodButtons() has just made both lists the same
    // length and order.
    for (qsizetype i = 0; i < m_methodButtons.size(); ++i) {
        IconTextButton* button = m_methodButtons.at(i);
        const PaymentMethod& method = offered.at(i);
        const bool selected = m_selected && *m_selected == method;
        // The variant and glyph are repainted only when the selection changed or no icon is set
        // yet, so an ordinary refresh does not restyle every button.
        if (button->property("variant").toString() != (selected ? "filled" : "outlined") ||
            button->icon().isNull()) {
            setButtonVariant(button, selected ? "filled" : "outlined");
            button->setGlyph(methodGlyph(method.code), selected ? AppTheme::onPrimary : AppTheme::primary,
                             22);
        }
        button->setLabel(_methodLabel(method));
        button->setChecked(selected);
        button->setEnabled(!busy);
    }

    const bool split = isSplit();
    m_amount->setVisible(!split);
    m_splitFields->setVisible(split);
    m_amount->setLabel(talvora::translate(QStringLiteral("المبلغ المدفوع")));
    m_amount->edit()->setPlaceholderText(s.total().plain());
    m_cash->setLabel(talvora::translate(QStringLiteral("المبلغ النقدي")));
    m_card->setLabel(talvora::translate(QStringLiteral("مبلغ البطاقة")));

    // The tax row needs a config with tax enabled. The value is written in every case.
    m_taxRow->setVisible(config && config->taxEnabled);
    m_taxLabel->setText(config ? config->taxName : QString());
    m_taxValue->setText(s.format(s.tax()));
    m_changeRow->setVisible(!split);
    m_changeLabel->setText(talvora::translate(QStringLiteral("الباقي")));
    updateChange();

    // Confirm also needs a selected method, so an empty method list leaves it disabled.
    m_confirm->setEnabled(!busy && m_selected.has_value());
    const QString confirmText = busy ? talvora::translate(QStringLiteral("جارٍ إتمام البيع…"))
                                     : talvora::translate(QStringLiteral("تأكيد الدفع"));
    m_confirmText->setText(confirmText);
    m_confirm->setAccessibleName(confirmText);
    m_confirmIcon->setVisible(!busy);
    m_confirmBusy->setVisible(busy);
}

// When nothing is selected, submit() falls back to the state's first method, and only shows a
// message when the state has none. The single amount, the cash part and the card part are all
// parsed and sent whatever the method; checkout gets them as paid, card, cash. The guard stops
// work on a page destroyed during the await.
QCoro::Task<> PaymentScreen::submit() {
    QPointer<PaymentScreen> guard(this);
    AppState& s = state();
    std::optional<PaymentMethod> method = m_selected;
    if (!method && !s.paymentMethods().isEmpty())
        method = s.paymentMethods().first();
    if (!method) {
        SnackBar::notify(this, talvora::translate(QStringLiteral("لا توجد طريقة دفع متاحة من الخادم.")));
        co_return;
    }
    const Decimal paid = paidAmount();
    const Decimal cash = parse(m_cash->edit()->text());
    const Decimal card = parse(m_card->edit()->text());
    const bool done = co_await s.checkout(*method, paid, card, cash);
    if (!guard)
        co_return;
    if (!done)
        showStateError(this);
}

} // namespace talvora
