/*
 * Shows a coloured band describing the offline sales queue of a SyncService, rebuilt by refresh
 * whenever the service, the language or the theme signals a change. kindOf picks one Kind from the
 * service's counts and flags. refresh turns that Kind into a title, an icon, a foreground colour,
 * an optional detail line and a Retry button, and hides the whole widget for Kind::none.
 * paintEvent fills the background with m_color. While the band stays shown, the QVariantAnimation
 * m_fade moves m_color towards m_target when the band's colour changes. The Retry button calls the
 * same startSyncAction as SyncButton.
 */
#include "ui/widgets/sync_banner.h"

#include "data/sync/sync_service.h"
#include "domain/i18n/app_lang.h"
#include "ui/theme/app_icons.h"
#include "ui/theme/app_theme_controller.h"
#include "ui/widgets/leading_label.h"
#include "ui/widgets/sync_button.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace talvora {

SyncBanner::SyncBanner(SyncService& sync, AppThemeController& theme, AppLang& lang, QWidget* parent)
    : QWidget(parent)
    , m_sync(sync)
    , m_theme(theme)
    , m_icon(new QLabel(this))
    , m_title(new LeadingLabel(this))
    , m_detail(new LeadingLabel(this))
    , m_retry(new QPushButton(this))
    , m_fade(new QVariantAnimation(this)) {
    setObjectName(QStringLiteral("syncBanner"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 8, 16, 8);
    row->setSpacing(12);
    m_icon->setFixedSize(24, 24);
    row->addWidget(m_icon, 0, Qt::AlignVCenter);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    m_title->setObjectName(QStringLiteral("syncBannerTitle"));
    m_title->setStyleSheet(QStringLiteral("font-weight: 600;"));
    m_title->setWordWrap(true);
    m_detail->setObjectName(QStringLiteral("syncBannerDetail"));
    setTextRole(m_detail, "caption");
    m_detail->setWordWrap(true);
    texts->addWidget(m_title);
    texts->addWidget(m_detail);
    row->addLayout(texts, 1);
    m_retry->setObjectName(QStringLiteral("syncRetryButton"));
    setButtonVariant(m_retry, "text");
    row->addWidget(m_retry, 0, Qt::AlignVCenter);
    // The click only starts an action when no pass is running; refresh also hides the button
    // during a pass, so this check is a second guard.
    connect(m_retry, &QPushButton::clicked, this, [this] {
        if (!m_sync.syncing())
            startSyncAction(m_sync);
    });

    m_fade->setDuration(kColorMs);
    // Each animation step stores the interpolated colour and schedules a repaint, since paintEvent
    // only reads m_color.
    connect(m_fade, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_color = value.value<QColor>();
        update();
    });
    connect(&sync, &SyncService::changed, this, &SyncBanner::refresh);
    connect(&lang, &AppLang::changed, this, &SyncBanner::refresh);
    connect(&theme, &AppThemeController::changed, this, &SyncBanner::refresh);
    // The first refresh sets visibility, texts and the initial colour before any signal arrives;
    // without it the band would stay empty until the service first changes.
    refresh();
}

// Order decides overlaps. With 2 failed and 3 pending, the result is failed. A running pass with 0
// pending falls through, so while online it gives none. Offline with 1 pending gives pending, so
// offline only shows with no failed and no pending sales.
SyncBanner::Kind SyncBanner::kindOf(const SyncService& sync) {
    if (sync.failedCount() >= 1)
        return Kind::failed;
    if (sync.syncing() && sync.pendingCount() >= 1)
        return Kind::syncing;
    if (sync.pendingCount() >= 1)
        return Kind::pending;
    if (!sync.online())
        return Kind::offline;
    return Kind::none;
}

QString SyncBanner::title() const {
    return m_title->text();
}

QString SyncBanner::detail() const {
    // Visibility is checked relative to the banner, so the detail reads empty whenever refresh hid
    // it, even while the banner itself is hidden.
    return m_detail->isVisibleTo(this) ? m_detail->text() : QString();
}

void SyncBanner::refresh() {
    const Kind kind = kindOf(m_sync);
    // Read before m_kind is overwritten, so the colour code below can tell a first appearance from
    // a change.
    const bool wasShown = m_kind != Kind::none;
    m_kind = kind;
    setVisible(kind != Kind::none);
    if (kind == Kind::none) {
        // Stopping the fade keeps a hidden band from repainting; m_color and m_target keep their
        // last values.
        m_fade->stop();
        return;
    }
    const ThemeColors& c = m_theme.theme().colors();
    const bool failed = kind == Kind::failed;
    // A theme without an error container would use the error colour itself.
    const QColor background =
        failed ? (c.errorContainer.isValid() ? c.errorContainer : c.error) : c.tertiaryContainer;
    const QColor foreground = failed ? c.onErrorContainer : c.onTertiaryContainer;

    QString title;
    AppIcons::Glyph glyph = AppIcons::CloudOff;
    switch (kind) {
    case Kind::failed:
        title = talvora::translate(QStringLiteral("{0} طلبات فشلت مزامنتها"), {m_sync.failedCount()});
        glyph = AppIcons::ErrorOutline;
        break;
    case Kind::syncing:
        title = talvora::translate(QStringLiteral("جارٍ مزامنة الطلبات…"));
        glyph = AppIcons::Sync;
        break;
    case Kind::pending:
        title = talvora::translate(QStringLiteral("{0} طلبات بانتظار المزامنة"), {m_sync.pendingCount()});
        glyph = AppIcons::CloudUpload;
        break;
    case Kind::offline:
    // none never gets here because of the early return; it only completes the switch.
    case Kind::none:
        title = talvora::translate(
            QStringLiteral("لا يوجد اتصال بالإنترنت. يمكنك متابعة البيع، وستُحفظ الطلبات على الجهاز."));
        break;
    }
    m_title->setText(title);
    setAccessibleName(title);
    m_icon->setPixmap(AppIcons::icon(glyph, foreground, 22).pixmap(22, 22));
    const QString ink = QStringLiteral("color: %1;").arg(foreground.name());
    // The stylesheet is replaced whole, so the weight set in the constructor has to be repeated
    // with the new colour.
    m_title->setStyleSheet(ink + QStringLiteral(" font-weight: 600;"));
    m_detail->setStyleSheet(ink);

    // Detail and Retry follow the counts, not the kind. With 0 pending and 0 failed (offline),
    // both hide. While a pass runs with sales waiting, the detail shows but Retry hides.
    const bool waiting = m_sync.pendingCount() + m_sync.failedCount() >= 1;
    m_detail->setVisible(waiting);
    // clang-format off
    m_detail->setText(waiting ? talvora::translate(QStringLiteral("تبقى الطلبات محفوظة على الجهاز أثناء الانقطاع، وتظهر في لوحة التحكم بعد إتمام المزامنة. لا تعتمد على أرقام لوحة التحكم قبل اكتمال المزامنة.")) : QString());
    // clang-format on
    m_retry->setVisible(waiting && !m_sync.syncing());
    const QString retry = talvora::translate(QStringLiteral("إعادة المحاولة"));
    m_retry->setText(retry);
    m_retry->setAccessibleName(retry);

    // A shown band whose target colour has not changed keeps any fade that is running, so repeated
    // changed signals do not restart it.
    if (background == m_target && wasShown)
        return;
    m_fade->stop();
    // On a first appearance, or before any colour exists, the colour is set at once with no fade.
    if (!wasShown || !m_color.isValid()) {
        // Appearing: no colour to move from.
        m_color = background;
        m_target = background;
        update();
        return;
    }
    m_target = background;
    // The fade starts from the colour drawn now, so a fade cut off halfway continues from its
    // midpoint instead of jumping.
    m_fade->setStartValue(m_color);
    m_fade->setEndValue(background);
    m_fade->start();
}

void SyncBanner::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // Child labels and the button paint over this fill.
    painter.fillRect(rect(), m_color);
}

} // namespace talvora
