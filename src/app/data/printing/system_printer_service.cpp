#include "data/printing/system_printer_service.h"

#include <stdexcept>

namespace talvora {

// The document builder comes with the receipt document work; until then printing fails
// loudly and the caller shows its message.
QCoro::Task<bool> SystemPrinterService::printReceipt(Receipt receipt) {
    Q_UNUSED(receipt);
    throw std::runtime_error("the receipt document is not available");
    co_return false;
}

} // namespace talvora
