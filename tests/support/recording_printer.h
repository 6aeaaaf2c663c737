#pragma once

#include "data/printing/system_printer_service.h"
#include "domain/json/json.h"

#include "await_task.h"

#include <QList>

#include <stdexcept>
#include <string_view>

namespace talvora::test {

inline Receipt receiptOf(std::string_view text) {
    const std::optional<Json> json = parseJson(text);
    if (!json)
        throw std::runtime_error("bad JSON in a test");
    return Receipt::fromJson(*json);
}

// The printer service with a recorder in place of the print dialog.
struct RecordingPrinter {
    SystemPrinterService service;
    QList<ReceiptPrintJob> jobs;
    bool answer = true;

    RecordingPrinter() {
        service.setHandOver([this](ReceiptPrintJob job) -> QCoro::Task<bool> {
            jobs.append(std::move(job));
            co_return answer;
        });
    }
    // Prints and answers the job handed over.
    ReceiptPrintJob print(const Receipt& receipt) {
        awaitTask(service.printReceipt(receipt), 30000);
        return jobs.last();
    }
    ReceiptPrintJob print(std::string_view receipt) { return print(receiptOf(receipt)); }
};

} // namespace talvora::test
