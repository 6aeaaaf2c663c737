/*
 * Builds and drives the products half of the sales page: the search and barcode fields, the
 * category chips, and a stacked page that shows a spinner, an empty-result label or the product
 * grid. refresh() reads the state's category names, keeps the chosen category only while it is
 * still among them, and redraws chips and grid; a search edit redraws only the grid. A code
 * reaches scan() either by Return or by the single-shot timer that onBarcodeChanged starts for
 * input typed at scanner speed. Both scan() and a tile tap end in add(), which hands the product,
 * with any chosen variant, to the state or shows a notice.
 */
#include "ui/screens/pos/products_section.h"

#include "data/async/detached.h"
#include "domain/i18n/app_lang.h"
#include "state/app_state.h"
#include "ui/screens/pos/variant_chooser.h"
#include "ui/shell/screen.h"
#include "ui/theme/app_theme_controller.h"
#include "ui/widgets/bidi_text.h"
#include "ui/widgets/busy_indicator.h"
#include "ui/widgets/category_tabs.h"
#include "ui/widgets/product_grid.h"
#include "ui/widgets/snack_bar.h"
#include "ui/widgets/text_field.h"

#include <QBoxLayout>
#include <QCoroSignal>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <exception>

namespace talvora {

// The grid model's price formatter holds the state by reference, so the state must outlive this
// section.
ProductsSection::ProductsSection(Screen& screen, AppContext& context, QWidget* parent)
    : QWidget(parent)
    , m_screen(screen)
    , m_context(context)
    , m_layout(new QVBoxLayout(this))
    , m_search(new TextField(this))
    , m_barcode(new TextField(this))
    , m_chips(new CategoryTabs(context.theme, this))
    , m_stack(new QStackedWidget(this))
    , m_loadingPage(new QWidget(m_stack))
    , m_empty(new QLabel(m_stack))
    , m_model(new ProductGridModel(
          [&state = context.state](const Decimal& amount) { return state.format(amount); }, this))
    , m_grid(new ProductGridView(context.theme, context.images, m_stack)) {
    setObjectName(QStringLiteral("productsSection"));
    // m_elapsed is the clock now() falls back to when no clock was set with setClock.
    m_elapsed.start();
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(10);
    buildFields();

    connect(m_chips, &CategoryTabs::tapped, this, &ProductsSection::chooseCategory);
    m_layout->addWidget(m_chips);

    auto* loadingLayout = new QVBoxLayout(m_loadingPage);
    auto* spinner = new BusyIndicator(36, 3, m_loadingPage);
    spinner->setObjectName(QStringLiteral("catalogLoadingIndicator"));
    loadingLayout->addWidget(spinner, 0, Qt::AlignCenter);
    m_empty->setObjectName(QStringLiteral("noProductsLabel"));
    m_empty->setTextFormat(Qt::PlainText);
    m_empty->setAlignment(Qt::AlignCenter);
    m_empty->setWordWrap(true);
    m_grid->setGridModel(m_model);
    connect(m_grid, &ProductGridView::chosen, this, &ProductsSection::chooseTile);
    m_stack->addWidget(m_loadingPage);
    m_stack->addWidget(m_empty);
    m_stack->addWidget(m_grid);
    m_layout->addWidget(m_stack, 1);

    m_scanTimer.setSingleShot(true);
    m_scanTimer.setTimerType(Qt::PreciseTimer);
    m_scanTimer.setInterval(kAutoScanMs);
    m_scanTimer.setObjectName(QStringLiteral("barcodeScanTimer"));
    // Parented so it sits among the section's children under its object name; the destructor
    // detaches it again, since it is a member and not a heap child.
    m_scanTimer.setParent(this);
    connect(&m_scanTimer, &QTimer::timeout, this, [this] { runDetached(scan()); });
    // Draws once from the current state, before any change notification arrives.
    refresh();
}

ProductsSection::~ProductsSection() {
    m_scanTimer.stop();
    // Not a child to delete: a member.
    m_scanTimer.setParent(nullptr);
}

void ProductsSection::buildFields() {
    m_search->edit()->setObjectName(QStringLiteral("searchField"));
    m_barcode->edit()->setObjectName(QStringLiteral("barcodeField"));
    m_search->setLeadingIcon(AppIcons::Search, AppTheme::outline);
    m_barcode->setLeadingIcon(AppIcons::QrCodeScanner, AppTheme::outline);
    m_search->edit()->setClearButtonEnabled(true);
    connect(m_search->edit(), &QLineEdit::textChanged, this, &ProductsSection::searchEdited);
    // Only the cashier's edits: clearing the field after a scan is not input.
    connect(m_barcode->edit(), &QLineEdit::textEdited, this, &ProductsSection::onBarcodeChanged);
    connect(m_barcode->edit(), &QLineEdit::returnPressed, this, [this] { runDetached(scan()); });

    m_fields = new QBoxLayout(QBoxLayout::LeftToRight);
    m_fields->setSpacing(10);
    m_fields->addWidget(m_search, 1);
    m_fields->addWidget(m_barcode, 0);
    m_layout->addLayout(m_fields);
    // Starts in the wide layout, with the barcode field at kBarcodeWidth.
    setStacked(false);
}

QLineEdit* ProductsSection::searchField() const {
    return m_search->edit();
}

QLineEdit* ProductsSection::barcodeField() const {
    return m_barcode->edit();
}

void ProductsSection::focusSearch() {
    searchField()->setFocus(Qt::ShortcutFocusReason);
}

void ProductsSection::focusBarcode() {
    barcodeField()->setFocus(Qt::ShortcutFocusReason);
}

void ProductsSection::setStacked(bool stacked) {
    m_fields->setDirection(stacked ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight);
    if (stacked) {
        // setFixedWidth set both bounds, so both are reset here to let the field stretch like the
        // search field.
        m_barcode->setMinimumWidth(0);
        m_barcode->setMaximumWidth(QWIDGETSIZE_MAX);
    } else {
        m_barcode->setFixedWidth(kBarcodeWidth);
    }
}

void ProductsSection::setTopBar(QWidget* bar) {
    m_layout->insertWidget(0, bar);
}

qint64 ProductsSection::now() const {
    // An injected clock takes precedence over the elapsed timer.
    return m_clock ? m_clock() : m_elapsed.elapsed();
}

void ProductsSection::refresh() {
    refreshTexts();
    const QStringList names = m_context.state.categoryNames();
    const QString effective = effectiveCategory(names);
    refreshChips(names, effective);
    refreshGrid(effective);
}

void ProductsSection::refreshTexts() {
    const QString search = talvora::translate(QStringLiteral("بحث عن منتج (F2)"));
    // The search label doubles as a marker: when it already reads in the current language, every
    // other text was set with it, so the rest is skipped.
    if (m_search->label() == search)
        return;
    m_search->setLabel(search);
    m_barcode->setLabel(talvora::translate(QStringLiteral("باركود (F4)")));
    m_empty->setText(talvora::translate(QStringLiteral("لا توجد منتجات مطابقة.")));
    m_grid->setAccessibleName(talvora::translate(QStringLiteral("المنتجات")));
}

QString ProductsSection::effectiveCategory(const QStringList& names) const {
    // Example: with "Drinks" selected, a reload without that category yields the empty "All" id.
    // m_selectedCategory itself is kept, so the selection comes back if the category returns.
    return names.contains(m_selectedCategory) ? m_selectedCategory : QString();
}

void ProductsSection::refreshChips(const QStringList& names, const QString& effective) {
    const AppState& state = m_context.state;
    const QHash<QString, qsizetype> counts = state.categoryCounts(names);
    QList<CategoryTabs::Chip> chips;
    chips.reserve(names.size() + 1);
    // The "All" chip has the empty id and counts every product. The others show their count from
    // categoryCounts (0 when missing), with the name isolated for mixed-direction text.
    chips.append({QString(), talvora::translate(QStringLiteral("الكل")) +
                                 QStringLiteral(" (%1)").arg(state.products().size())});
    for (const QString& name : names)
        chips.append({name, isolate(name) + QStringLiteral(" (%1)").arg(counts.value(name, 0))});
    m_chips->setChips(chips, effective);
}

void ProductsSection::refreshGrid(const QString& effective) {
    const AppState& state = m_context.state;
    if (state.catalogLoading()) {
        // While loading, the model is left as it was and only the spinner page shows.
        m_stack->setCurrentWidget(m_loadingPage);
        return;
    }
    const QList<qsizetype> positions = state.filteredProducts(m_searchText, effective);
    if (!m_model->setProducts(state.products(), positions))
        m_grid->viewport()->update(); // prices and texts may read differently now
    m_stack->setCurrentWidget(positions.isEmpty() ? static_cast<QWidget*>(m_empty) : m_grid);
}

void ProductsSection::searchEdited(const QString& text) {
    m_searchText = text;
    // Counts on the chips do not depend on the search text, so only the grid is redrawn.
    refreshGrid(effectiveCategory(m_context.state.categoryNames()));
}

void ProductsSection::chooseCategory(const QString& name) {
    m_selectedCategory = name;
    refresh();
}

void ProductsSection::chooseTile(int row) {
    runDetached(add(m_model->product(row)));
}

void ProductsSection::onBarcodeChanged(const QString& text) {
    const qint64 at = now();
    // The first character, or the first edit after a scan, starts in rapid mode. Any later gap
    // over kRapidEntryMs turns it off, and it stays off until the text is shorter than 2 or a scan
    // resets the last edit. Example: a scanner typing 8 digits 5 ms apart keeps it on; a person
    // pausing 200 ms after the first key turns it off, so only Return scans.
    if (text.size() < 2 || !m_lastBarcodeEdit)
        m_rapidEntry = true;
    else if (at - *m_lastBarcodeEdit > kRapidEntryMs)
        m_rapidEntry = false;
    m_lastBarcodeEdit = at;
    // Every edit restarts the timer, so the automatic scan runs kAutoScanMs after the last
    // keystroke, and only once at least kMinAutoScanLength non-blank characters stand.
    m_scanTimer.stop();
    if (m_rapidEntry && text.trimmed().size() >= kMinAutoScanLength)
        m_scanTimer.start();
}

QString ProductsSection::asciiDigits(QString code) {
    for (QChar& c : code) {
        // Each digit is mapped by its offset from the block's zero: U+0663 becomes '3' and U+06F5
        // becomes '5'. Any other character is left unchanged.
        const char16_t u = c.unicode();
        if (u >= 0x0660 && u <= 0x0669)
            c = QChar(u'0' + (u - 0x0660));
        else if (u >= 0x06F0 && u <= 0x06F9)
            c = QChar(u'0' + (u - 0x06F0));
    }
    return code;
}

QCoro::Task<> ProductsSection::scan() {
    // Return and the timer can both lead here. Stopping the timer keeps one code from being
    // scanned twice, and resetting the last edit starts the next code in rapid mode.
    m_scanTimer.stop();
    m_lastBarcodeEdit.reset();
    const QString code = asciiDigits(barcodeField()->text().trimmed());
    // The field is cleared before the look-up, so a code dropped below is lost. clear() does not
    // emit textEdited, so it does not restart detection.
    barcodeField()->clear();
    if (code.isEmpty() || m_scanning)
        co_return;
    m_scanning = true;
    QPointer<ProductsSection> guard(this);
    // The failure is held and rethrown only after m_scanning is reset and the focus returned.
    // Without this, one failed look-up would leave every later scan dropped.
    std::exception_ptr escaped;
    try {
        const std::optional<Product> product = co_await m_context.state.scanBarcode(code);
        // The section may have been destroyed during the look-up; its members are touched only
        // while the guard holds.
        if (guard) {
            if (!product)
                showStateError(&m_screen);
            else
                co_await add(*product);
        }
    } catch (...) {
        escaped = std::current_exception();
    }
    if (guard) {
        m_scanning = false;
        focusBarcode();
    }
    if (escaped)
        std::rethrow_exception(escaped);
}

QCoro::Task<> ProductsSection::add(Product product) {
    AppState& state = m_context.state;
    // This goes through queueNotice rather than notify, so it waits behind a notice already on
    // screen.
    if (product.outOfStock) {
        queueNotice(talvora::translate(QStringLiteral("المنتج غير متوفر في المخزون.")));
        co_return;
    }
    if (!product.hasVariants) {
        if (!state.addProduct(product))
            notifyStockLimit();
        co_return;
    }
    QPointer<ProductsSection> guard(this);
    // An empty optional means the look-up failed, not that the product has no variants.
    const std::optional<QList<ProductVariant>> variants = co_await state.getVariants(product);
    if (!guard)
        co_return;
    if (!variants) {
        showStateError(&m_screen);
        co_return;
    }
    // The dialog is a child of this section, so it can be destroyed with it while the chooser is
    // awaited; the QPointer sees that.
    QPointer<VariantChooser> dialog = new VariantChooser(
        product.name, *variants, [&state](const Decimal& amount) { return state.format(amount); }, this);
    dialog->open();
    co_await qCoro(dialog.data(), &QDialog::finished);
    if (!guard || !dialog)
        co_return;
    const std::optional<ProductVariant> chosen = dialog->chosen();
    // An empty choice means the chooser was closed without a pick, and nothing is added.
    dialog->deleteLater();
    if (!chosen)
        co_return;
    if (!state.addProduct(product, chosen))
        notifyStockLimit();
}

void ProductsSection::notifyStockLimit() {
    // Notices show only while the sales screen is the current one.
    if (!m_screen.isCurrent())
        return;
    SnackBar::notify(this, talvora::translate(QStringLiteral("وصلت الكمية إلى حد المخزون المتاح.")));
}

void ProductsSection::queueNotice(const QString& text) {
    if (!m_screen.isCurrent())
        return;
    if (SnackBar* shown = SnackBar::current(this)) {
        // The retry is tied to this section as its context, so it is dropped if the section goes
        // first. The retry checks again that the screen is current.
        connect(shown, &QObject::destroyed, this, [this, text] { queueNotice(text); });
        return;
    }
    SnackBar::notify(this, text);
}

} // namespace talvora
