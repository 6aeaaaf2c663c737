/*
 * Shows the state's last receipt in a stack of two pages: page 0 is a centred message when there
 * is no receipt, page 1 an app bar over a scrolling card with header lines, a ReceiptBody, an
 * offline notice and the Print and New sale buttons. refresh() sets every text again from the
 * state and config each time it runs, so a language switch updates them. The body widget is
 * rebuilt only when a key made of the receipt JSON, the language and the tax settings changes.
 * Print hands a copy of the receipt to a detached coroutine.
 */
#include "ui/screens/receipt/receipt_screen.h"

#include "data/async/detached.h"
#include "domain/models/json_readers.h"
#include "state/app_state.h"
#include "ui/screens/receipt/print_receipt.h"
#include "ui/screens/receipt/receipt_body.h"
#include "ui/theme/app_icons.h"
#include "ui/theme/app_theme.h"
#include "ui/widgets/app_bar.h"
#include "ui/widgets/card_scroll_area.h"
#include "ui/widgets/icon_text_button.h"
#include "ui/widgets/lang_toggle_button.h"
#include "ui/widgets/leading_label.h"
#include "ui/widgets/snack_bar.h"
#include "ui/widgets/theme_toggle_buttons.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace talvora {

namespace {

// The colour of the success check mark at the top of the card.
const QColor kSuccess{0xFF1F8A45};

// Plain text format, so receipt values that look like markup show literally; word wrap lets long
// names break inside the card.
QLabel* centred(QWidget* parent, const char* name, const char* role = nullptr) {
    auto* label = new QLabel(parent);
    label->setObjectName(QLatin1String(name));
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    if (role)
        setTextRole(label, role);
    return label;
}

IconTextButton* bigButton(const char* variant, const char* name, QWidget* parent) {
    auto* button = new IconTextButton(variant, parent);
    button->setObjectName(QLatin1String(name));
    button->setFixedHeight(72);
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // A pixel font size through the style sheet, so these buttons keep their size whatever text
    // role the page uses.
    button->setStyleSheet(QStringLiteral("QToolButton { font-size: 22px; font-weight: 700; }"));
    return button;
}

} // namespace

ReceiptScreen::ReceiptScreen(AppContext& context, QWidget* parent)
    : Screen(context, parent) {
    setObjectName(QStringLiteral("receiptScreen"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_pages = new QStackedWidget(this);
    layout->addWidget(m_pages);

    // The message is page 0 and the receipt page page 1; refresh relies on that order when it
    // calls setCurrentIndex(1).
    m_unavailable = centred(m_pages, "receiptUnavailable", "title");
    m_pages->addWidget(m_unavailable);

    auto* page = new QWidget(m_pages);
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_appBar = new AppBar(page);
    m_appBar->addAction(new ThemeToggleButtons(context.theme, context.lang, m_appBar));
    m_appBar->addAction(new LangToggleButton(context.lang, m_appBar));
    column->addWidget(m_appBar);
    auto* body = new CardScrollArea(720, page);
    body->setObjectName(QStringLiteral("receiptScroll"));
    buildCard(body->card(), body->column());
    column->addWidget(body, 1);
    m_pages->addWidget(page);
    // Fills every label before the page is first shown.
    refresh();
    // A sale booked without its full receipt says so once the page is up.
    if (state().error())
        QMetaObject::invokeMethod(
            this, [this] { showStateError(this); }, Qt::QueuedConnection);
}

void ReceiptScreen::buildCard(QFrame* card, QVBoxLayout* column) {
    card->setObjectName(QStringLiteral("receiptCard"));
    column->setSpacing(4);

    auto* mark = new QLabel(card);
    mark->setObjectName(QStringLiteral("receiptSuccessMark"));
    mark->setAlignment(Qt::AlignCenter);
    mark->setPixmap(AppIcons::icon(AppIcons::CheckCircle, kSuccess, 64).pixmap(64, 64));
    column->addWidget(mark);
    m_business = centred(card, "receiptBusinessName", "headline");
    column->addWidget(m_business);
    m_number = centred(card, "receiptNumber", "title");
    column->addWidget(m_number);
    m_taxNumber = centred(card, "receiptTaxNumber");
    column->addWidget(m_taxNumber);
    m_serial = centred(card, "receiptSerial");
    column->addWidget(m_serial);
    m_invoice = centred(card, "receiptInvoiceNumber");
    column->addWidget(m_invoice);
    m_dateTime = centred(card, "receiptDateTime", "caption");
    column->addWidget(m_dateTime);
    column->addWidget(ReceiptBody::divider(card));
    // An empty layout between the header lines and the offline notice; refresh puts the
    // ReceiptBody into it, so the body keeps that place when rebuilt.
    m_bodySlot = new QVBoxLayout;
    m_bodySlot->setContentsMargins(0, 0, 0, 0);
    column->addLayout(m_bodySlot);

    m_offline = new QWidget(card);
    m_offline->setObjectName(QStringLiteral("receiptOfflineNotice"));
    auto* offlineRow = new QHBoxLayout(m_offline);
    offlineRow->setContentsMargins(0, 16, 0, 0);
    offlineRow->setSpacing(8);
    auto* cloud = new QLabel(m_offline);
    cloud->setPixmap(AppIcons::icon(AppIcons::CloudOff, AppTheme::outline, 20).pixmap(20, 20));
    offlineRow->addWidget(cloud, 0, Qt::AlignTop);
    m_offlineText = new LeadingLabel(m_offline);
    m_offlineText->setObjectName(QStringLiteral("receiptOfflineText"));
    m_offlineText->setWordWrap(true);
    offlineRow->addWidget(m_offlineText, 1);
    column->addWidget(m_offline);

    column->addSpacing(16);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(16);
    m_print = bigButton("outlined", "receiptPrintButton", card);
    m_print->setGlyph(AppIcons::Print, AppTheme::primary, 26);
    connect(m_print, &QToolButton::clicked, this, &ReceiptScreen::print);
    buttons->addWidget(m_print, 1);
    m_newSale = bigButton("filled", "receiptNewSaleButton", card);
    m_newSale->setGlyph(AppIcons::ShoppingCart, AppTheme::onPrimary, 26);
    connect(m_newSale, &QToolButton::clicked, this, [this] { state().newSale(); });
    buttons->addWidget(m_newSale, 1);
    column->addLayout(buttons);
}

QWidget* ReceiptScreen::initialFocus() const {
    // Print takes focus only when there is a receipt; on the message page no widget is asked to
    // take it.
    return state().lastReceipt() ? m_print : nullptr;
}

void ReceiptScreen::print() {
    const std::optional<Receipt>& receipt = state().lastReceipt();
    // With no receipt the button does nothing.
    if (!receipt)
        return;
    // Receipt is taken by value, so the coroutine prints its own copy even if the state's last
    // receipt changes while it waits.
    runDetached(printReceiptWithFeedback(this, state().printerService(), *receipt));
}

void ReceiptScreen::refresh() {
    const AppState& s = state();
    const std::optional<Receipt>& receipt = s.lastReceipt();
    // Set on every refresh, even with a receipt, so the message is already in the current language
    // whenever it is shown.
    m_unavailable->setText(talvora::translate(QStringLiteral("بيانات الإيصال غير متوفرة.")));
    if (!receipt) {
        m_pages->setCurrentWidget(m_unavailable);
        return;
    }
    m_pages->setCurrentIndex(1);
    const Json& json = receipt->json;
    const std::optional<PosConfig>& config = s.config();

    m_appBar->setTitle(talvora::translate(QStringLiteral("تمت عملية البيع بنجاح")));
    // The business name comes from the receipt, with the config's tenant name, or an empty string
    // without a config, as the fallback.
    m_business->setText(json_read::textOf(json_read::given(json, {"tenant_name", "business_name"}),
                                          config ? config->tenantName : QString()));
    m_number->setText(talvora::translate(QStringLiteral("إيصال {0}"), {receipt->number()}));
    const QString taxNumber = receipt->taxNumber();
    // Each optional header line is hidden when its value is empty; its text is still set so it is
    // ready if a later refresh shows it.
    m_taxNumber->setVisible(!taxNumber.isEmpty());
    m_taxNumber->setText(talvora::translate(QStringLiteral("الرقم الضريبي: {0}"), {taxNumber}));
    const QString serial = receipt->serial();
    m_serial->setVisible(!serial.isEmpty());
    m_serial->setText(QStringLiteral("SN: ") + serial);
    const QString invoice = receipt->invoiceNumber();
    m_invoice->setVisible(!invoice.isEmpty());
    m_invoice->setText(talvora::translate(QStringLiteral("فاتورة: {0}"), {invoice}));
    m_dateTime->setText(receipt->dateTime());

    // For example the same receipt after switching to English gets "|en|" in place of "|ar|", so
    // the key differs and the body is rebuilt with English labels; a change of tax name or tax
    // switch does the same.
    QByteArray key = dumpJson(json);
    key += context().lang.isArabic() ? "|ar|" : "|en|";
    if (config)
        key += (config->taxEnabled ? "tax|" : "notax|") + config->taxName.toUtf8();
    // The first refresh always builds, as m_bodyKey starts empty and m_body null.
    if (key != m_bodyKey || !m_body) {
        // Deleting the old body also takes it out of the slot, so the slot holds only the new one;
        // delete on null does nothing.
        delete m_body;
        m_body = new ReceiptBody(*receipt, config, this);
        m_bodySlot->addWidget(m_body);
        m_bodyKey = key;
    }

    // Only a real JSON true: a text "true" from elsewhere is no offline sale of this device.
    const Json& offline = json_read::given(json, {"offline"});
    m_offline->setVisible(offline.is_boolean() && offline.get<bool>());
    m_offlineText->setText(talvora::translate(
        QStringLiteral("إيصال مؤقت: البيع محفوظ على الجهاز وسيُرسل إلى الخادم عند عودة الاتصال.")));
    m_print->setLabel(talvora::translate(QStringLiteral("طباعة")));
    m_newSale->setLabel(talvora::translate(QStringLiteral("بيع جديد")));
}

} // namespace talvora
