#pragma once

#include "domain/models/models.h"
#include "ui/shell/screen.h"

#include <QCoroTask>
#include <QHash>

#include <optional>

class QLabel;
class QScrollArea;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;

namespace talvora {

class AdaptiveSplit;
class AppBar;
class BusyIndicator;
class IconTextButton;
class LeadingLabel;
class ReceiptsTableModel;
class ReceiptsTableView;

// The recent receipts page: the list the application state gathered (the device's queued
// sales first, then the server's latest) beside the selected receipt in full, which can be
// printed again. A server receipt's full version is fetched once per visit; a receipt of
// this device is shown as listed.
class RecentReceiptsScreen final : public Screen {
    Q_OBJECT
public:
    static constexpr int kSideBySideFrom = 900;
    static constexpr int kDetailWidth = 440;

    explicit RecentReceiptsScreen(AppContext& context, QWidget* parent = nullptr);
    ~RecentReceiptsScreen() override;

    // Selects the row and makes sure its full receipt is there.
    QCoro::Task<> _select(Receipt receipt);

    const std::optional<QString>& selectedNumber() const { return m_selectedNumber; }
    const QHash<QString, Receipt>& fullReceipts() const { return m_fullReceipts; }
    bool loadingDetail() const { return m_loadingDetail; }
    // A receipt of this device: its "offline" is exactly true.
    static bool _isLocal(const Receipt& receipt);
    // The fetched full receipt under the receipt's number, else the receipt itself.
    Receipt _full(const Receipt& receipt) const;

protected:
    void refresh() override;
    QWidget* initialFocus() const override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildAppBar();
    QWidget* buildBody();
    QWidget* buildDetailPane();
    QWidget* buildTablePane();
    // The list entry of the selected number, if it is still listed.
    std::optional<Receipt> selectedEntry() const;
    void selectRow(int row);
    void refreshDetail();
    void print();

    AppBar* m_appBar;
    QToolButton* m_back;
    QToolButton* m_refresh;
    QStackedWidget* m_body;
    QWidget* m_busyPage;
    QLabel* m_message;
    AdaptiveSplit* m_split;
    ReceiptsTableModel* m_model;
    ReceiptsTableView* m_table;

    QStackedWidget* m_detail;
    QLabel* m_placeholderText;
    QScrollArea* m_cardArea;
    QWidget* m_card;
    QVBoxLayout* m_cardLayout;
    QLabel* m_business;
    QLabel* m_receiptTitle;
    QLabel* m_invoiceLine;
    QLabel* m_dateLine;
    BusyIndicator* m_detailBusy;
    QWidget* m_receiptBody = nullptr;
    // What the shown receipt body was built from: rebuilt only when this changes.
    QString m_bodyKey;
    IconTextButton* m_print;

    std::optional<QString> m_selectedNumber;
    QHash<QString, Receipt> m_fullReceipts;
    bool m_loadingDetail = false;
    bool m_built = false;
    // A mouse button is down on the table: its click, not the current row, selects.
    bool m_mousePressed = false;
    int m_styledMode = -1;
};

} // namespace talvora
