#pragma once

#include <QColor>
#include <QWidget>

class QLabel;
class QPushButton;
class QVariantAnimation;

namespace talvora {

class AppLang;
class AppThemeController;
class SyncService;

// The band between the sales page's title bar and its content that tells the cashier
// about sales kept on the device: failed, being delivered, waiting, or no connection at
// all. With nothing to tell it takes no space. Its background moves to a new colour over
// kColorMs; a Retry button starts a delivery while sales wait and no pass runs.
class SyncBanner final : public QWidget {
    Q_OBJECT
public:
    static constexpr int kColorMs = 200;

    // What the band tells, by the first rule that applies.
    enum class Kind { none, failed, syncing, pending, offline };

    SyncBanner(SyncService& sync, AppThemeController& theme, AppLang& lang, QWidget* parent = nullptr);

    Kind kind() const { return m_kind; }
    static Kind kindOf(const SyncService& sync);
    QString title() const;
    // The second line; empty when none is shown.
    QString detail() const;
    QPushButton* retryButton() const { return m_retry; }
    // The background drawn now, and the one it moves to.
    QColor background() const { return m_color; }
    QColor targetBackground() const { return m_target; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void refresh();

    SyncService& m_sync;
    AppThemeController& m_theme;
    Kind m_kind = Kind::none;
    QLabel* m_icon;
    QLabel* m_title;
    QLabel* m_detail;
    QPushButton* m_retry;
    QVariantAnimation* m_fade;
    QColor m_color;
    QColor m_target;
};

} // namespace talvora
