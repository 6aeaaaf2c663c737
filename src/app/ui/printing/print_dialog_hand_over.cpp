/*
 * Hands a receipt to the system print dialog and then delivers it. printDialogHandOver wraps
 * showPrintDialog as the print service's hand-over, and showPrintDialog asks the user for a
 * printer or a file. deliverReceipt then either writes the job's ready PDF bytes to the chosen
 * file or calls paintReceipt, which paints the receipt page onto as many sheets as its height
 * needs. A cancelled or closed dialog answers false; failures after acceptance throw
 * std::runtime_error.
 */
#include "ui/printing/print_dialog_hand_over.h"

#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QSaveFile>
#include <QWidget>

#include <stdexcept>

namespace talvora {

SystemPrinterService::HandOver printDialogHandOver(QWidget* window) {
    // The QPointer turns null if the window is destroyed before a job arrives, so the dialog then
    // gets no parent rather than a dangling one.
    return [window = QPointer<QWidget>(window)](ReceiptPrintJob job) {
        return showPrintDialog(window, std::move(job));
    };
}

QCoro::Task<bool> showPrintDialog(QPointer<QWidget> window, ReceiptPrintJob job) {
    QPrinter printer(QPrinter::HighResolution);
    printer.setDocName(job.name);
    // A4 portrait with 20 mm margins is only the starting layout; the user may change it in the
    // dialog.
    printer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait,
                                      QMarginsF(20, 20, 20, 20), QPageLayout::Millimeter));
    // On the heap: a window closed while the dialog is open takes the dialog with it, and
    // exec() then answers Rejected: a cancel.
    QPointer<QPrintDialog> dialog = new QPrintDialog(&printer, window.data());
    dialog->setOptions(QAbstractPrintDialog::PrintToFile | QAbstractPrintDialog::PrintShowPageSize);
    // The event loop goes on while the dialog is open.
    const int result = dialog->exec();
    // The dialog is checked first because closing the window deletes it, and the QPointer is then
    // null.
    const bool accepted = dialog && result == QDialog::Accepted;
    // Deleting a null pointer does nothing, so this line covers both the closed and the still-open
    // dialog.
    delete dialog.data();
    if (!accepted)
        co_return false;
    deliverReceipt(printer, job);
    co_return true;
}

void deliverReceipt(QPrinter& printer, const ReceiptPrintJob& job) {
    if (printer.outputFormat() != QPrinter::PdfFormat) {
        paintReceipt(printer, job);
        return;
    }
    // "Print to File (PDF)": the very document built, not a second rendering of it.
    const QString path = printer.outputFileName();
    if (path.isEmpty())
        throw std::runtime_error("no file was chosen for the receipt");
    QSaveFile file(path);
    // QSaveFile replaces the target only on commit, so a failed write leaves any existing file
    // untouched.
    if (!file.open(QIODevice::WriteOnly) || file.write(job.pdf) != job.pdf.size() || !file.commit())
        throw std::runtime_error("cannot write the receipt to " + path.toStdString() + ": " +
                                 file.errorString().toStdString());
}

void paintReceipt(QPrinter& printer, const ReceiptPrintJob& job) {
    printer.setDocName(job.name);
    printer.setFullPage(true);
    QPainter painter;
    if (!painter.begin(&printer))
        throw std::runtime_error("the printer cannot start the receipt");
    // Device units per point: at 1200 dpi, 1200 / 72 ≈ 16.67.
    const qreal unitsPerPoint = printer.resolution() / 72.0;
    const qreal sheetHeight = printer.pageLayout().fullRectPoints().height();
    const QSizeF page = job.page.size;
    if (sheetHeight <= 0)
        throw std::runtime_error("the printer has no paper size");
    // For example, a 1000 pt tall receipt on A4 sheets of 842 pt takes two sheets, with tops at 0
    // and 842.
    for (qreal top = 0; top < page.height(); top += sheetHeight) {
        if (top > 0 && !printer.newPage())
            throw std::runtime_error("the printer cannot start another sheet");
        painter.save();
        // The clip stops the parts of the page below this sheet from being painted onto it.
        painter.setClipRect(QRectF(0, 0, page.width() * unitsPerPoint, sheetHeight * unitsPerPoint));
        // Shifting the painter up by top makes the slice that starts at top land at the top of the
        // sheet.
        painter.translate(0, -top * unitsPerPoint);
        job.page.paint(painter, unitsPerPoint);
        painter.restore();
    }
    if (!painter.end())
        throw std::runtime_error("the printer did not take the receipt");
}

} // namespace talvora
