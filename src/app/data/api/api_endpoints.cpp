/*
 * Builds the server's request paths as text relative to its address. The fixed endpoints return
 * constant paths. The per-session ones build on session(id), which builds on sessions(), so each
 * adds its own suffix after the id and its slash. receipt() percent-encodes the receipt number so
 * that it stays a single path segment.
 */
#include "data/api/api_endpoints.h"

#include <QUrl>

namespace talvora::ApiEndpoints {

QString login() {
    return QStringLiteral("/api/accounts/auth/login/");
}

QString config() {
    return QStringLiteral("/api/sales/pos/config/");
}

QString sessions() {
    return QStringLiteral("/api/sales/pos/sessions/");
}

QString warehouses() {
    return QStringLiteral("/api/inventory/warehouses/");
}

QString categories() {
    return QStringLiteral("/api/inventory/categories/");
}

QString products() {
    return QStringLiteral("/api/inventory/products/");
}

QString barcode() {
    return QStringLiteral("/api/barcode/lookup/lookup/");
}

QString searchCustomers() {
    return QStringLiteral("/api/customers/customers/search/");
}

QString quickAddCustomer() {
    return QStringLiteral("/api/sales/pos/customers/quick/");
}

QString lookupReturn() {
    return QStringLiteral("/api/sales/pos/returns/lookup/");
}

QString returns() {
    return QStringLiteral("/api/sales/pos/returns/");
}

// For id 42 this gives "/api/sales/pos/sessions/42/", and checkout(42) then gives
// "/api/sales/pos/sessions/42/checkout/".
QString session(qint64 id) {
    return sessions() + QString::number(id) + QLatin1Char('/');
}

QString sessionInvoices(qint64 id) {
    return session(id) + QStringLiteral("invoices/");
}

QString catalog(qint64 id) {
    return session(id) + QStringLiteral("catalog/");
}

QString checkout(qint64 id) {
    return session(id) + QStringLiteral("checkout/");
}

QString closeSession(qint64 id) {
    return session(id) + QStringLiteral("close/");
}

// arg() writes the id in decimal: 7 gives "/api/sales/pos/products/7/variants/".
QString variants(qint64 productId) {
    return QStringLiteral("/api/sales/pos/products/%1/variants/").arg(productId);
}

// A number "A/1" becomes "A%2F1", so the slash cannot start another segment.
QString receipt(const QString& number) {
    return QStringLiteral("/api/sales/pos/receipts/") + encodeUriComponent(number) + QLatin1Char('/');
}

QString encodeUriComponent(const QString& text) {
    // toPercentEncoding keeps the letters, digits and "-._~"; the rest of the unreserved
    // marks of a URI component are kept by naming them.
    return QString::fromLatin1(QUrl::toPercentEncoding(text, QByteArrayLiteral("!*'()")));
}

} // namespace talvora::ApiEndpoints
