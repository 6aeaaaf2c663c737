#pragma once

#include "ui/widgets/spinner_button.h"

#include <QColor>

namespace talvora {

class AppLang;
class SyncService;

// Starts the delivery the sync indicators offer, without waiting for it: syncNow while no
// sale has failed, else retryFailed (which first turns the failed sales back to pending).
// The indicators then follow the service's counts and flags.
void startSyncAction(SyncService& sync);

// The title-bar button of the offline queue: its icon tells the state of the queue, its
// label the number of sales not yet delivered. Disabled while a pass runs.
class SyncButton final : public SpinnerButton {
    Q_OBJECT
public:
    // What the icon shows, by the first rule that applies.
    enum class Look { syncing, failed, pending, online, offline };

    static inline const QColor kFailedColor{0xFFFF5252};
    static inline const QColor kPendingColor{0xFFFF9800};
    static inline const QColor kOnlineColor{0xFF69F0AE};

    SyncButton(SyncService& sync, AppLang& lang, QWidget* parent = nullptr);

    Look look() const { return m_look; }
    static Look lookOf(const SyncService& sync);

private:
    void refresh();
    void paintIcon();

    SyncService& m_sync;
    Look m_look = Look::offline;
    bool m_lookPainted = false;
};

} // namespace talvora
