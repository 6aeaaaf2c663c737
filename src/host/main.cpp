#include "main.h"
#include "host_window.h"

#include <QApplication>

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("TalvoraPOS"));
    QApplication::setOrganizationName(QStringLiteral("Talvora"));
    // Closing the one window ends the event loop, and with it the process (exit code 0).
    QApplication::setQuitOnLastWindowClosed(true);

    talvora::HostWindow window;
    talvora::startApp([&window](QWidget* root) { window.showRoot(root); });
    return QApplication::exec();
}
