#pragma once

#include "domain/models/catalog.h"

#include <QDialog>
#include <QList>

#include <functional>
#include <optional>

namespace talvora {

// The choice of one variant of a product: an option per variant, in the order received,
// with its name, its price and its stock. Options of out-of-stock variants are shown but
// cannot be chosen; any other closes the dialog with its variant.
class VariantChooser final : public QDialog {
    Q_OBJECT
public:
    VariantChooser(const QString& productName, const QList<ProductVariant>& variants,
                   const std::function<QString(const Decimal&)>& format, QWidget* parent = nullptr);

    // The variant chosen; none when the dialog was closed without a choice.
    const std::optional<ProductVariant>& chosen() const { return m_chosen; }

private:
    std::optional<ProductVariant> m_chosen;
};

} // namespace talvora
