#pragma once

#include "data/printing/system_printer_service.h"

#include <QPointer>

class QPrinter;
class QWidget;

namespace talvora {

// The printer service's hand-over to the system print dialog, shown over window.
SystemPrinterService::HandOver printDialogHandOver(QWidget* window);

// Shows the print dialog for job (A4 with 20 mm margins to begin with, as the print service
// offers) and sends the job to the printer picked. False when the dialog is cancelled;
// raises when the printer cannot take the job.
QCoro::Task<bool> showPrintDialog(QPointer<QWidget> window, ReceiptPrintJob job);

// Sends a job to a printer set up by the dialog: a PDF file gets the document's own bytes,
// any other printer the same page painted. Raises on failure.
void deliverReceipt(QPrinter& printer, const ReceiptPrintJob& job);

// Paints the job's page at its true size from the paper's corner, going on over further
// sheets when the paper is shorter than the receipt. Raises when the printer cannot start.
void paintReceipt(QPrinter& printer, const ReceiptPrintJob& job);

} // namespace talvora
