#pragma once

#include "domain/models/catalog.h"
#include "ui/shell/app_context.h"

#include <QAbstractListModel>
#include <QCoroTask>
#include <QDialog>
#include <QList>
#include <QTimer>

#include <optional>

class QLabel;
class QLineEdit;
class QListView;
class QStackedWidget;
class QToolButton;

namespace talvora {

class BusyIndicator;
class LeadingLabel;

// The customers of the picker's list in the order received: the name, and under it the
// phone and the e-mail that are not empty.
class CustomerListModel final : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { DetailRole = Qt::UserRole + 1 };

    explicit CustomerListModel(QObject* parent = nullptr);

    void setCustomers(QList<Customer> customers);
    const QList<Customer>& customers() const { return m_customers; }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    // "phone • email", leaving out the empty ones; empty when both are.
    static QString detailLine(const Customer& customer);

private:
    QList<Customer> m_customers;
};

// Chooses the customer of the current sale from a searchable list, or creates one on the
// server and answers it at once. A look-up starts 350 ms after the last edit of the search
// field. Escape, Cancel and closing answer nothing. Once closed, answers still on their way
// (a look-up, a creation) are dropped: a customer created after Cancel is not chosen.
class CustomerPickerDialog final : public QDialog {
    Q_OBJECT
public:
    // The wait between the last edit of the search text and its look-up.
    static constexpr int kSearchDelayMs = 350;

    explicit CustomerPickerDialog(AppContext& context, QWidget* parent = nullptr);
    ~CustomerPickerDialog() override;

    // The customer chosen or created; none when the dialog closed without one.
    const std::optional<Customer>& chosen() const { return m_chosen; }

    bool creating() const { return m_creating; }
    bool loading() const { return m_loading; }
    bool saving() const { return m_saving; }
    const QString& error() const { return m_error; }
    const QList<Customer>& customers() const { return m_model->customers(); }

    // The area under the title: 460 x 420 in list mode, 460 x 300 in form mode.
    QWidget* content() const;
    QLineEdit* searchField() const { return m_search; }
    QListView* list() const { return m_list; }
    QLabel* listError() const;
    QLabel* formError() const;
    QLabel* emptyNotice() const;
    BusyIndicator* progress() const { return m_progress; }
    QLineEdit* nameField() const { return m_name; }
    QLineEdit* phoneField() const { return m_phone; }
    QLineEdit* emailField() const { return m_email; }
    QToolButton* newButton() const { return m_new; }
    QToolButton* backButton() const { return m_back; }
    QToolButton* cancelButton() const { return m_cancel; }
    QToolButton* saveButton() const { return m_save; }

    void done(int result) override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* _list();
    QWidget* _form();
    void _onChanged();
    QCoro::Task<> _load();
    QCoro::Task<> _save();
    void showForm();
    void showList();
    void pick(const QModelIndex& index);
    void refresh();

    AppContext& m_context;
    QTimer m_debounceTimer;
    CustomerListModel* m_model;
    QLabel* m_heading = nullptr;
    QStackedWidget* m_modes = nullptr;
    QWidget* m_listPage = nullptr;
    QWidget* m_formPage = nullptr;
    QLineEdit* m_search = nullptr;
    LeadingLabel* m_listError = nullptr;
    QStackedWidget* m_listArea = nullptr;
    BusyIndicator* m_progress = nullptr;
    QLabel* m_empty = nullptr;
    QListView* m_list = nullptr;
    QLineEdit* m_name = nullptr;
    QLineEdit* m_phone = nullptr;
    QLineEdit* m_email = nullptr;
    LeadingLabel* m_formError = nullptr;
    QToolButton* m_new = nullptr;
    QToolButton* m_back = nullptr;
    QToolButton* m_cancel = nullptr;
    QToolButton* m_save = nullptr;

    bool m_loading = true;
    bool m_creating = false;
    bool m_saving = false;
    bool m_closed = false;
    QString m_error;
    std::optional<Customer> m_chosen;
};

// Opens the picker over `parent` and completes when it closes, with the chosen or created
// customer, or none when it was cancelled or dismissed.
QCoro::Task<std::optional<Customer>> showCustomerPicker(AppContext& context, QWidget* parent);

} // namespace talvora
