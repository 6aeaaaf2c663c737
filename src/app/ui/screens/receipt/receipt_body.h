#pragma once

#include "domain/models/models.h"

#include <QWidget>

#include <optional>

namespace talvora {

// The item lines and totals of a receipt on screen, shared by the receipt page and the
// recent receipts page. Values show as the receipt holds them.
class ReceiptBody final : public QWidget {
    Q_OBJECT
public:
    ReceiptBody(const Receipt& receipt, const std::optional<PosConfig>& config, QWidget* parent = nullptr);
};

} // namespace talvora
