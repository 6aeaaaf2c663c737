#pragma once

#include "ui/shell/screen.h"

class QFrame;
class QLabel;
class QStackedWidget;
class QVBoxLayout;

namespace talvora {

class AppBar;
class IconTextButton;
class ReceiptBody;

// The page after a completed sale: its receipt, printing, and the way back to selling.
// Keeps nothing of its own: it shows the state's last receipt.
class ReceiptScreen final : public Screen {
    Q_OBJECT
public:
    explicit ReceiptScreen(AppContext& context, QWidget* parent = nullptr);

    // Prints the last receipt; a failure shows a notice over this page.
    void print();

    IconTextButton* printButton() const { return m_print; }
    IconTextButton* newSaleButton() const { return m_newSale; }

protected:
    void refresh() override;
    QWidget* initialFocus() const override;

private:
    void buildCard(QFrame* card, QVBoxLayout* column);

    QStackedWidget* m_pages;
    QLabel* m_unavailable;
    AppBar* m_appBar;
    QLabel* m_business;
    QLabel* m_number;
    QLabel* m_taxNumber;
    QLabel* m_serial;
    QLabel* m_invoice;
    QLabel* m_dateTime;
    QVBoxLayout* m_bodySlot;
    ReceiptBody* m_body = nullptr;
    // What the body shows, in which language: it is rebuilt only when that changes.
    QByteArray m_bodyKey;
    QWidget* m_offline;
    QLabel* m_offlineText;
    IconTextButton* m_print;
    IconTextButton* m_newSale;
};

} // namespace talvora
