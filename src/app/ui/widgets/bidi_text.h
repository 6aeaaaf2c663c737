#pragma once

#include <QString>

namespace talvora {

// Wraps a data fragment (a name, an amount with its symbol, a date) in Unicode
// first-strong isolates (U+2068 ... U+2069) so that, put into a sentence or joined with
// other fragments, it keeps its own order: an Arabic name beside Latin digits is not
// reordered across its neighbours. An empty fragment stays empty.
QString isolate(const QString& fragment);

} // namespace talvora
