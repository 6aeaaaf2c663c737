#pragma once

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QTime>

#include <optional>

namespace talvora {

// A local date and time to the microsecond, without zone (QDateTime stops at milliseconds).
class LocalDateTime {
public:
    LocalDateTime() = default;
    // microsecond: 0 to 999999 within the second.
    LocalDateTime(QDate date, int hour, int minute, int second, int microsecond);

    static LocalDateTime now();
    // "yyyy-MM-ddTHH:mm:ss" with an optional fraction of one to six digits ("T" or a blank).
    static std::optional<LocalDateTime> fromIsoText(const QString& text);

    // ISO 8601 without zone: milliseconds always, three more digits only when the
    // microseconds are not zero ("2024-01-09T14:03:07.120" or "...07.120450").
    QString toIsoText() const;

    bool isValid() const { return m_date.isValid(); }
    QDate date() const { return m_date; }
    QTime time() const; // to the millisecond
    int microsecond() const { return int(m_usecOfDay % 1000000); }
    QDateTime toDateTime() const { return QDateTime(m_date, time(), Qt::LocalTime); }

    friend bool operator==(const LocalDateTime&, const LocalDateTime&) = default;

private:
    QDate m_date;
    qint64 m_usecOfDay = 0;
};

} // namespace talvora
