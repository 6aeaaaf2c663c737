/*
 * Provides startSyncAction, shared by the sync indicators, and SyncButton, the title-bar button
 * that mirrors SyncService. refresh runs on every service or language change. It sets the label
 * with the count of waiting sales, disables the button during a pass, and repaints the icon only
 * when lookOf gives a new Look. paintIcon either turns on the spinner or sets a coloured glyph.
 */
#include "ui/widgets/sync_button.h"

#include "data/async/detached.h"
#include "data/sync/sync_service.h"
#include "domain/i18n/app_lang.h"
#include "ui/theme/app_icons.h"
#include "ui/theme/app_theme.h"

namespace talvora {

// Both calls run detached without waiting. With any failed sale the retry path is taken, even when
// pending sales also wait.
void startSyncAction(SyncService& sync) {
    if (sync.failedCount() == 0)
        runDetached(sync.syncNow());
    else
        runDetached(sync.retryFailed());
}

SyncButton::SyncButton(SyncService& sync, AppLang& lang, QWidget* parent)
    : SpinnerButton(QStringLiteral("syncButton"), parent)
    , m_sync(sync) {
    connect(this, &QToolButton::clicked, this, [this] {
        if (!m_sync.syncing())
            startSyncAction(m_sync);
    });
    connect(&sync, &SyncService::changed, this, &SyncButton::refresh);
    connect(&lang, &AppLang::changed, this, &SyncButton::refresh);
    refresh();
}

// Unlike SyncBanner::kindOf, a running pass comes first: 2 failed while syncing gives the spinner,
// not the error icon.
SyncButton::Look SyncButton::lookOf(const SyncService& sync) {
    if (sync.syncing())
        return Look::syncing;
    if (sync.failedCount() >= 1)
        return Look::failed;
    if (sync.pendingCount() >= 1)
        return Look::pending;
    return sync.online() ? Look::online : Look::offline;
}

void SyncButton::refresh() {
    // Pending and failed sales are counted together: 3 pending and 1 failed gives the label with 4
    // in place of {0}.
    const int waiting = m_sync.pendingCount() + m_sync.failedCount();
    const QString label = waiting == 0 ? talvora::translate(QStringLiteral("مزامنة"))
                                       : talvora::translate(QStringLiteral("مزامنة ({0})"), {waiting});
    if (text() != label) {
        setText(label);
        setAccessibleName(label);
    }
    setEnabled(!m_sync.syncing());
    const Look look = lookOf(m_sync);
    // m_lookPainted forces the first paint; m_look starts as offline, so an offline service would
    // otherwise never get its icon.
    if (look != m_look || !m_lookPainted) {
        m_look = look;
        m_lookPainted = true;
        paintIcon();
    }
}

void SyncButton::paintIcon() {
    // Set before the switch so every other look stops the spinner; the syncing case sets no icon
    // and leaves the drawing to the spinner.
    setSpinning(m_look == Look::syncing);
    switch (m_look) {
    case Look::syncing:
        return;
    case Look::failed:
        setIcon(AppIcons::icon(AppIcons::ErrorOutline, kFailedColor, kSpinnerSize));
        return;
    case Look::pending:
        setIcon(AppIcons::icon(AppIcons::CloudUpload, kPendingColor, kSpinnerSize));
        return;
    case Look::online:
        setIcon(AppIcons::icon(AppIcons::CloudDone, kOnlineColor, kSpinnerSize));
        return;
    case Look::offline:
        setIcon(AppIcons::icon(AppIcons::CloudOff, AppTheme::onTitleBar, kSpinnerSize));
        return;
    }
}

} // namespace talvora
