#pragma once

#include "ui/shell/screen.h"

#include <QCoroTask>
#include <QDialog>

#include <memory>
#include <vector>

class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;

namespace talvora {

class AppBar;
class IconTextButton;
class LeadingLabel;
class PullToRefreshArea;
struct PosSession;
struct Warehouse;

// The dialog that asks for a warehouse and an opening balance.
class NewSessionDialog final : public QDialog {
    Q_OBJECT
public:
    NewSessionDialog(const QList<Warehouse>& warehouses, QWidget* parent = nullptr);

    // The id of the chosen warehouse; none when the list is empty.
    std::optional<qint64> warehouseId() const;
    QString openingBalance() const;

private:
    QList<qint64> m_ids;
    QComboBox* m_warehouse;
    QLineEdit* m_balance;
};

// The sessions page: the open sessions to resume, and a new session for a warehouse.
class SessionSelectionScreen final : public Screen {
    Q_OBJECT
public:
    explicit SessionSelectionScreen(AppContext& context, QWidget* parent = nullptr);

    // Loads the warehouses, asks for the new session's details and opens it.
    QCoro::Task<> _newSession();

protected:
    void refresh() override;
    QWidget* initialFocus() const override;

private:
    // One open session's card. Kept while its session stays listed; only its texts change.
    struct Card {
        qint64 id;
        int occurrence; // the n-th listed session with this id (a server may repeat one)
        QFrame* frame;
        QLabel* badge;
        LeadingLabel* title;
        LeadingLabel* details;
        IconTextButton* resume;
    };

    void buildAppBar();
    QWidget* buildBody();
    void _buildList();
    Card* sessionCard(qint64 id, int occurrence);
    void updateCard(Card& card, const PosSession& session);
    void paintBadge(QLabel* badge) const;
    void paintBadges();
    void resume(qint64 id);

    AppBar* m_appBar;
    QLabel* m_userIcon;
    LeadingLabel* m_userName;
    QToolButton* m_refresh;
    QToolButton* m_logout;
    QStackedWidget* m_body;
    IconTextButton* m_newSession;
    PullToRefreshArea* m_listArea;
    QWidget* m_list;
    QVBoxLayout* m_listLayout;
    QLabel* m_empty;
    // In the order shown.
    std::vector<std::unique_ptr<Card>> m_cards;
};

} // namespace talvora
