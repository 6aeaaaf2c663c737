#pragma once

#include "domain/models/models.h"
#include "ui/shell/screen.h"

#include <QByteArray>
#include <QCoroTask>
#include <QDateTime>

#include <optional>
#include <vector>

class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QScrollArea;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;

namespace talvora {

class AppBar;
class BusyIndicator;
class ClampedLabel;
class IconTextButton;
class LeadingLabel;
class TextField;

// The returns page: an invoice looked up by receipt or invoice number, a return quantity
// for some of its lines, the refund method, date and notes, and the return booked on the
// server. The request carries line ids and quantities only; the server says what it refunds.
//
// The idempotency key belongs to the return, not to the attempt: it is made when a return is
// first sent and goes with every retry of the same return whose outcome is unknown (no
// answer, a 5xx, an answer that could not be read). Only the server's refusal or a change of
// the return itself gives the next attempt a new key, so a refund is never booked twice.
class ReturnsScreen final : public Screen {
    Q_OBJECT
public:
    static constexpr int kSideBySideFrom = 900;
    static constexpr int kFormWidth = 360;
    static constexpr int kQuantityWidth = 110;
    // The earliest return date the picker offers; the latest is today.
    static QDate earliestReturnDate() { return {2020, 1, 1}; }

    explicit ReturnsScreen(AppContext& context, QWidget* parent = nullptr);
    ~ReturnsScreen() override;

    // Looks the typed number up; on success the invoice's lines replace the old ones.
    QCoro::Task<> _lookup();
    // Checks the quantities and books the return.
    QCoro::Task<> _submit();
    // The calendar for the return date.
    QCoro::Task<> _pickDate();

    const std::optional<ReturnInvoice>& invoice() const { return m_invoice; }
    const std::optional<SalesReturn>& result() const { return m_result; }
    bool inProgress() const { return m_inProgress; }
    const std::optional<QString>& errorText() const { return m_errorText; }
    const std::optional<QString>& idempotencyKey() const { return m_idempotencyKey; }
    QDate returnDate() const { return m_returnDate.date(); }
    // Empty: as the invoice was paid.
    const QString& refundMethod() const { return m_refundMethod; }
    // The return date as YYYY-MM-DD.
    QString _dateText() const;

protected:
    void refresh() override;
    QWidget* initialFocus() const override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    // One line of the invoice in the table, with its quantity field.
    struct LineRow {
        ReturnLine line;
        qint64 id = 0;
        QFrame* frame = nullptr;
        QLineEdit* quantity = nullptr;
        ClampedLabel* total = nullptr;
    };

    void buildAppBar();
    QWidget* buildSearchRow();
    QWidget* buildContent();
    QWidget* buildResultPage();
    QWidget* buildPromptPage();
    QFrame* buildLinesCard();
    QFrame* buildFormCard();
    // The invoice's facts and one row per line, for a newly found invoice.
    void showInvoiceLines();
    QFrame* lineRow(const ReturnLine& line, LineRow& row);
    // Disposes of every quantity field and line row.
    void _clearLines();
    // The typed quantity of a row when it reads as a decimal greater than zero.
    static std::optional<Decimal> _qtyOf(const LineRow& row);
    void refreshLines();
    void refreshFormTexts();
    void setError(std::optional<QString> text);
    // What identifies a return: the same text means the same return (and the same key).
    static QByteArray returnFingerprint(const QString& date, qint64 invoiceId,
                                        const QList<std::pair<qint64, Decimal>>& quantities,
                                        const QString& notes, const QString& method);

    AppBar* m_appBar;
    QToolButton* m_back;
    TextField* m_query;
    IconTextButton* m_search;
    LeadingLabel* m_error;
    QStackedWidget* m_content;
    QWidget* m_busyPage;
    QWidget* m_resultPage;
    QWidget* m_invoicePage;
    QWidget* m_promptPage;
    QLabel* m_resultTitle;
    QLabel* m_resultAmount;
    QLabel* m_resultMethod;
    QLabel* m_promptText;

    QWidget* m_facts;
    QWidget* m_tableHeader;
    QList<ClampedLabel*> m_headerCells;
    QScrollArea* m_linesArea;
    QWidget* m_linesHost;
    QVBoxLayout* m_linesLayout;

    IconTextButton* m_date;
    LeadingLabel* m_methodLabel;
    QComboBox* m_method;
    LeadingLabel* m_notesLabel;
    QPlainTextEdit* m_notes;
    QLabel* m_expected;
    IconTextButton* m_submit;
    BusyIndicator* m_submitBusy;

    std::vector<LineRow> m_rows;
    std::optional<ReturnInvoice> m_invoice;
    std::optional<SalesReturn> m_result;
    QString m_refundMethod;
    QDateTime m_returnDate;
    bool m_inProgress = false;
    bool m_built = false;
    std::optional<QString> m_errorText;
    std::optional<QString> m_idempotencyKey;
    // The return the kept key was made for.
    QByteArray m_keyReturn;
};

} // namespace talvora
