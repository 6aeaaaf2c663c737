#pragma once

#include <QString>

namespace talvora {

// Every request path of the server, relative to its address. Every path begins and ends
// with "/".
namespace ApiEndpoints {

QString login();
QString config();
// The session list (GET) and the opening of a session (POST).
QString sessions();
QString warehouses();
QString categories();
// The product list that maps products to their categories.
QString products();
QString barcode();
QString searchCustomers();
QString quickAddCustomer();
QString lookupReturn();
// The creation of a sales return (POST).
QString returns();

QString session(qint64 id);
QString sessionInvoices(qint64 id);
QString catalog(qint64 id);
QString checkout(qint64 id);
QString closeSession(qint64 id);
QString variants(qint64 productId);
// The number is percent-encoded as a URI component, so "/" or "?" in it cannot change the path.
QString receipt(const QString& number);

// Every character but the ASCII letters, the digits and - _ . ! ~ * ' ( ) as UTF-8 %XX.
QString encodeUriComponent(const QString& text);

} // namespace ApiEndpoints

} // namespace talvora
