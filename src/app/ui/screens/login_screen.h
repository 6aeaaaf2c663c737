#pragma once

#include "ui/shell/screen.h"

#include <QCoroTask>

class QAction;
class QLabel;
class QPushButton;
class QToolButton;

namespace talvora {

class AppBar;
class BusyIndicator;
class TextField;

// The sign-in page: user name, password and, when asked for, the server address.
class LoginScreen final : public Screen {
    Q_OBJECT
public:
    explicit LoginScreen(AppContext& context, QWidget* parent = nullptr);

    // Checks the fields and signs in; shows the state's message when it fails.
    QCoro::Task<> submit();

protected:
    void refresh() override;
    QWidget* initialFocus() const override;

private:
    void buildAppBar();
    QWidget* buildCard();
    void setObscurePassword(bool obscure);
    void paintIcons();
    void paintEye();
    QPushButton* _linkButton(const char* name, const QString& address);

    // Page-local state.
    bool m_obscurePassword = true;
    bool m_showServerField = false;

    AppBar* m_appBar;
    QLabel* m_icon;
    QLabel* m_title;
    TextField* m_user;
    TextField* m_password;
    QAction* m_eye;
    QPushButton* m_serverToggle;
    TextField* m_server;
    QPushButton* m_submit;
    BusyIndicator* m_submitBusy;
    QPushButton* m_forgot;
    QPushButton* m_register;
};

} // namespace talvora
