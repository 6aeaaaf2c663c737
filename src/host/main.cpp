#include "main.h"
#include "data/storage/sqlite_offline_store.h"
#include "host_window.h"
#include "single_instance.h"

#include <QApplication>
#include <QFileInfo>

#ifdef Q_OS_WIN
#include "win/win_host.h"
#endif

namespace {

// The program once COM and the console are settled (Windows); answers its exit code.
int run(int argc, char** argv) {
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("TalvoraPOS"));
    QApplication::setOrganizationName(QStringLiteral("Talvora"));
    // Closing the one window ends the event loop, and with it the process (exit code 0).
    QApplication::setQuitOnLastWindowClosed(true);

    // One instance per user profile: a second start brings the first window forward.
    talvora::SingleInstance instance(QFileInfo(talvora::defaultDatabasePath()).absolutePath());
    if (!instance.claim()) {
        instance.activateRunning();
        return 0;
    }

    talvora::HostWindow window;
    QObject::connect(&instance, &talvora::SingleInstance::activationRequested, &window,
                     &talvora::HostWindow::bringToFront);
    talvora::startApp([&window](QWidget* root) { window.showRoot(root); });
    return QApplication::exec();
}

} // namespace

int main(int argc, char** argv) {
#ifdef Q_OS_WIN
    talvora::win::attachConsoleForDebugger();
    const bool com = talvora::win::initializeCom();
    const int code = run(argc, argv);
    if (com)
        talvora::win::uninitializeCom();
    return code;
#else
    return run(argc, argv);
#endif
}
