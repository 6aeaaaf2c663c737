#pragma once

#include "domain/models/catalog.h"
#include "ui/shell/app_context.h"

#include <QCoroTask>
#include <QElapsedTimer>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <optional>

class QBoxLayout;
class QLabel;
class QLineEdit;
class QStackedWidget;
class QVBoxLayout;

namespace talvora {

class CategoryTabs;
class ProductGridModel;
class ProductGridView;
class Screen;
class TextField;

// The products half of the sales screen: search and barcode fields, category chips and the
// product grid. Its state (search text, chosen category, scanner detection) lives and dies
// with the sales screen that owns it.
class ProductsSection final : public QWidget {
    Q_OBJECT
public:
    // A scanner types a whole code within milliseconds, a person slower.
    static constexpr qint64 kRapidEntryMs = 50;
    static constexpr int kAutoScanMs = 120;
    static constexpr int kMinAutoScanLength = 4;
    // Wide layout: the barcode field's width after the search field.
    static constexpr int kBarcodeWidth = 250;

    // Milliseconds of a monotonic clock; the scanner detection reads it on every edit.
    using Clock = std::function<qint64()>;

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

    const QString& searchText() const { return m_searchText; }
    const QString& selectedCategory() const { return m_selectedCategory; }
    bool scanning() const { return m_scanning; }
    ProductGridView* grid() const { return m_grid; }
    ProductGridModel* gridModel() const { return m_model; }
    CategoryTabs* categoryTabs() const { return m_chips; }
    // Replaces the clock of the scanner detection (tests step it by hand).
    void setClock(Clock clock) { m_clock = std::move(clock); }

    // Reacts to an edit of the barcode field: starts the auto-scan timer for input at
    // scanner speed.
    void onBarcodeChanged(const QString& text);
    // Looks up the barcode field's code and adds its product. A code that arrives while a
    // look-up runs is dropped.
    QCoro::Task<> scan();
    // Adds a product to the current sale: a notice when out of stock, the variant chooser
    // for a product with variants.
    QCoro::Task<> add(Product product);
    void notifyStockLimit();

    // The code with Arabic-Indic and Eastern Arabic-Indic digits read as 0-9.
    static QString asciiDigits(QString code);

private:
    void buildFields();
    void refreshTexts();
    void refreshChips(const QStringList& names, const QString& effective);
    void refreshGrid(const QString& effective);
    // The effective category: the selection when it is one of the chips, else "All".
    QString effectiveCategory(const QStringList& names) const;
    void searchEdited(const QString& text);
    void chooseCategory(const QString& name);
    void chooseTile(int row);
    // Shows the notice once the notice on screen is gone.
    void queueNotice(const QString& text);
    qint64 now() const;

    Screen& m_screen;
    AppContext& m_context;
    QVBoxLayout* m_layout;
    TextField* m_search;
    TextField* m_barcode;
    QBoxLayout* m_fields = nullptr;
    CategoryTabs* m_chips;
    QStackedWidget* m_stack;
    QWidget* m_loadingPage;
    QLabel* m_empty;
    ProductGridModel* m_model;
    ProductGridView* m_grid;

    QString m_searchText;
    QString m_selectedCategory;
    bool m_scanning = false;
    std::optional<qint64> m_lastBarcodeEdit;
    bool m_rapidEntry = true;
    QTimer m_scanTimer;
    Clock m_clock;
    QElapsedTimer m_elapsed;
};

} // namespace talvora
