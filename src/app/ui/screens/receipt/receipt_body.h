#pragma once

#include "domain/models/models.h"

#include <QWidget>

#include <optional>

class QVBoxLayout;

namespace talvora {

// The item lines and totals of a receipt on screen, shared by the receipt page and the
// recent receipts page. Values show as the receipt holds them.
class ReceiptBody final : public QWidget {
    Q_OBJECT
public:
    ReceiptBody(const Receipt& receipt, const std::optional<PosConfig>& config, QWidget* parent = nullptr);

    // True when the value's text reads as a number other than zero; missing, empty or
    // unreadable text is zero.
    static bool _hasValue(const Json& value);
    // A thin line across, in a band 30 pixels tall.
    static QWidget* divider(QWidget* parent);

private:
    void addItem(const Json& item);
    // The label at the start, the value at the end; only the Total row is bold.
    void _row(const char* name, const QString& label, const QString& value, bool bold = false);
    void addDivider();

    QVBoxLayout* m_column;
};

} // namespace talvora
