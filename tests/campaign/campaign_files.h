#pragma once

// The files the kill campaign's cashier leaves in its folder, read back by the campaign.
//
//   products.txt  the two products every sale is made of: "<a> <b>"
//   catalog.txt   for the window cashier, written by the campaign: one line per product,
//                 "<id> <barcode> <name>", what a cashier knows of the goods
//   intent.log    one line per sale the cashier set out to make, written before its first
//                 payment attempt: "<n> <quantity of a> <quantity of b>"
//   journal.log   one line per sale the till reported recorded:
//                 "<n> <quantity of a> <quantity of b> online|offline <receipt number>"
//   events.log    what happened, one line each, "<life> " followed by
//                   "phase start-up" | "phase ringing-up <n>" | "phase paying <n>" |
//                   "phase receipt <n>" | "phase between": where a kill would land now;
//                   "fault <kind> <n>": the fault switched on for sale n;
//                   "retry <n> <message>": the till refused, the cashier pays again;
//                   "resumed <n>": a restart brought back unfinished sale n, paid again;
//                   "abandoned <n>": a restart brought nothing back of unfinished sale n;
//                   "resurrected|stray <n or -1> <fingerprint> tab <id>": a restored sale
//                   that was already recorded, or that is no unfinished sale at all
//   till/         the till's database, kept across every life (the window cashier's
//                 program keeps its own under home/, in its XDG data folder)
//
// intent.log and journal.log are synced to disk line by line before the cashier goes on.

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace talvora::campaign {

inline const QString kProducts = QStringLiteral("products.txt");
inline const QString kIntent = QStringLiteral("intent.log");
inline const QString kJournal = QStringLiteral("journal.log");
inline const QString kEvents = QStringLiteral("events.log");
inline const QString kTillDatabase = QStringLiteral("till/offline_pos.db");

// A sale's identity in the server's ledger: how many units of each of the two products it
// holds. No two sales of a campaign share one, so a fingerprint booked twice is one sale
// booked twice.
struct Fingerprint {
    qint64 a = 0;
    qint64 b = 0;

    friend bool operator==(const Fingerprint&, const Fingerprint&) = default;
    friend auto operator<=>(const Fingerprint&, const Fingerprint&) = default;
    QString text() const { return QStringLiteral("%1x%2").arg(a).arg(b); }
};

// Sale n of the campaign. Both quantities are at least 1, and the second falls within each
// run of sales with the same first one, so a sale stored half built (the first product
// added, the second not yet, or not all of it) can never pass for an earlier sale.
inline Fingerprint fingerprintOf(qint64 n) {
    constexpr qint64 kRow = 39;
    return {n / kRow + 1, kRow - n % kRow};
}

// The cashier's lines, read back with saleOf: the intent "<n> <a> <b>", written before sale
// n is rung up, and the journal "<n> <a> <b> online|offline <receipt>", written once the
// cashier is told it is recorded.
inline QString intentLine(qint64 n) {
    const Fingerprint fp = fingerprintOf(n);
    return QStringLiteral("%1 %2 %3").arg(n).arg(fp.a).arg(fp.b);
}

inline QString journalLine(qint64 n, bool offline, const QString& receipt) {
    return intentLine(n) + (offline ? QStringLiteral(" offline ") : QStringLiteral(" online ")) + receipt;
}

// Appends one line; `durable` also waits until it is on disk.
inline bool appendLine(const QString& path, const QString& line, bool durable) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
        return false;
    const QByteArray bytes = line.toUtf8() + '\n';
    if (file.write(bytes) != bytes.size() || !file.flush())
        return false;
#ifdef Q_OS_UNIX
    if (durable && ::fsync(file.handle()) != 0)
        return false;
#endif
    return true;
}

// The lines of a file split into words; a missing file has none.
inline QList<QStringList> readWords(const QString& path) {
    QList<QStringList> lines;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return lines;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (!line.isEmpty())
            lines.append(line.split(QLatin1Char(' '), Qt::SkipEmptyParts));
    }
    return lines;
}

// "<n> <a> <b> ...": the sale number and its fingerprint, or none for a malformed line.
inline std::optional<std::pair<qint64, Fingerprint>> saleOf(const QStringList& words) {
    if (words.size() < 3)
        return std::nullopt;
    bool ok[3] = {};
    const qint64 n = words[0].toLongLong(&ok[0]);
    const Fingerprint fp{words[1].toLongLong(&ok[1]), words[2].toLongLong(&ok[2])};
    if (!ok[0] || !ok[1] || !ok[2])
        return std::nullopt;
    return std::pair{n, fp};
}

} // namespace talvora::campaign
