#include "data/printing/system_printer_service.h"

#include "data/async/off_thread.h"
#include "domain/models/json_readers.h"
#include "domain/money/decimal.h"

#include <QBuffer>
#include <QFile>
#include <QMutex>
#include <QMutexLocker>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QTextLayout>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace talvora {

using namespace json_read;

namespace {

// The 80 mm roll: 4 mm margins on every side, 72 mm of printable width.
constexpr qreal kPointsPerMm = 72.0 / 25.4;
constexpr qreal kPageWidth = 80 * kPointsPerMm;
constexpr qreal kMargin = 4 * kPointsPerMm;
constexpr qreal kPrintableWidth = kPageWidth - 2 * kMargin;
// At 300 dpi the PDF writer rounds font sizes; at 1200 it keeps them exact.
constexpr int kDpi = 1200;
constexpr qreal kUnitsPerPoint = kDpi / 72.0;
// Room between a line's caption and its value.
constexpr qreal kLineGap = 6;
// A box a hair wider than its text, so that measuring and painting never wrap differently.
constexpr qreal kFit = 0.5;

QStringList primaryFontFiles() {
    QStringList files;
#ifdef Q_OS_WIN
    files << QStringLiteral("C:\\Windows\\Fonts\\arial.ttf")
          << QStringLiteral("C:\\Windows\\Fonts\\tahoma.ttf")
          << QStringLiteral("C:\\Windows\\Fonts\\segoeui.ttf")
          << QStringLiteral("/system/fonts/NotoNaskhArabic-Regular.ttf")
          << QStringLiteral("/system/fonts/NotoSansArabic-Regular.ttf")
          << QStringLiteral(":/fonts/NotoNaskhArabic-Regular.ttf");
#else
    // Noto Sans Arabic reads back as text from the PDF; the shipped copy is the same face.
    files << QStringLiteral("/usr/share/fonts/truetype/noto/NotoSansArabic-Regular.ttf")
          << QStringLiteral(":/fonts/NotoSansArabic-Regular.ttf");
#endif
    return files;
}

// The Arabic Noto faces have no Latin letters; the Windows faces above have them all, so
// this one serves only where the first face lacks a glyph.
QStringList latinFontFiles() {
    QStringList files;
#ifndef Q_OS_WIN
    files << QStringLiteral("/usr/share/fonts/truetype/noto/NotoSans-Regular.ttf");
#endif
    files << QStringLiteral(":/fonts/NotoSans-Regular.ttf");
    return files;
}

// The first file that exists, read whole; empty when none exists. A file that exists but
// cannot be read is an error.
QByteArray readFirstFont(const QStringList& files) {
    for (const QString& path : files) {
        if (!QFile::exists(path))
            continue;
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            throw std::runtime_error("cannot read the font file " + path.toStdString() + ": " +
                                     file.errorString().toStdString());
        QByteArray data = file.readAll();
        if (file.error() != QFileDevice::NoError)
            throw std::runtime_error("cannot read the font file " + path.toStdString() + ": " +
                                     file.errorString().toStdString());
        return data;
    }
    return {};
}

QString textAt(const Json& object, std::initializer_list<std::string_view> keys) {
    return textOf(given(object, keys));
}

bool nonZeroText(const QString& text) {
    const std::optional<Decimal> number = Decimal::parse(QStringView(text.trimmed()));
    return number && !number->isZero();
}

} // namespace

// The page's single column, laid out from the top: each row is measured on the PDF writer
// itself, so the page can be cut to the height of its content before anything is painted.
class SystemPrinterService::Column {
public:
    Column(QPaintDevice* device, QStringList families)
        : m_device(device)
        , m_families(std::move(families)) {}

    qreal y = 0;
    QList<std::variant<ReceiptText, ReceiptRule>> elements;

    // The height of text wrapped in width points.
    qreal height(const ReceiptText& text, qreal width) const {
        QTextLayout layout(text.text, receiptFont(m_families, text.style), m_device);
        return layoutReceiptText(layout, text, width * kUnitsPerPoint) / kUnitsPerPoint;
    }
    // The width of text on one line, in points.
    qreal naturalWidth(const ReceiptText& text) const {
        QTextLayout layout(text.text, receiptFont(m_families, text.style), m_device);
        layoutReceiptText(layout, text, 0);
        qreal width = 0;
        for (int i = 0; i < layout.lineCount(); ++i)
            width = std::max(width, layout.lineAt(i).naturalTextWidth());
        return width / kUnitsPerPoint;
    }
    // Adds text across the full width at the current height and moves below it.
    void addRow(ReceiptText text) {
        const qreal h = height(text, kPrintableWidth);
        text.box = QRectF(0, y, kPrintableWidth, h);
        y += h;
        elements.append(std::move(text));
    }

private:
    QPaintDevice* m_device;
    QStringList m_families;
};

struct SystemPrinterService::Build {
    Receipt receipt;
    ReceiptPrintJob operator()() const { return _build(receipt); }
};

QCoro::Task<bool> SystemPrinterService::printReceipt(Receipt receipt) {
    // Taken before the first wait: nothing of this object is touched after it.
    HandOver handOver = m_handOver;
    if (!handOver)
        throw std::runtime_error("no print service is available");
    QCoro::Task<ReceiptPrintJob> building = offThread(Build{std::move(receipt)});
    ReceiptPrintJob job = co_await std::move(building);
    QCoro::Task<bool> handing = handOver(std::move(job));
    const bool printed = co_await std::move(handing);
    co_return printed;
}

ReceiptFace SystemPrinterService::_loadFont() {
    ReceiptFace face;
    face.primary = readFirstFont(primaryFontFiles());
    if (!face.primary.isEmpty())
        face.latin = readFirstFont(latinFontFiles());
    return face;
}

ReceiptTextStyle SystemPrinterService::_style(bool bold, qreal size) {
    return ReceiptTextStyle{size, bold};
}

bool SystemPrinterService::_nonZero(const Json& value) {
    return nonZeroText(textOf(value));
}

void SystemPrinterService::_center(Column& column, const QString& text, bool bold, qreal size) {
    column.addRow(ReceiptText{text, _style(bold, size), {}, Qt::AlignHCenter, Qt::RightToLeft});
}

void SystemPrinterService::_line(Column& column, const QString& label, const QString& value, bool bold,
                                 qreal size) {
    column.y += 1.5;
    ReceiptText caption{label, _style(bold, size), {}, Qt::AlignLeft | Qt::AlignAbsolute, Qt::LeftToRight};
    ReceiptText amount{value, _style(bold, size), {}, Qt::AlignRight | Qt::AlignAbsolute, Qt::LeftToRight};
    // The value keeps its own width; the caption takes what is left (at least 40 %) and
    // wraps in it.
    qreal valueWidth = std::min(column.naturalWidth(amount) + kFit, kPrintableWidth);
    qreal captionWidth = kPrintableWidth - valueWidth - kLineGap;
    if (captionWidth < kPrintableWidth * 0.4) {
        captionWidth = kPrintableWidth * 0.4;
        valueWidth = kPrintableWidth - captionWidth - kLineGap;
    }
    const qreal captionHeight = column.height(caption, captionWidth);
    const qreal valueHeight = column.height(amount, valueWidth);
    const qreal rowHeight = std::max(captionHeight, valueHeight);
    caption.box = QRectF(0, column.y + (rowHeight - captionHeight) / 2, captionWidth, captionHeight);
    amount.box = QRectF(kPrintableWidth - valueWidth, column.y + (rowHeight - valueHeight) / 2, valueWidth,
                        valueHeight);
    column.elements.append(std::move(caption));
    column.elements.append(std::move(amount));
    column.y += rowHeight + 1.5;
}

void SystemPrinterService::_divider(Column& column) {
    column.y += 4;
    const qreal middle = column.y + 0.5;
    column.elements.append(ReceiptRule{QLineF(0, middle, kPrintableWidth, middle)});
    column.y += 1 + 4;
}

ReceiptPrintJob SystemPrinterService::_build(const Receipt& receipt) {
    // One document at a time: two text layouts at once on pool threads crashed inside
    // fontconfig's fallback matching (seen as SIGBUS with two prints started together).
    static QMutex building;
    const QMutexLocker oneAtATime(&building);
    const Json& json = receipt.json;
    ReceiptPrintJob job;
    job.name = QStringLiteral("Receipt ") + receipt.number();
    ReceiptPage& page = job.page;
    page.face = _loadFont();
    page.margin = kMargin;
    const ReceiptFaceRegistration registration(page.face);

    QBuffer buffer(&job.pdf);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    writer.setResolution(kDpi);
    writer.setTitle(job.name);
    writer.setCreator(QStringLiteral("Talvora POS"));
    Column column(&writer, registration.families());

    const QString totalText = textAt(json, {"total_amount", "total"});
    const QString netText = given(json, {"subtotal"}).is_null() ? totalText : textAt(json, {"subtotal"});
    const QString taxText = textAt(json, {"tax_amount", "tax"});
    const QString changeText = textAt(json, {"change_amount"});

    _center(column, textAt(json, {"tenant_name", "business_name"}), true, 16);
    if (const QString taxNumber = receipt.taxNumber(); !taxNumber.isEmpty())
        _center(column, QStringLiteral("الرقم الضريبي: ") + taxNumber);
    if (const QString serial = receipt.serial(); !serial.isEmpty())
        _center(column, QStringLiteral("SN: ") + serial);
    _center(column, QStringLiteral("إيصال: ") + receipt.number(), true);
    if (const QString invoiceNumber = receipt.invoiceNumber(); !invoiceNumber.isEmpty())
        _center(column, QStringLiteral("فاتورة: ") + invoiceNumber);
    if (const QString dateTime = receipt.dateTime(); !dateTime.isEmpty())
        _center(column, dateTime);
    _divider(column);

    for (const Json& item : receipt.items()) {
        column.addRow(ReceiptText{textAt(item, {"product_name", "name"}),
                                  _style(true, 10),
                                  {},
                                  Qt::AlignRight | Qt::AlignAbsolute,
                                  Qt::RightToLeft});
        _line(column,
              textAt(item, {"quantity"}) + QStringLiteral(" \u00D7 ") + textAt(item, {"unit_price", "price"}),
              textAt(item, {"line_total", "total"}));
        const Json& discount = given(item, {"discount_total"});
        if (_nonZero(discount))
            _line(column, QStringLiteral("  Was ") + textAt(item, {"original_unit_price"}),
                  QStringLiteral("-") + textOf(discount));
    }
    _divider(column);

    const Json& itemsDiscount = given(json, {"items_discount_total"});
    const Json& invoiceDiscount = given(json, {"invoice_discount"});
    if (_nonZero(itemsDiscount) || _nonZero(invoiceDiscount))
        _line(column, QStringLiteral("Before Discount"), textAt(json, {"subtotal_before_discounts"}));
    if (_nonZero(itemsDiscount))
        _line(column, QStringLiteral("Items Discount"), QStringLiteral("-") + textOf(itemsDiscount));
    if (_nonZero(invoiceDiscount))
        _line(column, QStringLiteral("Invoice Discount"), QStringLiteral("-") + textOf(invoiceDiscount));
    _line(column, QStringLiteral("Net Amount"), netText);
    if (!taxText.isEmpty() && nonZeroText(taxText))
        _line(column, QStringLiteral("Tax"), taxText);
    _line(column, QStringLiteral("Total Payable"), totalText, true, 12);
    _line(column, QStringLiteral("PAID"), textAt(json, {"paid_amount"}));
    // Compared as text, unlike the tax: a change of 0.000 is printed.
    if (!changeText.isEmpty() && changeText != QLatin1String("0") && changeText != QLatin1String("0.00"))
        _line(column, QStringLiteral("Change"), changeText);
    if (const QString method = receipt.paymentMethod(); !method.isEmpty())
        _center(column, QStringLiteral("طريقة الدفع: ") + method);
    _divider(column);
    _center(column, QStringLiteral("Thank you for your business"), true);
    _center(column, QStringLiteral("Please keep this receipt"), false, 9);

    // A continuous roll: the page is as tall as its content plus the margins (the writer
    // keeps whole points).
    page.size = QSizeF(kPageWidth, std::ceil(column.y + 2 * kMargin));
    page.elements = std::move(column.elements);
    const QPageSize pageSize(page.size, QPageSize::Point, QString(), QPageSize::ExactMatch);
    if (!writer.setPageLayout(QPageLayout(pageSize, QPageLayout::Portrait, QMarginsF(), QPageLayout::Point)))
        throw std::runtime_error("the receipt page size is refused by the PDF writer");
    QPainter painter;
    if (!painter.begin(&writer))
        throw std::runtime_error("cannot paint the receipt document");
    page.paint(painter, kUnitsPerPoint);
    if (!painter.end())
        throw std::runtime_error("cannot finish the receipt document");
    buffer.close();
    if (job.pdf.isEmpty())
        throw std::runtime_error("the receipt document is empty");
    return job;
}

} // namespace talvora
