#include "host_window.h"

namespace talvora {

HostWindow::HostWindow(QWidget* parent)
    : QMainWindow(parent) {
    setWindowTitle(QStringLiteral("Talvora POS"));
    // Logical pixels: Qt scales them by the monitor's DPI.
    setGeometry(kOriginX, kOriginY, kWidth, kHeight);
}

void HostWindow::showRoot(QWidget* root) {
    setCentralWidget(root);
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

} // namespace talvora
