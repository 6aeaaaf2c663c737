#pragma once

#include "data/printing/receipt_page.h"
#include "domain/models/sales.h"

#include <QByteArray>
#include <QCoroTask>
#include <QString>

#include <functional>

namespace talvora {

// A finished receipt document, ready for the print dialog.
struct ReceiptPrintJob {
    // "Receipt " + the receipt's number.
    QString name;
    // The PDF document: what a PDF file output receives, byte for byte.
    QByteArray pdf;
    // The same page, for a printer that is painted on rather than sent a PDF.
    ReceiptPage page;
};

// Turns one receipt into a single-page PDF for an 80 mm roll and hands it to the system's
// print service, where the cashier picks the printer. Holds no state between prints.
class SystemPrinterService final {
public:
    // Shows the print dialog for a finished document. True when the job went to a printer,
    // false when the cashier cancelled; raises when printing failed. The interface layer
    // sets it at start-up; tests put a recorder in its place.
    using HandOver = std::function<QCoro::Task<bool>(ReceiptPrintJob job)>;

    void setHandOver(HandOver handOver) { m_handOver = std::move(handOver); }

    // Builds the document (off the UI thread), then hands it over under the job name
    // "Receipt " + number. Raises on any failure; a cancelled dialog is no failure.
    QCoro::Task<bool> printReceipt(Receipt receipt);

private:
    class Column;
    struct Build;

    static ReceiptPrintJob _build(const Receipt& receipt);
    static ReceiptFace _loadFont();
    static void _center(Column& column, const QString& text, bool bold = false, qreal size = 10);
    static void _line(Column& column, const QString& label, const QString& value, bool bold = false,
                      qreal size = 10);
    static void _divider(Column& column);
    static ReceiptTextStyle _style(bool bold, qreal size);
    static bool _nonZero(const Json& value);

    HandOver m_handOver;
};

} // namespace talvora
