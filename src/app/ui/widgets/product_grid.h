#pragma once

#include "domain/models/catalog.h"

#include <QAbstractListModel>
#include <QIcon>
#include <QList>
#include <QListView>
#include <QString>
#include <QStyledItemDelegate>

#include <functional>
#include <optional>

namespace talvora {

class AppThemeController;
class ProductImages;

// The whole-number text of a discount percent: the text parsed as a number and rounded
// half away from zero ("12.5" gives "13", "10.00" gives "10"); a text that is no finite
// number comes back unchanged.
QString _wholePercent(const QString& text);

// The product is flagged discounted and its original price lies above its price.
bool _hasDiscount(const Product& product);

// What one tile of the grid shows, from top to bottom.
struct ProductTile {
    enum class StockTone { normal, low, out };

    QString name;
    QString imageUrl;
    QString price;
    // Only when the tile has a discount: struck through.
    std::optional<QString> originalPrice;
    // "12", "2.5"; "نفد" when out of stock.
    QString stock;
    StockTone tone = StockTone::normal;
    // "-13%" or "خصم"; only when the tile has a discount.
    std::optional<QString> badge;
    // Drawn at half opacity; taps do nothing.
    bool dimmed = false;

    static constexpr int kLowStock = 5;
    static ProductTile of(const Product& product, const std::function<QString(const Decimal&)>& format);
};

// The products to show: positions into one catalog list. Replacing them with the same
// answer (the filter's kept result) changes nothing, so a redraw for a cart change keeps
// the view's current tile and scroll position.
class ProductGridModel final : public QAbstractListModel {
    Q_OBJECT
public:
    explicit ProductGridModel(std::function<QString(const Decimal&)> format, QObject* parent = nullptr);

    // Resets the model only when the list or the positions differ from the shown ones.
    // True when it did.
    bool setProducts(const QList<Product>& catalog, const QList<qsizetype>& positions);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

    const Product& product(int row) const { return m_catalog.at(m_positions.at(row)); }
    ProductTile tile(int row) const;
    // Labels change with the language and the currency: draw again without a reset.
    void textsChanged();

private:
    std::function<QString(const Decimal&)> m_format;
    QList<Product> m_catalog;
    QList<qsizetype> m_positions;
};

// Paints one tile: card, picture or the generic icon, name on two lines, struck original
// price, price and stock, discount badge.
class ProductTileDelegate final : public QStyledItemDelegate {
    Q_OBJECT
public:
    ProductTileDelegate(const AppThemeController& theme, ProductImages* images, QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void setTileSize(QSize size) { m_tileSize = size; }

private:
    const AppThemeController& m_theme;
    ProductImages* m_images;
    QSize m_tileSize{170, 179};
    // The same in both themes: drawn once.
    mutable QIcon m_genericIcon;
};

// The grid: tiles at most kMaxTileWidth wide, kGap apart, width : height = kAspect, as
// many columns as fit. Only visible tiles are painted. A click, Enter or Space on a tile
// that is not dimmed emits chosen().
class ProductGridView final : public QListView {
    Q_OBJECT
public:
    static constexpr int kMaxTileWidth = 170;
    static constexpr int kGap = 10;
    static constexpr double kAspect = 0.95;

    ProductGridView(const AppThemeController& theme, ProductImages* images, QWidget* parent = nullptr);

    ProductGridModel* gridModel() const { return m_model; }
    void setGridModel(ProductGridModel* model);
    QSize tileSize() const { return m_tileSize; }
    // The tile size and columns for a viewport `width` wide.
    static QSize tileSizeFor(int width);

signals:
    void chosen(int row);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void layoutTiles();
    void choose(const QModelIndex& index);

    ProductGridModel* m_model = nullptr;
    ProductTileDelegate* m_delegate;
    QSize m_tileSize;
};

} // namespace talvora
