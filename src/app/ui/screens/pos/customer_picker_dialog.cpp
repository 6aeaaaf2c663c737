/*
 * Lets the cashier pick a customer from a searchable list or create one, inside one modal dialog
 * with a list page and a form page. Typing in the search field restarts a debounce timer that runs
 * _load(). Saving runs _save(), and a successful save closes the dialog with the new customer.
 * Both tasks set the flags m_loading, m_saving and m_error, which refresh() turns into the visible
 * page, buttons and error labels. done() marks the dialog closed, so results that arrive later are
 * dropped. showCustomerPicker() opens the dialog, waits for it to finish and returns the chosen
 * customer or nullopt.
 */
#include "ui/screens/pos/customer_picker_dialog.h"

#include "data/api/api_exception.h"
#include "data/async/detached.h"
#include "domain/i18n/app_lang.h"
#include "state/app_state.h"
#include "ui/theme/app_icons.h"
#include "ui/theme/app_theme.h"
#include "ui/theme/app_theme_controller.h"
#include "ui/widgets/bidi_text.h"
#include "ui/widgets/busy_indicator.h"
#include "ui/widgets/icon_text_button.h"
#include "ui/widgets/leading_label.h"
#include "ui/widgets/text_field.h"

#include <QApplication>
#include <QCoroSignal>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QPointer>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

namespace talvora {

namespace {

// The content area is fixed at this width and at the list or form height, depending on the mode;
// rows are 60 pixels tall.
constexpr int kContentWidth = 460;
constexpr int kListHeight = 420;
constexpr int kFormHeight = 300;
constexpr int kRowHeight = 60;
constexpr int kIconSize = 24;

// One customer: the person icon at the leading side, the name, and the contact line
// under it in the caption colour.
class CustomerDelegate final : public QStyledItemDelegate {
public:
    // The theme is held by reference and read at paint time, so the colours follow theme changes.
    CustomerDelegate(const AppThemeController& theme, QObject* parent)
        : QStyledItemDelegate(parent)
        , m_theme(theme) {}

    // As wide as the view gives; the height is fixed.
    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override { return {1, kRowHeight}; }

    // The delegate clears the text and icon of a copied option, paints only the row background,
    // selection and focus, and then draws the icon, name and details itself.
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        QStyleOptionViewItem base = option;
        initStyleOption(&base, index);
        // The background, selection and focus of the row only; the texts are drawn below.
        base.text.clear();
        base.icon = QIcon();
        const QWidget* widget = option.widget;
        QStyle* style = widget ? widget->style() : QApplication::style();
        style->drawControl(QStyle::CE_ItemViewItem, &base, painter, widget);

        const ThemeColors& colors = m_theme.theme().colors();
        const bool selected = option.state & QStyle::State_Selected;
        const Qt::LayoutDirection direction = option.direction;
        // The content is inset 12 pixels on both sides of the row.
        const QRect row = option.rect.adjusted(12, 0, -12, 0);
        const QRect iconArea(row.left(), row.center().y() - kIconSize / 2, kIconSize, kIconSize);
        // visualRect mirrors the leading-side icon area: in left-to-right it stays at the row's
        // left edge, in right-to-left it moves to the right edge.
        const QRect icon = QStyle::visualRect(direction, row, iconArea);
        const QColor iconColor = selected ? AppTheme::onPrimary : AppTheme::primary;
        AppIcons::icon(AppIcons::Person, iconColor, kIconSize).paint(painter, icon);

        // Text starts after the icon plus a 12-pixel gap and is inset 4 pixels from the top and
        // bottom; it is mirrored the same way as the icon.
        const QRect textArea(row.left() + kIconSize + 12, row.top() + 4, row.width() - kIconSize - 12,
                             row.height() - 8);
        const QRect texts = QStyle::visualRect(direction, row, textArea);
        const QString name = index.data(Qt::DisplayRole).toString();
        const QString detail = index.data(CustomerListModel::DetailRole).toString();
        // AlignAbsolute keeps Left and Right from being flipped a second time, since the side is
        // already chosen here from the row's direction.
        const Qt::Alignment side = Qt::AlignAbsolute | Qt::AlignVCenter |
                                   (direction == Qt::RightToLeft ? Qt::AlignRight : Qt::AlignLeft);
        painter->save();
        painter->setLayoutDirection(direction);
        QFont nameFont = option.font;
        nameFont.setWeight(QFont::DemiBold);
        // Name above, contacts below, each in half the row: Arabic glyphs reach further
        // above and below the line than the font's height says, so nothing is clipped.
        QRect nameRect = texts;
        QRect detailRect = texts;
        // Without a detail line, the name keeps the whole text rect and is centred vertically in
        // the row.
        if (!detail.isEmpty()) {
            nameRect.setBottom(texts.center().y());
            detailRect.setTop(texts.center().y() + 1);
        }
        painter->setFont(nameFont);
        painter->setPen(selected ? AppTheme::onPrimary : colors.onSurface);
        painter->drawText(nameRect, int(side | Qt::TextDontClip),
                          QFontMetrics(nameFont).elidedText(name, Qt::ElideRight, nameRect.width()));
        if (!detail.isEmpty()) {
            QFont detailFont = option.font;
            // The detail's size scales the row font by 12 / kBodyTextPx, so the detail keeps that
            // ratio to the body text whatever the body size.
            detailFont.setPointSizeF(option.font.pointSizeF() * 12.0 / AppTheme::kBodyTextPx);
            painter->setFont(detailFont);
            painter->setPen(selected ? AppTheme::onPrimary : AppTheme::outline);
            painter->drawText(
                detailRect, int(side | Qt::TextDontClip),
                QFontMetrics(detailFont).elidedText(detail, Qt::ElideRight, detailRect.width()));
        }
        painter->restore();
    }

private:
    const AppThemeController& m_theme;
};

// Builds an IconTextButton of the given variant and returns it as a QToolButton.
QToolButton* dialogButton(const char* variant, const char* name, const QString& text, QWidget* parent) {
    auto* button = new IconTextButton(variant, parent);
    button->setObjectName(QLatin1String(name));
    button->setLabel(text);
    button->setFocusPolicy(Qt::StrongFocus);
    return button;
}

// The error colour is read once, when the label is created; the label starts hidden until
// refresh() gives it text.
LeadingLabel* errorLabel(const char* name, const AppThemeController& theme, QWidget* parent) {
    auto* label = new LeadingLabel(parent);
    label->setObjectName(QLatin1String(name));
    label->setWordWrap(true);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, theme.theme().colors().error);
    label->setPalette(palette);
    label->hide();
    return label;
}

} // namespace

CustomerListModel::CustomerListModel(QObject* parent)
    : QAbstractListModel(parent) {}

// A full reset, so the view drops its selection and current index with the old list.
void CustomerListModel::setCustomers(QList<Customer> customers) {
    beginResetModel();
    m_customers = std::move(customers);
    endResetModel();
}

int CustomerListModel::rowCount(const QModelIndex& parent) const {
    // A flat list: valid parents have no children.
    return parent.isValid() ? 0 : int(m_customers.size());
}

QVariant CustomerListModel::data(const QModelIndex& index, int role) const {
    // Indexes outside the current list return an empty QVariant.
    if (!index.isValid() || index.row() >= m_customers.size())
        return {};
    const Customer& customer = m_customers.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return customer.name;
    case DetailRole:
        return detailLine(customer);
    // Example: the name "Ali" with the phone "555" reads as "Ali, 555"; with no contacts it reads
    // as the name alone.
    case Qt::AccessibleTextRole: {
        const QString detail = detailLine(customer);
        return detail.isEmpty() ? customer.name : customer.name + QStringLiteral(", ") + detail;
    }
    case Qt::ToolTipRole:
        return customer.name;
    default:
        return {};
    }
}

// Empty phone or e-mail parts are skipped, so no separator is left dangling. With both empty the
// result is empty, which tells the delegate to give the name the whole row.
QString CustomerListModel::detailLine(const Customer& customer) {
    QStringList parts;
    for (const QString& part : {customer.phone, customer.email}) {
        if (!part.isEmpty())
            parts.append(part);
    }
    if (parts.isEmpty())
        return {};
    return joinIsolated(parts, QStringLiteral(" • "));
}

CustomerPickerDialog::CustomerPickerDialog(AppContext& context, QWidget* parent)
    : QDialog(parent)
    , m_context(context)
    , m_model(new CustomerListModel(this)) {
    setObjectName(QStringLiteral("customerPickerDialog"));
    setModal(true);
    // Single-shot, so each timeout runs one load; because restarting a running timer pushes the
    // timeout back, a burst of keystrokes gives one look-up.
    m_debounceTimer.setSingleShot(true);
    m_debounceTimer.setTimerType(Qt::PreciseTimer);
    m_debounceTimer.setInterval(kSearchDelayMs);
    connect(&m_debounceTimer, &QTimer::timeout, this, [this] { runDetached(_load()); });

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 16);
    column->setSpacing(14);
    // SetFixedSize makes the dialog follow its content, whose size refresh() fixes for each mode.
    column->setSizeConstraint(QLayout::SetFixedSize);
    m_heading = new LeadingLabel(this);
    m_heading->setObjectName(QStringLiteral("customerPickerTitle"));
    setTextRole(m_heading, "title");
    column->addWidget(m_heading);

    m_modes = new QStackedWidget(this);
    m_modes->setObjectName(QStringLiteral("customerPickerContent"));
    // These must be built before refresh(), which reads the widgets they create.
    m_listPage = _list();
    m_formPage = _form();
    m_modes->addWidget(m_listPage);
    m_modes->addWidget(m_formPage);
    column->addWidget(m_modes);

    // In the order of each mode; the other mode's buttons are hidden. None is a default
    // button: Enter in the search field does nothing, and in the form only the e-mail
    // field's Enter saves.
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    buttons->addStretch(1);
    m_new = dialogButton("text", "customerPickerNew", talvora::translate(QStringLiteral("عميل جديد")), this);
    // dialogButton builds an IconTextButton, so this cast matches the object's real type.
    static_cast<IconTextButton*>(m_new)->setGlyph(AppIcons::PersonAdd, AppTheme::primary);
    m_back = dialogButton("text", "customerPickerBack", talvora::translate(QStringLiteral("رجوع")), this);
    m_cancel =
        dialogButton("text", "customerPickerCancel", talvora::translate(QStringLiteral("إلغاء")), this);
    m_save = dialogButton("filled", "customerPickerSave", talvora::translate(QStringLiteral("حفظ")), this);
    for (QToolButton* button : {m_new, m_back, m_cancel, m_save})
        buttons->addWidget(button);
    column->addLayout(buttons);
    connect(m_new, &QToolButton::clicked, this, &CustomerPickerDialog::showForm);
    connect(m_back, &QToolButton::clicked, this, &CustomerPickerDialog::showList);
    connect(m_cancel, &QToolButton::clicked, this, &QDialog::reject);
    // Save and Enter in the e-mail field both run _save(), whose m_saving check lets only one
    // request run at a time.
    connect(m_save, &QToolButton::clicked, this, [this] { runDetached(_save()); });

    refresh();
    m_search->setFocus();
    // The first load runs at once with the search field's text, which is still empty here, without
    // waiting for the timer.
    runDetached(_load());
}

CustomerPickerDialog::~CustomerPickerDialog() = default;

QWidget* CustomerPickerDialog::_list() {
    auto* page = new QWidget(this);
    page->setObjectName(QStringLiteral("customerPickerList"));
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);

    auto* search = new TextField(page);
    search->setLabel(talvora::translate(QStringLiteral("بحث بالاسم أو الهاتف أو البريد")));
    search->setLeadingIcon(AppIcons::Search, AppTheme::outline);
    m_search = search->edit();
    m_search->setObjectName(QStringLiteral("customerSearchField"));
    // The filter moves the keyboard from the search field into the list with the Down key.
    m_search->installEventFilter(this);
    // textEdited fires only on user edits, not on programmatic setText(), so only typing schedules
    // a look-up.
    connect(m_search, &QLineEdit::textEdited, this, [this] { _onChanged(); });
    column->addWidget(search);

    m_listError = errorLabel("customerPickerListError", m_context.theme, page);
    column->addWidget(m_listError);

    // Page order matters: index 0 is the busy indicator, which refresh() selects by index while
    // loading.
    m_listArea = new QStackedWidget(page);
    auto* waiting = new QWidget(m_listArea);
    auto* waitingLayout = new QVBoxLayout(waiting);
    m_progress = new BusyIndicator(28, 3, waiting);
    m_progress->setObjectName(QStringLiteral("customerPickerProgress"));
    waitingLayout->addWidget(m_progress, 0, Qt::AlignCenter);
    m_empty = new QLabel(m_listArea);
    m_empty->setObjectName(QStringLiteral("customerPickerEmpty"));
    m_empty->setAlignment(Qt::AlignCenter);
    m_empty->setWordWrap(true);
    m_list = new QListView(m_listArea);
    m_list->setObjectName(QStringLiteral("customerList"));
    m_list->setAccessibleName(talvora::translate(QStringLiteral("اختيار عميل")));
    m_list->setModel(m_model);
    m_list->setItemDelegate(new CustomerDelegate(m_context.theme, m_list));
    m_list->setUniformItemSizes(true);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The filter lets Return, Enter or Space pick the current row.
    m_list->installEventFilter(this);
    connect(m_list, &QListView::clicked, this, &CustomerPickerDialog::pick);
    m_listArea->addWidget(waiting);
    m_listArea->addWidget(m_empty);
    m_listArea->addWidget(m_list);
    column->addWidget(m_listArea, 1);
    return page;
}

QWidget* CustomerPickerDialog::_form() {
    auto* page = new QWidget(this);
    page->setObjectName(QStringLiteral("customerPickerForm"));
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    // Each field is appended to the form in call order, and the lambda returns its line edit.
    auto field = [page, column](const QString& label, const char* name) {
        auto* field = new TextField(page);
        field->setLabel(label);
        field->edit()->setObjectName(QLatin1String(name));
        column->addWidget(field);
        return field->edit();
    };
    m_name = field(talvora::translate(QStringLiteral("الاسم *")), "customerNameField");
    m_phone = field(talvora::translate(QStringLiteral("الهاتف")), "customerPhoneField");
    m_phone->setInputMethodHints(Qt::ImhDialableCharactersOnly);
    m_email = field(talvora::translate(QStringLiteral("البريد الإلكتروني")), "customerEmailField");
    m_email->setInputMethodHints(Qt::ImhEmailCharactersOnly);
    // Only the last field saves on Enter; Enter in the name or phone field does nothing.
    connect(m_email, &QLineEdit::returnPressed, this, [this] { runDetached(_save()); });
    m_formError = errorLabel("customerPickerFormError", m_context.theme, page);
    column->addWidget(m_formError);
    column->addStretch(1);
    return page;
}

QWidget* CustomerPickerDialog::content() const {
    return m_modes;
}

QLabel* CustomerPickerDialog::listError() const {
    return m_listError;
}

QLabel* CustomerPickerDialog::formError() const {
    return m_formError;
}

QLabel* CustomerPickerDialog::emptyNotice() const {
    return m_empty;
}

// The debounce timer restarts here on each user edit of the search field.
void CustomerPickerDialog::_onChanged() {
    // start() restarts a running timer: the look-up follows the last edit.
    m_debounceTimer.start();
}

// The QPointer detects whether the dialog was deleted while the request was pending.
QCoro::Task<> CustomerPickerDialog::_load() {
    QPointer<CustomerPickerDialog> guard(this);
    m_loading = true;
    // Starting a load clears any earlier error and shows the busy page.
    m_error.clear();
    refresh();
    AppState& state = m_context.state;
    // The query is read before the await, so edits made during the request wait for the next timer
    // run.
    const QString query = m_search->text();
    std::optional<QString> failure;
    try {
        QList<Customer> found = co_await state.findCustomers(query);
        // A dialog that is already closed or deleted keeps its list; the result is dropped.
        if (!guard || m_closed)
            co_return;
        m_model->setCustomers(std::move(found));
    } catch (const ApiException& e) {
        // An API failure keeps the previous list and shows the error's message above it.
        failure = e.message();
    } catch (...) {
        // Passed on, but the list does not stay busy for ever.
        if (guard && !m_closed) {
            m_loading = false;
            refresh();
        }
        throw;
    }
    if (!guard || m_closed)
        co_return;
    if (failure)
        m_error = *failure;
    m_loading = false;
    refresh();
}

QCoro::Task<> CustomerPickerDialog::_save() {
    // The name is required after trimming, so a name of only spaces is rejected before any
    // request.
    if (m_name->text().trimmed().isEmpty()) {
        m_error = talvora::translate(QStringLiteral("اسم العميل مطلوب."));
        refresh();
        co_return;
    }
    // The name check comes first, so the error still shows if a save is already running, but no
    // second request is sent.
    if (m_saving)
        co_return;
    QPointer<CustomerPickerDialog> guard(this);
    m_saving = true;
    m_error.clear();
    refresh();
    AppState& state = m_context.state;
    // The fields are read before the await and are sent untrimmed.
    const QString name = m_name->text();
    const QString phone = m_phone->text();
    const QString email = m_email->text();
    std::optional<Customer> created;
    std::optional<QString> failure;
    try {
        created = co_await state.addCustomer(name, phone, email);
    } catch (const ApiException& e) {
        failure = e.message();
    } catch (...) {
        // Passed on, but the form can be saved again.
        if (guard && !m_closed) {
            m_saving = false;
            refresh();
        }
        throw;
    }
    // After the await, the dialog may be closed or deleted, so nothing of it is touched then.
    if (!guard || m_closed)
        co_return;
    m_saving = false;
    // A created customer becomes the choice and closes the dialog.
    if (created) {
        m_chosen = std::move(created);
        accept();
        co_return;
    }
    // Without a created customer, the error becomes the API message, or empty when there was no
    // failure.
    m_error = failure.value_or(QString());
    refresh();
}

// Switching to the form clears the list's error so it does not show under the fields.
void CustomerPickerDialog::showForm() {
    m_creating = true;
    m_error.clear();
    refresh();
    m_name->setFocus();
}

void CustomerPickerDialog::showList() {
    // While a save is running, the form cannot be left; the back button is also disabled by
    // refresh().
    if (m_saving)
        return;
    m_creating = false;
    refresh();
    m_search->setFocus();
}

void CustomerPickerDialog::pick(const QModelIndex& index) {
    // Stale or invalid indexes, and clicks after closing, are ignored.
    if (m_closed || !index.isValid() || index.row() >= customers().size())
        return;
    m_chosen = customers().at(index.row());
    accept();
}

// accept(), reject(), Esc and the close button all end here.
void CustomerPickerDialog::done(int result) {
    // Closed for any reason: no look-up after this, and late answers are dropped.
    m_closed = true;
    m_debounceTimer.stop();
    QDialog::done(result);
}

bool CustomerPickerDialog::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // Down moves into the list only when the list page shows rows, and it selects the first
        // row if none is current yet.
        if (watched == m_search && key->key() == Qt::Key_Down && m_listArea->currentWidget() == m_list &&
            m_model->rowCount() > 0) {
            if (!m_list->currentIndex().isValid())
                m_list->setCurrentIndex(m_model->index(0));
            m_list->setFocus();
            return true;
        }
        if (watched == m_list && key->modifiers() == Qt::NoModifier &&
            (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter || key->key() == Qt::Key_Space)) {
            // With no current row, pick() gets an invalid index and returns without closing.
            pick(m_list->currentIndex());
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

// Rebuilds the whole view from m_creating, m_saving, m_error, m_loading and the model's row count,
// so callers only change those and call this.
void CustomerPickerDialog::refresh() {
    const QString title = m_creating ? talvora::translate(QStringLiteral("عميل جديد"))
                                     : talvora::translate(QStringLiteral("اختيار عميل"));
    setWindowTitle(title);
    setAccessibleName(title);
    m_heading->setText(title);
    m_modes->setCurrentWidget(m_creating ? m_formPage : m_listPage);
    // The page size switches with the mode: 460 by 300 pixels for the form, 460 by 420 for the
    // list.
    m_modes->setFixedSize(kContentWidth, m_creating ? kFormHeight : kListHeight);

    // Cancel is never hidden: both modes show it, with New in list mode and Back and Save in form
    // mode.
    m_new->setVisible(!m_creating);
    m_back->setVisible(m_creating);
    m_save->setVisible(m_creating);
    m_back->setEnabled(!m_saving);
    m_save->setEnabled(!m_saving);

    // Both error labels get the same text, but only the one on the current page is seen.
    for (LeadingLabel* label : {m_listError, m_formError}) {
        label->setText(m_error);
        label->setVisible(!m_error.isEmpty());
    }
    m_empty->setText(talvora::translate(QStringLiteral("لا يوجد عملاء مطابقون.")));
    // Loading wins over everything else, so the busy page replaces the old list until the new
    // result arrives.
    if (m_loading)
        m_listArea->setCurrentIndex(0);
    else if (m_model->rowCount() == 0)
        m_listArea->setCurrentWidget(m_empty);
    else
        m_listArea->setCurrentWidget(m_list);
}

QCoro::Task<std::optional<Customer>> showCustomerPicker(AppContext& context, QWidget* parent) {
    // The QPointer turns null if the dialog is destroyed with its parent while the picker is open.
    QPointer<CustomerPickerDialog> dialog = new CustomerPickerDialog(context, parent);
    // open() shows the dialog window-modal and returns at once; the coroutine then waits for
    // finished.
    dialog->open();
    co_await qCoro(dialog.data(), &QDialog::finished);
    if (!dialog)
        co_return std::nullopt;
    // The choice is read before deleteLater, which frees the dialog only when control is back in
    // the event loop.
    std::optional<Customer> chosen = dialog->chosen();
    dialog->deleteLater();
    // The keyboard goes back to the page the picker was opened from (without a window
    // manager nothing else gives it back). The parent outlives its child dialog.
    if (parent && parent->window()->isVisible())
        parent->window()->activateWindow();
    co_return chosen;
}

} // namespace talvora
