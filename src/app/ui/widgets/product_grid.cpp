/*
 * Shows products as a grid of tiles drawn from one catalog list and a list of positions into it.
 * ProductGridModel keeps both lists and builds a ProductTile for a row on each request through
 * ProductTile::of and its format function, so tiles are never stored. ProductTileDelegate paints
 * that tile at the size the view hands it. ProductGridView derives the tile size from its viewport
 * width, passes it to the delegate and its grid, and emits chosen for a clicked or keyed row whose
 * product is in stock.
 */
#include "ui/widgets/product_grid.h"

#include "data/api/product_images.h"
#include "data/async/off_thread.h"
#include "domain/i18n/app_lang.h"
#include "ui/theme/app_icons.h"
#include "ui/theme/app_theme_controller.h"

#include <QFontMetricsF>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>
#include <QScrollBar>
#include <QTextLayout>

#include <cmath>
#include <utility>

namespace talvora {

QString _wholePercent(const QString& text) {
    bool ok = false;
    const double value = text.trimmed().toDouble(&ok);
    // NaN and infinities have no whole number: the text stays as the server sent it.
    if (!ok || !std::isfinite(value) || std::fabs(value) >= 1e18)
        return text;
    return QString::number(qint64(std::round(value)));
}

bool _hasDiscount(const Product& product) {
    // The optional original price is tested before it is read; a product flagged as discounted
    // without a higher original price shows no badge and no struck price.
    return product.hasDiscount && product.originalPrice && *product.originalPrice > product.price;
}

ProductTile ProductTile::of(const Product& product, const std::function<QString(const Decimal&)>& format) {
    ProductTile tile;
    tile.name = product.name;
    tile.imageUrl = product.imageUrl;
    tile.price = format(product.price);
    if (_hasDiscount(product)) {
        tile.originalPrice = format(*product.originalPrice);
        // An empty percent text gets the translated word; otherwise, for example, "12.5" becomes
        // "-13%".
        tile.badge = product.discountPercent.isEmpty()
                         ? talvora::translate(QStringLiteral("خصم"))
                         : QStringLiteral("-%1%").arg(_wholePercent(product.discountPercent));
    }
    if (product.outOfStock) {
        tile.stock = talvora::translate(QStringLiteral("نفد"));
        tile.tone = StockTone::out;
        tile.dimmed = true;
    } else {
        tile.stock = product.stock.plain();
        // The bound is inclusive: a stock of 5 is low and a stock of 5.5 is normal.
        tile.tone = product.stock <= Decimal(kLowStock) ? StockTone::low : StockTone::normal;
    }
    return tile;
}

// --- Model ---

ProductGridModel::ProductGridModel(std::function<QString(const Decimal&)> format, QObject* parent)
    : QAbstractListModel(parent)
    , m_format(std::move(format)) {}

bool ProductGridModel::setProducts(const QList<Product>& catalog, const QList<qsizetype>& positions) {
    // isSharedWith compares the shared data, not the content, so an equal catalog held in a
    // separate copy still counts as new and resets the model. Two empty lists need not share data,
    // so they are tested apart.
    const bool sameCatalog = catalog.isSharedWith(m_catalog) || (catalog.isEmpty() && m_catalog.isEmpty());
    // Positions fall back to a comparison by content, so an equal position list that was rebuilt
    // keeps the view as it is.
    if (sameCatalog && (positions.isSharedWith(m_positions) || positions == m_positions))
        return false;
    // Resetting between begin and end makes attached views drop their indexes, current tile and
    // selection before the lists change.
    beginResetModel();
    // The model may hold the last share of a replaced catalog: freeing 100,000 products is
    // no work for the UI thread.
    QList<Product> replaced = std::exchange(m_catalog, catalog);
    m_positions = positions;
    endResetModel();
    releaseOffThread(std::move(replaced));
    return true;
}

int ProductGridModel::rowCount(const QModelIndex& parent) const {
    // A list model has no children: only the invalid root index has rows.
    return parent.isValid() ? 0 : int(m_positions.size());
}

ProductTile ProductGridModel::tile(int row) const {
    return ProductTile::of(product(row), m_format);
}

QVariant ProductGridModel::data(const QModelIndex& index, int role) const {
    // product() reads with at(), so rows past the end are turned away here first.
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
        return product(index.row()).name;
    case Qt::AccessibleTextRole: {
        const ProductTile t = tile(index.row());
        // Screen readers get the name, the price text and the stock text joined by ", ".
        return QStringList{t.name, t.price, t.stock}.join(QStringLiteral(", "));
    }
    default:
        return {};
    }
}

void ProductGridModel::textsChanged() {
    // With no rows, index(-1) would be invalid. A dataChanged over every row redraws the tiles
    // while keeping the current tile and the scroll position.
    if (!m_positions.isEmpty())
        emit dataChanged(index(0), index(rowCount() - 1));
}

// --- Delegate ---

ProductTileDelegate::ProductTileDelegate(const AppThemeController& theme, ProductImages* images,
                                         QObject* parent)
    : QStyledItemDelegate(parent)
    , m_theme(theme)
    , m_images(images) {}

QSize ProductTileDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const {
    // Every cell has the same size, as setUniformItemSizes in the view expects.
    return m_tileSize;
}

namespace {

// The text cut to at most `lines` lines of `width`, the last one ending in an ellipsis
// when the text goes on.
QStringList wrapped(const QString& text, const QFont& font, qreal width, int lines) {
    QStringList out;
    QTextLayout layout(text, font);
    QTextOption option;
    // A single word wider than the tile is broken anywhere instead of running past the edge.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    for (int i = 0; i < lines; ++i) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        out.append(text.mid(line.textStart(), line.textLength()));
    }
    // One more line after the loop tells whether the text goes on past `lines` lines.
    const bool more = layout.createLine().isValid();
    layout.endLayout();
    if (more && !out.isEmpty()) {
        const QFontMetricsF metrics(font);
        // The ellipsis is appended first. If the line then fits, it ends in it; if not, elidedText
        // cuts the line from the right and ends it in its own ellipsis.
        out.last() = metrics.elidedText(out.last().trimmed() + QChar(0x2026), Qt::ElideRight, width);
    }
    for (QString& line : out)
        line = line.trimmed();
    return out;
}

} // namespace

void ProductTileDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                const QModelIndex& index) const {
    // Only rows of a ProductGridModel are painted; any other model draws nothing.
    const auto* model = qobject_cast<const ProductGridModel*>(index.model());
    if (!model)
        return;
    const ProductTile tile = model->tile(index.row());
    const AppTheme& theme = m_theme.theme();
    const ThemeColors& colors = theme.colors();
    const bool rtl = option.direction == Qt::RightToLeft;

    QRectF card(QPointF(0, 0), QSizeF(m_tileSize));
    card.moveCenter(QRectF(option.rect).center());
    // The card is centred in its cell, which is one gap larger than the tile. The half-pixel inset
    // lets the 1-pixel antialiased border fall on whole pixels.
    card.adjust(0.5, 0.5, -0.5, -0.5);

    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    // The opacity covers everything painted after it, up to the final restore.
    if (tile.dimmed)
        painter->setOpacity(0.5);

    const bool current = option.state & QStyle::State_HasFocus;
    const bool hover = option.state & QStyle::State_MouseOver;
    painter->setBrush(colors.card);
    // Focus wins over hover: a 2-pixel primary border, otherwise the outline colour on hover,
    // otherwise the theme's card border.
    painter->setPen(QPen(current ? AppTheme::primary : (hover ? AppTheme::outline : colors.cardBorder),
                         current ? 2.0 : 1.0));
    painter->drawRoundedRect(card, 12, 12);

    const qreal pad = 8;
    const QRectF inner = card.adjusted(pad, pad, -pad, -pad);
    QFont base = option.font;
    QFont small = base;
    // A font sized in pixels reports no point size, so each kind is scaled by 0.85 on its own: 10
    // pt gives 8.5 pt, and 14 px gives 11 px, with 8 px as the floor.
    small.setPointSizeF(base.pointSizeF() > 0 ? base.pointSizeF() * 0.85 : small.pointSizeF());
    if (base.pixelSize() > 0)
        small.setPixelSize(std::max(8, int(base.pixelSize() * 0.85)));
    QFont bold = base;
    bold.setBold(true);
    const QFontMetricsF baseMetrics(base), smallMetrics(small), boldMetrics(bold);

    // From the bottom up: price row, struck price, name (two lines); the picture takes the rest.
    const qreal priceHeight = boldMetrics.height();
    const qreal struckHeight = tile.originalPrice ? smallMetrics.height() : 0;
    const QStringList nameLines = wrapped(tile.name, base, inner.width(), 2);
    const qreal nameHeight = baseMetrics.lineSpacing() * std::max<qsizetype>(1, nameLines.size());
    // The extra 6 is the gap between the picture and the name. For the default 170 by 179 tile the
    // inner box is 153 by 162, so text 60 high leaves a picture 96 high.
    const qreal textHeight = priceHeight + struckHeight + nameHeight + 6;
    const QRectF picture(inner.left(), inner.top(), inner.width(),
                         std::max<qreal>(0, inner.height() - textHeight));

    QImage image;
    if (m_images && !tile.imageUrl.isEmpty())
        image = m_images->image(tile.imageUrl);
    // A picture area 4 pixels high or less shows neither the image nor the icon.
    if (!image.isNull() && picture.height() > 4) {
        // The image keeps its aspect ratio, is centred, and is clipped to a rounded rectangle. The
        // nested save and restore keep the clip away from the text.
        QSizeF size = QSizeF(image.size()).scaled(picture.size(), Qt::KeepAspectRatio);
        QRectF target(QPointF(0, 0), size);
        target.moveCenter(picture.center());
        QPainterPath clip;
        clip.addRoundedRect(picture, 8, 8);
        painter->save();
        painter->setClipPath(clip);
        painter->drawImage(target, image);
        painter->restore();
    } else if (picture.height() > 4) {
        const int side = 40;
        // paint is const, so the icon is built on the first tile that needs it and kept in the
        // mutable member.
        if (m_genericIcon.isNull())
            m_genericIcon = AppIcons::icon(AppIcons::Inventory, AppTheme::outline, side);
        const QRect target(int(picture.center().x() - side / 2.0), int(picture.center().y() - side / 2.0),
                           side, side);
        m_genericIcon.paint(painter, target);
    }

    // AlignAbsolute keeps these sides from being mirrored again in a right-to-left option.
    const Qt::Alignment leading = Qt::AlignAbsolute | (rtl ? Qt::AlignRight : Qt::AlignLeft);
    const Qt::Alignment trailing = Qt::AlignAbsolute | (rtl ? Qt::AlignLeft : Qt::AlignRight);
    // The 6 here matches the 6 counted into textHeight.
    qreal y = picture.bottom() + 6;
    painter->setFont(base);
    painter->setPen(colors.onSurface);
    for (const QString& line : nameLines) {
        painter->drawText(QRectF(inner.left(), y, inner.width(), baseMetrics.lineSpacing()),
                          leading | Qt::AlignVCenter, line);
        y += baseMetrics.lineSpacing();
    }
    if (tile.originalPrice) {
        QFont struck = small;
        struck.setStrikeOut(true);
        painter->setFont(struck);
        painter->setPen(AppTheme::outline);
        painter->drawText(QRectF(inner.left(), y, inner.width(), struckHeight), leading | Qt::AlignVCenter,
                          *tile.originalPrice);
        y += struckHeight;
    }
    const QRectF row(inner.left(), y, inner.width(), priceHeight);
    QColor stockColor = AppTheme::outline;
    if (tile.tone == ProductTile::StockTone::low)
        stockColor = QColor(0xFFEB5B00);
    else if (tile.tone == ProductTile::StockTone::out)
        stockColor = colors.error;
    painter->setFont(small);
    painter->setPen(stockColor);
    // The stock is drawn at the trailing side first. The price rectangle then gives up the stock's
    // width plus 4, on the left in right-to-left, so a long price is elided instead of overlapping
    // the stock.
    const qreal stockWidth = smallMetrics.horizontalAdvance(tile.stock) + 2;
    painter->drawText(row, trailing | Qt::AlignVCenter, tile.stock);
    painter->setFont(bold);
    painter->setPen(AppTheme::primary);
    const QRectF priceRect =
        rtl ? row.adjusted(stockWidth + 4, 0, 0, 0) : row.adjusted(0, 0, -stockWidth - 4, 0);
    painter->drawText(priceRect, leading | Qt::AlignVCenter,
                      boldMetrics.elidedText(tile.price, Qt::ElideRight, priceRect.width()));

    if (tile.badge) {
        painter->setFont(small);
        const qreal w = smallMetrics.horizontalAdvance(*tile.badge) + 12;
        // The badge sits at the card's top-left in both directions, padded 6 on each side and 2
        // above and below.
        const QRectF badge(card.left() + 6, card.top() + 6, w, smallMetrics.height() + 4);
        painter->setPen(Qt::NoPen);
        painter->setBrush(colors.error);
        painter->drawRoundedRect(badge, 6, 6);
        painter->setPen(Qt::white);
        painter->drawText(badge, Qt::AlignCenter, *tile.badge);
    }
    // Restoring undoes the opacity, fonts, pens and render hints for the next tile.
    painter->restore();
}

// --- View ---

ProductGridView::ProductGridView(const AppThemeController& theme, ProductImages* images, QWidget* parent)
    : QListView(parent)
    , m_delegate(new ProductTileDelegate(theme, images, this)) {
    setObjectName(QStringLiteral("productGrid"));
    // A wrapping row flow over uniform cells: the layout is one pass over positions,
    // and painting touches only the visible cells.
    setViewMode(QListView::ListMode);
    setFlow(QListView::LeftToRight);
    setWrapping(true);
    setMovement(QListView::Static);
    setResizeMode(QListView::Adjust);
    setUniformItemSizes(true);
    setSpacing(0);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Always there, so the columns do not change when a scroll bar comes or goes.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setFrameShape(QFrame::NoFrame);
    setMouseTracking(true);
    // WA_Hover together with mouse tracking puts State_MouseOver in the option, which the delegate
    // uses for its hover border.
    viewport()->setAttribute(Qt::WA_Hover);
    setItemDelegate(m_delegate);
    if (images)
        connect(images, &ProductImages::settled, viewport(), qOverload<>(&QWidget::update));
    connect(this, &QListView::clicked, this, &ProductGridView::choose);
    // m_tileSize starts as an invalid QSize, so this first call always sets the tile and grid
    // sizes.
    layoutTiles();
}

void ProductGridView::setGridModel(ProductGridModel* model) {
    m_model = model;
    setModel(model);
}

// Worked example: width 800 gives ceil(800 / 180) = 5 columns and a tile width of min(170, 799 / 5
// - 10) = 149, so the height is lround(149 / 0.95) = 157. Width 360 gives 2 columns of 169. A
// width of 0 or less gives a 1 by 1 tile.
QSize ProductGridView::tileSizeFor(int width) {
    const int available = std::max(1, width);
    // Rounding up takes enough columns that no tile is wider than kMaxTileWidth.
    const int columns = std::max(1, int(std::ceil(double(available) / (kMaxTileWidth + kGap))));
    // The list view wraps a row whose cells would end exactly at the viewport's edge: leave
    // it one pixel.
    const int tileWidth = std::max(1, std::min(kMaxTileWidth, (available - 1) / columns - kGap));
    return {tileWidth, int(std::lround(tileWidth / kAspect))};
}

void ProductGridView::layoutTiles() {
    const QSize tile = tileSizeFor(viewport()->width());
    // A resize that keeps the same tile size leaves the grid and the scroll step alone.
    if (tile == m_tileSize)
        return;
    m_tileSize = tile;
    m_delegate->setTileSize(tile);
    // Each cell holds a tile and half a gap on every side: tiles stand kGap apart.
    setGridSize(tile + QSize(kGap, kGap));
    // One arrow-key or wheel step scrolls a quarter of a tile, and never less than 1 pixel.
    verticalScrollBar()->setSingleStep(std::max(1, tile.height() / 4));
}

void ProductGridView::resizeEvent(QResizeEvent* event) {
    QListView::resizeEvent(event);
    layoutTiles();
}

void ProductGridView::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        // Without a current tile these keys fall through to the list view's own handling.
        if (currentIndex().isValid()) {
            choose(currentIndex());
            event->accept();
            return;
        }
        break;
    default:
        break;
    }
    QListView::keyPressEvent(event);
}

void ProductGridView::choose(const QModelIndex& index) {
    // Rows are checked against the model, because a click can arrive with an index from before a
    // reset.
    if (!m_model || !index.isValid() || index.row() >= m_model->rowCount())
        return;
    // Out-of-stock rows, which are drawn dimmed, never emit chosen.
    if (m_model->product(index.row()).outOfStock)
        return;
    emit chosen(index.row());
}

} // namespace talvora
