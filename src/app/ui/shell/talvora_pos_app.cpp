/*
 * Top-level window of the app: it sets up fonts, the Fusion style, the default locale, the
 * palette, the style sheet and the layout direction, then hosts the shell that shows the pages.
 * The style sheet is built for a text scale taken from the window width; resizes that change the
 * scale are merged into one restyle on the next turn of the event loop. Theme and language changes
 * reapply the theme and the direction. When the context has no product images, the window creates
 * and owns them.
 */
#include "ui/shell/talvora_pos_app.h"

#include "data/api/product_images.h"
#include "domain/i18n/app_lang.h"
#include "state/app_state.h"
#include "ui/shell/journey_trace.h"
#include "ui/theme/app_fonts.h"
#include "ui/theme/app_theme_controller.h"

#include <QApplication>
#include <QResizeEvent>
#include <QStyleFactory>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace talvora {

TalvoraPosApp::TalvoraPosApp(AppContext& context, ScreenFactory factory, QWidget* parent)
    : QWidget(parent)
    , m_context(context) {
    // The images are owned here only when start-up gave none; the destructor clears the context's
    // pointer to them.
    if (!context.images) {
        m_images = std::make_unique<ProductImages>(context.state.tokenStorage());
        context.images = m_images.get();
    }
    setObjectName(QStringLiteral("talvoraPosApp"));
    setWindowTitle(QStringLiteral("Talvora POS"));
    installAppFonts();
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    // Toolkit texts (standard dialogs) follow the one declared locale, English (US).
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    m_textScale = textScaleFor(width());
    applyDirection();
    applyTheme();

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_shell = new AppShell(context, std::move(factory), this);
    layout->addWidget(m_shell);

    connect(&context.theme, &AppThemeController::changed, this, &TalvoraPosApp::applyTheme);
    connect(&context.lang, &AppLang::changed, this, &TalvoraPosApp::applyDirection);
    JourneyTrace::startIfAsked(this, m_shell, context.lang, context.state, context.sync);
}

TalvoraPosApp::~TalvoraPosApp() {
    // The pages may draw pictures: they go before the pictures do.
    delete m_shell;
    // Clears the pointer only if it still points at the images this window made, so pictures set
    // by someone else stay untouched.
    if (m_images && m_context.images == m_images.get())
        m_context.images = nullptr;
}

double TalvoraPosApp::textScaleFor(int windowWidth) {
    // Width divided by the design width, held between kMinTextScale and kMaxTextScale; at the
    // design width the scale is 1.
    return std::clamp(windowWidth / kDesignWidth, kMinTextScale, kMaxTextScale);
}

void TalvoraPosApp::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    const double scale = textScaleFor(event->size().width());
    if (scale == m_textScale)
        return;
    m_textScale = scale;
    // A window being dragged sends many sizes: restyle once for the last one.
    if (!m_themePending) {
        m_themePending = true;
        QTimer::singleShot(0, this, [this] {
            m_themePending = false;
            // Compared with the scale last applied, so a drag that ends at the old scale restyles
            // nothing.
            if (m_textScale != m_appliedScale)
                applyTheme();
        });
    }
}

void TalvoraPosApp::applyTheme() {
    const AppTheme& theme = m_context.theme.theme();
    // Application-wide, so dialogs above the page follow the theme too.
    QApplication::setPalette(theme.palette());
    qApp->setStyleSheet(theme.styleSheet(m_textScale));
    m_appliedScale = m_textScale;
}

void TalvoraPosApp::applyDirection() {
    QApplication::setLayoutDirection(m_context.lang.direction());
}

} // namespace talvora
