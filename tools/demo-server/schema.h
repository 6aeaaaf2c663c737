#pragma once

namespace talvora::demo {

class Database;

// Creates the tables on first use. Amounts and quantities are stored as exact
// decimal texts, never as floating point.
void ensureSchema(Database& db);

} // namespace talvora::demo
