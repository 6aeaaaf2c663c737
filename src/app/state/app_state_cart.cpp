// Sale tabs, cart lines and the exact totals of the current sale.

#include "data/async/detached.h"
#include "domain/i18n/app_lang.h"
#include "state/app_state.h"

#include <limits>

namespace talvora {

namespace {

// The stock rounded down to a whole number when above 0 (no limit otherwise). A stock
// beyond 64 bits is as good as no limit.
std::optional<qint64> stockLimit(const Decimal& stock) {
    // Zero or negative stock gives no limit rather than an empty shelf, so such a line can grow
    // without bound.
    if (stock <= Decimal())
        return std::nullopt;
    // The whole part is cut from the plain text, not rounded: 12.75 gives "12" and a limit of 12.
    // A whole part too large for qint64 fails to parse and becomes the largest qint64.
    const QString text = stock.plain();
    const QStringView whole =
        QStringView(text).left(text.indexOf(u'.') < 0 ? text.size() : text.indexOf(u'.'));
    bool ok = false;
    const qint64 value = whole.toLongLong(&ok);
    return ok ? value : std::numeric_limits<qint64>::max();
}

} // namespace

void AppState::_clearCartUndo() {
    m_undoItem.reset();
    m_undoIndex.reset();
    m_undoTabId.reset();
}

void AppState::_resetTabs() {
    _clearCartUndo();
    m_tabs = {SaleTab(1, LocalDateTime::now())};
    m_activeTab = 0;
    m_nextTabNumber = 2;
    // Cleared so the first write after a reset is never skipped as equal to text written before
    // it.
    m_lastPersistedTabs.clear();
}

bool AppState::newTab() {
    if (m_tabs.size() >= kMaxTabs)
        return false;
    _clearCartUndo();
    // The number is taken, then advanced: after a reset the new tab is 2 and the next 3, and
    // numbers of closed tabs are not reused.
    m_tabs.append(SaleTab(m_nextTabNumber++, LocalDateTime::now()));
    m_activeTab = int(m_tabs.size()) - 1;
    notifyListeners();
    return true;
}

void AppState::switchTab(int index) {
    if (index < 0 || index >= m_tabs.size() || index == m_activeTab || m_checkingOut)
        return;
    // Any tab change drops the undo record, on top of the tab-id check in undoLastCartRemove.
    _clearCartUndo();
    m_activeTab = index;
    notifyListeners();
}

void AppState::nextTab() {
    // Wraps with modulo, so index 2 of 3 tabs goes to 0. With one tab the target is the current
    // tab, which switchTab ignores.
    switchTab((m_activeTab + 1) % int(m_tabs.size()));
}

void AppState::closeTab(int index) {
    if (index < 0 || index >= m_tabs.size() || m_checkingOut)
        return;
    _clearCartUndo();
    if (m_tabs.size() == 1) {
        m_tabs[0].clearLines();
    } else {
        m_tabs.removeAt(index);
        // Keeps the same sale active when an earlier tab closes: with A, B, C and C active,
        // closing B moves the index from 2 to 1. Closing the active last tab steps back to the new
        // last one.
        if (m_activeTab > index || m_activeTab >= m_tabs.size())
            --m_activeTab;
        if (m_activeTab < 0)
            m_activeTab = 0;
    }
    notifyListeners();
}

Decimal AppState::taxOn(const Decimal& amount) const {
    if (!m_config || !m_config->taxEnabled)
        return Decimal();
    // Tax is taken on the summed lines, not line by line: 200 at a rate of 15 gives 30.
    return (amount * m_config->taxRate).dividedBy100();
}

Decimal AppState::tabTotal(const SaleTab& tab) const {
    const Decimal sum = tab.linesTotal();
    return sum + taxOn(sum);
}

bool AppState::allTabsEmpty() const {
    for (const SaleTab& tab : m_tabs)
        if (!tab.items.isEmpty())
            return false;
    return true;
}

bool AppState::addProduct(const Product& product, const std::optional<ProductVariant>& variant) {
    const std::optional<qint64> variantId = variant ? std::optional<qint64>(variant->id) : std::nullopt;
    // A product already in the sale with the same variant is counted up instead of getting a
    // second line, and that can fail at its stock limit.
    if (const CartItemPtr existing = currentTab().find(CartItem::keyOf(product.id, variantId)))
        return increment(existing);

    auto line = std::make_shared<CartItem>();
    line->productId = product.id;
    line->variantId = variantId;
    line->name = variant ? product.name + QStringLiteral(" - ") + variant->name : product.name;
    line->unitPrice = variant ? variant->price : product.price;
    line->maxQuantity = stockLimit(variant ? variant->stock : product.stock);
    if (!variant && product.hasDiscount && product.originalPrice && *product.originalPrice > product.price)
        line->originalUnitPrice = product.originalPrice;
    current().items.append(std::move(line));
    notifyListeners();
    return true;
}

bool AppState::increment(const CartItemPtr& line) {
    if (!line || (line->maxQuantity && line->quantity >= *line->maxQuantity))
        return false;
    ++line->quantity;
    // Runs after the count changes so the check sees the new gross.
    fitDiscount(*line);
    notifyListeners();
    return true;
}

void AppState::fitDiscount(CartItem& line) {
    if (!line.hasManualDiscount() || !m_config)
        return;
    const Decimal& maxPercent = m_config->maxDiscountPercent;
    const bool percentage = line.discountType == LineDiscountType::percentage;
    if (percentage) {
        if (line.discountValue <= maxPercent)
            return;
        line.discountValue = maxPercent;
    } else {
        // A fixed amount was checked against the gross of its time; fewer units can make
        // it exceed the limit, or the whole line.
        const Decimal gross = line.lineGross();
        Decimal limit = (gross * maxPercent).dividedBy100();
        if (limit >= gross && gross > Decimal()) {
            const int places = int(std::clamp<qint64>(m_config->decimalPlaces, 0, 18));
            // A fixed discount must stay below the whole line. With gross 10 and a 100 % maximum,
            // the limit of 10 becomes 10 minus 1e-2 = 9.99 at 2 decimal places, with places
            // clamped to 0..18.
            limit = gross - *Decimal::parse(QStringLiteral("1e-%1").arg(places));
        }
        // A negative gross or maximum would give a negative limit; it is raised to zero.
        if (limit.isNegative())
            limit = Decimal();
        if (line.discountValue <= limit)
            return;
        line.discountValue = limit;
    }
    // A discount cut to zero no longer counts as a manual discount.
    if (line.discountValue.isZero()) {
        line.discountType = LineDiscountType::none;
        line.discountValue = Decimal();
    }
    // Only sets the message; increment and decrement notify afterwards, which shows it.
    m_error = translate(percentage ? QStringLiteral("نسبة الخصم تتجاوز الحد المسموح.")
                                   : QStringLiteral("مبلغ الخصم يتجاوز الحد المسموح."));
}

void AppState::decrement(const CartItemPtr& line) {
    if (!line)
        return;
    if (line->quantity > 1) {
        --line->quantity;
        fitDiscount(*line);
    } else {
        // A line not in the current sale is left alone, though listeners are still notified.
        const qsizetype index = currentTab().indexOf(line.get());
        if (index >= 0)
            current().items.removeAt(index);
    }
    notifyListeners();
}

void AppState::remove(const CartItemPtr& line) {
    const qsizetype index = line ? currentTab().indexOf(line.get()) : -1;
    if (index < 0)
        return;
    m_undoItem = line;
    m_undoIndex = index;
    m_undoTabId = currentTab().id();
    current().items.removeAt(index);
    notifyListeners();
}

bool AppState::undoLastCartRemove() {
    if (!m_undoItem || !m_undoIndex)
        return false;
    if (m_undoTabId != currentTab().id())
        return false;
    QList<CartItemPtr>& items = current().items;
    // Lines may have gone since the removal, so the position is clamped: a line taken from index 3
    // of a sale that now holds 2 lines goes back at the end.
    const qsizetype index = std::clamp<qsizetype>(*m_undoIndex, 0, items.size());
    items.insert(index, m_undoItem);
    _clearCartUndo();
    notifyListeners();
    return true;
}

void AppState::clearCart() {
    _clearCartUndo();
    current().clearLines();
    notifyListeners();
}

std::optional<QString> AppState::setLineDiscount(const CartItemPtr& line, const QString& type,
                                                 const Decimal& value) {
    if (!line)
        return translate(QStringLiteral("حدث خطأ غير متوقع."));
    if (!LineDiscountType::isValid(type))
        return translate(QStringLiteral("نوع الخصم غير صالح."));
    // Type none skips every check and stores a zero value, whatever value was given.
    if (type != LineDiscountType::none) {
        if (!m_config || !m_config->allowManualDiscount)
            return translate(QStringLiteral("الخصم اليدوي غير مفعّل لهذا الحساب."));
        if (value.isNegative())
            return translate(QStringLiteral("قيمة الخصم يجب أن تكون صفر أو أكبر."));
        const Decimal gross = line->lineGross();
        const Decimal& maxPercent = m_config->maxDiscountPercent;
        const bool positiveGross = gross > Decimal();
        if (type == LineDiscountType::percentage) {
            if (value > maxPercent)
                return translate(QStringLiteral("نسبة الخصم تتجاوز الحد المسموح."));
            // A zero gross skips the whole-line check, so a discount on a free line is accepted
            // when it is within the maximum.
            if ((gross * value).dividedBy100() >= gross && positiveGross)
                return translate(QStringLiteral("يجب أن يكون الخصم أقل من إجمالي البند."));
        } else {
            // The fixed limit is the maximum percent of the gross: gross 50 at 20 % allows 10, so
            // 12 is refused.
            if (value > (gross * maxPercent).dividedBy100())
                return translate(QStringLiteral("مبلغ الخصم يتجاوز الحد المسموح."));
            if (value >= gross && positiveGross)
                return translate(QStringLiteral("يجب أن يكون الخصم أقل من إجمالي البند."));
        }
    }
    line->discountType = type;
    line->discountValue = type == LineDiscountType::none ? Decimal() : value;
    notifyListeners();
    // Written at once, besides the debounced write the notification schedules; that later write
    // skips the text if it is unchanged.
    runDetached(_persistTabs());
    return std::nullopt;
}

Decimal AppState::subtotal() const {
    return currentTab().linesTotal();
}

Decimal AppState::tax() const {
    return taxOn(subtotal());
}

Decimal AppState::total() const {
    const Decimal sum = subtotal();
    return sum + taxOn(sum);
}

Decimal AppState::manualDiscountTotal() const {
    Decimal sum;
    for (const CartItemPtr& line : currentTab().items)
        sum += line->manualDiscountAmount();
    return sum;
}

} // namespace talvora
