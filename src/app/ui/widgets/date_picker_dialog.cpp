/*
 * Builds a modal dialog around a QCalendarWidget that is limited to a date range. Accepting, by
 * the OK button or by activating a day, leaves the chosen day readable through selectedDate().
 */
#include "ui/widgets/date_picker_dialog.h"

#include "ui/theme/app_theme.h"
#include "ui/widgets/leading_label.h"

#include <QCalendarWidget>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QVBoxLayout>

namespace talvora {

DatePickerDialog::DatePickerDialog(const QString& title, QDate selected, QDate earliest, QDate latest,
                                   const QString& cancelLabel, const QString& okLabel, QWidget* parent)
    : QDialog(parent) {
    setObjectName(QStringLiteral("datePickerDialog"));
    setWindowTitle(title);
    setModal(true);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 16);
    column->setSpacing(14);
    auto* heading = new LeadingLabel(title, this);
    setTextRole(heading, "title");
    column->addWidget(heading);

    m_calendar = new QCalendarWidget(this);
    m_calendar->setObjectName(QStringLiteral("datePickerCalendar"));
    // The range is set before the selection, so the selected date is applied inside the limits.
    m_calendar->setDateRange(earliest, latest);
    m_calendar->setSelectedDate(selected);
    m_calendar->setGridVisible(false);
    // Hides the week-number column.
    m_calendar->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    m_calendar->setAccessibleName(title);
    // Enter on a day, or a double click, picks it.
    connect(m_calendar, &QCalendarWidget::activated, this, &QDialog::accept);
    column->addWidget(m_calendar);

    auto* buttons = new QDialogButtonBox(this);
    QPushButton* cancel = buttons->addButton(cancelLabel, QDialogButtonBox::RejectRole);
    cancel->setObjectName(QStringLiteral("datePickerCancel"));
    setButtonVariant(cancel, "text");
    QPushButton* ok = buttons->addButton(okLabel, QDialogButtonBox::AcceptRole);
    ok->setObjectName(QStringLiteral("datePickerOk"));
    setButtonVariant(ok, "filled");
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    column->addWidget(buttons);
    setAccessibleName(title);
    // Focus starts on the calendar so the arrow keys move the day at once.
    m_calendar->setFocus();
}

QDate DatePickerDialog::selectedDate() const {
    // Read after the dialog finishes; the result code tells whether this day was picked or the
    // dialog was cancelled.
    return m_calendar->selectedDate();
}

} // namespace talvora
