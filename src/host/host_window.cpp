#include "host_window.h"

#ifdef Q_OS_WIN
#include "win/win_host.h"
#endif

namespace talvora {

HostWindow::HostWindow(QWidget* parent)
    : QMainWindow(parent) {
    setWindowTitle(QStringLiteral("Talvora POS"));
    // Logical pixels: Qt scales them by the monitor's DPI.
    setGeometry(kOriginX, kOriginY, kWidth, kHeight);
}

void HostWindow::showRoot(QWidget* root) {
    setCentralWidget(root);
#ifdef Q_OS_WIN
    // The native window exists from winId() on: its icon and title bar are set before it shows.
    void* handle = reinterpret_cast<void*>(winId());
    win::applyProgramIcon(handle);
    win::applyDarkTitleBarRule(handle);
#endif
    // Lay out and polish before the window appears, so its first frame is complete.
    root->ensurePolished();
    show();
}

void HostWindow::bringToFront() {
    if (!isVisible())
        return;
    setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    raise();
    activateWindow();
}

#ifdef Q_OS_WIN
bool HostWindow::nativeEvent(const QByteArray& eventType, void* message, qintptr* result) {
    std::intptr_t answer = 0;
    if (win::handleHostMessage(message, &answer)) {
        *result = answer;
        return true;
    }
    return QMainWindow::nativeEvent(eventType, message, result);
}
#endif

} // namespace talvora
