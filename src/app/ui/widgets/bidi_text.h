#pragma once

#include <QString>
#include <QStringList>

namespace talvora {

// Wraps a data fragment (a name, an amount with its symbol, a date) in Unicode
// first-strong isolates (U+2068 ... U+2069) so that, put into a sentence or joined with
// other fragments, it keeps its own order: an Arabic name beside Latin digits is not
// reordered across its neighbours. An empty fragment stays empty.
QString isolate(const QString& fragment);

// Data fragments joined by `separator` into one line, each isolated, read in the
// interface's direction: a line of isolates alone has no direction of its own, so it
// starts with a right-to-left mark (U+200F) in Arabic and a left-to-right mark (U+200E)
// in English. The first fragment is at the leading side.
QString joinIsolated(const QStringList& fragments, const QString& separator);

} // namespace talvora
