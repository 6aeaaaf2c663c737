#pragma once

#include "domain/models/models.h"

#include <QCoroTask>

class QWidget;

namespace talvora {

class SystemPrinterService;

// Prints through the printer service and waits. A failure shows "Could not print the
// receipt..." in a snack bar over page, if page is still on screen; a cancelled dialog shows
// nothing. Never fails.
QCoro::Task<> printReceiptWithFeedback(QWidget* page, SystemPrinterService& printer, Receipt receipt);

} // namespace talvora
