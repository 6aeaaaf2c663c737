/*
 * Books sales returns: a typed receipt or invoice number is looked up through the repository, the
 * returned invoice's lines become table rows with a quantity field each, and a form beside them
 * takes date, refund method and notes. The members m_invoice, m_result, m_inProgress, m_errorText
 * and m_refundMethod hold the state, and refresh is the one path that turns them into the page
 * shown, the texts and the totals; it runs again on every quantity keystroke. _lookup and _submit
 * are coroutines that check a QPointer guard after each await, and m_inProgress keeps a second one
 * from starting. A submission carries an idempotency key tied to a fingerprint of its request, so
 * repeating the same return after a failure reuses the key.
 */
#include "ui/screens/returns/returns_screen.h"

#include "data/async/detached.h"
#include "data/repositories/pos_repository.h"
#include "domain/json/json.h"
#include "domain/models/json_readers.h"
#include "state/app_state.h"
#include "ui/theme/app_icons.h"
#include "ui/theme/app_theme.h"
#include "ui/theme/app_theme_controller.h"
#include "ui/widgets/adaptive_split.h"
#include "ui/widgets/app_bar.h"
#include "ui/widgets/bidi_text.h"
#include "ui/widgets/busy_indicator.h"
#include "ui/widgets/centered_flow_layout.h"
#include "ui/widgets/clamped_label.h"
#include "ui/widgets/date_picker_dialog.h"
#include "ui/widgets/divider.h"
#include "ui/widgets/icon_text_button.h"
#include "ui/widgets/lang_toggle_button.h"
#include "ui/widgets/leading_label.h"
#include "ui/widgets/text_field.h"
#include "ui/widgets/theme_toggle_buttons.h"

#include <QApplication>
#include <QComboBox>
#include <QCoroSignal>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPointer>
#include <QRegularExpressionValidator>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QToolButton>
#include <QUuid>
#include <QVBoxLayout>

namespace talvora {

namespace {

// The refund methods after "As invoice", in the order offered: the code sent and the label.
struct RefundMethod {
    // The code is the combo item's data and is what gets sent as the payment method; the label is
    // a function so each refresh translates it in the language current at that moment.
    const char* code;
    QString (*label)();
};
// Entry i of this array is combo item i + 1; item 0 is "As invoice", whose data is an empty
// string.
const RefundMethod kRefundMethods[] = {
    {"cash", [] { return translate(QStringLiteral("نقدًا")); }},
    {"bank_transfer", [] { return translate(QStringLiteral("تحويل بنكي")); }},
    {"credit_card", [] { return translate(QStringLiteral("بطاقة")); }},
    {"mobile", [] { return translate(QStringLiteral("دفع عبر الجوال")); }},
    {"credit", [] { return translate(QStringLiteral("رصيد للعميل")); }},
};

// Column shares of the table: Item, Price, Sold, Returned, Available, then the quantity field,
// then Total.
constexpr int kItemShare = 5;
// The six stretching columns share 5 + 2 × 5 = 15 parts, so the item name takes 5/15 of the width
// left after the fixed quantity field and each number column takes 2/15.
constexpr int kNumberShare = 2;
constexpr int kQuantityGap = 12;

// A table cell: its share of the row's width follows the stretch factor alone.
ClampedLabel* cell(QWidget* parent, bool trailing) {
    auto* label = new ClampedLabel(2, parent);
    label->setTrailing(trailing);
    return label;
}

// Lays the seven cells of a row out in the table's proportions.
void addCells(QHBoxLayout* row, const QList<QWidget*>& beforeQuantity, QWidget* quantity, QWidget* total) {
    // The first widget gets the item share and the rest the number share; the quantity field goes
    // in with stretch 0 so it keeps its fixed width. Header and rows both use this function, so
    // their columns line up.
    for (qsizetype i = 0; i < beforeQuantity.size(); ++i)
        row->addWidget(beforeQuantity[i], i == 0 ? kItemShare : kNumberShare);
    row->addSpacing(kQuantityGap);
    row->addWidget(quantity);
    row->addWidget(total, kNumberShare);
}

QWidget* fact(QWidget* parent, AppIcons::Glyph glyph, const QString& text) {
    auto* box = new QWidget(parent);
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    auto* icon = new QLabel(box);
    icon->setPixmap(AppIcons::icon(glyph, AppTheme::outline, 16).pixmap(16, 16));
    row->addWidget(icon);
    auto* label = new LeadingLabel(text, box);
    label->setObjectName(QStringLiteral("returnFact"));
    row->addWidget(label);
    return box;
}

// A copy of the colour with only its alpha changed; refreshLines uses 0.4 for rows that hold a
// quantity.
QColor tint(const QColor& color, double opacity) {
    QColor c = color;
    c.setAlphaF(float(opacity));
    return c;
}

} // namespace

// The return date starts as now; only its date part is ever sent or shown.
ReturnsScreen::ReturnsScreen(AppContext& context, QWidget* parent)
    : Screen(context, parent)
    , m_returnDate(QDateTime::currentDateTime()) {
    setObjectName(QStringLiteral("returnsScreen"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    buildAppBar();
    layout->addWidget(m_appBar);

    auto* body = new QWidget(this);
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(0);
    column->addWidget(buildSearchRow());
    m_error = new LeadingLabel(body);
    m_error->setObjectName(QStringLiteral("returnsError"));
    m_error->setWordWrap(true);
    m_error->setContentsMargins(0, 8, 0, 0);
    column->addWidget(m_error);
    column->addSpacing(12);
    column->addWidget(buildContent(), 1);
    layout->addWidget(body, 1);

    // refresh returns at once until this flag is set, so it never reaches half-built widgets.
    m_built = true;
    refresh();
}

ReturnsScreen::~ReturnsScreen() = default;

void ReturnsScreen::buildAppBar() {
    m_appBar = new AppBar(this);
    m_back = AppBar::iconButton(m_appBar, "returnsBackButton", AppIcons::ArrowBack);
    connect(m_back, &QToolButton::clicked, this, [this] { state().closeReturns(); });
    m_appBar->setLeading(m_back);
    auto* actions = new QWidget(m_appBar);
    auto* row = new QHBoxLayout(actions);
    row->setContentsMargins(0, 0, 8, 0);
    row->setSpacing(8);
    row->addWidget(new ThemeToggleButtons(context().theme, context().lang, actions));
    row->addWidget(new LangToggleButton(context().lang, actions));
    m_appBar->addAction(actions);
}

QWidget* ReturnsScreen::buildSearchRow() {
    auto* box = new QWidget(this);
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    m_query = new TextField(box);
    m_query->edit()->setObjectName(QStringLiteral("returnsQueryField"));
    m_query->setLeadingIcon(AppIcons::Search, AppTheme::outline);
    m_query->edit()->setMinimumHeight(56);
    // Enter in the field and the search button start the same lookup, which itself ignores an
    // empty query and a lookup or submission already running.
    connect(m_query->edit(), &QLineEdit::returnPressed, this, [this] { runDetached(_lookup()); });
    row->addWidget(m_query, 1, Qt::AlignBottom);
    m_search = new IconTextButton("filled", box);
    m_search->setObjectName(QStringLiteral("returnsSearchButton"));
    m_search->setGlyph(AppIcons::Search, AppTheme::onPrimary);
    m_search->setMinimumSize(120, 56);
    connect(m_search, &QToolButton::clicked, this, [this] { runDetached(_lookup()); });
    row->addWidget(m_search, 0, Qt::AlignBottom);
    return box;
}

QWidget* ReturnsScreen::buildContent() {
    m_content = new QStackedWidget(this);
    m_content->setObjectName(QStringLiteral("returnsContent"));

    m_busyPage = new QWidget(m_content);
    auto* busy = new QGridLayout(m_busyPage);
    busy->addWidget(new BusyIndicator(40, 4, m_busyPage), 0, 0, Qt::AlignCenter);
    m_content->addWidget(m_busyPage);

    // The stack holds, in this order, the progress, result, invoice and prompt pages; refresh
    // switches between them by widget.
    m_content->addWidget(buildResultPage());

    AdaptiveSplit::Options split;
    split.breakpoint = kSideBySideFrom;
    split.fixedFirst = false;
    split.fixedWidth = kFormWidth;
    split.firstShare = 3;
    split.secondShare = 2;
    split.gap = 12;
    auto* panes = new AdaptiveSplit(buildLinesCard(), buildFormCard(), split, m_content);
    panes->setObjectName(QStringLiteral("returnsPanes"));
    m_invoicePage = panes;
    m_content->addWidget(m_invoicePage);

    m_content->addWidget(buildPromptPage());
    return m_content;
}

QWidget* ReturnsScreen::buildResultPage() {
    m_resultPage = new QWidget(m_content);
    m_resultPage->setObjectName(QStringLiteral("returnsResult"));
    auto* column = new QVBoxLayout(m_resultPage);
    column->setSpacing(10);
    column->addStretch(1);
    auto* mark = new QLabel(m_resultPage);
    mark->setPixmap(AppIcons::icon(AppIcons::CheckCircle, QColor(0xFF198754), 64).pixmap(64, 64));
    column->addWidget(mark, 0, Qt::AlignHCenter);
    // Pointers to the three members let one loop create and set up the labels alike before each
    // gets its own name and role.
    for (QLabel** label : {&m_resultTitle, &m_resultAmount, &m_resultMethod}) {
        *label = new QLabel(m_resultPage);
        (*label)->setTextFormat(Qt::PlainText);
        (*label)->setAlignment(Qt::AlignCenter);
        (*label)->setWordWrap(true);
        column->addWidget(*label);
    }
    m_resultTitle->setObjectName(QStringLiteral("returnsResultTitle"));
    setTextRole(m_resultTitle, "headline");
    m_resultAmount->setObjectName(QStringLiteral("returnsResultAmount"));
    m_resultMethod->setObjectName(QStringLiteral("returnsResultMethod"));
    column->addStretch(1);
    return m_resultPage;
}

QWidget* ReturnsScreen::buildPromptPage() {
    m_promptPage = new QWidget(m_content);
    auto* column = new QVBoxLayout(m_promptPage);
    column->setSpacing(12);
    column->addStretch(1);
    auto* icon = new QLabel(m_promptPage);
    icon->setPixmap(AppIcons::icon(AppIcons::AssignmentReturn, AppTheme::outline, 64).pixmap(64, 64));
    column->addWidget(icon, 0, Qt::AlignHCenter);
    m_promptText = new QLabel(m_promptPage);
    m_promptText->setObjectName(QStringLiteral("returnsPrompt"));
    m_promptText->setAlignment(Qt::AlignCenter);
    m_promptText->setWordWrap(true);
    column->addWidget(m_promptText);
    column->addStretch(1);
    return m_promptPage;
}

QFrame* ReturnsScreen::buildLinesCard() {
    auto* card = new QFrame(this);
    card->setObjectName(QStringLiteral("returnsLinesCard"));
    card->setProperty("card", true);
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(1, 12, 1, 1);
    column->setSpacing(10);

    m_facts = new QWidget(card);
    m_facts->setObjectName(QStringLiteral("returnsFacts"));
    auto* facts = new CenteredFlowLayout(16);
    m_facts->setLayout(facts);
    m_facts->setContentsMargins(12, 0, 12, 0);
    column->addWidget(m_facts);

    m_tableHeader = new QWidget(card);
    m_tableHeader->setObjectName(QStringLiteral("returnsTableHeader"));
    m_tableHeader->setAutoFillBackground(true);
    m_tableHeader->setBackgroundRole(QPalette::Button);
    auto* header = new QHBoxLayout(m_tableHeader);
    header->setContentsMargins(12, 10, 12, 10);
    header->setSpacing(0);
    QList<QWidget*> first;
    // Seven heading cells, all trailing except the item name in the first column.
    for (int i = 0; i < 7; ++i) {
        ClampedLabel* label = cell(m_tableHeader, i != 0);
        QFont bold = label->font();
        bold.setBold(true);
        label->setFont(bold);
        m_headerCells.append(label);
    }
    // The quantity heading sits over the field, at its fixed width.
    m_headerCells[5]->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    m_headerCells[5]->setFixedWidth(kQuantityWidth);
    m_headerCells[5]->setTrailing(false);
    addCells(header,
             {m_headerCells[0], m_headerCells[1], m_headerCells[2], m_headerCells[3], m_headerCells[4]},
             m_headerCells[5], m_headerCells[6]);
    column->addWidget(m_tableHeader);

    m_linesArea = new QScrollArea(card);
    m_linesArea->setObjectName(QStringLiteral("returnsLines"));
    m_linesArea->setFrameShape(QFrame::NoFrame);
    m_linesArea->setWidgetResizable(true);
    m_linesArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_linesHost = new QWidget(m_linesArea);
    m_linesLayout = new QVBoxLayout(m_linesHost);
    m_linesLayout->setContentsMargins(0, 0, 0, 0);
    m_linesLayout->setSpacing(0);
    // The stretch stays last: rows are inserted before it at count() - 1, and _clearLines stops
    // when only it is left.
    m_linesLayout->addStretch(1);
    m_linesArea->setWidget(m_linesHost);
    // The header keeps its columns over the rows when the scroll bar takes its width.
    connect(m_linesArea->verticalScrollBar(), &QScrollBar::rangeChanged, this, [this, header](int, int max) {
        // With a scroll range above 0 the bar is showing, so the header's end margin grows by the
        // bar's width; for a 12-pixel bar it goes from 12 to 24.
        header->setContentsMargins(12, 10, 12 + (max > 0 ? m_linesArea->verticalScrollBar()->width() : 0),
                                   10);
    });
    column->addWidget(m_linesArea, 1);
    return card;
}

QFrame* ReturnsScreen::buildFormCard() {
    auto* card = new QFrame(this);
    card->setObjectName(QStringLiteral("returnsFormCard"));
    card->setProperty("card", true);
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(12);

    m_date = new IconTextButton("outlined", card);
    m_date->setObjectName(QStringLiteral("returnsDateButton"));
    m_date->setGlyph(AppIcons::CalendarToday, AppTheme::primary);
    m_date->setFixedHeight(52);
    m_date->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(m_date, &QToolButton::clicked, this, [this] { runDetached(_pickDate()); });
    column->addWidget(m_date);

    auto* methodBox = new QVBoxLayout;
    methodBox->setSpacing(6);
    m_methodLabel = new LeadingLabel(card);
    setTextRole(m_methodLabel, "caption");
    methodBox->addWidget(m_methodLabel);
    m_method = new QComboBox(card);
    m_method->setObjectName(QStringLiteral("returnsMethod"));
    m_methodLabel->setBuddy(m_method);
    // Item 0 carries an empty code; choosing it leaves m_refundMethod empty, and the empty string
    // is what gets sent.
    m_method->addItem(QString(), QString());
    for (const RefundMethod& method : kRefundMethods)
        m_method->addItem(QString(), QString::fromLatin1(method.code));
    // activated fires only on a user's choice, not on setCurrentIndex in refreshFormTexts, so the
    // refresh here cannot call itself again.
    connect(m_method, &QComboBox::activated, this, [this](int index) {
        m_refundMethod = m_method->itemData(index).toString();
        refresh();
    });
    methodBox->addWidget(m_method);
    column->addLayout(methodBox);

    auto* notesBox = new QVBoxLayout;
    notesBox->setSpacing(6);
    m_notesLabel = new LeadingLabel(card);
    setTextRole(m_notesLabel, "caption");
    notesBox->addWidget(m_notesLabel);
    m_notes = new QPlainTextEdit(card);
    m_notes->setObjectName(QStringLiteral("returnsNotes"));
    m_notesLabel->setBuddy(m_notes);
    // Tab goes on to the next control; the notes take line breaks from Enter.
    m_notes->setTabChangesFocus(true);
    const int line = m_notes->fontMetrics().lineSpacing();
    // Three lines of text plus 26 pixels.
    m_notes->setFixedHeight(3 * line + 26);
    notesBox->addWidget(m_notes);
    column->addLayout(notesBox);

    column->addStretch(1);
    m_expected = new LeadingLabel(card);
    m_expected->setObjectName(QStringLiteral("returnsExpected"));
    setTextRole(m_expected, "titleStrong");
    column->addWidget(m_expected);

    m_submit = new IconTextButton("filled", card);
    m_submit->setObjectName(QStringLiteral("returnsSubmitButton"));
    m_submit->setGlyph(AppIcons::CheckCircle, AppTheme::onPrimary);
    m_submit->setFixedHeight(56);
    m_submit->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(m_submit, &QToolButton::clicked, this, [this] { runDetached(_submit()); });
    // The progress circle takes the icon's place while the return is being booked.
    auto* overlay = new QHBoxLayout(m_submit);
    // The circle sits where the button's icon would be.
    overlay->setContentsMargins(19, 0, 19, 0);
    m_submitBusy = new BusyIndicator(20, 2, m_submit);
    m_submitBusy->setObjectName(QStringLiteral("returnsSubmitBusy"));
    m_submitBusy->setColor(AppTheme::outline);
    m_submitBusy->hide();
    overlay->addWidget(m_submitBusy, 0, Qt::AlignLeading | Qt::AlignVCenter);
    overlay->addStretch(1);
    column->addWidget(m_submit);
    return card;
}

void ReturnsScreen::keyPressEvent(QKeyEvent* event) {
    // Escape leaves the page, as the back arrow does. It arrives here only when no control
    // used it first (an open list closes, a dialog cancels).
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        state().closeReturns();
        return;
    }
    Screen::keyPressEvent(event);
}

QWidget* ReturnsScreen::initialFocus() const {
    return m_query->edit();
}

// ISO form yyyy-MM-dd, the same text that is shown and sent as the return date.
QString ReturnsScreen::_dateText() const {
    return m_returnDate.date().toString(Qt::ISODate);
}

// For display only: empty, unparsable, zero and negative texts count as no quantity. The limit of
// what is returnable is checked only in _submit.
std::optional<Decimal> ReturnsScreen::_qtyOf(const LineRow& row) {
    const std::optional<Decimal> q = Decimal::parse(QStringView(row.quantity->text().trimmed()));
    if (!q || *q <= Decimal())
        return std::nullopt;
    return q;
}

// Stored only; the label shows it on the next refresh.
void ReturnsScreen::setError(std::optional<QString> text) {
    m_errorText = std::move(text);
}

void ReturnsScreen::refresh() {
    if (!m_built)
        return;
    const bool rtl = QApplication::layoutDirection() == Qt::RightToLeft;
    m_appBar->setTitle(translate(QStringLiteral("المرتجعات")));
    // The arrow points back in the reading direction.
    m_back->setIcon(
        AppIcons::icon(rtl ? AppIcons::ArrowForward : AppIcons::ArrowBack, AppTheme::onTitleBar, 20));
    m_back->setToolTip(translate(QStringLiteral("رجوع")));
    m_back->setAccessibleName(m_back->toolTip());

    m_query->setLabel(translate(QStringLiteral("رقم الإيصال أو الفاتورة")));
    m_search->setLabel(translate(QStringLiteral("بحث")));
    m_search->setEnabled(!m_inProgress);

    m_error->setVisible(m_errorText.has_value());
    m_error->setText(m_errorText.value_or(QString()));
    QPalette errorPalette = m_error->palette();
    errorPalette.setColor(QPalette::WindowText, context().theme.theme().colors().error);
    m_error->setPalette(errorPalette);

    // The progress page shows only during a lookup while no invoice is loaded; during a
    // submission, or a new lookup over a shown invoice, the invoice page stays. A result takes
    // precedence over an invoice.
    QWidget* page = m_promptPage;
    if (m_inProgress && !m_invoice)
        page = m_busyPage;
    else if (m_result)
        page = m_resultPage;
    else if (m_invoice)
        page = m_invoicePage;
    // A page that goes away must not take the keyboard focus with it.
    const bool focusLeaving = m_content->currentWidget() != page &&
                              m_content->currentWidget()->isAncestorOf(QApplication::focusWidget());
    m_content->setCurrentWidget(page);
    if (focusLeaving)
        m_query->edit()->setFocus();

    // The result texts are set only while a result exists; otherwise the result page is not shown.
    if (m_result) {
        m_resultTitle->setText(
            translate(QStringLiteral("تم تنفيذ المرتجع {0}"), {isolate(m_result->number())}));
        m_resultAmount->setText(
            translate(QStringLiteral("المبلغ المسترجع: {0}"), {isolate(m_result->refundAmount())}));
        m_resultMethod->setText(translate(QStringLiteral("طريقة الدفع: {0}"), {isolate(m_result->method())}));
    }
    m_promptText->setText(translate(QStringLiteral("ابحث عن إيصال أو فاتورة لإرجاع أصنافها")));
    refreshFormTexts();
    refreshLines();
}

void ReturnsScreen::refreshFormTexts() {
    // Seven headings for the seven header cells, in column order.
    static const char16_t* const headings[] = {u"الصنف",  u"السعر",        u"مباع",    u"مرتجع سابقًا",
                                               u"المتاح", u"كمية الإرجاع", u"الإجمالي"};
    for (qsizetype i = 0; i < m_headerCells.size(); ++i)
        m_headerCells[i]->setFullText(translate(QString::fromUtf16(headings[i])));

    m_date->setLabel(translate(QStringLiteral("تاريخ الإرجاع: {0}"), {isolate(_dateText())}));
    m_methodLabel->setText(translate(QStringLiteral("طريقة الدفع")));
    m_method->setAccessibleName(m_methodLabel->text());
    // The invoice's default refund method fills the "As invoice" item's brackets; with no invoice
    // they stay empty.
    const QString asInvoice =
        m_invoice ? json_read::textOf(json_read::given(m_invoice->json, {"default_refund_method"}))
                  : QString();
    m_method->setItemText(
        0, translate(QStringLiteral("{0} ({1})"), {translate(QStringLiteral("حسب الفاتورة")), asInvoice}));
    for (int i = 0; i < int(std::size(kRefundMethods)); ++i)
        m_method->setItemText(i + 1, kRefundMethods[i].label());
    // An empty or unknown code falls to item 0, so a new invoice starts on "As invoice".
    const int chosen = m_method->findData(m_refundMethod);
    m_method->setCurrentIndex(chosen < 0 ? 0 : chosen);
    m_notesLabel->setText(translate(QStringLiteral("ملاحظات")));
    m_notes->setAccessibleName(m_notesLabel->text());

    m_submit->setLabel(translate(QStringLiteral("تنفيذ المرتجع")));
    m_submit->setEnabled(!m_inProgress);
    m_submitBusy->setVisible(m_inProgress);
    if (m_inProgress) {
        // An empty icon of the same size keeps the text where it is under the circle.
        QPixmap blank(20, 20);
        blank.fill(Qt::transparent);
        m_submit->setIcon(QIcon(blank));
    } else {
        // The real glyph comes back once the booking ends.
        m_submit->setGlyph(AppIcons::CheckCircle, AppTheme::onPrimary);
    }
}

// Recomputes each line total and the expected refund. For example, a quantity of 2 at a unit price
// of 3.5 gives 7 for that line and adds 7 to the sum; an empty field shows "-" and adds nothing.
// Rows holding a quantity are tinted.
void ReturnsScreen::refreshLines() {
    const QColor rowTint = tint(context().theme.theme().colors().primaryContainer, 0.4);
    Decimal expected;
    for (LineRow& row : m_rows) {
        const std::optional<Decimal> q = _qtyOf(row);
        const Decimal lineTotal = q ? *q * row.line.unitPrice() : Decimal();
        if (q)
            expected += lineTotal;
        row.total->setFullText(q ? lineTotal.plain() : QStringLiteral("-"));
        QPalette palette = row.frame->palette();
        palette.setColor(QPalette::Window, q ? rowTint : QColor(Qt::transparent));
        row.frame->setPalette(palette);
        // The item's name in the accessible name tells the quantity fields apart to a screen
        // reader.
        row.quantity->setAccessibleName(translate(QStringLiteral("كمية الإرجاع")) + QStringLiteral(": ") +
                                        isolate(row.line.name()));
    }
    m_expected->setText(translate(QStringLiteral("المبلغ المتوقع: {0}"), {isolate(expected.plain())}));
}

void ReturnsScreen::showInvoiceLines() {
    _clearLines();
    // The facts of the invoice, each only when it has a text.
    QLayout* facts = m_facts->layout();
    // The facts of the previous invoice are deleted before the new ones go in.
    while (QLayoutItem* item = facts->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    const ReturnInvoice& invoice = *m_invoice;
    const std::pair<AppIcons::Glyph, QString> shown[] = {
        {AppIcons::ReceiptLong, invoice.invoiceNumber()},
        {AppIcons::Print, invoice.receiptNumber()},
        {AppIcons::Person, invoice.customerName()},
        {AppIcons::CalendarToday, invoice.invoiceDate()},
        {AppIcons::Payments, invoice.total() + u' ' + invoice.currency()},
    };
    for (const auto& [glyph, text] : shown)
        if (!text.isEmpty())
            facts->addWidget(fact(m_facts, glyph, text));

    const QList<ReturnLine> lines = invoice.items();
    m_rows.reserve(std::size_t(lines.size()));
    for (const ReturnLine& line : lines) {
        LineRow& row = m_rows.emplace_back();
        row.line = line;
        row.id = line.invoiceItemId();
        QFrame* frame = lineRow(line, row);
        // A divider goes before every row but the first, so there is one divider between each pair
        // of rows.
        if (m_rows.size() > 1)
            m_linesLayout->insertWidget(m_linesLayout->count() - 1, new Divider(Qt::Horizontal, m_linesHost));
        m_linesLayout->insertWidget(m_linesLayout->count() - 1, frame);
    }
}

// Builds one row's widgets and fills the row's quantity, total and frame pointers for refreshLines
// and _submit.
QFrame* ReturnsScreen::lineRow(const ReturnLine& line, LineRow& row) {
    auto* frame = new QFrame(m_linesHost);
    frame->setObjectName(QStringLiteral("returnLine"));
    frame->setAutoFillBackground(true);
    frame->setMinimumHeight(48);
    auto* layout = new QHBoxLayout(frame);
    layout->setContentsMargins(12, 6, 12, 6);
    layout->setSpacing(0);
    ClampedLabel* name = cell(frame, false);
    name->setObjectName(QStringLiteral("returnLineName"));
    // The SKU, when present, goes on a second line under the name.
    name->setFullText(line.sku().isEmpty() ? line.name() : line.name() + u'\n' + line.sku());
    QList<QWidget*> cells{name};
    for (const Decimal& value : {line.unitPrice(), line.sold(), line.returned(), line.returnable()}) {
        ClampedLabel* number = cell(frame, true);
        number->setFullText(value.plain());
        cells.append(number);
    }
    auto* quantity = new QLineEdit(frame);
    quantity->setObjectName(QStringLiteral("returnQuantityField"));
    quantity->setFixedWidth(kQuantityWidth);
    quantity->setPlaceholderText(QStringLiteral("0"));
    quantity->setAlignment(Qt::AlignCenter);
    // Digits and points only: anything else typed is dropped.
    static const QRegularExpression allowed(QStringLiteral("[0-9.]*"));
    quantity->setValidator(new QRegularExpressionValidator(allowed, quantity));
    quantity->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    // A line with nothing left to return cannot take a quantity.
    quantity->setEnabled(line.returnable() > Decimal());
    // Every keystroke redraws the page, so line totals and the expected amount follow the typing.
    connect(quantity, &QLineEdit::textChanged, this, [this] { refresh(); });
    row.quantity = quantity;
    row.total = cell(frame, true);
    row.total->setObjectName(QStringLiteral("returnLineTotal"));
    addCells(layout, cells, quantity, row.total);
    row.frame = frame;
    return frame;
}

// m_rows is cleared first; the widgets are hidden at once and deleted after the current event is
// handled, and the closing stretch is kept.
void ReturnsScreen::_clearLines() {
    m_rows.clear();
    while (m_linesLayout->count() > 1) {
        QLayoutItem* item = m_linesLayout->takeAt(0);
        if (QWidget* widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
}

// Serialises every field of the request but the key; the same inputs give the same bytes, so
// comparing fingerprints tells whether a submission is the same return. Items keep row order, each
// as a two-element array of id and quantity.
QByteArray ReturnsScreen::returnFingerprint(const QString& date, qint64 invoiceId,
                                            const QList<std::pair<qint64, Decimal>>& quantities,
                                            const QString& notes, const QString& method) {
    Json items = Json::array();
    for (const auto& [id, quantity] : quantities)
        items.push_back(Json::array({id, quantity.plainStd()}));
    Json request = Json::object();
    request["invoice_id"] = invoiceId;
    request["return_date"] = date.toStdString();
    request["payment_method"] = method.toStdString();
    request["notes"] = notes.toStdString();
    request["items"] = std::move(items);
    return dumpJson(request);
}

QCoro::Task<> ReturnsScreen::_lookup() {
    const QString query = m_query->edit()->text().trimmed();
    if (query.isEmpty() || m_inProgress)
        co_return;
    QPointer<ReturnsScreen> guard(this);
    m_inProgress = true;
    // The error and any earlier result are cleared so the page shows the search and not an old
    // outcome.
    setError(std::nullopt);
    m_result.reset();
    refresh();

    std::optional<ReturnInvoice> found;
    std::exception_ptr failed;
    try {
        found = co_await state().repository().lookupReturn(query);
    } catch (...) {
        failed = std::current_exception();
    }
    // The screen may be gone or no longer current after the await; then nothing is changed.
    if (!guard || !isCurrent())
        co_return;
    const bool gotInvoice = found.has_value();
    if (gotInvoice) {
        m_invoice = std::move(found);
        // A new invoice starts on "As invoice".
        m_refundMethod.clear();
        showInvoiceLines();
    } else {
        m_invoice.reset();
        setError(state().failure(failed));
    }
    m_inProgress = false;
    refresh();
    // The cashier types a quantity next: the first line that takes one has the focus.
    if (gotInvoice)
        for (const LineRow& row : m_rows)
            if (row.quantity->isEnabled()) {
                // Nothing is focused if no line has anything left to return.
                row.quantity->setFocus(Qt::OtherFocusReason);
                break;
            }
}

// Validates before anything is sent. Empty fields are skipped and zeros are accepted but not sent.
// A bad, negative or too large quantity stops the submission with an error naming the item; for
// example, with 3 returnable, 4 is refused. If every field is empty or zero, a different error
// asks for at least one quantity.
QCoro::Task<> ReturnsScreen::_submit() {
    if (!m_invoice || m_inProgress)
        co_return;
    QList<std::pair<qint64, Decimal>> quantities;
    for (const LineRow& row : m_rows) {
        const QString text = row.quantity->text().trimmed();
        if (text.isEmpty())
            continue;
        const std::optional<Decimal> q = Decimal::parse(QStringView(text));
        if (!q || q->isNegative() || *q > row.line.returnable()) {
            setError(translate(QStringLiteral("كمية غير صحيحة للصنف {0}"), {isolate(row.line.name())}));
            refresh();
            co_return;
        }
        if (!q->isZero())
            quantities.append({row.id, *q});
    }
    if (quantities.isEmpty()) {
        setError(translate(QStringLiteral("أدخل كمية إرجاع لبند واحد على الأقل")));
        refresh();
        co_return;
    }
    QPointer<ReturnsScreen> guard(this);
    m_inProgress = true;
    setError(std::nullopt);
    refresh();

    // The values are read once, before the await, and both the fingerprint and the request use
    // these copies.
    const QString date = _dateText();
    const qint64 invoiceId = m_invoice->invoiceId();
    const QString notes = m_notes->toPlainText().trimmed();
    const QString method = m_refundMethod;
    // The same return keeps its key until the server answers it or refuses it.
    const QByteArray fingerprint = returnFingerprint(date, invoiceId, quantities, notes, method);
    // After a failure, pressing submit again with nothing changed reuses the key; changing a
    // quantity, the date, the notes or the method makes a new one.
    if (!m_idempotencyKey || m_keyReturn != fingerprint) {
        m_idempotencyKey = QUuid::createUuid().toString(QUuid::WithoutBraces);
        m_keyReturn = fingerprint;
    }
    const QString key = *m_idempotencyKey;

    std::optional<SalesReturn> created;
    std::exception_ptr failed;
    try {
        created = co_await state().repository().createReturn(key, date, invoiceId, quantities, notes, method);
    } catch (...) {
        failed = std::current_exception();
    }
    if (!guard || !isCurrent())
        co_return;
    // A booked return clears the form and the key, and the result page replaces the invoice page.
    if (created) {
        _clearLines();
        m_notes->clear();
        m_result = std::move(created);
        m_invoice.reset();
        m_idempotencyKey.reset();
        m_keyReturn.clear();
    } else {
        // Refused: nothing was booked under the key. Otherwise the return may have been
        // booked, and the next attempt of the same return must say so with the same key.
        if (AppState::refused(failed)) {
            m_idempotencyKey.reset();
            m_keyReturn.clear();
        }
        setError(state().failure(failed));
    }
    m_inProgress = false;
    refresh();
}

// Opens the date dialog limited from earliestReturnDate() to today and waits for it to finish; the
// dialog pointer is checked too, since the dialog may be deleted while it is awaited.
QCoro::Task<> ReturnsScreen::_pickDate() {
    QPointer<ReturnsScreen> guard(this);
    QPointer<DatePickerDialog> dialog = new DatePickerDialog(
        translate(QStringLiteral("تاريخ الإرجاع")), m_returnDate.date(), earliestReturnDate(),
        QDate::currentDate(), translate(QStringLiteral("إلغاء")), translate(QStringLiteral("موافق")), this);
    dialog->open();
    const int result = co_await qCoro(dialog.data(), &QDialog::finished);
    if (!guard || !dialog)
        co_return;
    // The date is read before the dialog is scheduled for deletion.
    const QDate chosen = dialog->selectedDate();
    dialog->deleteLater();
    if (result != QDialog::Accepted || !chosen.isValid())
        co_return;
    // Set at midnight; only the date part is used.
    m_returnDate = QDateTime(chosen, QTime(0, 0));
    refresh();
}

} // namespace talvora
