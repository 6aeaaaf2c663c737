/*
 * Keeps a date and a count of microseconds since midnight, so it holds finer times than QTime's
 * milliseconds. Times come in through the constructor, now() or fromIsoText, and leave as ISO
 * text, QTime or QDateTime.
 */
#include "data/storage/local_date_time.h"

#include <QRegularExpression>

#include <chrono>

namespace talvora {

namespace {
constexpr qint64 kUsecPerSecond = 1000000;
}

// For example, 14:03:07 with 120450 µs gives (14·3600 + 3·60 + 7)·1000000 + 120450 = 50587120450.
LocalDateTime::LocalDateTime(QDate date, int hour, int minute, int second, int microsecond)
    : m_date(date)
    , m_usecOfDay((qint64(hour) * 3600 + minute * 60 + second) * kUsecPerSecond + microsecond) {}

LocalDateTime LocalDateTime::now() {
    using namespace std::chrono;
    const qint64 usec = duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
    const QDateTime local = QDateTime::fromMSecsSinceEpoch(usec / 1000, Qt::LocalTime);
    LocalDateTime result;
    result.m_date = local.date();
    // The local time only carries milliseconds, so the sub-millisecond part of the clock reading
    // is added back.
    result.m_usecOfDay = qint64(local.time().msecsSinceStartOfDay()) * 1000 + usec % 1000;
    return result;
}

std::optional<LocalDateTime> LocalDateTime::fromIsoText(const QString& text) {
    static const QRegularExpression form(
        QStringLiteral(R"(^(\d{4})-(\d{2})-(\d{2})[T ](\d{2}):(\d{2}):(\d{2})(?:\.(\d{1,6}))?\z)"));
    const auto match = form.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    const QDate date(match.captured(1).toInt(), match.captured(2).toInt(), match.captured(3).toInt());
    const int hour = match.captured(4).toInt();
    const int minute = match.captured(5).toInt();
    const int second = match.captured(6).toInt();
    // The pattern only checks the digits; this rejects dates such as 2023-02-30 and times such as
    // 25:00:00.
    if (!date.isValid() || !QTime::isValid(hour, minute, second))
        return std::nullopt;
    // The fraction is padded on the right: ".12" becomes 120000 µs, and a missing fraction pads to
    // 0.
    const int microsecond = match.captured(7).leftJustified(6, u'0').toInt();
    return LocalDateTime(date, hour, minute, second, microsecond);
}

QString LocalDateTime::toIsoText() const {
    const qint64 seconds = m_usecOfDay / kUsecPerSecond;
    const int usec = microsecond();
    QString text =
        QString::asprintf("%04d-%02d-%02dT%02d:%02d:%02d.%03d", m_date.year(), m_date.month(), m_date.day(),
                          int(seconds / 3600), int(seconds / 60 % 60), int(seconds % 60), usec / 1000);
    // With 120450 µs, the first format prints ".120" and this appends "450". With 120000 µs the
    // text stops at ".120".
    if (usec % 1000 != 0)
        text += QString::asprintf("%03d", usec % 1000);
    return text;
}

QTime LocalDateTime::time() const {
    return QTime::fromMSecsSinceStartOfDay(int(m_usecOfDay / 1000));
}

} // namespace talvora
