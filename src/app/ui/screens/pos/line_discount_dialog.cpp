/*
 * Shows a modal dialog that sets or removes a manual discount on one cart line. The constructor
 * builds the widgets and loads the line's stored discount. Each edit or type change calls redraw,
 * which recomputes the preview from the field text through previewAmount. Apply parses the text
 * and hands it to the state's setLineDiscount, which may refuse with a message. The dialog then
 * stays open and shows that message until an edit clears it. showLineDiscountDialog opens the
 * dialog without blocking, waits for it to finish and deletes it.
 */
#include "ui/screens/pos/line_discount_dialog.h"

#include "domain/i18n/app_lang.h"
#include "state/app_state.h"
#include "ui/screens/pos/cart_lines_view.h"
#include "ui/theme/app_theme.h"
#include "ui/theme/app_theme_controller.h"
#include "ui/widgets/bidi_text.h"
#include "ui/widgets/leading_label.h"
#include "ui/widgets/text_field.h"

#include <QButtonGroup>
#include <QCoroSignal>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>
#include <QValidator>

namespace talvora {

namespace {

// The fixed width of the body; the line's name is also elided against it, to at most two lines.
constexpr int kContentWidth = 360;

// Keeps only digits and points of whatever is typed or pasted; whether the result is a
// number is judged on Apply.
class DigitsAndPoints final : public QValidator {
public:
    using QValidator::QValidator;
    // Rebuilds the text from its digits and points, moving the cursor back once for each character
    // dropped before it. Input "1a2" with the cursor at 3 gives "12" with the cursor at 2. It
    // always answers Acceptable, so "1..2" passes here and only fails on Apply.
    State validate(QString& input, int& pos) const override {
        QString kept;
        int cursor = pos;
        for (qsizetype i = 0; i < input.size(); ++i) {
            const QChar c = input.at(i);
            if ((c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('.'))
                kept.append(c);
            else if (i < pos)
                --cursor;
        }
        input = kept;
        pos = cursor;
        return Acceptable;
    }
};

// Creates a LeadingLabel with plain text, so a product name or message is never read as rich text.
QLabel* plainLabel(QWidget* parent, const char* name) {
    auto* label = new LeadingLabel(parent);
    label->setObjectName(QLatin1String(name));
    label->setTextFormat(Qt::PlainText);
    return label;
}

} // namespace

// Percentage 10 on a line gross of 250 gives 250 × 10 ÷ 100 = 25; fixed 30 gives 30 whatever the
// gross; any other type gives zero.
Decimal previewAmount(const QString& type, const Decimal& value, const Decimal& lineGross) {
    if (type == LineDiscountType::percentage)
        return (lineGross * value).dividedBy100();
    if (type == LineDiscountType::fixed)
        return value;
    return Decimal();
}

LineDiscountDialog::LineDiscountDialog(AppContext& context, CartItemPtr line, QWidget* parent)
    : QDialog(parent)
    , m_context(context)
    , m_line(std::move(line)) {
    setObjectName(QStringLiteral("lineDiscountDialog"));
    setWindowTitle(talvora::translate(QStringLiteral("خصم البند")));
    setAccessibleName(windowTitle());
    setModal(true);
    const AppState& state = context.state;
    // Zero when no configuration is loaded. The value is only shown here; any limit is enforced
    // inside setLineDiscount, whose refusal apply displays.
    const Decimal maximum = state.config() ? state.config()->maxDiscountPercent : Decimal();

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 16);
    column->setSpacing(12);
    auto* heading = new LeadingLabel(windowTitle(), this);
    setTextRole(heading, "title");
    column->addWidget(heading);

    auto* content = new QWidget(this);
    content->setFixedWidth(kContentWidth);
    auto* body = new QVBoxLayout(content);
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(10);
    auto* name = plainLabel(content, "lineDiscountName");
    name->setStyleSheet(QStringLiteral("font-weight: 600;"));
    // Polishing first lets the stylesheet's weight reach font(), so the elision measures the bold
    // text that is drawn.
    name->ensurePolished();
    // The label may show the name cut short, but the accessible name on the next line keeps it
    // whole.
    name->setText(elideToLines(m_line->name, name->font(), kContentWidth, 2));
    name->setAccessibleName(m_line->name);
    body->addWidget(name);
    auto* gross = plainLabel(content, "lineDiscountGross");
    gross->setText(talvora::translate(QStringLiteral("إجمالي البند")) + QStringLiteral(": ") +
                   isolate(state.format(m_line->lineGross())));
    body->addWidget(gross);
    auto* limit = plainLabel(content, "lineDiscountMaximum");
    limit->setText(talvora::translate(QStringLiteral("الحد الأقصى")) + QStringLiteral(": ") +
                   isolate(maximum.plain() + QLatin1Char('%')));
    body->addWidget(limit);

    // The segmented choice: two checkable buttons, exactly one checked; the arrows move
    // between them and check the one reached.
    auto* segments = new QWidget(content);
    segments->setObjectName(QStringLiteral("lineDiscountType"));
    const QString primary = AppTheme::primary.name();
    segments->setStyleSheet(
        QStringLiteral("QPushButton:checked { background: %1; color: white; border-color: %1; }")
            .arg(primary));
    auto* segmentRow = new QHBoxLayout(segments);
    segmentRow->setContentsMargins(0, 0, 0, 0);
    segmentRow->setSpacing(0);
    // The exclusive group lets clicking one segment uncheck the other. m_type is still set only by
    // the clicked handlers below.
    m_types = new QButtonGroup(this);
    m_types->setExclusive(true);
    m_percent = new QPushButton(talvora::translate(QStringLiteral("نسبة")), segments);
    m_percent->setObjectName(QStringLiteral("discountPercent"));
    m_amount = new QPushButton(talvora::translate(QStringLiteral("مبلغ")), segments);
    m_amount->setObjectName(QStringLiteral("discountAmount"));
    for (QPushButton* segment : {m_percent, m_amount}) {
        segment->setCheckable(true);
        // If a focused segment took default status, Enter would press it instead of Apply.
        segment->setAutoDefault(false);
        segment->setAccessibleName(segment->text());
        m_types->addButton(segment);
        // Lets eventFilter catch the arrow keys on each segment.
        segment->installEventFilter(this);
        segmentRow->addWidget(segment, 1);
    }
    connect(m_percent, &QPushButton::clicked, this, [this] { chooseType(LineDiscountType::percentage); });
    connect(m_amount, &QPushButton::clicked, this, [this] { chooseType(LineDiscountType::fixed); });
    body->addWidget(segments);

    m_field = new TextField(content);
    QLineEdit* edit = m_field->edit();
    edit->setObjectName(QStringLiteral("discountValueField"));
    edit->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    // Mouse-transparent and a child of the edit, so the suffix sits inside the field and clicks on
    // it reach the text.
    edit->setValidator(new DigitsAndPoints(edit));
    m_suffix = new QLabel(QStringLiteral("%"), edit);
    m_suffix->setObjectName(QStringLiteral("discountSuffix"));
    m_suffix->setAttribute(Qt::WA_TransparentForMouseEvents);
    edit->installEventFilter(this);
    body->addWidget(m_field);

    m_preview = plainLabel(content, "discountPreview");
    body->addWidget(m_preview);
    m_after = plainLabel(content, "discountAfter");
    body->addWidget(m_after);
    m_message = plainLabel(content, "discountError");
    m_message->setWordWrap(true);
    // The message colour comes from the current theme's error colour when the dialog is built.
    m_message->setStyleSheet(QStringLiteral("color: %1;").arg(context.theme.theme().colors().error.name()));
    body->addWidget(m_message);
    column->addWidget(content);

    auto* buttons = new QHBoxLayout();
    buttons->setSpacing(8);
    buttons->addStretch(1);
    m_remove = new QPushButton(talvora::translate(QStringLiteral("إزالة الخصم")), this);
    m_remove->setObjectName(QStringLiteral("discountRemove"));
    m_cancel = new QPushButton(talvora::translate(QStringLiteral("إلغاء")), this);
    m_cancel->setObjectName(QStringLiteral("discountCancel"));
    m_apply = new QPushButton(talvora::translate(QStringLiteral("تطبيق")), this);
    m_apply->setObjectName(QStringLiteral("discountApply"));
    for (QPushButton* button : {m_remove, m_cancel, m_apply}) {
        button->setAccessibleName(button->text());
        // Only Apply is drawn filled, to mark it as the main action.
        setButtonVariant(button, button == m_apply ? "filled" : "text");
        buttons->addWidget(button);
    }
    // Enter in the field applies.
    m_apply->setDefault(true);
    // Removing clears the discount and closes, whatever setLineDiscount answers.
    connect(m_remove, &QPushButton::clicked, this, &LineDiscountDialog::removeDiscount);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_apply, &QPushButton::clicked, this, &LineDiscountDialog::apply);
    column->addLayout(buttons);

    // Each opening starts from the line's stored discount.
    const bool discounted = m_line->hasManualDiscount();
    // A line without a manual discount opens on percentage with an empty field.
    m_type = discounted ? m_line->discountType : LineDiscountType::percentage;
    (m_type == LineDiscountType::fixed ? m_amount : m_percent)->setChecked(true);
    edit->setText(discounted ? m_line->discountValue.plain() : QString());
    // Seeds the last-seen text, so the first real edit is told apart from the validator's
    // rewrites.
    m_text = edit->text();
    connect(edit, &QLineEdit::textChanged, this, [this](const QString& text) {
        // A keystroke the filter dropped leaves the text as it was: no edit, no change.
        if (text == m_text)
            return;
        m_text = text;
        // Any edit clears the last refusal, so a message stays only until the cashier changes the
        // value.
        m_error.reset();
        redraw();
    });
    // Fills the label, suffix, preview and message once before any edit or click.
    redraw();
    edit->setFocus();
}

QLineEdit* LineDiscountDialog::valueField() const {
    return m_field->edit();
}

QString LineDiscountDialog::error() const {
    return m_error.value_or(QString());
}

QString LineDiscountDialog::previewText() const {
    return m_preview->text();
}

QString LineDiscountDialog::afterDiscountText() const {
    return m_after->text();
}

void LineDiscountDialog::chooseType(const QString& type) {
    m_type = type;
    redraw();
}

// An empty or unparsable field previews as zero. A fixed 300 on a gross of 250 shows a discount of
// 300 and 0 after it, since "after" is floored at zero.
void LineDiscountDialog::redraw() {
    const AppState& state = m_context.state;
    const bool percent = m_type == LineDiscountType::percentage;
    m_field->setLabel(
        talvora::translate(percent ? QStringLiteral("نسبة الخصم") : QStringLiteral("مبلغ الخصم")));
    // The % suffix is shown for percentage only. placeSuffix then reserves or frees its room in
    // the field.
    m_suffix->setVisible(percent);
    placeSuffix();

    const Decimal value = Decimal::parse(valueField()->text().trimmed()).value_or(Decimal());
    const Decimal gross = m_line->lineGross();
    const Decimal discount = previewAmount(m_type, value, gross);
    Decimal after = gross - discount;
    if (after.isNegative())
        after = Decimal();
    m_preview->setText(talvora::translate(QStringLiteral("قيمة الخصم")) + QStringLiteral(": ") +
                       isolate(state.format(discount)));
    m_after->setText(talvora::translate(QStringLiteral("بعد الخصم")) + QStringLiteral(": ") +
                     isolate(state.format(after)));
    m_message->setText(m_error.value_or(QString()));
    m_message->setVisible(m_error.has_value());
}

void LineDiscountDialog::apply() {
    // Trimmed like the preview, so "  5 " applies as 5.
    const std::optional<Decimal> value = Decimal::parse(valueField()->text().trimmed());
    if (!value) {
        m_error = talvora::translate(QStringLiteral("أدخل قيمة خصم صحيحة."));
        redraw();
        return;
    }
    // setLineDiscount answers a message when it refuses the type and value, or nothing when it
    // accepted them. Only an accepted value closes the dialog.
    const std::optional<QString> refused = m_context.state.setLineDiscount(m_line, m_type, *value);
    if (refused) {
        m_error = *refused;
        redraw();
        return;
    }
    accept();
}

void LineDiscountDialog::removeDiscount() {
    m_context.state.setLineDiscount(m_line, LineDiscountType::none, Decimal());
    accept();
}

void LineDiscountDialog::placeSuffix() {
    QLineEdit* edit = valueField();
    // Eight pixels of padding around the suffix's own width. With a 10-pixel suffix in a 200-pixel
    // left-to-right field, the right text margin is 18 and the suffix is placed at x = 184, 10
    // wide.
    const int width = m_suffix->sizeHint().width() + 8;
    // isHidden rather than isVisible, so the answer holds even before the dialog itself is shown.
    const bool shown = !m_suffix->isHidden();
    const bool rtl = edit->layoutDirection() == Qt::RightToLeft;
    // The suffix sits at the field's trailing end; the text keeps clear of it.
    edit->setTextMargins(rtl && shown ? width : 0, 0, !rtl && shown ? width : 0, 0);
    // Right to left, the trailing end is the left side, so the suffix goes near x = 6 and the left
    // margin is reserved instead.
    const int x = rtl ? 6 : edit->width() - width + 2;
    m_suffix->setGeometry(x, 0, width - 8, edit->height());
}

bool LineDiscountDialog::eventFilter(QObject* watched, QEvent* event) {
    // Two segments: any arrow key goes to the other one and chooses it.
    if ((watched == m_percent || watched == m_amount) && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Left || key == Qt::Key_Right || key == Qt::Key_Up || key == Qt::Key_Down) {
            QPushButton* other = watched == m_percent ? m_amount : m_percent;
            other->setFocus(Qt::TabFocusReason);
            // click() emits clicked, so chooseType runs and redraws exactly as for a mouse press.
            other->click();
            // Consumed, so the button's own arrow handling does not also move the focus.
            return true;
        }
    }
    // The suffix's place depends on the field's width and direction, so it is recomputed whenever
    // either changes.
    if (watched == valueField() &&
        (event->type() == QEvent::Resize || event->type() == QEvent::LayoutDirectionChange))
        placeSuffix();
    return QDialog::eventFilter(watched, event);
}

QCoro::Task<> showLineDiscountDialog(AppContext& context, QWidget* parent, CartItemPtr line) {
    const std::optional<PosConfig>& config = context.state.config();
    // Without a line, a configuration, or permission for manual discounts, the dialog is never
    // created.
    if (!line || !config || !config->allowManualDiscount)
        co_return;
    // Guarded because the parent can delete the dialog while the coroutine waits.
    QPointer<LineDiscountDialog> dialog = new LineDiscountDialog(context, std::move(line), parent);
    // open() returns at once, so the coroutine waits on finished rather than on exec().
    dialog->open();
    // The value field takes the keys at once, before any click.
    dialog->activateWindow();
    dialog->valueField()->setFocus();
    co_await qCoro(dialog.data(), &QDialog::finished);
    if (dialog)
        dialog->deleteLater();
}

} // namespace talvora
