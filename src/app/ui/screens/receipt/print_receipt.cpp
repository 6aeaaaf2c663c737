#include "ui/screens/receipt/print_receipt.h"

#include "data/printing/system_printer_service.h"
#include "domain/i18n/app_lang.h"
#include "ui/shell/screen.h"
#include "ui/widgets/snack_bar.h"

#include <QDebug>
#include <QPointer>

namespace talvora {

QCoro::Task<> printReceiptWithFeedback(QWidget* page, SystemPrinterService& printer, Receipt receipt) {
    QPointer<QWidget> guard(page);
    bool failed = false;
    try {
        // A cancelled dialog answers false: that is the cashier's choice, not a failure.
        co_await printer.printReceipt(std::move(receipt));
    } catch (const std::exception& e) {
        qDebug() << "printing the receipt failed:" << e.what();
        failed = true;
    } catch (...) {
        failed = true;
    }
    if (!failed || !guard || !guard->isVisible())
        co_return;
    // A page the shell has replaced may live on for a moment; it shows nothing.
    if (const auto* screen = qobject_cast<const Screen*>(guard.data()); screen && !screen->isCurrent())
        co_return;
    SnackBar::notify(guard, talvora::translate(QStringLiteral("تعذرت طباعة الإيصال. تحقق من الطابعة.")));
}

} // namespace talvora
