#pragma once

#include "domain/models/sales.h"

#include <QByteArray>
#include <QCoroTask>
#include <QString>

#include <functional>

namespace talvora {

// Turns one receipt into a single-page PDF for an 80 mm roll and hands it to the system's
// print service, where the cashier picks the printer. Holds no state between prints.
class SystemPrinterService final {
public:
    // Shows the print dialog for a finished document. True when the job went to a printer,
    // false when the cashier cancelled; raises when printing failed. The interface layer
    // sets it at start-up; tests put a recorder in its place.
    using HandOver = std::function<QCoro::Task<bool>(QByteArray document, QString jobName)>;

    void setHandOver(HandOver handOver) { m_handOver = std::move(handOver); }

    // Builds the document (off the UI thread), then hands it over under the job name
    // "Receipt " + number. Raises on any failure; a cancelled dialog is no failure.
    QCoro::Task<bool> printReceipt(Receipt receipt);

private:
    HandOver m_handOver;
};

} // namespace talvora
