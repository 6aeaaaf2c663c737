/*
 * Lays out a receipt's item lines and totals as one column of rows read from the receipt's JSON.
 * The constructor adds each item, a divider, the discount rows only when a discount is non-zero,
 * the subtotal, the tax row when tax is on or the config is unknown, total, paid, change, the
 * payment method when there is one, and two fixed closing lines. Every row is its own widget with
 * an object name, and its look comes from the property-based rules in the constructor's style
 * sheet.
 */
#include "ui/screens/receipt/receipt_body.h"

#include "domain/i18n/app_lang.h"
#include "domain/models/json_readers.h"
#include "ui/widgets/leading_label.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace talvora {

using json_read::given;
using json_read::textOf;

namespace {

QString textAt(const Json& object, std::initializer_list<std::string_view> keys) {
    return textOf(given(object, keys));
}

// The receiptValue property picks one of the constructor's style rules: "plain" for 15 pixel
// values, "bold" for the 20 pixel total.
LeadingLabel* valueLabel(const QString& text, const char* look, QWidget* parent) {
    auto* label = new LeadingLabel(text, parent);
    label->setTrailing(true);
    label->setProperty("receiptValue", QString::fromLatin1(look));
    return label;
}

} // namespace

ReceiptBody::ReceiptBody(const Receipt& receipt, const std::optional<PosConfig>& config, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("receiptBody"));
    // Sizes in pixels, as the receipt is laid out; the page's text scale leaves them be.
    setStyleSheet(QStringLiteral(
        "QLabel[receiptValue=\"plain\"] { font-size: 15px; font-weight: 600; }"
        "QLabel[receiptValue=\"bold\"] { font-size: 20px; font-weight: 700; }"
        "QLabel[receiptLabel=\"bold\"] { font-weight: 700; }"
        "QLabel#receiptItemOriginalPrice { font-size: 12px; text-decoration: line-through; }"));
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(0, 0, 0, 0);
    // No spacing between rows: each row gives itself 5 pixels above and below instead.
    m_column->setSpacing(0);

    const Json& json = receipt.json;
    for (const Json& item : receipt.items())
        addItem(item);
    addDivider();

    const Json& itemsDiscount = given(json, {"items_discount_total"});
    const Json& invoiceDiscount = given(json, {"invoice_discount"});
    // The before-discount line appears only when at least one discount reads as a non-zero number;
    // a zero, empty or missing discount hides its own row too.
    if (_hasValue(itemsDiscount) || _hasValue(invoiceDiscount)) {
        _row("receiptBeforeDiscountRow", talvora::translate(QStringLiteral("المجموع قبل الخصم")),
             textAt(json, {"subtotal_before_discounts"}));
        if (_hasValue(itemsDiscount))
            _row("receiptItemsDiscountRow", talvora::translate(QStringLiteral("خصم المنتجات")),
                 QStringLiteral("-") + textOf(itemsDiscount));
        if (_hasValue(invoiceDiscount))
            _row("receiptInvoiceDiscountRow", talvora::translate(QStringLiteral("خصم الفاتورة")),
                 QStringLiteral("-") + textOf(invoiceDiscount));
    }
    _row("receiptSubtotalRow", talvora::translate(QStringLiteral("المجموع الفرعي")),
         textAt(json, {"subtotal"}));
    // With no config the tax row is always shown; with a config only when tax is enabled.
    if (!config || config->taxEnabled) {
        const Json& taxName = given(json, {"tax_name"});
        // The receipt's own tax name wins; otherwise the config's (present here only with tax
        // enabled); with neither, a translated generic word.
        const QString label = !taxName.is_null() ? textOf(taxName)
                              : config           ? config->taxName
                                                 : talvora::translate(QStringLiteral("الضريبة"));
        _row("receiptTaxRow", label, textAt(json, {"tax_amount", "tax"}));
    }
    _row("receiptTotalRow", talvora::translate(QStringLiteral("الإجمالي")),
         textAt(json, {"total_amount", "total"}), true);
    _row("receiptPaidRow", talvora::translate(QStringLiteral("المدفوع")), textAt(json, {"paid_amount"}));
    _row("receiptChangeRow", talvora::translate(QStringLiteral("الباقي")), textAt(json, {"change_amount"}));
    // The payment method row and the divider above it are both skipped when the receipt has no
    // method.
    if (const QString method = receipt.paymentMethod(); !method.isEmpty()) {
        addDivider();
        _row("receiptPaymentMethodRow", talvora::translate(QStringLiteral("طريقة الدفع")), method);
    }
    addDivider();
    // The closing lines read the same in both languages.
    auto* thanks = new QLabel(QStringLiteral("Thank you for your business"), this);
    thanks->setObjectName(QStringLiteral("receiptThanks"));
    thanks->setProperty("receiptLabel", QStringLiteral("bold"));
    thanks->setAlignment(Qt::AlignCenter);
    m_column->addWidget(thanks);
    auto* keep = new QLabel(QStringLiteral("Please keep this receipt"), this);
    keep->setObjectName(QStringLiteral("receiptKeep"));
    keep->setAlignment(Qt::AlignCenter);
    m_column->addWidget(keep);
}

bool ReceiptBody::_hasValue(const Json& value) {
    // Text is trimmed before parsing: " 0.00 " parses to zero and gives false, "5" gives true, and
    // text that does not parse gives false.
    const std::optional<Decimal> number = Decimal::parse(textOf(value).trimmed());
    return number && !number->isZero();
}

void ReceiptBody::addItem(const Json& item) {
    auto* line = new QWidget(this);
    line->setObjectName(QStringLiteral("receiptItem"));
    auto* row = new QHBoxLayout(line);
    row->setContentsMargins(0, 5, 0, 5);
    row->setSpacing(0);
    auto* name = new LeadingLabel(textAt(item, {"product_name", "name"}), line);
    name->setObjectName(QStringLiteral("receiptItemName"));
    name->setWordWrap(true);
    row->addWidget(name, 1);
    const Json& original = given(item, {"original_unit_price"});
    // The struck-through original price shows only when the line has a non-zero discount and an
    // original unit price that is not null.
    if (_hasValue(given(item, {"discount_total"})) && !original.is_null()) {
        auto* was = new LeadingLabel(textOf(original), line);
        was->setObjectName(QStringLiteral("receiptItemOriginalPrice"));
        row->addWidget(was);
        row->addSpacing(8);
    }
    // Reads as quantity, a multiplication sign, then unit price, for example "2 × 5.00".
    auto* quantity = new LeadingLabel(
        textAt(item, {"quantity"}) + QStringLiteral(" × ") + textAt(item, {"unit_price", "price"}), line);
    quantity->setObjectName(QStringLiteral("receiptItemQuantity"));
    row->addWidget(quantity);
    row->addSpacing(16);
    auto* total = valueLabel(textAt(item, {"line_total", "total"}), "plain", line);
    total->setObjectName(QStringLiteral("receiptItemTotal"));
    row->addWidget(total);
    m_column->addWidget(line);
}

void ReceiptBody::_row(const char* name, const QString& label, const QString& value, bool bold) {
    auto* line = new QWidget(this);
    line->setObjectName(QString::fromLatin1(name));
    auto* row = new QHBoxLayout(line);
    row->setContentsMargins(0, 5, 0, 5);
    auto* caption = new LeadingLabel(label, line);
    caption->setObjectName(QStringLiteral("rowLabel"));
    if (bold)
        caption->setProperty("receiptLabel", QStringLiteral("bold"));
    row->addWidget(caption, 1);
    auto* amount = valueLabel(value, bold ? "bold" : "plain", line);
    amount->setObjectName(QStringLiteral("rowValue"));
    // The value label is announced with its row's caption, so a screen reader says which amount it
    // is.
    amount->setAccessibleName(label);
    row->addWidget(amount);
    m_column->addWidget(line);
}

void ReceiptBody::addDivider() {
    m_column->addWidget(divider(this));
}

// Static so the receipt page can put the same line between its header and this body.
QWidget* ReceiptBody::divider(QWidget* parent) {
    auto* band = new QWidget(parent);
    band->setFixedHeight(30);
    auto* layout = new QVBoxLayout(band);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* line = new QFrame(band);
    line->setFixedHeight(1);
    // Half-tone grey reads as a quiet line on both themes.
    line->setStyleSheet(QStringLiteral("background: rgba(128, 128, 128, 0.35);"));
    // The 1 pixel line is centred in the 30 pixel band, leaving space above and below it.
    layout->addWidget(line, 0, Qt::AlignVCenter);
    return band;
}

} // namespace talvora
