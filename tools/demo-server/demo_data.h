#pragma once

namespace talvora::demo {

class Database;

// Fills an empty database with the demo tenant: two warehouses, a category tree,
// `productCount` products (some with variants, some out of stock, some on
// promotion, about a third with an image) and customers. The same count always
// gives the same data.
void seedDemoData(Database& db, int productCount);

} // namespace talvora::demo
