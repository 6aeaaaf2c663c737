#pragma once

#include <QFile>
#include <QObject>
#include <QTimer>

class QWidget;

namespace talvora {

class AppLang;
class AppShell;
class AppState;
class SyncService;

// A log for keyboard journeys in a real X server, written only when the environment
// variable TALVORA_UI_TRACE names a file (never by default). One line per event:
//   page <name>                       the shell shows a page
//   focus <objectName>                the keyboard focus moved ("-": nowhere)
//   layout <page> <ar|en>             the page has settled; its buttons follow:
//   fit <objectName> <width> <needed> a button with text, its width and size hint
//   cart <tab id> <lines> <units>     the current sale changed (written on change only)
//   customer <id>                     the current sale's customer ("-": none; on change only)
//   receipt <number>                  the latest sale's receipt ("-": none; on change only)
//   queue <pending> <failed>          the offline queue's counts (on change only)
// The journey reads it to check what a screenshot alone cannot.
class JourneyTrace final : public QObject {
    Q_OBJECT
public:
    // The trace of `root`, or none when the variable is not set or the file cannot be written.
    static JourneyTrace* startIfAsked(QWidget* root, AppShell* shell, AppLang& lang, const AppState& state,
                                      const SyncService& sync);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    JourneyTrace(const QString& path, QWidget* root, AppShell* shell, AppLang& lang, const AppState& state,
                 const SyncService& sync);
    void write(const QString& line);
    void writeLayout();
    void writeCart();
    void writeQueue();

    QFile m_file;
    QWidget* m_root;
    AppShell* m_shell;
    AppLang& m_lang;
    const AppState& m_state;
    const SyncService& m_sync;
    QString m_lastCart;
    QString m_lastCustomer;
    QString m_lastQueue;
    QString m_lastReceipt;
    // Layout settles after the text scale and the style sheet are applied.
    QTimer m_settle;
};

} // namespace talvora
