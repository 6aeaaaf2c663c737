#pragma once

#include <QDate>
#include <QDialog>

class QCalendarWidget;
class QPushButton;

namespace talvora {

// A calendar to pick one day between `earliest` and `latest`; no other day can be chosen.
// Arrow keys move the day, Enter (or the emphasised button, or a double click) picks it,
// Escape cancels. Texts arrive translated.
class DatePickerDialog final : public QDialog {
    Q_OBJECT
public:
    DatePickerDialog(const QString& title, QDate selected, QDate earliest, QDate latest,
                     const QString& cancelLabel, const QString& okLabel, QWidget* parent = nullptr);

    QDate selectedDate() const;
    QCalendarWidget* calendar() const { return m_calendar; }

private:
    QCalendarWidget* m_calendar;
};

} // namespace talvora
