/*
 * Tests the path of a receipt from a print job to a printer. Cancelling the print dialog, or
 * losing its window, ends the task with false. Printing to a file through the dialog hand-over
 * writes exactly the PDF bytes the service handed over. Painting a job on a short page spreads it
 * over two pages with the same words. Delivering to a path that cannot be written throws
 * std::runtime_error. whenDialogOpens polls for the active modal print dialog while awaitTask runs
 * the event loop, which is how the tests reach a dialog they get no handle to.
 */
#include "ui/printing/print_dialog_hand_over.h"

#include "await_task.h"
#include "pdf_tools.h"
#include "recording_printer.h"

#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QPrintDialog>
#include <QPrinter>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <functional>

using namespace talvora;
using talvora::test::awaitTask;
using talvora::test::RecordingPrinter;

namespace {

// A receipt with an Arabic tenant and one Arabic and one Latin product, so mixed scripts go
// through layout. Its receipt number shows up in the dialog's document name.
constexpr auto kReceipt = R"({"receipt_number": "OFF-20261215-0007", "tenant_name": "مقهى النخيل",
    "date_time": "2026-12-15 10:30", "items": [
      {"product_name": "قهوة عربية", "quantity": "2", "unit_price": "12.50", "line_total": "25.00"},
      {"product_name": "Croissant", "quantity": "1", "unit_price": "8", "line_total": "8"}],
    "subtotal": "33.00", "tax_amount": "4.95", "total_amount": "37.95", "paid_amount": "40",
    "change_amount": "2.05", "payment_method": "Cash"})";

// Acts on the print dialog as soon as it is open.
void whenDialogOpens(std::function<void(QPrintDialog*)> act) {
    // The timer has no parent and deletes itself with deleteLater once a dialog is found. It polls
    // every 20 ms, so the action runs soon after the dialog appears.
    auto* timer = new QTimer;
    timer->setInterval(20);
    QObject::connect(timer, &QTimer::timeout, [timer, act] {
        // The active modal widget is checked and not the dialog itself, since the dialog is
        // created inside the code under test.
        if (auto* dialog = qobject_cast<QPrintDialog*>(QApplication::activeModalWidget())) {
            // The timer is stopped before act runs, so a nested event loop inside act cannot fire
            // it a second time.
            timer->stop();
            timer->deleteLater();
            act(dialog);
        }
    });
    timer->start();
}

// Splits on runs of whitespace and drops empty parts. Texts compare equal however their lines
// break across pages, e.g. "a\n  b" and "a b" both give {a, b}.
QStringList words(const QString& text) {
    return text.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
}

} // namespace

class TestPrintDialog : public QObject {
    Q_OBJECT
private slots:
    void cancelledDialogIsNoFailure();
    void printToFileWritesTheSameBytes();
    void printerGetsTheSamePage();
    void unwritableFileRaises();
};

void TestPrintDialog::cancelledDialogIsNoFailure() {
    RecordingPrinter recorder;
    const ReceiptPrintJob job = recorder.print(kReceipt);
    QString title;
    whenDialogOpens([&](QPrintDialog* dialog) {
        title = dialog->printer()->docName();
        dialog->reject();
    });
    // A false result means cancelled, within the 20-second wait; the document name must then carry
    // the receipt number.
    QVERIFY(!awaitTask(showPrintDialog(nullptr, job), 20000));
    QCOMPARE(title, QStringLiteral("Receipt OFF-20261215-0007"));

    // The window closed under the open dialog takes the dialog with it: a cancel too.
    auto* window = new QWidget;
    whenDialogOpens([&](QPrintDialog* dialog) {
        QCOMPARE(dialog->parentWidget(), window);
        // Deleting the parent window destroys the child dialog too, and the task must end as a
        // cancel.
        delete window;
    });
    QVERIFY(!awaitTask(showPrintDialog(window, job), 20000));
}

void TestPrintDialog::printToFileWritesTheSameBytes() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("receipt.pdf"));
    // The service itself, with the dialog as its hand-over, as the program sets it.
    QWidget window;
    SystemPrinterService service;
    // The hand-over is wrapped so the job's PDF is recorded before it goes to the dialog. The file
    // written can then be compared with the exact bytes handed over.
    const SystemPrinterService::HandOver dialogHandOver = printDialogHandOver(&window);
    QByteArray handedOver;
    service.setHandOver([&](ReceiptPrintJob job) {
        handedOver = job.pdf;
        return dialogHandOver(std::move(job));
    });
    whenDialogOpens([&](QPrintDialog* dialog) {
        // Without a print server the dialog offers only "Print to File (PDF)".
        auto* file = dialog->findChild<QLineEdit*>(QStringLiteral("filename"));
        QVERIFY(file);
        // The dialog's file name field gets the temporary path, then accept starts the print.
        file->setText(path);
        dialog->accept();
    });
    QVERIFY(awaitTask(service.printReceipt(test::receiptOf(kReceipt)), 30000));
    QFile written(path);
    QVERIFY(written.open(QIODevice::ReadOnly));
    QVERIFY(!handedOver.isEmpty());
    QCOMPARE(written.readAll(), handedOver);
}

void TestPrintDialog::printerGetsTheSamePage() {
    RecordingPrinter recorder;
    const ReceiptPrintJob job = recorder.print(kReceipt);
    QTemporaryDir dir;
    // A printer that is painted on, made to write what it gets to a file. A short sheet
    // makes the receipt go on to a second one.
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(dir.filePath(QStringLiteral("painted.pdf")));
    // The sheet is 226 points wide and 60% of the job's page height, rounded down. A job 500
    // points tall gets a 300-point sheet, so its content needs a second sheet. ExactMatch keeps
    // this custom size instead of rounding it to a standard one.
    const qreal sheetHeight = std::floor(job.page.size.height() * 0.6);
    printer.setPageSize(
        QPageSize(QSizeF(226, sheetHeight), QPageSize::Point, QString(), QPageSize::ExactMatch));
    paintReceipt(printer, job);
    QFile painted(printer.outputFileName());
    QVERIFY(painted.open(QIODevice::ReadOnly));
    const QByteArray bytes = painted.readAll();
    int pages = 0;
    // Only the page count written through the pointer is used; the returned size is ignored.
    test::pdfPageSize(bytes, &pages);
    QCOMPARE(pages, 2);
    // The painted pages must hold the same words as the job's own PDF, in the same order, whatever
    // the page break.
    QCOMPARE(words(test::pdfText(bytes)), words(test::pdfText(job.pdf)));
}

void TestPrintDialog::unwritableFileRaises() {
    RecordingPrinter recorder;
    const ReceiptPrintJob job = recorder.print(kReceipt);
    QPrinter printer;
    printer.setOutputFormat(QPrinter::PdfFormat);
    // The folder does not exist, so the PDF cannot be opened and deliverReceipt must throw.
    printer.setOutputFileName(QStringLiteral("/nonexistent-folder/receipt.pdf"));
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, deliverReceipt(printer, job));
}

QTEST_MAIN(TestPrintDialog)
#include "test_print_dialog.moc"
