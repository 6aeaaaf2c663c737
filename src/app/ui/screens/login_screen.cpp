/*
 * Builds the sign-in page and sends its fields to the app state. The page has an app bar with the
 * theme and language switches, above a scroll area whose centred card holds the user name, the
 * password with a show/hide eye, a server field hidden behind a toggle, a submit button with a
 * busy circle, and two link buttons. The constructor builds every widget once. refresh() rewrites
 * the texts and the busy look from the state, and paintIcons() redraws the icons on each theme
 * change. A click or Enter hands submit() to runDetached; submit() awaits AppState::login and
 * shows the state's error when it returns false.
 */
#include "ui/screens/login_screen.h"

#include "data/async/detached.h"
#include "state/app_state.h"
#include "ui/theme/app_theme.h"
#include "ui/theme/app_theme_controller.h"
#include "ui/widgets/app_bar.h"
#include "ui/widgets/busy_indicator.h"
#include "ui/widgets/centered_flow_layout.h"
#include "ui/widgets/lang_toggle_button.h"
#include "ui/widgets/snack_bar.h"
#include "ui/widgets/text_field.h"
#include "ui/widgets/theme_toggle_buttons.h"

#include <QAction>
#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QUrl>
#include <QVBoxLayout>

namespace talvora {

namespace {

// Comes from a build-time macro. It fills the server field and is the base of both link addresses,
// so the links always point at this default, whatever is typed into the server field.
const QString kDefaultServer = QStringLiteral(TALVORA_DEFAULT_SERVER_URL);
// The card's widest size; its narrowest is std::min(430, 360), which is 360.
constexpr int kCardMaxWidth = 430;

} // namespace

// The app bar is added first so it sits above the scroll area, which takes all spare height
// (stretch 1). refresh() must come last, because it writes into widgets that buildCard() creates,
// such as m_eye and m_submitBusy.
LoginScreen::LoginScreen(AppContext& context, QWidget* parent)
    : Screen(context, parent) {
    setObjectName(QStringLiteral("loginScreen"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    buildAppBar();
    layout->addWidget(m_appBar);

    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // Tab goes from the title bar straight to the fields, not to an invisible stop.
    scroll->setFocusPolicy(Qt::NoFocus);
    auto* page = new QWidget(scroll);
    // A one-cell grid with AlignCenter keeps the card centred both ways. The scroll area scrolls
    // once the window is smaller than the card plus the 24 px margins.
    auto* centre = new QGridLayout(page);
    centre->setContentsMargins(24, 24, 24, 24);
    centre->addWidget(buildCard(), 0, 0, Qt::AlignCenter);
    scroll->setWidget(page);
    layout->addWidget(scroll, 1);

    // Puts the password edit straight after the user edit in the Tab chain, whatever else lies
    // between them.
    setTabOrder(m_user->edit(), m_password->edit());
    // Icons are drawn in the theme's colours: again only when the theme changes.
    connect(&context.theme, &AppThemeController::changed, this, &LoginScreen::paintIcons);
    refresh();
}

// Both switches go into one container, so the app bar takes them as a single action, 8 px apart.
void LoginScreen::buildAppBar() {
    m_appBar = new AppBar(this);
    auto* switches = new QWidget(m_appBar);
    auto* row = new QHBoxLayout(switches);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    row->addWidget(new ThemeToggleButtons(context().theme, context().lang, switches));
    row->addWidget(new LangToggleButton(context().lang, switches));
    m_appBar->addAction(switches);
}

// Creates every widget that refresh(), paintIcons() and paintEye() touch, so it has to run before
// any of them.
QWidget* LoginScreen::buildCard() {
    auto* card = new QFrame(this);
    card->setProperty("card", true);
    card->setMaximumWidth(kCardMaxWidth);
    card->setMinimumWidth(std::min(kCardMaxWidth, 360));
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(28, 28, 28, 28);
    column->setSpacing(14);

    m_icon = new QLabel(card);
    m_icon->setAlignment(Qt::AlignCenter);
    column->addWidget(m_icon);

    m_title = new QLabel(QStringLiteral("Talvora POS"), card);
    m_title->setObjectName(QStringLiteral("loginTitle"));
    m_title->setAlignment(Qt::AlignCenter);
    setTextRole(m_title, "headline");
    column->addWidget(m_title);

    m_user = new TextField(card);
    m_user->setObjectName(QStringLiteral("loginUserField"));
    m_user->edit()->setObjectName(QStringLiteral("loginUserEdit"));
    column->addWidget(m_user);

    m_password = new TextField(card);
    m_password->setObjectName(QStringLiteral("loginPasswordField"));
    m_password->edit()->setObjectName(QStringLiteral("loginPasswordEdit"));
    // The eye starts with an empty icon. paintIcons() at the end of this method gives it one, and
    // refresh() gives it its text.
    m_eye = m_password->edit()->addAction(QIcon(), QLineEdit::TrailingPosition);
    m_eye->setObjectName(QStringLiteral("loginPasswordEye"));
    connect(m_eye, &QAction::triggered, this, [this] { setObscurePassword(!m_obscurePassword); });
    column->addWidget(m_password);

    m_serverToggle = new QPushButton(card);
    m_serverToggle->setObjectName(QStringLiteral("loginServerToggle"));
    m_serverToggle->setProperty("variant", "text");
    // m_showServerField only mirrors whether the field is visible. submit() reads the server text
    // whether the field is shown or not, so a hidden field still sends kDefaultServer unless it
    // was edited.
    connect(m_serverToggle, &QPushButton::clicked, this, [this] {
        m_showServerField = !m_showServerField;
        m_server->setVisible(m_showServerField);
    });
    column->addWidget(m_serverToggle, 0, Qt::AlignLeading);

    m_server = new TextField(card);
    m_server->setObjectName(QStringLiteral("loginServerField"));
    m_server->edit()->setObjectName(QStringLiteral("loginServerEdit"));
    m_server->edit()->setText(kDefaultServer);
    m_server->edit()->setInputMethodHints(Qt::ImhUrlCharactersOnly | Qt::ImhNoAutoUppercase);
    m_server->setVisible(false);
    column->addWidget(m_server);

    m_submit = new QPushButton(card);
    m_submit->setObjectName(QStringLiteral("loginSubmitButton"));
    m_submit->setProperty("variant", "filled");
    m_submit->setMinimumHeight(48);
    // The busy circle is laid out inside the button itself. refresh() empties the button's text
    // while busy, so only the circle shows.
    auto* submitRow = new QHBoxLayout(m_submit);
    submitRow->setContentsMargins(0, 0, 0, 0);
    m_submitBusy = new BusyIndicator(20, 2, m_submit);
    m_submitBusy->setColor(Qt::white);
    submitRow->addWidget(m_submitBusy, 0, Qt::AlignCenter);
    // submit() returns a task; the click hands it to runDetached instead of awaiting it here.
    connect(m_submit, &QPushButton::clicked, this, [this] { runDetached(submit()); });
    column->addWidget(m_submit);

    // Side by side when the card is wide enough, one under the other otherwise.
    auto* links = new CenteredFlowLayout(8);
    // Their texts are set in refresh(), so they follow the language.
    m_forgot = _linkButton("loginForgotLink", kDefaultServer + QStringLiteral("/accounts/login/"));
    m_register = _linkButton("loginRegisterLink", kDefaultServer + QStringLiteral("/accounts/register/"));
    links->addWidget(m_forgot);
    links->addWidget(m_register);
    column->addLayout(links);

    // Enter in the user name moves on; Enter in the password signs in.
    connect(m_user->edit(), &QLineEdit::returnPressed, this, [this] { m_password->edit()->setFocus(); });
    connect(m_password->edit(), &QLineEdit::returnPressed, this, [this] { runDetached(submit()); });
    connect(m_server->edit(), &QLineEdit::returnPressed, this, [this] { runDetached(submit()); });
    // Hidden from the start, which matches m_obscurePassword starting true.
    m_password->edit()->setEchoMode(QLineEdit::Password);
    paintIcons();
    return card;
}

// The lambda captures the address by value, so each button keeps its own copy.
QPushButton* LoginScreen::_linkButton(const char* name, const QString& address) {
    auto* button = new QPushButton(this);
    button->setObjectName(QLatin1String(name));
    button->setProperty("variant", "text");
    button->setCursor(Qt::PointingHandCursor);
    // A link that cannot be opened shows nothing.
    connect(button, &QPushButton::clicked, this, [address] { QDesktopServices::openUrl(QUrl(address)); });
    return button;
}

// Sets the flag before paintEye(), because paintEye() picks the icon from it.
void LoginScreen::setObscurePassword(bool obscure) {
    m_obscurePassword = obscure;
    m_password->edit()->setEchoMode(obscure ? QLineEdit::Password : QLineEdit::Normal);
    paintEye();
}

// Runs once from buildCard() and again on every theme change. It ends with paintEye(), so the eye
// also takes the new colours.
void LoginScreen::paintIcons() {
    m_icon->setPixmap(AppIcons::icon(AppIcons::PointOfSale, AppTheme::primary, 64).pixmap(64, 64));
    m_user->setLeadingIcon(AppIcons::Person, AppTheme::outline);
    m_password->setLeadingIcon(AppIcons::Lock, AppTheme::outline);
    paintEye();
}

void LoginScreen::paintEye() {
    // An open eye while hidden (press to show), a crossed eye while shown.
    m_eye->setIcon(AppIcons::icon(m_obscurePassword ? AppIcons::Visibility : AppIcons::VisibilityOff,
                                  AppTheme::outline));
}

QWidget* LoginScreen::initialFocus() const {
    return m_user->edit();
}

// While the state is busy, the submit button is disabled and its text is emptied to make room for
// the circle. Its accessible name keeps the sign-in label, so a screen reader still has one. The
// server field's label stays in English in every language.
void LoginScreen::refresh() {
    const bool busy = state().busy();
    m_user->setLabel(talvora::translate(QStringLiteral("اسم المستخدم")));
    m_password->setLabel(talvora::translate(QStringLiteral("كلمة المرور")));
    m_eye->setText(talvora::translate(QStringLiteral("كلمة المرور")));
    m_serverToggle->setText(talvora::translate(QStringLiteral("عنوان الخادم")));
    m_server->setLabel(QStringLiteral("Base URL"));
    m_submit->setEnabled(!busy);
    m_submit->setText(busy ? QString() : talvora::translate(QStringLiteral("تسجيل الدخول")));
    m_submit->setAccessibleName(talvora::translate(QStringLiteral("تسجيل الدخول")));
    m_submitBusy->setVisible(busy);
    m_forgot->setText(talvora::translate(QStringLiteral("نسيت كلمة المرور؟")));
    m_register->setText(talvora::translate(QStringLiteral("إنشاء حساب جديد")));
}

// A blank user name (blanks only count as empty) or an empty password returns without calling
// login. The user name itself is sent as typed, untrimmed.
QCoro::Task<> LoginScreen::submit() {
    const QString user = m_user->edit()->text();
    const QString password = m_password->edit()->text();
    if (user.trimmed().isEmpty() || password.isEmpty())
        co_return;
    // The page may be destroyed while login is awaited; after that, the guard is null and no
    // member may be touched.
    QPointer<LoginScreen> guard(this);
    AppState& appState = state();
    const bool ok = co_await appState.login(user, password, m_server->edit()->text());
    if (!guard)
        co_return;
    if (!ok)
        showStateError(this);
}

} // namespace talvora
