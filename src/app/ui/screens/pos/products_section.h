#pragma once

#include "ui/shell/app_context.h"

#include <QWidget>

class QLineEdit;
class QVBoxLayout;

namespace talvora {

class Screen;
class TextField;

// The products half of the sales screen: search and barcode fields, category chips and the
// product grid. Its state (search text, chosen category, scanner detection) lives and dies
// with the sales screen that owns it.
class ProductsSection final : public QWidget {
    Q_OBJECT
public:
    ProductsSection(Screen& screen, AppContext& context, QWidget* parent = nullptr);
    ~ProductsSection() override;

    QLineEdit* searchField() const;
    QLineEdit* barcodeField() const;
    void focusSearch();
    void focusBarcode();
    // Below the wide breakpoint the search field stands above the barcode field.
    void setStacked(bool stacked);
    // A bar shown above the fields (the sale tabs).
    void setTopBar(QWidget* bar);
    // Redraws from the state; called by the sales screen on every change.
    void refresh();

private:
    Screen& m_screen;
    AppContext& m_context;
    QVBoxLayout* m_layout;
    TextField* m_search;
    TextField* m_barcode;
};

} // namespace talvora
