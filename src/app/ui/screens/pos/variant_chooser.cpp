/*
 * Builds the variant dialog: a title heading, then one flat button per variant stacked in a scroll
 * area, each holding the variant's name, price and stock labels. Clicking an enabled option stores
 * that variant in m_chosen and accepts the dialog, so chosen() is filled only on that path. With
 * no variants the dialog shows the heading alone.
 */
#include "ui/screens/pos/variant_chooser.h"

#include "domain/i18n/app_lang.h"
#include "ui/theme/app_theme.h"
#include "ui/widgets/bidi_text.h"
#include "ui/widgets/leading_label.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace talvora {

namespace {

// A button holding the option's texts: the labels let the clicks through to it.
QPushButton* optionButton(const ProductVariant& variant, const QString& price, QWidget* parent) {
    auto* button = new QPushButton(parent);
    button->setObjectName(QStringLiteral("variantOption"));
    button->setFlat(true);
    button->setMinimumHeight(56);
    auto* row = new QHBoxLayout(button);
    row->setContentsMargins(12, 6, 12, 6);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto* name = new LeadingLabel(variant.name, button);
    auto* priceLabel = new LeadingLabel(price, button);
    setTextRole(priceLabel, "caption");
    auto* stock = new LeadingLabel(
        talvora::translate(QStringLiteral("المخزون: {0}"), {isolate(variant.stock.plain())}), button);
    stock->setObjectName(QStringLiteral("variantStock"));
    // Without this a press on a label would go to the label and not the button, so clicks on the
    // texts would not choose the option.
    for (QLabel* label :
         {static_cast<QLabel*>(name), static_cast<QLabel*>(priceLabel), static_cast<QLabel*>(stock)})
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
    texts->addWidget(name);
    texts->addWidget(priceLabel);
    row->addLayout(texts, 1);
    row->addWidget(stock);
    // The button has no text of its own, so its accessible name joins the three visible texts for
    // screen readers.
    button->setAccessibleName(variant.name + QStringLiteral(", ") + price + QStringLiteral(", ") +
                              stock->text());
    // Out-of-stock options stay in the list but disabled, so their clicked signal never reaches
    // the lambda below.
    button->setEnabled(!variant.outOfStock);
    return button;
}

} // namespace

VariantChooser::VariantChooser(const QString& productName, const QList<ProductVariant>& variants,
                               const std::function<QString(const Decimal&)>& format, QWidget* parent)
    : QDialog(parent) {
    setObjectName(QStringLiteral("variantChooser"));
    const QString title = talvora::translate(QStringLiteral("اختر متغير {0}"), {isolate(productName)});
    setWindowTitle(title);
    setAccessibleName(title);
    auto* layout = new QVBoxLayout(this);
    // The other dialogs' margins: the style's default put the title against the edge.
    layout->setContentsMargins(24, 24, 24, 16);
    layout->setSpacing(14);
    auto* heading = new LeadingLabel(title, this);
    heading->setObjectName(QStringLiteral("variantChooserTitle"));
    setTextRole(heading, "title");
    layout->addWidget(heading);
    // No scroll area and no resize: the dialog keeps its default size around the heading.
    if (variants.isEmpty())
        return;
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* list = new QWidget(scroll);
    auto* options = new QVBoxLayout(list);
    options->setContentsMargins(0, 0, 0, 0);
    for (const ProductVariant& variant : variants) {
        QPushButton* option = optionButton(variant, format(variant.price), list);
        // The variant is captured by value, so the choice does not depend on the list passed to
        // the constructor outliving the dialog.
        connect(option, &QPushButton::clicked, this, [this, variant] {
            m_chosen = variant;
            accept();
        });
        options->addWidget(option);
    }
    // Keeps the options packed at the top when they take less height than the scroll area.
    options->addStretch(1);
    scroll->setWidget(list);
    layout->addWidget(scroll, 1);
    // Height grows 60 pixels per option from 140 and is capped at 580: 3 variants give 320, 7 give
    // 560, 8 or more give 580.
    resize(460, std::min(580, 140 + 60 * int(variants.size())));
}

} // namespace talvora
