/*
 * Renders receipts built from JSON by receiptOf through a RecordingPrinter, then reads the
 * produced PDF back with the pdf_tools helpers (text, fonts, page size, word boxes). The
 * data-driven test gives receipt variants together with rows that must appear and captions that
 * must not. Rows written as "caption|value" are matched with an anchored regex. Plain texts are
 * matched as a set of words on one line. Other tests check that Arabic text reads back in logical
 * order, that every font is embedded, that the page is 80 mm wide and as tall as its content, and
 * how the hand-over callback decides the result of printReceipt.
 */
#include "await_task.h"
#include "pdf_tools.h"
#include "recording_printer.h"

#include <QRegularExpression>
#include <QTest>

#include <algorithm>

using namespace talvora;
using talvora::test::awaitTask;
using talvora::test::receiptOf;
using talvora::test::RecordingPrinter;

namespace {

// A receipt row of the form caption ... value, as pdftotext -layout lays it out (it may
// drop a narrow blank between two faces, as around the multiplication sign).
QRegularExpression lineRow(const QString& caption, const QString& value) {
    QStringList words = caption.split(u' ', Qt::SkipEmptyParts);
    for (QString& word : words)
        word = QRegularExpression::escape(word);
    // For caption "2 × 4" and value "8", this builds ^\s*2\s*×\s*4\s+8\s*$. At least one blank
    // must separate caption from value, and the whole line must match.
    return QRegularExpression(QStringLiteral("^\\s*") + words.join(QStringLiteral("\\s*")) +
                                  QStringLiteral("\\s+") + QRegularExpression::escape(value) +
                                  QStringLiteral("\\s*$"),
                              QRegularExpression::MultilineOption);
}
// Whether one printed row holds all these words, colons aside: a right-to-left row mixing
// scripts comes back with its words in the order they stand on the page.
bool rowHolds(const QString& text, const QString& words) {
    // words is copied because replace() changes its string. Colons become blanks on both sides, so
    // "SN: SN-77" needs the words SN and SN-77 on one row, whether the colon is glued to a word or
    // not. Word order is ignored. An empty word list matches the first line, because all_of over
    // nothing is true.
    const QStringList wanted = QString(words).replace(u':', u' ').split(u' ', Qt::SkipEmptyParts);
    // line is taken by value so that replace() can change it.
    for (QString line : text.split(u'\n')) {
        const QStringList found = line.replace(u':', u' ').split(u' ', Qt::SkipEmptyParts);
        if (std::all_of(wanted.begin(), wanted.end(), [&](const QString& w) { return found.contains(w); }))
            return true;
    }
    return false;
}
QRegularExpression captionRow(const QString& caption) {
    // The word boundary after the caption keeps "Tax" from matching a line that begins "Taxable".
    // Only captions at the start of a line count.
    return QRegularExpression(QStringLiteral("^\\s*") + QRegularExpression::escape(caption) +
                                  QStringLiteral("\\b"),
                              QRegularExpression::MultilineOption);
}

// A single Arabic item, 2 × 12.50 = 25.00, which the rows built with the receipt lambda below
// share.
constexpr auto kItems = R"("items": [{"product_name": "قهوة عربية", "quantity": "2", "unit_price": "12.50",
                          "line_total": "25.00"}])";

} // namespace

class TestReceiptDocument : public QObject {
    Q_OBJECT
private slots:
    void rowsFollowTheReceipt_data();
    void rowsFollowTheReceipt();
    void arabicNamesReadBackInLogicalOrder();
    void faceIsEmbeddedAndPageIsTheRollWidth();
    void pageIsAsTallAsItsContent();
    void handOverDecidesTheResult();
};

void TestReceiptDocument::rowsFollowTheReceipt_data() {
    QTest::addColumn<QString>("receipt");
    QTest::addColumn<QStringList>("present"); // "caption|value" for a line row, else a plain text
    QTest::addColumn<QStringList>("absent");  // captions of rows that must not be printed

    const QString items = QString::fromUtf8(kItems);
    // fields must be a JSON member list without a leading comma; the lambda adds the comma and the
    // closing brace.
    const auto receipt = [&](const QString& fields) {
        return QStringLiteral(R"({"receipt_number": "R-1001", "tenant_name": "Talvora Café", )") + items +
               QStringLiteral(", ") + fields + QStringLiteral("}");
    };

    // The tax 0.000 row is dropped, but a change of 0.000 is printed. Values are printed as
    // written: PAID shows "25.000", not a reformatted number.
    QTest::newRow("zero tax as 0.000 is left out, change 0.000 is printed")
        << receipt(R"("subtotal": "25.00", "tax_amount": "0.000", "total_amount": "25.00",
                      "paid_amount": "25.000", "change_amount": "0.000")")
        << QStringList{"Net Amount|25.00", "Total Payable|25.00", "PAID|25.000", "Change|0.000"}
        << QStringList{"Tax", "Before Discount", "Items Discount", "Invoice Discount"};
    // Change written as "0" is dropped, in contrast to "0.000" in the row above.
    QTest::newRow("change 0 is left out")
        << receipt(R"("tax_amount": "3.75", "total_amount": "28.75", "change_amount": "0")")
        << QStringList{"Tax|3.75"} << QStringList{"Change"};
    // The bare "tax" and "total" keys are read when the _amount keys are missing.
    QTest::newRow("change 0.00 is left out")
        << receipt(R"("tax": 3.75, "total": "28.75", "change_amount": "0.00")")
        << QStringList{"Tax|3.75", "Total Payable|28.75"} << QStringList{"Change"};
    // A tax that does not parse as a number leaves no row. The change prints as "1.5", unpadded.
    QTest::newRow("tax that is no number is left out")
        << receipt(R"("tax_amount": "n/a", "total_amount": "25.00", "change_amount": "1.5")")
        << QStringList{"Change|1.5"} << QStringList{"Tax"};
    // A numeric discount 2.5 prints negated as "-2.5". An items discount of 0 leaves its row out.
    QTest::newRow("invoice discount alone")
        << receipt(
               R"("items_discount_total": 0, "invoice_discount": 2.5, "subtotal_before_discounts": "52.50",
                      "subtotal": "50.00", "total_amount": "50.00")")
        << QStringList{"Before Discount|52.50", "Invoice Discount|-2.5", "Net Amount|50.00"}
        << QStringList{"Items Discount"};
    // A string discount "4" prints as "-4". An invoice discount of "0.00" prints nothing.
    QTest::newRow("items discount alone")
        << receipt(
               R"("items_discount_total": "4", "invoice_discount": "0.00", "subtotal_before_discounts": "29",
                      "total_amount": "25")")
        << QStringList{"Before Discount|29", "Items Discount|-4"} << QStringList{"Invoice Discount"};
    // With no subtotal, Net Amount repeats the total. The numeric paid amount 50 prints as "50".
    QTest::newRow("no subtotal: the total is the net amount")
        << receipt(R"("total_amount": "40.25", "paid_amount": 50)")
        << QStringList{"Net Amount|40.25", "Total Payable|40.25", "PAID|50"} << QStringList{};
    // A null total_amount falls back to "total", and a null subtotal falls back to that same
    // total.
    QTest::newRow("null subtotal and total under its second key")
        << receipt(R"("subtotal": null, "total_amount": null, "total": "19.5")")
        << QStringList{"Net Amount|19.5", "Total Payable|19.5"} << QStringList{};
    // Both rows are right-to-left, so they are checked with rowHolds rather than lineRow.
    QTest::newRow("no receipt number: the invoice number in both rows")
        << QStringLiteral(R"({"receipt_number": null, "invoice_number": "INV-7", "total_amount": "1"})")
        << QStringList{"إيصال: INV-7", "فاتورة: INV-7"} << QStringList{};
    // The empty tax_number falls back to vat_number. Only the date part of date_time is checked,
    // as one word of its row.
    QTest::newRow("tax number from vat_number, serial, date and payment method")
        << receipt(
               R"("tax_number": "", "vat_number": "300123", "sn": "SN-77", "date_time": "2026-12-15 10:30",
                      "payment_method_display": "نقدي")")
        << QStringList{"الرقم الضريبي: 300123", "SN: SN-77", "2026-12-15", "طريقة الدفع: نقدي"}
        << QStringList{};
    // Without "items", the "lines" array with name, price and total keys is printed instead.
    QTest::newRow("items absent, lines printed")
        << QStringLiteral(R"({"receipt_number": "R-2", "lines": [{"name": "Tea", "quantity": 3, "price": "4",
                             "total": "12"}]})")
        << QStringList{"Tea", "3 × 4|12"} << QStringList{};
    // A discount_total that is not a number prints no Was row, even when original_unit_price is
    // given.
    QTest::newRow("item discount that is no number prints no Was row")
        << QStringLiteral(R"({"receipt_number": "R-3", "items": [{"product_name": "Tea", "quantity": "1",
                             "unit_price": "4", "line_total": "4", "discount_total": "abc",
                             "original_unit_price": "5"}]})")
        << QStringList{"1 × 4|4"} << QStringList{"Was"};
    // A discount of 2 with original price 5 adds a row "Was 5" with the value "-2" under the
    // item's line row.
    QTest::newRow("item discount prints the Was row")
        << QStringLiteral(R"({"receipt_number": "R-4", "items": [{"product_name": "Tea", "quantity": "2",
                             "unit_price": "4", "line_total": "8", "discount_total": "2",
                             "original_unit_price": "5"}]})")
        << QStringList{"2 × 4|8", "Was 5|-2"} << QStringList{};
    // An empty object still prints the number caption, the totals captions and the closing lines.
    // Every optional row stays out.
    QTest::newRow("an empty receipt still prints its fixed rows")
        << QStringLiteral("{}") << QStringList{"إيصال:",
                                               "Net Amount",
                                               "Total Payable",
                                               "PAID",
                                               "Thank you for your business",
                                               "Please keep this receipt"}
        << QStringList{"Tax", "Change", "SN:", "Before Discount"};
}

void TestReceiptDocument::rowsFollowTheReceipt() {
    QFETCH(QString, receipt);
    QFETCH(QStringList, present);
    QFETCH(QStringList, absent);
    RecordingPrinter printer;
    // receiptOf takes a C string, so the temporary UTF-8 bytes live only until the end of this
    // statement.
    const ReceiptPrintJob job = printer.print(receiptOf(receipt.toUtf8().constData()));
    const QString text = test::pdfText(job.pdf);
    for (const QString& row : present) {
        const QStringList parts = row.split(u'|');
        // An entry with no '|' (or more than one) falls to the word-set check on the whole string.
        if (parts.size() == 2)
            QVERIFY2(lineRow(parts[0], parts[1]).match(text).hasMatch(), qPrintable(row + " in\n" + text));
        else
            QVERIFY2(rowHolds(text, row), qPrintable(row + " in\n" + text));
    }
    // A caption counts as printed only when it starts a line, as captionRow requires.
    for (const QString& caption : absent)
        QVERIFY2(!captionRow(caption).match(text).hasMatch(), qPrintable(caption + " not in\n" + text));
}

void TestReceiptDocument::arabicNamesReadBackInLogicalOrder() {
    RecordingPrinter printer;
    const ReceiptPrintJob job =
        printer.print(receiptOf(R"({"receipt_number": "R-5", "tenant_name": "مطعم الواحة",
        "items": [{"product_name": "شاي بالنعناع", "quantity": "1", "unit_price": "3", "line_total": "3"},
                  {"product_name": "كعكة الشوكولاتة", "quantity": "2", "unit_price": "7.25", "line_total": "14.50"}]})"));
    const QString text = test::pdfText(job.pdf);
    for (const QString& name :
         {QStringLiteral("مطعم الواحة"), QStringLiteral("شاي بالنعناع"), QStringLiteral("كعكة الشوكولاتة")})
        QVERIFY2(text.contains(name) && rowHolds(text, name), qPrintable(name + " in\n" + text));
    QVERIFY(lineRow(QStringLiteral("2 × 7.25"), QStringLiteral("14.50")).match(text).hasMatch());
}

void TestReceiptDocument::faceIsEmbeddedAndPageIsTheRollWidth() {
    RecordingPrinter printer;
    const ReceiptPrintJob job = printer.print(receiptOf(R"({"receipt_number": "R-6", "items": [
        {"product_name": "قهوة", "quantity": "1", "unit_price": "9", "line_total": "9"}]})"));
    // The first two lines of the font table are its heading and rule, so they are skipped.
    const QStringList fonts = test::pdfFonts(job.pdf).split(u'\n', Qt::SkipEmptyParts).mid(2);
    QVERIFY2(!fonts.isEmpty(), "no font in the PDF");
    QVERIFY2(std::any_of(fonts.begin(), fonts.end(),
                         [](const QString& line) { return line.contains(QLatin1String("NotoSansArabic")); }),
             qPrintable(fonts.join(u'\n')));
    // The last columns are emb sub uni object ID: every font embedded, with a Unicode map.
    for (const QString& line : fonts) {
        const QStringList columns = line.split(u' ', Qt::SkipEmptyParts);
        // Columns are counted from the end because font names and types can contain blanks. With
        // columns … emb sub uni object ID, index size−5 is emb and size−3 is uni.
        QVERIFY2(columns.size() > 5 && columns[columns.size() - 5] == QLatin1String("yes") &&
                     columns[columns.size() - 3] == QLatin1String("yes"),
                 qPrintable(line));
    }

    int pages = 0;
    // Returns the first page's size and writes the page count through the pointer.
    const QSizeF size = test::pdfPageSize(job.pdf, &pages);
    QCOMPARE(pages, 1);
    // 80 mm is 226.77 pt; the writer keeps whole points.
    QVERIFY2(size.width() >= 226.7 && size.width() <= 227.0, qPrintable(QString::number(size.width())));
    // The page size recorded in the job must match the one written into the PDF.
    QCOMPARE(job.page.size.height(), size.height());
}

void TestReceiptDocument::pageIsAsTallAsItsContent() {
    const QString item =
        QStringLiteral(R"({"product_name": "Item", "quantity": "1", "unit_price": "2", "line_total": "2"})");
    // Builds a receipt with count copies of the same item, so only the number of items differs
    // between the two PDFs.
    const auto receiptWith = [&](int count) {
        QStringList items;
        for (int i = 0; i < count; ++i)
            items << item;
        return QStringLiteral(R"({"receipt_number": "R-7", "tenant_name": "T", "items": [)") +
               items.join(u',') + QStringLiteral("]}");
    };
    RecordingPrinter printer;
    const QByteArray one = printer.print(receiptOf(receiptWith(1).toUtf8().constData())).pdf;
    const QByteArray five = printer.print(receiptOf(receiptWith(5).toUtf8().constData())).pdf;
    const qreal oneHeight = test::pdfPageSize(one).height();
    const qreal fiveHeight = test::pdfPageSize(five).height();
    // Each item takes its name row and its line row: well over 20 pt.
    QVERIFY2(fiveHeight - oneHeight > 4 * 20,
             qPrintable(QStringLiteral("%1 %2").arg(oneHeight).arg(fiveHeight)));

    // The first and last words sit one 4 mm margin (11.34 pt) from the page's edges, give or
    // take the room of their line above and below the letters.
    for (const QByteArray& pdf : {one, five}) {
        // Words come in page order, so the first is the topmost and the last is the bottommost.
        const QList<test::PdfWord> words = test::pdfWords(pdf);
        QVERIFY(!words.isEmpty());
        const qreal height = test::pdfPageSize(pdf).height();
        const qreal top = words.first().box.top();
        const qreal bottomGap = height - words.last().box.bottom();
        // The lower bounds allow for rounding: 11.3 at the top, and one more point at the bottom.
        QVERIFY2(top >= 11.3 && top < 11.34 + 8, qPrintable(QString::number(top)));
        QVERIFY2(bottomGap >= 11.3 - 1 && bottomGap < 11.34 + 8, qPrintable(QString::number(bottomGap)));
        // The closing line ends the page, so its last word is the bottom of the content.
        QCOMPARE(words.last().text, QStringLiteral("receipt"));
    }
}

void TestReceiptDocument::handOverDecidesTheResult() {
    RecordingPrinter printer;
    const Receipt receipt = receiptOf(R"({"receipt_number": null, "invoice_number": "INV-7"})");
    // With a null receipt number, the job is named after the invoice number.
    QVERIFY(awaitTask(printer.service.printReceipt(receipt), 30000));
    QCOMPARE(printer.jobs.last().name, QStringLiteral("Receipt INV-7"));

    // A cancelled dialog is no failure: false.
    printer.answer = false;
    QVERIFY(!awaitTask(printer.service.printReceipt(receipt), 30000));

    // Two prints at once each make their own job.
    printer.jobs.clear();
    printer.answer = true;
    // Both calls start before either is awaited, so the two prints overlap.
    auto first = printer.service.printReceipt(receiptOf(R"({"receipt_number": "A-1"})"));
    auto second = printer.service.printReceipt(receiptOf(R"({"receipt_number": "B-2"})"));
    QVERIFY(awaitTask(std::move(first), 30000));
    QVERIFY(awaitTask(std::move(second), 30000));
    QStringList names;
    for (const ReceiptPrintJob& job : printer.jobs)
        names << job.name;
    // Sorted because the order in which jobs are recorded is not fixed.
    names.sort();
    QCOMPARE(names, (QStringList{"Receipt A-1", "Receipt B-2"}));

    // A failing print service and a missing one are failures.
    printer.service.setHandOver([](ReceiptPrintJob) -> QCoro::Task<bool> {
        throw std::runtime_error("printer jammed");
        co_return true;
    });
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, awaitTask(printer.service.printReceipt(receipt), 30000));
    // A service that was given no hand-over also fails with runtime_error instead of returning
    // false.
    SystemPrinterService bare;
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, awaitTask(bare.printReceipt(receipt), 30000));
}

// Unlike the GUI-less main of the image tests, this suite creates a full application object.
QTEST_MAIN(TestReceiptDocument)
#include "test_receipt_document.moc"
