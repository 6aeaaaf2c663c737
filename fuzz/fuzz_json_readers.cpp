// The lenient readers and every record over arbitrary JSON. Reading must never fail inside
// an object, must fail with JsonShapeError (and nothing else) for a non-object, and the
// readers' shortcuts must agree with their definitions through the value's text.
#include "domain/models/models.h"
#include "domain/money/money_format.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string_view>

using namespace talvora;
using namespace talvora::json_read;

namespace {

// Aborting makes the fuzzer keep the input, with the named property printed first.
void check(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "property violated: %s\n", what);
        std::abort();
    }
}

// An optional sign followed by at least one digit: "-12" passes, while "+", "" and "1.0" fail.
bool isWholeNumberText(const QString& text) {
    qsizetype i = (text.startsWith(u'+') || text.startsWith(u'-')) ? 1 : 0;
    if (i == text.size())
        return false;
    for (; i < text.size(); ++i)
        if (text[i] < u'0' || text[i] > u'9')
            return false;
    return true;
}

// Each reader is compared with its definition through the value's text.
void checkValueReaders(const Json& value) {
    const QString text = textOf(value);
    check(textOf(value, QStringLiteral("fallback")) == (value.is_null() ? QStringLiteral("fallback") : text),
          "textOf fallback only for null");

    // The money reader is the decimal parse of the value's text ("0" when null).
    const Decimal money = moneyOf(value);
    // A null value reads as "0"; text that does not parse gives a default Decimal.
    const Decimal expectedMoney =
        Decimal::parse(QStringView(textOf(value, QStringLiteral("0")))).value_or(Decimal());
    check(money == expectedMoney && money.scale() == expectedMoney.scale(), "moneyOf is the parse of textOf");

    // The whole-number reader is the integer itself, else the strict parse of the text.
    qint64 expectedWhole = 0;
    // Signed integers are taken directly; unsigned numbers and other values go through their text,
    // so "42" gives 42, "4.2" gives 0, and a whole text beyond int64 gives 0.
    if (value.is_number_integer() && !value.is_number_unsigned())
        expectedWhole = value.get<std::int64_t>();
    else if (isWholeNumberText(text))
        expectedWhole = Decimal::parse(QStringView(text))->toInt64IfWhole().value_or(0);
    check(intOf(value) == expectedWhole, "intOf is the whole number of the text");

    // false is always allowed; true is allowed only for true, the number 1 or the text "true".
    const bool flag = boolOf(value);
    check(!flag || value == Json(true) || text == u"true" || (value.is_number() && value == Json(1)),
          "boolOf only for true, 1 and \"true\"");

    const Json& list = asList(value);
    check(list.is_array(), "asList gives an array");
    check(asList(Json(value)) == list, "asList of a temporary gives the same");
    bool shapeError = false;
    // asJson must throw JsonShapeError exactly when the value is not an object and copy it
    // otherwise.
    try {
        check(asJson(value) == value, "asJson copies");
    } catch (const JsonShapeError&) {
        shapeError = true;
    }
    check(shapeError == !value.is_object(), "asJson fails exactly for non-objects");
}

// Only JsonShapeError is caught; any other exception escapes and ends the run as a failure.
template <typename Record> void expectShapeError(const Json& value) {
    bool threw = false;
    try {
        (void)Record::fromJson(value);
    } catch (const JsonShapeError&) {
        threw = true;
    }
    check(threw, "a record of a non-object fails");
}

void checkRecords(const Json& value) {
    // Every record must refuse a non-object. readList is called unguarded, so it must not throw
    // here.
    if (!value.is_object()) {
        expectShapeError<Product>(value);
        expectShapeError<ProductCategory>(value);
        expectShapeError<ProductVariant>(value);
        expectShapeError<Customer>(value);
        expectShapeError<Warehouse>(value);
        expectShapeError<PosSession>(value);
        expectShapeError<PosConfig>(value);
        expectShapeError<PaymentMethod>(value);
        expectShapeError<AuthResponse>(value);
        expectShapeError<User>(value);
        expectShapeError<CheckoutResponse>(value);
        expectShapeError<Receipt>(value);
        expectShapeError<ReturnInvoice>(value);
        expectShapeError<ReturnLine>(value);
        expectShapeError<SalesReturn>(value);
        (void)readList<Product>(value);
        (void)readList<Receipt>(value);
        return;
    }
    // Inside an object nothing may throw: any exception escapes and is reported.
    const PosConfig config = PosConfig::fromJson(value);
    const Product product = Product::fromJson(value);
    (void)formatMoney(product.price, config.moneyFormat());
    (void)product.stock.plainStd();
    (void)ProductCategory::fromJson(value);
    (void)ProductVariant::fromJson(value);
    const Customer customer = Customer::fromJson(value);
    // A customer written to JSON and read back must compare equal.
    check(Customer::fromJson(customer.toJson()) == customer, "customer round trip");
    (void)Warehouse::fromJson(value);
    (void)PosSession::fromJson(value).isOpen();
    (void)PaymentMethod::fromJson(value);
    (void)AuthResponse::fromJson(value);
    (void)User::fromJson(value);
    (void)CheckoutResponse::fromJson(value);
    (void)stockOf(value);
    (void)outOfStockOf(value, product.stock);
    (void)categoryOf(value);
    (void)_firstText(value);

    const Receipt receipt = Receipt::fromJson(value);
    (void)receipt.number();
    (void)receipt.dateTime();
    (void)receipt.invoiceNumber();
    (void)receipt.serial();
    (void)receipt.taxNumber();
    (void)receipt.paymentMethod();
    // Every item a receipt returns must be an object, whatever the input array held.
    for (const Json& item : receipt.items())
        check(item.is_object(), "receipt items are objects");
    const ReturnInvoice invoice = ReturnInvoice::fromJson(value);
    (void)invoice.invoiceId();
    (void)invoice.total();
    for (const ReturnLine& line : invoice.items()) {
        (void)line.unitPrice();
        (void)line.returnable();
        (void)line.invoiceItemId();
    }
    (void)ReturnLine::fromJson(value).sold();
    (void)SalesReturn::fromJson(value).refundAmount();
    (void)dumpJson(receipt.json);
}

// Every node is checked, then its children (array elements or object values), down to depth levels
// below it.
void visit(const Json& value, int depth) {
    checkValueReaders(value);
    checkRecords(value);
    if (depth == 0 || !value.is_structured())
        return;
    for (const Json& child : value)
        visit(child, depth - 1);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Input that is not valid JSON is skipped without any check.
    const auto value = parseJson(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!value)
        return 0;
    // Checks the root and three levels beneath it.
    visit(*value, 3);
    return 0;
}
