// Writes the printed receipt of a sample sale as PDF, the document the print dialog gets:
//   talvora-receipt-sample --kind online|offline --out receipt.pdf
// scripts/screenshots renders both kinds into docs/screenshots/.

#include "data/async/detached.h"
#include "data/printing/system_printer_service.h"
#include "domain/json/json.h"

#include <QCommandLineParser>
#include <QGuiApplication>
#include <QSaveFile>

#include <cstdio>
#include <stdexcept>

using namespace talvora;

namespace {

// As the server answers a recorded sale.
constexpr auto kOnline = R"({"invoice_id": 1042, "invoice_number": "INV-2026-001042",
  "receipt_number": "RCP-2026-001042", "tenant_name": "متجر تالفورا التجريبي - Talvora Demo Store",
  "tax_number": "300012345600003", "sn": "TLV-DEMO-0001", "date_time": "2026-12-15 10:42",
  "payment_method": "cash", "payment_method_display": "نقدي",
  "items": [
    {"product_name": "قهوة عربية بالهيل", "quantity": "2", "unit_price": "12.50", "line_total": "25.00",
     "discount_total": "0.00", "original_unit_price": "12.50"},
    {"product_name": "تمر سكري فاخر ٥٠٠ غ", "quantity": "1", "unit_price": "36.00", "line_total": "32.40",
     "discount_total": "3.60", "original_unit_price": "36.00"},
    {"product_name": "Croissant au beurre", "quantity": "3", "unit_price": "6.00", "line_total": "18.00",
     "discount_total": "0.00"}],
  "subtotal_before_discounts": "79.00", "items_discount_total": "3.60", "invoice_discount": "0.00",
  "subtotal": "75.40", "tax_name": "VAT", "tax_amount": "11.31", "total_amount": "86.71",
  "paid_amount": "100.00", "change_amount": "13.29"})";

// As this device builds it for a sale queued while the server was away.
constexpr auto kOffline =
    R"({"receipt_number": "OFF-20261215-7", "offline": true, "date_time": "2026-12-15 11:05",
  "subtotal": "43.50", "tax_amount": "6.525", "total_amount": "50.025", "paid_amount": "50.025",
  "change_amount": "0.000",
  "items": [
    {"name": "شاي بالنعناع", "quantity": "3", "unit_price": "4.50", "line_total": "13.50"},
    {"name": "كعكة الشوكولاتة", "quantity": "2", "unit_price": "15.00", "line_total": "30.00"}]})";

// Serves as the printer's hand-over: it writes the finished PDF to path instead of sending it to a
// device, and it throws on any failure so that the error reaches the handler main gives to
// runDetached.
QCoro::Task<bool> writeJob(QString path, ReceiptPrintJob job) {
    QSaveFile file(path);
    // QSaveFile replaces the target only on commit, so a failed open or a short write leaves no
    // partial PDF at path; a written count other than job.pdf.size() counts as a failure.
    if (!file.open(QIODevice::WriteOnly) || file.write(job.pdf) != job.pdf.size() || !file.commit())
        throw std::runtime_error("cannot write " + path.toStdString());
    co_return true;
}

// Waits for the printer to build the receipt document and pass it to the hand-over, then stops the
// event loop with code 0; if printReceipt throws, exit(0) is skipped and the error handler ends
// the run instead.
QCoro::Task<> printSample(SystemPrinterService& printer, Receipt receipt) {
    co_await printer.printReceipt(std::move(receipt));
    QCoreApplication::exit(0);
}

} // namespace

int main(int argc, char** argv) {
    // The default offscreen platform lets the tool run with no display, while a platform the
    // caller already set is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addOption({"kind", "online or offline", "kind", "online"});
    parser.addOption({"out", "the PDF file to write", "file"});
    parser.process(app);
    const QString kind = parser.value("kind");
    const QString out = parser.value("out");
    // A missing --out or an unknown kind ends the run with code 2 before anything is built; --kind
    // defaults to online.
    if (out.isEmpty() || (kind != "online" && kind != "offline")) {
        std::fprintf(stderr, "usage: talvora-receipt-sample --kind online|offline --out receipt.pdf\n");
        return 2;
    }
    const std::optional<Json> json = parseJson(std::string_view(kind == "online" ? kOnline : kOffline));
    SystemPrinterService printer;
    // The lambda holds its own copy of the output path, so every job the printer hands over lands
    // in that one file.
    printer.setHandOver([out](ReceiptPrintJob job) { return writeJob(out, std::move(job)); });
    // Starts the print without blocking; app.exec below drives it, and the handler reports the
    // failure on stderr and stops the loop with code 1.
    runDetached(printSample(printer, Receipt::fromJson(*json)), [](std::exception_ptr error) {
        try {
            std::rethrow_exception(error);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "talvora-receipt-sample: %s\n", e.what());
        }
        QCoreApplication::exit(1);
    });
    // The exit code is the one given to whichever QCoreApplication::exit call ends the loop.
    return app.exec();
}
