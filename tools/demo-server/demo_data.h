#pragma once

#include <QString>

namespace talvora::demo {

class Database;

// Fills an empty database with the demo tenant: two warehouses, a category tree,
// `productCount` products (some with variants, some out of stock, some on
// promotion, about a third with an image) and customers. The same count always
// gives the same data.
void seedDemoData(Database& db, int productCount);

// The barcode of demo product `serial`: EAN-13 with the Saudi GS1 prefix 628, the serial
// in nine digits and a valid check digit.
QString ean13(qint64 serial);

} // namespace talvora::demo
