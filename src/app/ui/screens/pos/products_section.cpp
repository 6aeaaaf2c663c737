#include "ui/screens/pos/products_section.h"

#include "domain/i18n/app_lang.h"
#include "ui/shell/screen.h"
#include "ui/widgets/text_field.h"

#include <QLineEdit>
#include <QVBoxLayout>

namespace talvora {

ProductsSection::ProductsSection(Screen& screen, AppContext& context, QWidget* parent)
    : QWidget(parent)
    , m_screen(screen)
    , m_context(context)
    , m_layout(new QVBoxLayout(this))
    , m_search(new TextField(this))
    , m_barcode(new TextField(this)) {
    setObjectName(QStringLiteral("productsSection"));
    m_search->edit()->setObjectName(QStringLiteral("searchField"));
    m_barcode->edit()->setObjectName(QStringLiteral("barcodeField"));
    m_layout->addWidget(m_search);
    m_layout->addWidget(m_barcode);
    m_layout->addStretch(1);
    refresh();
}

ProductsSection::~ProductsSection() = default;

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

void ProductsSection::setStacked(bool) {}

void ProductsSection::setTopBar(QWidget* bar) {
    m_layout->insertWidget(0, bar);
}

void ProductsSection::refresh() {
    m_search->setLabel(talvora::translate(QStringLiteral("بحث عن منتج (F2)")));
    m_barcode->setLabel(talvora::translate(QStringLiteral("باركود (F4)")));
}

} // namespace talvora
